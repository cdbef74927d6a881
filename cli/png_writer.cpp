#include "cli/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "interp/gsdll.h"
#include "platform/outfile.h"

namespace {

// Every row is written with the PNG filter "Up" (its difference from the row above) and
// packed by run lengths: a page's background, rules and plot areas become long runs of
// zeros, which packs about as small as the interpreter's own PNG files at a fraction of
// the time of a full deflate.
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

// The layout of a bitmap block, checked.
struct Layout {
    PEV_BITMAPINFO bi;
    size_t width = 0, height = 0, stride = 0, bytes = 0;
    int depth = 0;
};

bool layout_of(const unsigned char *block, Layout *l) {
    memcpy(&l->bi, block, sizeof l->bi);
    l->depth = l->bi.bitcount;
    if ((l->depth != 1 && l->depth != 4 && l->depth != 8 && l->depth != 24) ||
        l->bi.width <= 0 || l->bi.height <= 0 || l->bi.size < sizeof l->bi)
        return false;
    l->width = (size_t)l->bi.width;
    l->height = (size_t)l->bi.height;
    l->stride = (l->width * l->depth + 31) / 32 * 4;
    l->bytes = l->bi.size + (size_t)l->bi.colors * 4 + l->stride * l->height;
    return true;
}

// Encodes the pixels of `block` as a whole PNG file into `png`.
bool encode(const unsigned char *block, std::string *png) {
    Layout l;
    if (!layout_of(block, &l)) return false;
    const int depth = l.depth;
    const unsigned char *pal = block + l.bi.size;
    const unsigned char *bottom = pal + (size_t)l.bi.colors * 4;
    const size_t out_row = depth == 24 ? l.width * 3 : (l.width * depth + 7) / 8;
    try {
        std::string out;
        out.reserve(64 * 1024);
        out.assign("\x89PNG\r\n\x1a\n", 8);
        std::string ihdr;
        put32(ihdr, (uint32_t)l.width);
        put32(ihdr, (uint32_t)l.height);
        ihdr += (char)(depth == 24 ? 8 : depth);
        ihdr += (char)(depth == 24 ? 2 : 3);
        ihdr += std::string(3, '\0');
        chunk(out, "IHDR", (const unsigned char *)ihdr.data(), ihdr.size());
        if (depth != 24) {
            size_t n = l.bi.colors < (1u << depth) ? l.bi.colors : (1u << depth);
            std::vector<unsigned char> plte(n * 3);
            for (size_t i = 0; i < n; i++) {
                plte[i * 3] = pal[i * 4 + 2];
                plte[i * 3 + 1] = pal[i * 4 + 1];
                plte[i * 3 + 2] = pal[i * 4];
            }
            chunk(out, "PLTE", plte.data(), plte.size());
        }

        // The IDAT chunk: its length is patched in once the rows are packed.
        const size_t idat = out.size();
        out.append("\0\0\0\0IDAT", 8);
        z_stream z{};
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
            return false;
        // Two rows: the one being filtered and the one above it (all zeros above the top).
        std::vector<unsigned char> above(out_row, 0), here(out_row), filtered(out_row + 1);
        unsigned char packed[32 * 1024];
        bool ok = true;
        for (size_t y = 0; y < l.height && ok; y++) {
            const unsigned char *r = bottom + l.stride * (l.height - 1 - y);  // top first
            if (depth == 24) {
                unsigned char *h = here.data();
                for (size_t x = 0; x < l.width; x++, r += 3, h += 3) {  // blue, green, red
                    h[0] = r[2];
                    h[1] = r[1];
                    h[2] = r[0];
                }
            } else {
                memcpy(here.data(), r, out_row);
            }
            filtered[0] = FILTER_UP;
            for (size_t i = 0; i < out_row; i++)
                filtered[1 + i] = (unsigned char)(here[i] - above[i]);
            above.swap(here);
            z.next_in = filtered.data();
            z.avail_in = (uInt)filtered.size();
            const int flush = y + 1 == l.height ? Z_FINISH : Z_NO_FLUSH;
            int code;
            do {
                z.next_out = packed;
                z.avail_out = sizeof packed;
                code = deflate(&z, flush);
                if (code == Z_STREAM_ERROR) {
                    ok = false;
                    break;
                }
                out.append((const char *)packed, sizeof packed - z.avail_out);
            } while (z.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
        }
        deflateEnd(&z);
        if (!ok) return false;
        const size_t size = out.size() - idat - 8;
        for (int i = 0; i < 4; i++) out[idat + i] = (char)((size >> (24 - 8 * i)) & 0xff);
        put32(out, (uint32_t)crc32(0, (const Bytef *)out.data() + idat + 4, (uInt)(size + 4)));
        chunk(out, "IEND", nullptr, 0);
        *png = std::move(out);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

}  // namespace

bool png_image_from_bitmap(const unsigned char *block, PngImage *image) {
    Layout l;
    if (!layout_of(block, &l)) return false;
    image->png.clear();
    // Not zeroed first: every byte is copied over at once.
    image->block.reset(new (std::nothrow) unsigned char[l.bytes]);
    if (!image->block) return false;
    memcpy(image->block.get(), block, l.bytes);
    return true;
}

bool png_encode_bitmap(const unsigned char *block, PngImage *image) {
    image->block.reset();
    return encode(block, &image->png);
}

std::string write_png(PngImage &image, const std::string &path) {
    if (image.block) {
        bool ok = encode(image.block.get(), &image.png);
        image.block.reset();
        if (!ok) return "cannot compress the page for " + path;
    }
    // Written beside the target and renamed over it when complete: a page that fails to
    // write leaves whatever file was there before, never a cut picture.
    OUTFILE out;
    if (!outfile_open(&out, path)) return "cannot write " + path + ": " + outfile_reason(&out);
    if (fwrite(image.png.data(), 1, image.png.size(), out.f) != image.png.size())
        outfile_failed(&out, errno);
    if (!outfile_commit(&out)) return "cannot write " + path + ": " + outfile_reason(&out);
    return "";
}
