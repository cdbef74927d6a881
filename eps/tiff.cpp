// The TIFF preview: TIFF 4 (one bit, a strip per row) and TIFF 6 at the image's own depth,
// uncompressed or PackBits, and the DOS EPS file built around it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "platform/shell.h"
#include "view/command.h"

namespace {

constexpr int STRIP_BYTES = 7936;  // most uncompressed bytes in a TIFF 6 strip
constexpr char SOFTWARE[] = "Pevola";

enum { SHORT = 3, LONG = 4, RATIONAL = 5, ASCII = 2 };

void entry(FILE *f, unsigned tag, unsigned type, unsigned long count, unsigned long value) {
    write_word(tag, f);
    write_word(type, f);
    write_dword(count, f);
    if (type == SHORT && count == 1)
        write_word_as_dword((unsigned)value, f);
    else
        write_dword(value, f);
}

// The rows of one preview, prepared one at a time through one buffer.
struct RowSource {
    PREVIEW_BITMAP pbm;
    CROP crop;
    int tiff4;
    int out_depth;  // bits per pixel in the TIFF
    int row_size;   // bytes of a TIFF row
    std::vector<unsigned char> row;

    // The TIFF row of image row `image_row` (counted from the bottom), in `row`.
    void prepare(int image_row) {
        const unsigned char *src = preview_row(&pbm, image_row);
        int significant, shift;
        std::fill(row.begin(), row.end(), 0xff);
        if (out_depth == 1) {
            get_dib_line(src, row.data(), pbm.width, pbm.depth);
            significant = (pbm.width + 7) / 8;
            shift = crop.llx;
        } else {
            std::memcpy(row.data(), src, (size_t)pbm.row_bytes);
            significant = (int)(((long)pbm.width * pbm.depth + 7) / 8);
            shift = crop.llx * pbm.depth;
        }
        if (crop.llx) shift_preview(row.data(), significant, shift);
        set_row_tail(row.data(), row_size, (long)(crop.urx - crop.llx) * out_depth);
        if (out_depth == 24 && !pbm.top_first) reverse_triples(row.data(), crop.urx - crop.llx);
    }
};

}  // namespace

int packbits(unsigned char *out, const unsigned char *in, int length) {
    if (length <= 0) return 0;
    int o = 0;
    int L = 0, R = 0, M = 0;  // pending literal, current run, last literal still mergeable
    int start = 0;            // first byte of the pending literal
    unsigned char prev = in[0];
    auto emit_literal = [&](int from, int count) {
        out[o++] = (unsigned char)(count - 1);
        std::memcpy(out + o, in + from, (size_t)count);
        o += count;
    };
    auto emit_run = [&](int count, unsigned char byte) {
        out[o++] = (unsigned char)(1 - count);
        out[o++] = byte;
    };
    for (int i = 0; i < length; i++) {
        if (L == 128) {
            emit_literal(start, 128);
            L = 0;
            M = 0;
            start = i;
            prev = in[i];
        }
        if (R == 128) {
            emit_run(128, prev);
            R = 0;
            L = 0;
            M = 0;
            start = i;
            prev = in[i];
        }
        if (in[i] == prev) {
            if (L == 1) {
                R = 2;
                L = 0;
            } else if (L == 0) {
                R++;
            } else {
                // The last pending byte starts the run.
                emit_literal(start, L - 1);
                M = L - 1 <= 125 ? L - 1 : 0;
                start = i - 1;
                R = 2;
                L = 0;
            }
        } else {
            if (R == 0) {
                L++;
            } else if (R == 1) {
                start = i - 1;
                L = 2;
                R = 0;
            } else if (R == 2 && M >= 1 && M <= 125) {
                // A run of two costs as much as it saves: it joins the literal before it.
                o -= M + 1;
                start -= M;
                L = M + 3;
                R = 0;
                M = 0;
            } else {
                emit_run(R, prev);
                start = i;
                L = 1;
                R = 0;
                M = 0;
            }
        }
        prev = in[i];
    }
    if (R == 1) {
        start = length - 1;
        L = 1;
        R = 0;
    }
    if (L > 0) emit_literal(start, L);
    if (R > 0) emit_run(R, prev);
    return o;
}

int write_tiff(FILE *f, unsigned char *pbitmap, size_t length, int tiff4, int use_packbits,
               int /*recalculate*/) {
    RowSource rs;
    int rc = scan_any(&rs.pbm, pbitmap, length);
    if (rc) return rc;
    const PREVIEW_BITMAP &pbm = rs.pbm;
    int depth = pbm.depth;
    if (!tiff4 && depth != 1 && depth != 4 && depth != 8 && depth != 24) return 1;
    rs.crop = preview_crop(&pbm);
    const CROP &c = rs.crop;
    const int w = c.urx - c.llx, h = c.ury - c.lly;
    if (w <= 0 || h <= 0) {
        // Nothing of the bounding box is on the displayed page.
        gserror(760, nullptr, MB_WARNING, SND_ERROR);
        return 1;
    }
    rs.tiff4 = tiff4;
    rs.out_depth = tiff4 ? 1 : depth;
    rs.row_size = (int)(((long)w * rs.out_depth + 7) / 8);
    const int row_size = rs.row_size;
    int rows_per_strip = tiff4 ? 1 : STRIP_BYTES / row_size;
    if (rows_per_strip < 1) rows_per_strip = 1;
    int strips = (h + rows_per_strip - 1) / rows_per_strip;
    if (strips == 1) rows_per_strip = h;

    size_t buffer = (size_t)pbm.row_bytes;
    if (buffer < (size_t)(pbm.width + 7) / 8) buffer = (size_t)(pbm.width + 7) / 8;
    if (buffer < (size_t)row_size) buffer = (size_t)row_size;
    std::vector<unsigned long> strip_bytes((size_t)strips, 0);
    std::vector<unsigned char> packed;
    try {
        rs.row.assign(buffer, 0xff);
        if (use_packbits) packed.assign((size_t)row_size + row_size / 64 + 2, 0);
    } catch (const std::bad_alloc &) {
        return 1;
    }

    // Each strip's size must be known before the directory is written, and the file is
    // written in order: with PackBits every row is compressed once to count.
    for (int s = 0; s < strips; s++) {
        int first = s * rows_per_strip;
        int rows = std::min(rows_per_strip, h - first);
        if (!use_packbits) {
            strip_bytes[(size_t)s] = (unsigned long)rows * (unsigned long)row_size;
            continue;
        }
        for (int r = 0; r < rows; r++) {
            rs.prepare(c.ury - 1 - (first + r));
            strip_bytes[(size_t)s] += (unsigned long)packbits(packed.data(), rs.row.data(), row_size);
        }
    }

    const int entries = tiff4 ? 10 : depth == 1 ? 13 : 15;
    unsigned long off = 8 + 2 + 12UL * (unsigned long)entries + 4;
    unsigned long bps_off = 0, offsets_off = 0, counts_off = 0, cmap_off = 0, soft_off = 0,
                  date_off = 0;
    if (!tiff4 && depth == 24) {
        bps_off = off;
        off += 6;
    }
    if (strips > 1) {
        offsets_off = off;
        off += 4UL * (unsigned long)strips;
        counts_off = off;
        off += 4UL * (unsigned long)strips;
    }
    unsigned long xres_off = off;
    unsigned long yres_off = off + 8;
    off += 16;
    const int colours = depth == 4 || depth == 8 ? 1 << depth : 0;
    if (!tiff4) {
        soft_off = off;
        off += sizeof SOFTWARE;
        if (off & 1) off++;
        date_off = off;
        off += 20;
        if (colours) {
            cmap_off = off;
            off += 3UL * 2UL * (unsigned long)colours;
        }
    }
    const unsigned long data_off = off;

    // File header and directory.
    std::fwrite("II", 1, 2, f);
    write_word(42, f);
    write_dword(8, f);
    write_word((unsigned)entries, f);
    if (tiff4) {
        // TIFF 4 readers expect SHORT sizes, but a SHORT holds no more than 65535: a wider
        // or taller preview states its size as a LONG, which every reader takes as well.
        entry(f, 255, SHORT, 1, 0);
        entry(f, 256, w > 0xffff ? LONG : SHORT, 1, (unsigned long)w);
        entry(f, 257, h > 0xffff ? LONG : SHORT, 1, (unsigned long)h);
    } else {
        entry(f, 254, LONG, 1, 0);
        entry(f, 256, LONG, 1, (unsigned long)w);
        entry(f, 257, LONG, 1, (unsigned long)h);
        if (depth == 24)
            entry(f, 258, SHORT, 3, bps_off);
        else if (depth > 1)
            entry(f, 258, SHORT, 1, (unsigned long)depth);
    }
    entry(f, 259, SHORT, 1, use_packbits ? 32773 : 1);
    entry(f, 262, SHORT, 1, tiff4 || depth == 1 ? 1 : depth == 24 ? 2 : 3);
    entry(f, 273, LONG, (unsigned long)strips, strips > 1 ? offsets_off : data_off);
    if (!tiff4 && depth == 24) entry(f, 277, SHORT, 1, 3);
    entry(f, 278, LONG, 1, (unsigned long)rows_per_strip);
    entry(f, 279, LONG, (unsigned long)strips, strips > 1 ? counts_off : strip_bytes[0]);
    entry(f, 282, RATIONAL, 1, xres_off);
    entry(f, 283, RATIONAL, 1, yres_off);
    if (!tiff4) {
        entry(f, 296, SHORT, 1, 2);
        entry(f, 305, ASCII, sizeof SOFTWARE, soft_off);
        entry(f, 306, ASCII, 20, date_off);
        if (colours) entry(f, 320, SHORT, 3UL * (unsigned long)colours, cmap_off);
    }
    write_dword(0, f);

    // The values that do not fit in their entries.
    if (bps_off) {
        write_word(8, f);
        write_word(8, f);
        write_word(8, f);
    }
    if (strips > 1) {
        unsigned long at = data_off;
        for (int s = 0; s < strips; s++) {
            write_dword(at, f);
            at += strip_bytes[(size_t)s];
        }
        for (int s = 0; s < strips; s++) write_dword(strip_bytes[(size_t)s], f);
    }
    write_dword((unsigned long)(int)preview_xdpi(), f);
    write_dword(1, f);
    write_dword((unsigned long)(int)preview_ydpi(), f);
    write_dword(1, f);
    if (!tiff4) {
        std::fwrite(SOFTWARE, 1, sizeof SOFTWARE, f);
        if ((soft_off + sizeof SOFTWARE) & 1) std::fputc(0, f);
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char date[64] = "";
        std::snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        date[19] = '\0';
        std::fwrite(date, 1, 20, f);
        if (colours) {
            // Red, then green, then blue runs; an 8-bit component c is stored as c * 257.
            unsigned char pal[40 + 256 * 4];
            if (pbitmap[0] == 'P') {
                for (int i = 0; i < colours; i++)
                    pal[40 + 4 * i] = pal[40 + 4 * i + 1] = pal[40 + 4 * i + 2] = (unsigned char)i;
            } else {
                make_bmp_info(pal, &pbm, pbitmap);
            }
            for (int component = 2; component >= 0; component--)
                for (int i = 0; i < colours; i++) write_word(pal[40 + 4 * i + component] * 257u, f);
        }
    }

    // The strips, top row first.
    for (int r = 0; r < h; r++) {
        rs.prepare(c.ury - 1 - r);
        if (use_packbits) {
            int n = packbits(packed.data(), rs.row.data(), row_size);
            std::fwrite(packed.data(), 1, (size_t)n, f);
        } else {
            std::fwrite(rs.row.data(), 1, (size_t)row_size, f);
        }
    }
    return std::ferror(f) ? 1 : 0;
}

int make_eps_tiff(FILE *doc_file, int command, int recalculate) {
    lock_display();
    unsigned char *block = get_bitmap();
    if (!block) {
        unlock_display();
        play_sound(SND_ERROR);
        return 1;
    }
    // The preview is made while the page is held, before the file dialog lets the page be
    // drawn anew; it is kept in memory until the output is written.
    char *tiff = nullptr;
    size_t tiff_length = 0;
    FILE *memory = open_memstream(&tiff, &tiff_length);
    if (!memory) {
        release_bitmap();
        unlock_display();
        play_sound(SND_ERROR);
        return 1;
    }
    int rc = write_tiff(memory, block, bitmap_length(), command == IDM_MAKEEPST4,
                        command == IDM_MAKEEPST6P, recalculate);
    release_bitmap();
    unlock_display();
    if (std::fclose(memory) != 0 && !rc) rc = 1;  // memory ran out
    std::unique_ptr<char, decltype(&std::free)> hold(tiff, &std::free);
    if (rc) return rc;
    std::string name;
    if (!get_filename(name, 1, 2, 0, 707)) return 1;
    EPS_OUTPUT out;
    if (!eps_output_open(&out, name)) return 1;
    const DOCUMENT *doc = psfile.doc;
    DOSEPS header = doseps_for_preview(eps_ps_length(doc), (unsigned long)tiff_length, 0);
    write_doseps_header(&header, out.f);
    if (copy_range(doc_file, out.f, doc->header.begin, doc->trailer.end) != header.ps_length) {
        // The document is shorter than its index says: it changed on disk.
        if (!eps_output_abandon(&out)) play_sound(SND_ERROR);
        return 1;
    }
    std::fwrite(tiff, 1, tiff_length, out.f);
    return eps_output_commit(&out) ? 0 : 1;
}
