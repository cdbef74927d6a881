// The installer's windows: the wizard of pages, its dialogs, and the program's start.
// Window thread only.
#pragma once

class QDialog;
class QWidget;

// setup_main: the whole program: `pevsetup` runs the wizard, `pevsetup DESTINATION` a batch
// installation without windows. Returns the exit code: in batch mode 0 on success, else the
// installation's result (1 when it does not fit an exit code); the wizard gives 0 unless the
// installation failed; 2 for a wrong command line.
int setup_main(int argc, char **argv);

// check_language: offers the languages when the country of the locale is not one of the
// English-speaking ones, and loads the chosen one's module (English when it is missing).
void check_language();

// create_dialog: makes the frame "Pevola Install" (object name "dialog 150") with every page
// (object names "page 200" ...; their controls "item N"), fills them from the installer
// state and shows the welcome page. Returns 0, or 1 when it could not be made.
int create_dialog();
// destroy_dialog: removes the frame and its pages.
void destroy_dialog();
// setup_frame: the frame while the wizard exists, else null.
QDialog *setup_frame();
// setup_finished: 1 once the result page's Exit or a Cancel before the installation told
// the program to quit.
extern int setup_finished;
// hwnd_current: the page shown.
extern QWidget *hwnd_current;
