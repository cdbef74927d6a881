// The viewer's window side, as the rest of the program sees it: the display bitmap record,
// the client geometry, the shell's globals and the window functions the commands call.
// Free of Qt so that core code may include it; everything here runs on the window thread
// unless it says otherwise.
#pragma once
#include <cstdint>
#include <string>

// Posted messages besides the interpreter's UM_ values and SHELL_WM_COMMAND, with the
// numbers the system has always used for them.
constexpr int PM_WM_CLOSE = 0x0029;    // close the main window (ends the program)
constexpr int PM_WM_VSCROLL = 0x0031;  // p1: amount for PM_SB_AMOUNT; p2: scroll command
constexpr int PM_WM_HSCROLL = 0x0032;

// Scroll commands of PM_WM_VSCROLL / PM_WM_HSCROLL.
enum {
    PM_SB_LINEUP = 1,
    PM_SB_LINEDOWN = 2,
    PM_SB_PAGEUP = 3,
    PM_SB_PAGEDOWN = 4,
    PM_SB_SLIDERPOSITION = 6,
    PM_SB_START = 20,
    PM_SB_END = 21,
    PM_SB_AMOUNT = 4096
};

// The description of the interpreter's display bitmap, pointing into the device's memory.
// Read only between gsdll.proc_lock_device(device, 1) and (device, 0).
struct BITMAP_REC {
    int valid;
    int old_format;          // 12-byte header form
    unsigned char *pbmi;     // the device's header, as proc_get_bitmap gives it
    unsigned char *bits;     // first (bottom) pixel row
    int width, height;
    int planes, depth;
    int palsize;             // bytes
    int palimportant;        // entries in use
    int old_width, old_height, old_planes, old_depth, old_palsize, old_palimportant;
    int old_old_format;
};
extern BITMAP_REC bitmap;

// scan_bitmap: reads the device header into `pbm`; 1 when size, depth, planes, palette or
// header form changed (and when the record is not valid), 0 when unchanged or on error.
// Caller holds the device lock.
int scan_bitmap(BITMAP_REC *pbm);
// refresh_bitmap_pointer: fetches the device's current header into bitmap.pbmi (the device
// may move it when the page size changes). Caller holds the device lock.
void refresh_bitmap_pointer();
// bitmap_window_width, bitmap_window_height: the bound bitmap's size in window pixels: its
// own pixels divided by the screen's scale (display_scale), which on a HiDPI screen makes
// the page as large as on any other while every screen pixel carries detail.
int bitmap_window_width();
int bitmap_window_height();
// update_display_scale: takes the scale of the screen the image window is on; when it
// changed, the page is rendered anew for it.
void update_display_scale();
// bitmap_row_bytes: bytes per row of the bound bitmap (rows are padded to 4 bytes).
int bitmap_row_bytes(const BITMAP_REC *pbm);

// The shell's texts: the status wait text (empty: none), and the current help topic.
extern std::string szWait;
extern std::string szHelpTopic;

// Client geometry kept between size changes (pixels).
extern int client_cx, client_cy;
extern int fit_dx, fit_dy;
extern int scroll_max_x, scroll_max_y;
extern int scroll_x, scroll_y;       // from the bitmap's left and top edges
extern int fullscreen;
extern int on_link, on_link_page;
// The address of the link under the pointer when it leads out of the document; else empty.
extern std::string on_link_uri;
// link_address_text: a link's address as the status bar and messages show it: one line,
// control characters left out, at most 300 characters.
std::string link_address_text(const std::string &uri);
// open_link_address: opens a link's address in the user's web browser or mail program
// (QDesktopServices); addresses of other kinds, which could start any program, are refused
// with a message, as is an address that nothing opened. 1 when it was handed on.
int open_link_address(const std::string &uri);
extern int text_marking, text_mark_first, text_mark_last;

// pm_create_windows: builds frame, client, status bar and button bar and the menus from
// the command table; does not show them. 1 on success. Needs a QApplication.
int pm_create_windows();
// pm_show_frame: shows the frame at the stored position and size (or maximised).
void pm_show_frame();
// pm_destroy_windows: closes help, full screen and frame; safe to call twice.
void pm_destroy_windows();
// pm_quitting: 1 once the main window has been closed (the message loop should end).
int pm_quitting();

void update_scroll_bars();
// get_cursorpos: the pointer position in page points; 0 when no page is shown or the
// pointer is outside the image window.
int get_cursorpos(float *x, float *y);
// map_pt_to_pixel: page points to client pixels (x from the left, y from the bottom).
void map_pt_to_pixel(float *x, float *y);
void scroll_to_find();
void pevola_fullscreen();
void pevola_fullscreen_end();
void pevola_fitwin();
void copy_clipboard();
// show_buttons: lays the button bar out anew after option.button_bar changed.
void show_buttons();
// init_menu: enables and fills the submenu `menu_id` (100 File, 150 Edit) before it opens.
void init_menu(int menu_id);
void enable_menu_item(int menu_id, int item_id, int enable);
// get_help: shows the help page of szHelpTopic (nothing when it is no known topic).
void get_help();
// help_contents, help_index: the help window on its contents or its index.
void help_contents();
void help_index();
void show_info();
void show_about();
// gs_showmess: the message log window, modal; returns when it closes.
void gs_showmess();
// show_log: the same, headed by `headline` (none when empty).
void show_log(const std::string &headline);
// document_failure_text: the plain sentence that heads the log after the document `path`
// failed: it is no PostScript or PDF at all, or it could not be shown.
std::string document_failure_text(const std::string &path);
// looks_like_document: the file begins as PostScript, PDF, DOS EPS or gzip data do.
bool looks_like_document(const std::string &path);
// is_regular_file: `path` names a plain file (not a directory, device or nothing).
bool is_regular_file(const std::string &path);
// non_document_text: the one sentence that refuses `path`, neither PostScript nor PDF.
std::string non_document_text(const std::string &path);
// pm_status_repaint: repaints the status bar (after szWait, the page or the link changed).
void pm_status_repaint();
// pm_image_repaint: repaints the image window.
void pm_image_repaint();
// recent_file_text: the File-menu text of recent file `number` (1..4) named `path`,
// shortened for the menu as the system always has.
std::string recent_file_text(int number, const std::string &path);
// help_shown_topic: the topic the help window shows; empty when it is not open.
std::string help_shown_topic();
void pm_destroy_help();
