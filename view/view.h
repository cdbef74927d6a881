// The view of the current document: opening it, which page is shown (page numbers, the
// back/forward history) and how (media, orientation, resolution, zoom), and the conversion
// between positions in the display bitmap and on the PostScript page. The geometry that the
// interpreter thread itself computes (paper size, page order, orientation of a page, the
// shown area) lives below, in docmodel/psfile.h and interp/display.h.
//
// Threads: everything here runs on the window thread. Requests to the interpreter are
// written into `pending` only while the request lock is held.
#pragma once
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/interp.h"
#include "view/command.h"

// Menus whose check marks the view keeps.
enum { MENU_UNITS = 190, MENU_ORIENTATION = 220, MENU_MEDIA = 300 };

// A user-defined paper side above this many points (2 metres) draws a warning.
constexpr int USERSIZE_LIMIT = 5669;

// --- Paper and media ----------------------------------------------------------------------

// pevola_media: makes Media menu item `id` (301..317) current; choosing the current item
// again does nothing, except "User Defined...", which always applies.
void pevola_media(int id);
// pevola_media_user: the user's pick of Media menu item `id` (301..317): from now on every
// page of the document is shown on it, also pages that name a medium of their own; then
// as pevola_media (picking the current item again still shows the pages on it).
void pevola_media_user(int id);
// pevola_usersize: asks for the user-defined width and height; 1 when both were accepted.
// A width accepted before a cancelled height stays.
int pevola_usersize();
// pevola_check_usersize: warns (message 840) about a user size over 2 metres; keeps it.
void pevola_check_usersize();

// --- Orientation --------------------------------------------------------------------------

// pevola_orientation: applies Orientation menu command `id` (221..226).
void pevola_orientation(int id);

// --- Units, resolution, zoom --------------------------------------------------------------

// pevola_unit: makes unit command `id` (191 pt, 192 mm, 193 inch) current.
void pevola_unit(int id);
// gs_magnify: scales the display resolution by `scale`; a step up that would not change a
// small resolution raises it by one dot per inch instead.
void gs_magnify(float scale);
// remember_resolution: the display resolution now in the options is the one the user chose
// (read from the settings or set in Display Settings); gs_magnify steps away from it.
void remember_resolution();
// gs_chosen_resolution: back to the remembered resolution (Ctrl+0).
void gs_chosen_resolution();
// pevola_unzoom: leaves the zoomed view.
void pevola_unzoom();
// gs_resize: asks the interpreter thread to size the display again (and, with "Auto
// Redisplay", to show the page again). Takes the request lock.
void gs_resize();

// zoom_click: turns zoom on or off after a click at bitmap pixel (x, y); when it turns on,
// the clicked page point is put into the middle of a window of win_width x win_height
// pixels. Returns the new zoom state. The caller then asks for a redisplay (command 251).
int zoom_click(float x, float y, int win_width, int win_height);
// zoom_click_at: as zoom_click, for a window whose middle shows bitmap pixel (centre_x,
// centre_y), counted from the bitmap's lower left; a scrolled window gives its own middle.
// zoom_click is this with the middle of a window that shows the bitmap from its lower left.
int zoom_click_at(float x, float y, float centre_x, float centre_y);

// --- Coordinate transforms ----------------------------------------------------------------

// transform_point: bitmap points to page points, in place, for the current page's
// orientation. itransform_point is its inverse.
void transform_point(float *x, float *y);
void itransform_point(float *x, float *y);
// transform_cursorpos: bitmap pixels to page points, in place, allowing for zoom and for
// the bounding-box offset of EPS clipping.
void transform_cursorpos(float *x, float *y);

// --- Page numbers and history -------------------------------------------------------------

// The number of pages the two skip commands move.
extern int page_skip;


// HISTORY: the pages visited, oldest first. Window thread only; no lock.
enum { HISTORY_MAX = 32 };
struct HISTORY {
    int index;                // entries up to and including the current one
    int count;                // entries recorded; index..count-1 lie ahead
    int pages[HISTORY_MAX];
};
extern HISTORY history;

// history_add: records page `page` that is about to be shown.
void history_add(int page);
// history_reset: forgets every entry.
void history_reset();
// history_back, history_forward: commands 208 and 209; forward with nothing ahead moves to
// the next page. Both make a page request under the request lock.
void history_back();
void history_forward();
// pevola_goto_page: command 207; clamps to the document's pages (sound "No Page" when it
// had to) and makes the request.
void pevola_goto_page(int page);

// gs_page_skip: moves by `count` pages (a document without pages: only 1, letting the
// interpreter run on); 1 when requested, 0 when refused with the "No Page" sound.
int gs_page_skip(int count);

// --- Opening documents --------------------------------------------------------------------

// The document to select once the interpreter has closed (pevola_selectfile).
extern std::string selectname;
// pevola_openfile: opens `name` as a new document: recognises gzip (read through a scratch
// copy), bzip2 (refused), PDF and DOS EPS, scans the DSC comments and applies the
// document's medium. Returns a new heap record owned by the caller, or null after telling
// the user why. Clears the page history.
PSFILE *pevola_openfile(const char *name);
// pevola_selectfile: makes `name` the current document without the interpreter; while the
// interpreter runs, the switch is deferred through `selectname` and the Close command.
void pevola_selectfile(const char *name);
// pevola_select, pevola_display: ask for a file name first (title "Open"), then select or
// display it.
void pevola_select();
void pevola_display();
// pevola_displayfile: opens `name` and hands it to the interpreter thread (pending.psfile)
// to be shown from page `page` (0: where the user left it, see view/places.h, else 1).
void pevola_displayfile(const char *name, int page = 0);

// --- The status bar ------------------------------------------------------------------------

// status_file_name: the open document's file name without its directory ("" with none).
// Takes the request lock. Window thread.
std::string status_file_name();
// status_page_text: the page field: "Page "label"   n of N" (" Zoomed" while zoomed), for a
// document without pages "Page: n" or, when the interpreter has finished it, "No more
// pages"; "" with no document open. Takes the request lock. Window thread.
std::string status_page_text();

// --- Information --------------------------------------------------------------------------

// INFO_ROW: one field of the document summary: the Info dialog's item id and its text.
struct INFO_ROW {
    int item;
    std::string text;
};
// info_init: the document summary (items 411..421) in item order; with no document open
// only item 411 "No File". Window thread.
std::vector<INFO_ROW> info_init();

