// pevgs, the interpreter runner: runs one print or conversion job (an argument file and a
// PostScript file that the viewer wrote) on the interpreter library, apart from the viewer,
// showing the interpreter's messages in a text window; deletes both files when it ends.
//
// Two threads: the window thread (everything here unless said otherwise) and the
// interpreter thread, which touches the window only by posting events to it.
#pragma once
#include <string>
#include <vector>

class QMainWindow;

// The job as the command line gives it.
struct RUNNER_JOB {
    int debug = 0;          // /d: more log lines, window kept open, files kept
    std::string gsdllname;  // the interpreter library
    std::string option;     // the argument file, handed to the interpreter as "@" + name
    std::string filename;   // the PostScript to run
    // /b: a caller without windows (pevcli): no window, the program ends by itself also
    // after an error, whose lines go to standard error.
    int batch = 0;
    // /t SECONDS: a batch job is given up when the interpreter takes longer than this over
    // one piece of it (a page that loops); 0: never.
    double timeout = 0;
    // /o LINK TARGET: the job prints into a file through LINK, a link in the scratch
    // directory to a hidden directory beside TARGET; what the interpreter wrote there
    // replaces TARGET once the job succeeded. An empty TARGET: LINK points at a device or a
    // pipe that is written in place.
    std::string outlink;
    std::string target;
    // /p 2,4,6: the page numbers of the job's pages, for a TARGET that names a file per page.
    std::vector<int> pages;
    // /i LINK: the job reads its document through LINK, a link in the scratch directory
    // that goes with the two files.
    std::string doclink;
};
extern RUNNER_JOB job;

// The usage text shown for a wrong command line.
extern const char runner_usage[];
// The window title ("Pevola Print").
extern const char runner_title[];

// parse_arg: reads `pevgs [/d] [/b] [/t SECONDS] [/i LINK] [/o LINK TARGET [/p PAGES]]
// dllpath optionfile inputfile` (argv[0] is the program) into `job`, logging what is wrong; 1 when
// the job can run.
int parse_arg(int argc, char **argv);

// runner_batch_requested: whether the command line asks for a batch run (/b among the
// switches), which needs no window system at all.
bool runner_batch_requested(int argc, char **argv);

// runner_main: the whole program once a QApplication exists: window, job, message loop, and
// the deletion of the job files at the end. Returns the exit code: 0 when the job was done
// (its output, if any, in place), 1 when it failed or was stopped. A window closed while
// the interpreter is still at work ends the process with 1 at once.
int runner_main(int argc, char **argv);

// runner_batch_main: a batch run without any window: the job, its end after success or
// failure, the interpreter's error lines on standard error. Returns 0 when the job was
// done, 1 when it failed, was stopped by a signal or took too long, 2 for a bad command
// line. Ends the process at once (with 1) when the interpreter does not come back from a
// stopped job.
int runner_batch_main(int argc, char **argv);

// For the tests, which run the program inside their own process:
// runner_window: the frame while runner_main runs, else null.
QMainWindow *runner_window();
// runner_window_stays: 1 once the job has ended (or could not start) and the window stays
// for the user to read; a job that ended well quits the program instead.
int runner_window_stays();
// runner_log_text: the message text as the window shows it.
std::string runner_log_text();
// runner_text_updates: how often the window has set its text during the last run.
int runner_text_updates();
