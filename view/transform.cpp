// Positions in the display bitmap and on the page, for the current page's orientation, zoom
// and bounding-box clipping.
#include <cmath>

#include "docmodel/psfile.h"
#include "settings/options.h"
#include "view/view.h"

// The bitmap's size in points at the option resolution: the frame the orientation turns in.
// Positions come in window pixels, which on a HiDPI screen are several of the bitmap's.
static void bitmap_points(float *w, float *h) {
    const float scale = display_scale();
    *w = std::trunc(display.width / scale * 72.0f / option.xdpi);
    *h = std::trunc(display.height / scale * 72.0f / option.ydpi);
}

void transform_point(float *x, float *y) {
    float w, h;
    bitmap_points(&w, &h);
    float ox = *x, oy = *y;
    switch (d_orientation(psfile.pagenum)) {
    case 3:  // landscape
        *x = w - oy;
        *y = ox;
        break;
    case 2:  // upside-down
        *x = w - ox;
        *y = h - oy;
        break;
    case 1:  // seascape
        *x = oy;
        *y = h - ox;
        break;
    default:
        break;
    }
}

void itransform_point(float *x, float *y) {
    float w, h;
    bitmap_points(&w, &h);
    float ox = *x, oy = *y;
    switch (d_orientation(psfile.pagenum)) {
    case 3:
        *x = oy;
        *y = w - ox;
        break;
    case 2:
        *x = w - ox;
        *y = h - oy;
        break;
    case 1:
        *x = h - oy;
        *y = ox;
        break;
    default:
        break;
    }
}

void transform_cursorpos(float *x, float *y) {
    float px = *x * 72.0f / option.xdpi;
    float py = *y * 72.0f / option.ydpi;
    transform_point(&px, &py);
    if (zoom) {
        // The bitmap was rendered at the zoom resolution, offset to the zoomed area.
        px = px * option.xdpi / 72.0f;
        py = py * option.ydpi / 72.0f;
        px = px * 72.0f / option.zoom_xdpi + display.zoom_xoffset;
        py = py * 72.0f / option.zoom_ydpi + display.zoom_yoffset;
    } else if (display.epsf_clip && psfile.doc) {
        px += psfile.doc->boundingbox[0];
        py += psfile.doc->boundingbox[1];
    }
    *x = px;
    *y = py;
}
