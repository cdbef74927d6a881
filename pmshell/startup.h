// The life of the viewer process: start-up in its fixed order (paths, settings, language,
// windows, position, command line), the message loop with the interpreter's share of it,
// and the orderly exit (interpreter thread stopped, windows gone, settings written).
// Everything here runs on the window thread.
#pragma once
#include <string>

// The program directory, ending in "/".
extern std::string szExePath;
// The system version as major * 10000 + minor * 100 + revision (201000 when unknown).
extern int os_version;
// The collected command line, waiting for the settings to complete; empty when none.
extern std::string command_line;

// pevpm_main: the whole run of the viewer; what main returns.
int pevpm_main(int argc, char *argv[]);

// pevola_init: everything up to the message loop; 0 on success, else the start-up result.
// Needs a QApplication.
int pevola_init(int argc, char *argv[]);
// init1: paths, the wake-up event and the screen facts; 0 on success.
int init1();
// init2: the menu check marks and the scroll bars.
void init2();
// restore_window_position: places and shows the frame at the saved position, pulled back
// onto the screen (the system's default when none was saved), in the fit mode of the
// settings; 0 on success, 1 on failure.
int restore_window_position();

// post_command_line: hands the collected line to the client window (command 119).
void post_command_line();
// load_language: makes `language` (361..364) the language of the user interface: English
// is built in, the others come from their module beside the program. 1 when the language
// was loaded; 0 when its module cannot be, and the language stays as it was.
int load_language(int language);
// exit_func: the last step of every run: document freed, settings (or only the recent files)
// written, zlib unloaded.
void exit_func();
