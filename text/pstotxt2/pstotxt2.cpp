// pstotxt2: the text filter module. Its prologs make the interpreter report every glyph it
// draws through the txtwrite device; its filter reads that report line by line and puts
// the glyphs together into words with boxes in the page's default coordinates (points,
// origin at the lower left), with the line breaks and page ends between them.
//
// Loaded at run time by the interpreter driver (interp/textfilter.cpp), which holds the
// contract of the entry points; one instance serves one extraction job on one thread.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "interp/textfilter.h"

namespace {

#include "text/pstotxt2/prologs.inc"

// The prolog texts in the form the driver sends: zero-terminated lines, closed by an empty
// line.
std::string resource_form(const char *text) {
    std::string out;
    for (const char *p = text; *p;) {
        const char *nl = std::strchr(p, '\n');
        size_t len = nl ? size_t(nl - p) : std::strlen(p);
        if (len) {  // an empty line would end the resource early
            out.append(p, len);
            out += '\0';
        }
        p += len + (nl ? 1 : 0);
    }
    out += '\0';
    return out;
}

// Glyph extent across the baseline, as parts of the font size: enough for the accents of
// capitals above and the descenders below in the common text faces.
constexpr double ASCENT = 0.92;
constexpr double DESCENT = 0.25;
// A gap along the line wider than this part of the font size separates two words.
constexpr double WORD_GAP = 0.15;
// A move across the line wider than this part of the font size starts a new line.
constexpr double LINE_SHIFT = 0.5;
// A move back along the line further than this part of the font size starts a new line
// (a move back by less is an accent or a kern within the word).
constexpr double LINE_BACK = 1.0;

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    void apply(double x, double y, double &ox, double &oy) const {
        ox = a * x + c * y + e;
        oy = b * x + d * y + f;
    }
    void linear(double x, double y, double &ox, double &oy) const {
        ox = a * x + c * y;
        oy = b * x + d * y;
    }
    bool invert(Matrix &out) const {
        double det = a * d - b * c;
        if (std::fabs(det) < 1e-12) return false;
        out.a = d / det;
        out.b = -b / det;
        out.c = -c / det;
        out.d = a / det;
        out.e = (c * f - d * e) / det;
        out.f = (b * e - a * f) / det;
        return true;
    }
};

// The characters that dvips's Cork-encoded fonts put in the code positions where they
// differ from ISO 8859-1; 0 keeps the code as it is. Positions 0xC0..0xFF agree with
// ISO 8859-1 apart from the four listed in cork_high.
const unsigned cork_low[32] = {
    0x0060, 0x00B4, 0x02C6, 0x02DC, 0x00A8, 0x02DD, 0x02DA, 0x02C7,  // 00
    0x02D8, 0x00AF, 0x02D9, 0x00B8, 0x02DB, 0x201A, 0x2039, 0x203A,  // 08
    0x201C, 0x201D, 0x201E, 0x00AB, 0x00BB, 0x2013, 0x2014, 0x200B,  // 10
    0x2030, 0x0131, 0x0237, 0xFB00, 0xFB01, 0xFB02, 0xFB03, 0xFB04,  // 18
};
const unsigned cork_80[64] = {
    0x0102, 0x0104, 0x0106, 0x010C, 0x010E, 0x011A, 0x0118, 0x011E,  // 80
    0x0139, 0x013D, 0x0141, 0x0143, 0x0147, 0x014A, 0x0150, 0x0154,  // 88
    0x0158, 0x015A, 0x0160, 0x015E, 0x0164, 0x0162, 0x0170, 0x016E,  // 90
    0x0178, 0x0179, 0x017D, 0x017B, 0x0132, 0x0130, 0x0111, 0x00A7,  // 98
    0x0103, 0x0105, 0x0107, 0x010D, 0x010F, 0x011B, 0x0119, 0x011F,  // A0
    0x013A, 0x013E, 0x0142, 0x0144, 0x0148, 0x014B, 0x0151, 0x0155,  // A8
    0x0159, 0x015B, 0x0161, 0x015F, 0x0165, 0x0163, 0x0171, 0x016F,  // B0
    0x00FF, 0x017A, 0x017E, 0x017C, 0x0133, 0x00A1, 0x00BF, 0x00A3,  // B8
};

unsigned cork_to_unicode(unsigned code) {
    if (code < 0x20) return cork_low[code];
    if (code == 0x27) return 0x2019;
    if (code == 0x60) return 0x2018;
    if (code == 0x7F) return 0x2D;  // the hyphen TeX breaks words with
    if (code >= 0x80 && code < 0xC0) return cork_80[code - 0x80];
    if (code == 0xD7) return 0x0152;
    if (code == 0xF7) return 0x0153;
    if (code == 0xFF) return 0x00DF;
    return code;
}

void put_utf8(std::string &s, unsigned u) {
    if (u < 0x80) {
        s += char(u);
    } else if (u < 0x800) {
        s += char(0xC0 | (u >> 6));
        s += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        s += char(0xE0 | (u >> 12));
        s += char(0x80 | ((u >> 6) & 0x3F));
        s += char(0x80 | (u & 0x3F));
    } else if (u < 0x110000) {
        s += char(0xF0 | (u >> 18));
        s += char(0x80 | ((u >> 12) & 0x3F));
        s += char(0x80 | ((u >> 6) & 0x3F));
        s += char(0x80 | (u & 0x3F));
    }
}

// The text a character adds to a word: ligatures are taken apart (a reader searches for
// "fine", not for its ligature), a soft hyphen is a hyphen, characters without a shape of
// their own add nothing. Empty for a separator between words.
bool is_space(unsigned u) {
    return u == 0x20 || u == 0xA0 || (u >= 0x2000 && u <= 0x200A) || u == 0x202F ||
           u == 0x3000 || u == 0x09;
}

std::string word_text(unsigned u) {
    std::string s;
    switch (u) {
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05: case 0xFB06: return "st";
    case 0xAD: return "-";
    default: break;
    }
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x200B || u == 0xFEFF) return s;
    put_utf8(s, u);
    return s;
}

// The value of attribute `name` (with its leading blank, as ` x="`) in `line`, or null.
const char *attribute(const char *line, const char *name) {
    const char *p = std::strstr(line, name);
    return p ? p + std::strlen(name) : nullptr;
}

// Reads blank-separated numbers without the C library's locale: a decimal comma in the
// user's locale must not change what the interpreter's output means.
int read_numbers(const char *p, double *out, int want) {
    int n = 0;
    if (!p) return 0;
    const char *end = p + std::strlen(p);
    while (n < want) {
        while (p < end && (*p == ' ' || *p == '[' || *p == '\t')) p++;
        if (p >= end) break;
        auto r = std::from_chars(p, end, out[n]);
        if (r.ec != std::errc()) break;
        n++;
        p = r.ptr;
    }
    return n;
}

struct Filter {
    int cork = 0;
    Matrix page_matrix;  // the device's default matrix, device to page: its inverse
    Matrix to_page;
    Matrix ctm, trm;     // of the span being read
    bool span_named = false;

    // The word being collected.
    std::string word;
    std::string word_pre;
    double box[4] = {0, 0, 0, 0};
    // The end of the last glyph on this page, its direction along the line and its size.
    bool have_last = false;
    double last_x = 0, last_y = 0, dir_x = 1, dir_y = 0, last_size = 10;
    // Line breaks and page ends met since the last word was handed out.
    std::string breaks;

    // What the last call handed out; valid until the next call.
    std::string out_pre, out_word, out_post;
    double out_box[4] = {0, 0, 0, 0};

    Filter() { page_matrix.invert(to_page); }

    void set_page_matrix(const double *m) {
        Matrix dm{m[0], m[1], m[2], m[3], m[4], m[5]};
        Matrix inv;
        if (dm.invert(inv)) to_page = inv;
    }

    // Hands out the word collected so far, with `post` after it.
    bool emit(const char *post) {
        if (word.empty()) return false;
        out_pre = word_pre;
        out_word = word;
        out_post = post ? post : "";
        std::copy(box, box + 4, out_box);
        word.clear();
        word_pre.clear();
        return true;
    }

    void start_word(bool new_line) {
        word_pre = breaks;
        breaks.clear();
        if (new_line) word_pre += "\n";
        box[0] = box[1] = 1e30;
        box[2] = box[3] = -1e30;
    }

    void add_to_box(double x, double y) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
    }

    // One glyph; true when it completed the word before it (then handed out).
    bool glyph(double x, double y, unsigned ucs, double adv) {
        // A span that reports a character beyond one byte has its characters named by the
        // font: those are no Cork codes.
        if (ucs > 0xFF) span_named = true;
        if (cork && ucs < 0x100 && !span_named) ucs = cork_to_unicode(ucs);

        // Origin and advance in device space, then on the page.
        double dx, dy, ax, ay, vx, vy, hx, hy;
        ctm.apply(x, y, dx, dy);
        ctm.linear(adv * trm.a, adv * trm.b, ax, ay);
        ctm.linear(trm.c, trm.d, hx, hy);
        double px, py;
        to_page.apply(dx, dy, px, py);
        to_page.linear(ax, ay, vx, vy);
        double hpx, hpy;
        to_page.linear(hx, hy, hpx, hpy);
        double advance = std::hypot(vx, vy);
        double size = std::hypot(hpx, hpy);
        // Bitmap fonts may measure in device pixels: their matrices give no usable size.
        // An em is about twice the mean advance of running text; a single glyph's advance
        // says little, so the mean of the page's glyphs so far stands for it.
        if (size < 1.0) {
            if (advance > 0) {
                pixel_font_advance += advance;
                pixel_font_glyphs++;
            }
            double mean = pixel_font_glyphs >= 8 ? pixel_font_advance / pixel_font_glyphs
                                                 : advance;
            size = std::max(4.0, std::min(72.0, 2.0 * mean));
        }
        double ux, uy;  // along the line
        if (advance > 1e-9) {
            ux = vx / advance;
            uy = vy / advance;
        } else {
            ux = dir_x;
            uy = dir_y;
        }

        bool completed = false;
        bool space = is_space(ucs);
        bool new_word = word.empty(), new_line = false;
        if (have_last) {
            double ref = std::max(size, last_size);
            double ex = px - last_x, ey = py - last_y;
            double along = ex * dir_x + ey * dir_y;
            double across = -ex * dir_y + ey * dir_x;
            bool turned = ux * dir_x + uy * dir_y < 0.95;
            if (turned || std::fabs(across) > LINE_SHIFT * ref || along < -LINE_BACK * ref) {
                new_line = true;
                new_word = true;
            } else if (along > WORD_GAP * ref) {
                new_word = true;
            }
        }
        if (space) {
            if (!word.empty()) completed = emit(nullptr);
            if (new_line) breaks_pending_line = true;
        } else {
            std::string text = word_text(ucs);
            if (!text.empty()) {
                if (new_word && !word.empty()) completed = emit(nullptr);
                if (word.empty()) {
                    start_word((new_line || breaks_pending_line) && have_word_on_page);
                    breaks_pending_line = false;
                }
                word += text;
                // The glyph's box: along the advance, from the descent to the ascent.
                double nx = -uy, ny = ux;  // across the line, towards the top of the glyph
                for (double t : {0.0, 1.0}) {
                    for (double h : {-DESCENT, ASCENT}) {
                        add_to_box(px + vx * t + nx * h * size, py + vy * t + ny * h * size);
                    }
                }
                have_word_on_page = true;
            }
        }
        last_x = px + vx;
        last_y = py + vy;
        if (advance > 1e-9) {
            dir_x = ux;
            dir_y = uy;
        }
        last_size = size;
        have_last = true;
        return completed;
    }

    bool end_page() {
        bool completed = emit("\f\n");
        if (!completed) breaks += "\f\n";
        have_last = false;
        have_word_on_page = false;
        breaks_pending_line = false;
        return completed;
    }

    bool breaks_pending_line = false;
    bool have_word_on_page = false;
    double pixel_font_advance = 0;
    int pixel_font_glyphs = 0;
};

}  // namespace

extern "C" {

PEV_EXPORT int pstotextInit(void **instance) {
    if (!instance) return 1;
    *instance = new (std::nothrow) Filter;
    return *instance ? 0 : 1;
}

PEV_EXPORT int pstotextExit(void *instance) {
    delete static_cast<Filter *>(instance);
    return 0;
}

PEV_EXPORT int pstotextSetCork(void *instance, int value) {
    if (instance) static_cast<Filter *>(instance)->cork = value;
    return 0;
}

PEV_EXPORT int pstotextFilter(void *instance, char *line, char **pre, char **word, char **post,
                              int *llx, int *lly, int *urx, int *ury) {
    Filter *f = static_cast<Filter *>(instance);
    if (!f || !line) return 1;
    *pre = *word = *post = nullptr;
    bool completed = false;
    if (std::strncmp(line, "<char ", 6) == 0) {
        double x = 0, y = 0, ucs = 0, adv = 0;
        read_numbers(attribute(line, " x=\""), &x, 1);
        read_numbers(attribute(line, " y=\""), &y, 1);
        read_numbers(attribute(line, " adv=\""), &adv, 1);
        if (read_numbers(attribute(line, " ucs=\""), &ucs, 1) == 1 && ucs >= 0 && ucs < 0x110000)
            completed = f->glyph(x, y, unsigned(ucs), adv);
    } else if (std::strncmp(line, "<span ", 6) == 0) {
        double m[6];
        if (read_numbers(attribute(line, " ctm=\""), m, 6) == 6)
            f->ctm = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
        if (read_numbers(attribute(line, " trm=\""), m, 6) == 6)
            f->trm = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
        f->span_named = false;
    } else if (std::strncmp(line, "</page>", 7) == 0) {
        completed = f->end_page();
    } else if (std::strncmp(line, "%!PevolaPage", 12) == 0) {
        double m[6];
        if (read_numbers(line + 12, m, 6) == 6) f->set_page_matrix(m);
    }
    if (!completed) return 0;
    const double *b = f->out_box;
    *llx = int(std::floor(b[0]));
    *lly = int(std::floor(b[1]));
    *urx = int(std::ceil(b[2]));
    *ury = int(std::ceil(b[3]));
    *pre = f->out_pre.empty() ? nullptr : f->out_pre.data();
    *word = f->out_word.data();
    *post = f->out_post.empty() ? nullptr : f->out_post.data();
    return 0;
}

PEV_EXPORT const char *pstotextProlog(int id) {
    static const std::string ocr = resource_form(ocr_prolog);
    static const std::string rot270 = resource_form(rot270_prolog);
    static const std::string rot90 = resource_form(rot90_prolog);
    switch (id) {
    case 1: return ocr.c_str();
    case 2: return rot270.c_str();
    case 3: return rot90.c_str();
    default: return nullptr;
    }
}

}  // extern "C"
