#include "cli/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "interp/gsdll.h"
#include "platform/outfile.h"

namespace {

// Every row is written with the PNG filter "Up" (its difference from the row above) and
// packed by run lengths: a page's background, rules and plot areas become long runs of
// zeros, which packs about as small as the interpreter's own PNG files at a fraction of
// the time of a full deflate. A page is written while the interpreter draws the next one.
constexpr unsigned char FILTER_UP = 2;

void put32(std::string &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += (char)((v >> s) & 0xff);
}

void chunk(std::string &out, const char *type, const unsigned char *data, size_t size) {
    put32(out, (uint32_t)size);
    size_t start = out.size();
    out.append(type, 4);
    out.append((const char *)data, size);
    uLong crc = crc32(0, (const Bytef *)out.data() + start, (uInt)(size + 4));
    put32(out, (uint32_t)crc);
}

}  // namespace

bool png_image_from_bitmap(const unsigned char *block, PngImage *image) {
    PEV_BITMAPINFO bi;
    memcpy(&bi, block, sizeof bi);
    int depth = bi.bitcount;
    if ((depth != 1 && depth != 4 && depth != 8 && depth != 24) || bi.width <= 0 ||
        bi.height <= 0)
        return false;
    const unsigned char *pal = block + bi.size;
    const unsigned char *bottom = pal + (size_t)bi.colors * 4;
    size_t width = (size_t)bi.width, height = (size_t)bi.height;
    size_t stride = (width * depth + 31) / 32 * 4;
    size_t out_row = depth == 24 ? width * 3 : (width * depth + 7) / 8;
    image->width = bi.width;
    image->height = bi.height;
    image->depth = depth;
    image->palette.clear();
    try {
        image->rows.resize((out_row + 1) * height);
        if (depth != 24) {
            size_t n = bi.colors < (1u << depth) ? bi.colors : (1u << depth);
            image->palette.resize(n * 3);
            for (size_t i = 0; i < n; i++) {
                image->palette[i * 3] = pal[i * 4 + 2];
                image->palette[i * 3 + 1] = pal[i * 4 + 1];
                image->palette[i * 3 + 2] = pal[i * 4];
            }
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    std::vector<unsigned char> above, here;
    try {
        above.assign(out_row, 0);
        here.resize(out_row);
    } catch (const std::bad_alloc &) {
        return false;
    }
    unsigned char *out = image->rows.data();
    for (size_t y = 0; y < height; y++, out += out_row + 1) {
        const unsigned char *r = bottom + stride * (height - 1 - y);  // PNG rows go top first
        if (depth == 24) {
            unsigned char *h = here.data();
            for (size_t x = 0; x < width; x++, r += 3, h += 3) {  // blue, green, red
                h[0] = r[2];
                h[1] = r[1];
                h[2] = r[0];
            }
        } else {
            memcpy(here.data(), r, out_row);
        }
        out[0] = FILTER_UP;
        for (size_t i = 0; i < out_row; i++) out[1 + i] = (unsigned char)(here[i] - above[i]);
        above.swap(here);
    }
    return true;
}

std::string write_png(const PngImage &image, const std::string &path) {
    std::string png;
    try {
        z_stream z{};
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return "cannot compress " + path;
        std::vector<unsigned char> packed(deflateBound(&z, image.rows.size()));
        z.next_in = const_cast<Bytef *>(image.rows.data());
        z.avail_in = (uInt)image.rows.size();
        z.next_out = packed.data();
        z.avail_out = (uInt)packed.size();
        int code = deflate(&z, Z_FINISH);
        packed.resize(z.total_out);
        deflateEnd(&z);
        if (code != Z_STREAM_END) return "cannot compress " + path;

        png.reserve(packed.size() + image.palette.size() + 64);
        png.assign("\x89PNG\r\n\x1a\n", 8);
        std::string ihdr;
        put32(ihdr, (uint32_t)image.width);
        put32(ihdr, (uint32_t)image.height);
        ihdr += (char)(image.depth == 24 ? 8 : image.depth);
        ihdr += (char)(image.depth == 24 ? 2 : 3);
        ihdr += std::string(3, '\0');
        chunk(png, "IHDR", (const unsigned char *)ihdr.data(), ihdr.size());
        if (image.depth != 24) chunk(png, "PLTE", image.palette.data(), image.palette.size());
        chunk(png, "IDAT", packed.data(), packed.size());
        chunk(png, "IEND", nullptr, 0);
    } catch (const std::bad_alloc &) {
        return "out of memory writing " + path;
    }
    // Written beside the target and renamed over it when complete: a cut-off picture never
    // passes for the page, and a failure leaves the old file (or the device) as it was.
    OUTFILE out;
    if (!outfile_open(&out, path)) return "cannot write " + path + ": " + outfile_reason(&out);
    if (fwrite(png.data(), 1, png.size(), out.f) != png.size()) outfile_failed(&out, errno);
    if (!outfile_commit(&out)) return "cannot write " + path + ": " + outfile_reason(&out);
    return "";
}
