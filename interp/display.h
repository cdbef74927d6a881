// The display state of the current page: bitmap size and depth, zoom and offsets, the
// orientation sent to the interpreter, interpreter-run flags and the wake-up event; and the
// page geometry that the interpreter thread computes from it when it sizes the display.
// The window side changes zoom and the offsets, and reads the rest, under the request lock.
#pragma once
#include "platform/sync.h"

struct DISPLAY {
    int width;            // bitmap pixels
    int height;
    int planes;           // of the screen
    int bitcount;         // of the screen
    int show_find;
    int epsf_clip;
    int zoom_xoffset, zoom_yoffset;     // points
    int window_xoffset, window_yoffset; // pixels
    int has_palette;
    void *hpal;
    int palette_made;
    float xdpi, ydpi;
    int origin_x, origin_y;
    int orientation;      // 0 portrait, 1 seascape, 2 upside-down, 3 landscape
    int device_ready;
    int saved;
    int need_header;
    int need_trailer;
    PevEvent *event;      // wake-up of the interpreter thread; owned by start-up
    int thread_id;        // non-zero while the interpreter thread runs
    // Screen pixels per window pixel (the screen's device pixel ratio; 0 counts as 1).
    // The page is rendered at the resolution times this and drawn at its logical size,
    // so width, height, xdpi, ydpi and the origin above are the bitmap's own pixels.
    // Written by the window side under the request lock.
    float scale;
};

// display_scale: display.scale, 1 when it is not set.
float display_scale();

extern DISPLAY display;
extern int zoom;

// real_depth: the bitmap depth (1, 4, 8 or 24) for a requested bit count; 0 asks for the
// screen's own depth.
int real_depth(int depth);

// d_orientation: the orientation number sent to the interpreter for page `page` (from 1, in
// display order): 0 portrait, 1 seascape, 2 upside-down, 3 landscape.
int d_orientation(int page);
// pevola_page_orientation: the Orientation menu id (221 or 222; any id for PDF) that the
// document asks for on page `page`, for automatic orientation.
int pevola_page_orientation(int page);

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
// page_paper_changed: 1 when page `page` of a PostScript document is to be shown on other
// paper, or turned otherwise, than the display is set up for (pages of their own media);
// the interpreter then sizes the display anew before the page. Interpreter thread; takes
// the request lock.
int page_paper_changed(int page);

