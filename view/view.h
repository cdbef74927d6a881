// The view of the current document: which page is shown (page numbers, the display order,
// the back/forward history) and how (media, orientation, resolution, zoom), and the
// conversion between positions in the display bitmap and on the PostScript page.
//
// Threads: everything here runs on the window thread, except the read-only geometry
// (get_paper_*, d_orientation, real_depth, map_page), which the interpreter thread also
// calls while it sizes the display under the request lock. Requests to the interpreter are
// written into `pending` only while the request lock is held.
#pragma once
#include "view/command.h"
#include "view/display.h"

// Menus whose check marks the view keeps.
enum { MENU_UNITS = 190, MENU_ORIENTATION = 220, MENU_MEDIA = 300 };
// Orientation menu ids.
enum {
    IDM_PORTRAIT = 221,
    IDM_LANDSCAPE = 222,
    IDM_UPSIDEDOWN = 223,
    IDM_SEASCAPE = 224,
    IDM_SWAPLANDSCAPE = 225,
    IDM_AUTOORIENT = 226
};
enum { IDM_MEDIA_FIRST = 301, IDM_MEDIA_LAST = 316, IDM_USERSIZE = 317 };
enum { IDM_UNITPT = 191, IDM_UNITMM = 192, IDM_UNITINCH = 193 };

// A user-defined paper side above this many points (2 metres) draws a warning.
constexpr int USERSIZE_LIMIT = 5669;

// --- Paper and media ----------------------------------------------------------------------

// get_paper_size_index: index in papersizes of option.medianame (case ignored), or -1 for
// a size of the user's own.
int get_paper_size_index();
// get_paper_width, get_paper_height: the current paper in points, turned by "Rotate Media".
int get_paper_width();
int get_paper_height();
// pevola_media: makes Media menu item `id` (301..317) current; choosing the current item
// again does nothing, except "User Defined...", which always applies.
void pevola_media(int id);
// pevola_usersize: asks for the user-defined width and height; 1 when both were accepted.
// A width accepted before a cancelled height stays.
int pevola_usersize();
// pevola_check_usersize: warns (message 840) about a user size over 2 metres; keeps it.
void pevola_check_usersize();

// --- Orientation --------------------------------------------------------------------------

// pevola_orientation: applies Orientation menu command `id` (221..226).
void pevola_orientation(int id);
// d_orientation: the orientation number sent to the interpreter for page `page` (from 1, in
// display order): 0 portrait, 1 seascape, 2 upside-down, 3 landscape.
int d_orientation(int page);
// pevola_page_orientation: the Orientation menu id (221 or 222; any id for PDF) that the
// document asks for on page `page`, for automatic orientation.
int pevola_page_orientation(int page);

// --- Units, resolution, zoom --------------------------------------------------------------

// pevola_unit: makes unit command `id` (191 pt, 192 mm, 193 inch) current.
void pevola_unit(int id);
// gs_magnify: scales the display resolution by `scale`; a step up that would not change a
// small resolution raises it by one dot per inch instead.
void gs_magnify(float scale);
// pevola_unzoom: leaves the zoomed view.
void pevola_unzoom();
// gs_resize: asks the interpreter thread to size the display again (and, with "Auto
// Redisplay", to show the page again). Takes the request lock.
void gs_resize();
// real_depth: the bitmap depth (1, 4, 8 or 24) for a requested bit count; 0 asks for the
// screen's own depth.
int real_depth(int depth);

// zoom_click: turns zoom on or off after a click at bitmap pixel (x, y); when it turns on,
// the clicked page point is put into the middle of a window of win_width x win_height
// pixels. Returns the new zoom state. The caller then asks for a redisplay (command 251).
int zoom_click(float x, float y, int win_width, int win_height);
// zoom_click_at: as zoom_click, for a window whose middle shows bitmap pixel (centre_x,
// centre_y), counted from the bitmap's lower left; a scrolled window gives its own middle.
// zoom_click is this with the middle of a window that shows the bitmap from its lower left.
int zoom_click_at(float x, float y, float centre_x, float centre_y);

// SHOWN_AREA: the part of the page that the bitmap shows, as the interpreter thread sends
// it before each page.
struct SHOWN_AREA {
    float xdpi, ydpi;            // bitmap resolution
    float llx, lly;              // page position of the bitmap's lower left corner, points
    float width, height;         // points
    int epsf_clip;               // offsets by the bounding box apply
    int alpha_text, alpha_graphics;
};
// compute_shown_area: fills `area` for page `page` and updates display (width, height,
// xdpi, ydpi, origin, orientation, epsf_clip); a zero option resolution becomes 96. The
// interpreter thread calls it under the request lock.
void compute_shown_area(int page, SHOWN_AREA *area);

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

// map_page: the page entry index (into psfile.doc->pages) of 0-based display position
// `index`; page order "Descend" shows the last entry first.
int map_page(int index);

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

// gs_page_skip (interpreter driver, interp/gsthread.h): moves by `count` pages; 1 when a
// request was made, 0 when refused.
int gs_page_skip(int count);
