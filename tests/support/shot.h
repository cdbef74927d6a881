// A copy of the page bitmap taken out of the interpreter's display device while a page is
// shown, for tests that look at the pixels.
#pragma once
#include <cstring>
#include <vector>

#include "interp/gsdll.h"
#include "interp/interp.h"

struct Shot {
    int width = 0, height = 0, depth = 0;
    std::vector<unsigned char> rows;  // as the device has them: bottom row first, 4-byte rows
    int stride() const { return ((width * depth + 31) / 32) * 4; }
    // Red, green, blue of the pixel in column x, row y counted from the top (24-bit).
    const unsigned char *pixel(int x, int y) const {
        return &rows[(size_t)(height - 1 - y) * stride() + (size_t)x * 3];
    }
    // Number of dark pixels (24-bit: all components below 128) in a rectangle given from
    // the lower left.
    int dark(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height; y++)
            for (int x = x0; x < x1 && x < width; x++) {
                const unsigned char *p = &rows[(size_t)y * stride() + (size_t)x * 3];
                if (p[0] < 128 && p[1] < 128 && p[2] < 128) n++;
            }
        return n;
    }
};

// take_shot: the shown bitmap, read under the device lock; empty when no device is open.
inline Shot take_shot() {
    Shot s;
    unsigned char *dev = gsdll.device;
    if (!gsdll.proc_lock_device || !dev) return s;
    gsdll.proc_lock_device(dev, 1);
    unsigned char *block = nullptr;
    if (gsdll.proc_get_bitmap(dev, &block) == 0 && block) {
        PEV_BITMAPINFO bi;
        memcpy(&bi, block, sizeof bi);
        s.width = bi.width;
        s.height = bi.height;
        s.depth = bi.bitcount;
        const unsigned char *rows = block + bi.size + bi.colors * 4;
        s.rows.assign(rows, rows + bi.size_image);
    }
    gsdll.proc_lock_device(dev, 0);
    return s;
}
