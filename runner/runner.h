// pevgs, the interpreter runner: runs one print or conversion job (an argument file and a
// PostScript file that the viewer wrote) on the interpreter library, apart from the viewer,
// showing the interpreter's messages in a text window; deletes both files when it ends.
//
// Two threads: the window thread (everything here unless said otherwise) and the
// interpreter thread, which touches the window only by posting events to it.
#pragma once
#include <string>

class QMainWindow;

// The job as the command line gives it.
struct RUNNER_JOB {
    int debug;              // /d: more log lines, window kept open, files kept
    std::string gsdllname;  // the interpreter library
    std::string option;     // the argument file, handed to the interpreter as "@" + name
    std::string filename;   // the PostScript to run
};
extern RUNNER_JOB job;

// The usage text shown for a wrong command line.
extern const char runner_usage[];
// The window title ("Pevola Print").
extern const char runner_title[];

// parse_arg: reads `pevgs [/d] dllpath optionfile inputfile` (argv[0] is the program) into
// `job`, logging what is wrong; 1 when the job can run.
int parse_arg(int argc, char **argv);

// runner_main: the whole program once a QApplication exists: window, job, message loop, and
// the deletion of the job files at the end. Returns the exit code, which is always 0:
// success or failure shows only in the window.
int runner_main(int argc, char **argv);

// For the tests, which run the program inside their own process:
// runner_window: the frame while runner_main runs, else null.
QMainWindow *runner_window();
// runner_job_done: 1 once the interpreter thread has finished with the job.
int runner_job_done();
// runner_log_text: the message text as the window shows it.
std::string runner_log_text();
