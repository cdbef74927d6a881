// The page geometry the interpreter thread sizes the display by: depth, orientation of
// each page, and the part of the page that the bitmap shows.
#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "settings/options.h"

// Turns the options, the document's data and the window's zoom state into the bitmap size,
// resolution, origin and orientation for a page. compute_shown_area takes the area from the zoomed
// window, the bounding box or the paper, stores the result in both the caller's record and
// display, and remembers a paper size if it used one. page_paper_changed later compares another
// page with that remembered size and with display.orientation, so its answer depends on the last
// sizing.
DISPLAY display;
int zoom;

float display_scale() { return display.scale > 0 ? display.scale : 1.0f; }

// Rounds down to a supported depth, except that anything above 8 becomes 24: 16 gives 24, 6 gives
// 4, 2 gives 1. With 0, a screen of 1 plane and 32 bits gives 24.
int real_depth(int depth) {
    int n = depth;
    if (n == 0) n = display.planes * display.bitcount;
    if (n > 8) return 24;
    if (n == 8) return 8;
    if (n >= 4) return 4;
    return 1;
}

int d_orientation(int page) {
    int id = option.auto_orientation ? pevola_page_orientation(page) : option.orientation;
    switch (id) {
    case IDM_LANDSCAPE:
        return option.swap_landscape ? 1 : 3;
    case IDM_SEASCAPE:
        return option.swap_landscape ? 3 : 1;
    case IDM_UPSIDEDOWN:
        return 2;
    default:
        return 0;
    }
}

int pevola_page_orientation(int page) {
    if (psfile.ispdf) return pdf_orientation();
    DOCUMENT *doc = psfile.doc;
    if (!doc) return IDM_PORTRAIT;
    int id = doc->orientation == LANDSCAPE ? IDM_LANDSCAPE : IDM_PORTRAIT;
    if (doc->numpages && page >= 1 && page <= static_cast<int>(doc->numpages)) {
        // The page's own orientation wins only when it is PORTRAIT or LANDSCAPE; any other value
        // keeps the document's.
        int o = doc->pages[map_page(page - 1)].orientation;
        if (o == PORTRAIT) id = IDM_PORTRAIT;
        else if (o == LANDSCAPE) id = IDM_LANDSCAPE;
    }
    return id;
}

namespace {
// The paper sizes the display was last set up for (-1: it shows something else).
int sized_paper_width = -1, sized_paper_height = -1;
}  // namespace

void compute_shown_area(int page, SHOWN_AREA *area) {
    // Cleared first, so the zoom, bounding box and PDF cases leave -1 and page_paper_changed
    // reports no change for them.
    sized_paper_width = sized_paper_height = -1;
    // One zero replaces both values, and the options themselves are changed: 0 by 300 becomes 96
    // by 96.
    if (option.xdpi == 0 || option.ydpi == 0) option.xdpi = option.ydpi = 96;
    display.epsf_clip = 0;
    const float scale = display_scale();
    area->xdpi = option.xdpi * scale;
    area->ydpi = option.ydpi * scale;
    DOCUMENT *doc = psfile.doc;
    if (zoom && !psfile.name.empty()) {
        area->xdpi = option.zoom_xdpi * scale;
        area->ydpi = option.zoom_ydpi * scale;
        // Here the bitmap size is the input and the area follows from it: 800 pixels at 288 dpi
        // show 200 points, which the conversion below turns back into 800.
        area->width = display.width * 72.0f / area->xdpi;
        area->height = display.height * 72.0f / area->ydpi;
        area->llx = display.zoom_xoffset;
        area->lly = display.zoom_yoffset;
    } else {
        bool done = false;
        if (doc && (doc->epsf || psfile.ispdf) && option.epsf_clip) {
            int w = doc->boundingbox[2] - doc->boundingbox[0];
            int h = doc->boundingbox[3] - doc->boundingbox[1];
            if (w > 0 && h > 0) {
                display.epsf_clip = 1;
                area->llx = doc->boundingbox[0];
                area->lly = doc->boundingbox[1];
                area->width = w;
                area->height = h;
                done = true;
            }
            // A box without area cannot be shown: the paper is shown in its place.
        }
        if (!done) {
            area->llx = area->lly = 0;
            if (doc && psfile.ispdf) {
                area->width = doc->default_page_boundingbox[2];
                area->height = doc->default_page_boundingbox[3];
            } else {
                int w, h;
                get_page_paper(page, &w, &h);
                area->width = w;
                area->height = h;
                sized_paper_width = w;
                sized_paper_height = h;
            }
        }
    }
    area->epsf_clip = display.epsf_clip;
    display.xdpi = area->xdpi;
    display.ydpi = area->ydpi;
    display.orientation = d_orientation(page);
    // Sizes round to the nearest pixel, 842 points at 96 dpi giving 1123, while the origin is
    // truncated.
    display.width = static_cast<int>(area->width * area->xdpi / 72.0f + 0.5f);
    display.height = static_cast<int>(area->height * area->ydpi / 72.0f + 0.5f);
    display.origin_x = static_cast<int>(area->xdpi * area->llx / 72.0f);
    display.origin_y = static_cast<int>(area->ydpi * area->lly / 72.0f);
    bool deep = real_depth(option.depth) >= 8;
    area->alpha_text = deep ? option.alpha_text : 1;
    area->alpha_graphics = deep ? option.alpha_graphics : 1;
}

int page_paper_changed(int page) {
    // Without the lock the answer is "unchanged", and there is nothing to release.
    if (!request_mutex()) return 0;
    int changed = 0;
    // Only a page shown on its paper follows it; a zoomed area or a bounding box is sized
    // by what the window asks for.
    if (!zoom && psfile.doc && !psfile.ispdf && !display.epsf_clip && sized_paper_width >= 0) {
        int w, h;
        get_page_paper(page, &w, &h);
        changed = w != sized_paper_width || h != sized_paper_height ||
                  d_orientation(page) != display.orientation;
    }
    release_mutex();
    return changed;
}
