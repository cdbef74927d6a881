// The display state of the current page: bitmap size and depth, zoom and offsets, the
// orientation sent to the interpreter, interpreter-run flags and the wake-up event.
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
};

extern DISPLAY display;
extern int zoom;
