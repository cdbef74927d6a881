// A device-independent bitmap block laid out as the interpreter binding lays out the display
// bitmap: a 40-byte header, 4-byte palette entries, then the rows bottom up, each padded to
// 4 bytes. For tests that hand the EPS tools and the window a page image of their own.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct DibBlock {
    std::vector<unsigned char> bytes;
    int width = 0, height = 0, depth = 0;

    int stride() const { return ((width * depth + 31) / 32) * 4; }
    int colours() const { return depth == 24 ? 0 : 1 << depth; }
    // The stored row of image row `y_top`, counted from the top.
    unsigned char *row(int y_top) {
        return bytes.data() + 40 + colours() * 4 + (size_t)(height - 1 - y_top) * stride();
    }
};

// make_dib: a w x h image at `depth` (1, 4, 8, 24); `pixel(x, y)` (y from the top) gives the
// palette index, or 0xRRGGBB at 24 bits; `palette(i)` gives 0xRRGGBB (default: index 0 white,
// every other index black).
inline DibBlock make_dib(int w, int h, int depth, const std::function<unsigned(int, int)> &pixel,
                         const std::function<unsigned(int)> &palette = nullptr) {
    DibBlock d;
    d.width = w;
    d.height = h;
    d.depth = depth;
    const int colours = d.colours();
    d.bytes.assign(40 + (size_t)colours * 4 + (size_t)d.stride() * h, 0);
    auto put32 = [](unsigned char *p, uint32_t v) {
        for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
    };
    unsigned char *hd = d.bytes.data();
    put32(hd, 40);
    put32(hd + 4, (uint32_t)w);
    put32(hd + 8, (uint32_t)h);
    hd[12] = 1;
    hd[14] = (unsigned char)depth;
    put32(hd + 20, (uint32_t)(d.stride() * h));
    put32(hd + 32, (uint32_t)colours);
    put32(hd + 36, (uint32_t)colours);
    for (int i = 0; i < colours; i++) {
        unsigned rgb = palette ? palette(i) : (i ? 0x000000u : 0xffffffu);
        hd[40 + i * 4] = rgb & 0xff;
        hd[40 + i * 4 + 1] = (rgb >> 8) & 0xff;
        hd[40 + i * 4 + 2] = (rgb >> 16) & 0xff;
    }
    for (int y = 0; y < h; y++) {
        unsigned char *r = d.row(y);
        for (int x = 0; x < w; x++) {
            unsigned v = pixel(x, y);
            switch (depth) {
            case 1: if (v) r[x / 8] |= (unsigned char)(0x80 >> (x % 8)); break;
            case 4: r[x / 2] |= (unsigned char)((x & 1) ? (v & 0xf) : (v & 0xf) << 4); break;
            case 8: r[x] = (unsigned char)v; break;
            default:
                r[x * 3] = v & 0xff;
                r[x * 3 + 1] = (v >> 8) & 0xff;
                r[x * 3 + 2] = (v >> 16) & 0xff;
            }
        }
    }
    return d;
}
