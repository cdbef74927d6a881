// The command dispatcher of the viewer: every user action arrives here as a command id
// (menu item, accelerator, button, recent file, or a command the program posts to itself).
// Work that needs the interpreter is only requested (the record `pending`); work that needs
// the document file runs here between dfreopen and dfclose. Window thread only.
//
// The window side (pmshell/) builds its menu bar, accelerators and button bar from the
// table in view/menus.h, disables every item for which command_available() is 0, and
// hands each action to pevola_command (posted WM_COMMAND messages to pevola_command_message).
#pragma once
#include <cstdint>
#include <string>

#include "resources/strings.h"

// Window messages the dispatcher posts besides SHELL_WM_COMMAND (values as the window
// system of the original numbered them). The client window answers SHELL_WM_CLOSE by
// closing the viewer the orderly way (unload, abort, quitnow; see pmshell/startup.h).
constexpr int SHELL_WM_CLOSE = 0x0029;

// The command that carries a command line (or a dropped file name) to the client window;
// its second parameter is a line made by strdup that the receiver frees.
constexpr int IDM_COMMAND_LINE = 119;

// pevola_command: carries out one command id; unknown ids are ignored. Returns 0.
int pevola_command(int id);

// pevola_command_message: what the client window calls for a posted SHELL_WM_COMMAND:
// command 119 runs the line in `param` (pevola_command_line, which frees it), every other
// id goes to pevola_command.
int pevola_command_message(int id, intptr_t param);

// command_available: 1 when the command can be carried out in this build and with the
// window hooks that are registered; 0 for features not built yet and for window-only
// actions without a hook. The window greys out unavailable items and buttons.
int command_available(int id);

// The common guards. Each returns 1 (refuse; the user has heard or seen why) or 0 (go on).
// not_open: no document open -> message 649, warning icon, sound "Not Open".
int not_open();
// not_dsc: as not_open, and a document without page structure -> message 613, warning
// icon, sound "No Numbering".
int not_dsc();
// order_is_special: no DOCUMENT -> 1 silently; page order Special (and more than one page)
// -> asks once per document (psfile.order_ok), Cancel refuses.
int order_is_special();

// error_message: shows `str` with the error icon, then asks the client window to close,
// which ends the program. Only for window-system failures that leave the display unusable.
void error_message(const char *str);
// not_implemented: reports message 841; returns 0.
int not_implemented();
// pevola_language: commands 361..364: loads that language and, when it loads, moves the
// check mark, stores it in option.language and switches the user interface over.
void pevola_language(int id);

// --- The command line (start-up collects it; the client window carries it out). ---

// command_line_page: the page "--page N" asked the file on the command line to be shown
// from; 0 when none. Taken out by collect_command_line, used once by pevola_command_line.
extern int command_line_page;

// collect_command_line: takes /D and /T (also -D, -T; /T0 single-threaded, /T alone toggles,
// /T1 etc. multi-threaded) out of the arguments into *debug and *multithread, and joins the
// other arguments with spaces into `line`, stopping before the first argument that would
// make it longer than 255 characters. A line of two characters or fewer comes back empty.
// The file name in it is made absolute against `cwd` (command_line_absolute).
void collect_command_line(int argc, const char *const argv[], const std::string &cwd,
                          int *debug, int *multithread, std::string &line);
// command_line_absolute: the line with its file name made absolute against `cwd`: the
// whole line, or what follows the first space when the line starts with "/" or "-".
std::string command_line_absolute(const std::string &line, const std::string &cwd);
// pevola_command_line: carries out a collected line: /P, /F print the named file, /S[port]
// spools it, another option letter reports "Bad command line option: ", no option displays
// the file. Takes ownership of a line made by strdup (null is ignored).
void pevola_command_line(char *line);
// FRAME_POS: a frame window rectangle in screen pixels.
struct FRAME_POS {
    int x, y, width, height;
};
// frame_position: the saved frame rectangle (option.frame_*) pulled back onto a screen of
// `screen_w` x `screen_h` pixels whose sizing borders are `border_x`, `border_y` wide: a
// size not smaller than the screen (or negative) becomes the screen's with the origin at 0,
// and the frame may reach past the screen's edges only by a border. Returns 0 (pos left
// alone) when no position was ever saved (a 32768), so the system's default applies.
int frame_position(int screen_w, int screen_h, int border_x, int border_y, FRAME_POS *pos);

// command_line_usage: the one-line usage shown for too many arguments.
const char *command_line_usage();
// command_line_help: the usage with the options explained, for --help.
const char *command_line_help();


// Window-only actions. The window registers them at start-up; a null entry makes its
// command unavailable (and a quiet no-op if it is reached anyway). All are called on the
// window thread.
struct CommandHooks {
    void (*fullscreen_end)();     // leave full-screen mode before most commands
    void (*fullscreen)();         // 212
    void (*fit_window)();         // 213
    void (*copy_clipboard)();     // 151: the page bitmap to the clipboard
    void (*show_log)();           // 113: the message log window
    void (*info_dialog)();        // 108
    void (*about_dialog)();       // 354
    void (*display_settings)();   // 250: Display Settings dialog
    void (*advanced_configure)(); // 175: Advanced Configure dialog
    void (*help_contents)();      // 351
    void (*help_index)();         // 352
    void (*show_help)();          // get_help: help for the current help topic (353)
    void (*update_frame)();       // 182, 214: lay the frame out again (button bar, page panel)
    // 189: repaint the image window now; returns 0 on success, 1 when invalidating failed,
    // 2 when updating failed.
    int (*repaint_image)();
    // Configuration, sounds, measuring and languages.
    void (*easy_configure)();     // 176: the configuration wizard
    void (*sounds)();             // 177: Sounds dialog
    void (*measure)();            // 2100: the Measure window
    // 361..364: load_language makes a language current (1) or cannot (0, the user has been
    // told); change_language then switches menus and texts over.
    int (*load_language)(int language);
    void (*change_language)();
    // The EPS tools (eps/ lies above this folder): commands 105, 152, 155-160, 162 and 163
    // go to this handler; without it they are unavailable.
    int (*eps_command)(int id);
};

// set_command_hooks: registers the window's actions (copied). Window thread, at start-up.
void set_command_hooks(const CommandHooks &hooks);
const CommandHooks &command_hooks();

// The printing commands live in a folder above this one, which registers them here; while
// they are not registered their commands are unavailable. Window thread.
struct PrintCommands {
    int (*print)();                                     // 110, 111, /P, /F (file reopened)
    int (*spool)(const char *file, const char *queue);  // 112, /S (null: ask)
    void (*saveas)();                                   // 103
    int (*extract)();                                   // 104
};
void set_print_commands(const PrintCommands &commands);
const PrintCommands &print_commands();

// Text extraction and search live in a folder above this one too, and register here.
struct TextCommands {
    void (*extract)();       // 164
    void (*extract_slow)();  // 165, after a text job for an extraction
    void (*find)();          // 166
    void (*findnext)();      // 167, also after a text job for a search
};
void set_text_commands(const TextCommands &commands);
const TextCommands &text_commands();
