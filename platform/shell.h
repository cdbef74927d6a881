// The shell procedures: the only way the core (document model, interpreter driver, view,
// tools) reaches the user. Implemented once with Qt in pmshell/ and once quietly in
// platform/shell_quiet.cpp for pevcli and the tests. Exactly one implementation is linked
// into a program.
#pragma once
#include <cstdint>

// Targets of a posted message: the client (image) window or the frame window.
enum ShellTarget { SHELL_CLIENT = 0, SHELL_FRAME = 1 };

// A posted window message. `msg` is a UM_ value of the interpreter driver, or
// SHELL_WM_COMMAND with the command id in p1.
struct ShellMessage {
    int target;
    int msg;
    intptr_t p1;
    intptr_t p2;
};

constexpr int SHELL_WM_COMMAND = 0x0020;

// The program's own window messages, posted by the core to the client window (mostly by the
// interpreter thread: its only way to reach the windows).
enum {
    UM_STATUS = 4098,
    UM_MESSAGE_BOX = 4099,
    UM_SHOW_LOG = 4100,
    UM_REOPEN = 4101,
    UM_TITLE = 4102,
    UM_PROGRESS = 4103,
    UM_TEXT_INDEX = 4104,
    UM_DEVICE = 4109,
    UM_SYNC = 4110,
    UM_PAGE = 4111,
    UM_RESCAN = 4112
};

// Message box styles, as the system numbers them.
constexpr int MB_PLAIN = 0;
constexpr int MB_WARNING = 0x20;
constexpr int MB_CRITICAL = 0x40;
constexpr int MB_OKCANCEL = 1;
constexpr int MB_YESNO = 4;
constexpr int MB_QUERY = 0x10;  // question icon
// Results of message_box.
constexpr int MBID_OK = 1;
constexpr int MBID_CANCEL = 2;
constexpr int MBID_YES = 6;
constexpr int MBID_NO = 7;

// message_box: shows `text` with the program's title and the given style; returns MBID_OK
// or MBID_CANCEL (MBID_YES or MBID_NO for MB_YESNO). Window thread only (the interpreter thread posts UM_MESSAGE_BOX instead).
int message_box(const char *text, int style);

// shell_post: queues a message for the window thread; any thread; never blocks and never
// fails (a message posted after the shell has ended is dropped).
void shell_post(int target, int msg, intptr_t p1 = 0, intptr_t p2 = 0);

// Sound events (play_sound).
enum {
    SND_PAGE = 0,
    SND_NOPAGE = 1,
    SND_NONUMBER = 2,
    SND_NOTOPEN = 3,
    SND_ERROR = 4,
    SND_START = 5,
    SND_EXIT = 6,
    SND_BUSY = 7
};

// post_img_message: posts a message to the client window. Any thread.
inline void post_img_message(int message, intptr_t param) {
    shell_post(SHELL_CLIENT, message, param);
}
// delayed_message_box: shows string `id` in a message box on the window thread. Any thread.
inline void delayed_message_box(int id, int style) {
    shell_post(SHELL_CLIENT, UM_MESSAGE_BOX, id, style);
}

// play_sound: plays one of the eight sound events (0 Output Page .. 7 Busy) as the user
// configured it; a missing sound device falls back to a beep or silence. Any thread.
void play_sound(int event);

// info_wait: shows the status wait text of the string id (0 clears it). Window thread.
void info_wait(int string_id);

// info_progress: shows the status wait text of the string id followed by `percent` and a
// percent sign, painted at once: the caller is busy on the window thread and the event
// loop does not run until it is done (the open scanning a long document). Window thread.
void info_progress(int string_id, int percent);

// shell_on_window_thread: 1 when the caller is the window thread (the one that may show
// message boxes), else 0. Any thread.
int shell_on_window_thread();

// shell_get_message: waits for one queued message and dispatches it; returns 0 when the
// queue has ended (program exit), 1 otherwise. Window thread only.
int shell_get_message();

// shell_peek_messages: dispatches the messages that are waiting, without blocking.
// Window thread only (the single-thread mode calls it from the interpreter's poll).
void shell_peek_messages();

// --- Menus, help and the small dialogs the core asks for. ---
#include <string>

// check_menu_item: sets or clears the check mark of item `item_id` in submenu `menu_id`.
void check_menu_item(int menu_id, int item_id, int checked);
// get_menu_string: the text of item `item_id` in submenu `menu_id` (no mnemonic marks);
// empty when there is no such item.
std::string get_menu_string(int menu_id, int item_id);
// set_help_topic: makes string `id` the current help topic.
void set_help_topic(int id);

// get_string: the input dialog; `answer` holds the offered text and receives the answer.
// Returns 1 on OK, 0 on Cancel.
int get_string(const char *prompt, std::string &answer);
// get_filename: the file dialog (save != 0: save mode); filter is a string id of a
// file-type list (0: all files), title_id and help_id string ids (0: none). `name` holds
// the initial name and receives the full name on OK. Returns 1 on OK, 0 on Cancel.
int get_filename(std::string &name, int save, int filter, int title_id, int help_id);
// get_page: the page selection dialog; *ppage in and out is 1-based in display order;
// multiple != 0 lets the user select several pages (psfile.page_select). 1 on OK.
int get_page(int *ppage, int multiple, int allow_all);

// get_pdf2ps_options: the "PDF to PostScript" dialog over option.pdf2ps. 1 on OK (the
// option then holds the choice), 0 on Cancel.
int get_pdf2ps_options();
