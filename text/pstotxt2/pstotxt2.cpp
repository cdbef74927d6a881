// pstotxt2: the text filter module. Its prologs make the interpreter report every glyph it
// draws through the txtwrite device; its filter reads that report line by line and puts
// the glyphs together into words with boxes in the page's default coordinates (points,
// origin at the lower left), with the line breaks and page ends between them.
//
// The report is the device's TextFormat 4: for each run of text a "<span ctm=... trm=...>"
// line with the run's matrices, then one "<char x=... y=... ucs=... adv=.../>" line a glyph
// with its origin in the run's text space and its advance in the font's units. It is the
// only report of the device that gives both where each glyph stands and how wide the font
// makes it, so that the room between glyphs (where words part) can be seen.
//
// Loaded at run time by the interpreter driver (interp/textfilter.cpp), which holds the
// contract of the entry points; one instance serves one extraction job on one thread.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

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
// A word space is judged against the font's own: a gap along the line wider than this
// part of it parts two words. Kerning (a few hundredths of the size, either way), tracking
// and the squeezed blanks some producers kern with stay well below; the narrowest word
// spaces of justified text stay above.
constexpr double SPACE_PART = 0.5;
// The usual word space, as a part of the font size, while the font has shown none.
constexpr double USUAL_SPACE = 0.25;
// ... and the narrowest gap that parts words whatever the font's space.
constexpr double MIN_WORD_GAP = 0.1;
// A move across the line wider than this part of the font size starts a new line.
constexpr double LINE_SHIFT = 0.5;
// A move back along the line further than this part of the font size starts a new line
// (a move back by less is an accent or a kern within the word).
constexpr double LINE_BACK = 1.0;
// The device places the glyphs of a run shown with xshow and its kin in the wrong space:
// their offsets come out scaled by the font size. A run whose glyphs stand that many times
// further apart than their advances (within this part) is taken back by the size.
constexpr double SCALED_OFFSETS = 0.3;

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

// Reads blank-separated numbers without the C library's locale: a decimal comma in the
// user's locale must not change what the interpreter's output means. Stops at the first
// thing that is no number.
int read_numbers(const char *p, const char *end, double *out, int want) {
    int n = 0;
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

// The value of attribute `name` (as ` size="`) in `line`, up to its closing quote; false
// when it is not there.
bool attribute(const char *line, const char *name, const char *&value, const char *&end) {
    const char *p = std::strstr(line, name);
    if (!p) return false;
    value = p + std::strlen(name);
    end = std::strchr(value, '"');
    if (!end) end = value + std::strlen(value);
    return true;
}

// The number of attribute `name` (as ` x="`) at or after `p`; `after` is where it ends.
bool next_number(const char *p, const char *end, const char *name, double &value,
                 const char *&after) {
    const char *at = std::strstr(p, name);
    if (!at) return false;
    const char *v = at + std::strlen(name);
    auto r = std::from_chars(v, end, value);
    if (r.ec != std::errc()) return false;
    after = r.ptr;
    return true;
}

struct Glyph {
    double x, y, adv;       // as reported: origin in the run's space, advance in font units
    double x0, y0, x1, y1;  // origin and end of the advance, device space
    unsigned cp[4];
    int ncp;
};

struct Filter {
    int cork = 0;
    Matrix to_page;     // device space to the page's default coordinates

    // The span being read.
    bool in_span = false;
    Matrix ctm, trm;
    double span_size = 0;  // the font size in page points
    std::string span_font;
    std::vector<Glyph> glyphs;

    // The font's word space in parts of its size, as its blanks have shown it.
    std::map<std::string, double> space_part;

    // The word being collected.
    std::string word;
    std::string word_pre;
    double box[4] = {0, 0, 0, 0};
    // The end of the last glyph with ink on this page, the direction along the line and the
    // size of its font, in page coordinates.
    bool have_last = false;
    double last_x = 0, last_y = 0, dir_x = 1, dir_y = 0, last_size = 10;
    // Line breaks and page ends met since the last word was handed out.
    std::string breaks;
    bool breaks_pending_line = false;
    bool have_word_on_page = false;
    // Fonts measured in device pixels (bitmap fonts) give no usable size: an em is taken as
    // twice the mean advance of the page's glyphs so far.
    double pixel_font_advance = 0;
    int pixel_font_glyphs = 0;

    struct Word {
        std::string pre, text, post;
        double box[4];
    };
    std::deque<Word> ready;  // completed, not yet handed out
    Word out;                // what the last call handed out; valid until the next call

    Filter() {}

    void set_page_matrix(const double *m) {
        Matrix dm{m[0], m[1], m[2], m[3], m[4], m[5]};
        Matrix inv;
        if (dm.invert(inv)) to_page = inv;
    }

    // Queues the word collected so far, with `post` after it.
    void emit(const char *post) {
        if (word.empty()) return;
        Word w;
        w.pre = std::move(word_pre);
        w.text = std::move(word);
        w.post = post ? post : "";
        std::copy(box, box + 4, w.box);
        ready.push_back(std::move(w));
        word.clear();
        word_pre.clear();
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

    // The font size in page points for a glyph of `advance` points: the span's, or for a
    // bitmap font (whose size the device gives in its pixels) the estimate from advances.
    double em_of(double advance) {
        if (span_size >= 1.0) return span_size;
        if (advance > 0) {
            pixel_font_advance += advance;
            pixel_font_glyphs++;
        }
        double mean = pixel_font_glyphs >= 8 ? pixel_font_advance / pixel_font_glyphs : advance;
        return std::max(4.0, std::min(72.0, 2.0 * mean));
    }

    // One glyph of the span, in device space.
    void glyph(const Glyph &g, bool named) {
        double px, py, ex, ey;
        to_page.apply(g.x0, g.y0, px, py);
        to_page.apply(g.x1, g.y1, ex, ey);
        double vx = ex - px, vy = ey - py;
        double advance = std::hypot(vx, vy);
        double size = em_of(advance);
        double ux = dir_x, uy = dir_y;  // along the line
        if (advance > 1e-9) {
            ux = vx / advance;
            uy = vy / advance;
        }
        std::string text;
        bool blank = true;
        for (int i = 0; i < g.ncp; i++) {
            unsigned u = g.cp[i];
            // Codes the font gave no name: Cork codes, when asked for, unless the span shows
            // by a character beyond one byte that its font names its characters.
            if (cork && u < 0x100 && !named) u = cork_to_unicode(u);
            if (is_space(u)) continue;
            std::string t = word_text(u);
            if (!t.empty()) blank = false;
            text += t;
        }
        if (blank) {
            // A blank parts words by the room it takes, which the next glyph's place shows;
            // a blank of a usual width tells the font's word space.
            double part = advance / size;
            if (g.ncp && part > 0.15 && part < 0.7 && span_size >= 1.0)
                space_part[span_font] = part;
            return;
        }

        bool new_word = word.empty(), new_line = false;
        if (have_last) {
            double ref = std::max(size, last_size);
            double dx = px - last_x, dy = py - last_y;
            double along = dx * dir_x + dy * dir_y;
            double across = -dx * dir_y + dy * dir_x;
            bool turned = ux * dir_x + uy * dir_y < 0.95;
            auto known = space_part.find(span_font);
            double space = (known != space_part.end() ? known->second : USUAL_SPACE) * ref;
            double gap = std::max(MIN_WORD_GAP * ref, SPACE_PART * space);
            if (turned || std::fabs(across) > LINE_SHIFT * ref || along < -LINE_BACK * ref) {
                new_line = true;
                new_word = true;
            } else if (along > gap) {
                new_word = true;
            }
        }
        if (new_line) breaks_pending_line = true;
        if (new_word) emit(nullptr);
        if (word.empty()) {
            start_word(breaks_pending_line && have_word_on_page);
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
        last_x = ex;
        last_y = ey;
        if (advance > 1e-9) {
            dir_x = ux;
            dir_y = uy;
        }
        last_size = size;
        have_last = true;
    }

    // The span is complete: its glyphs are placed in device space (where the device should
    // have put them), then taken one by one.
    void end_span() {
        in_span = false;
        size_t n = glyphs.size();
        if (n == 0) return;
        bool named = false;
        for (const Glyph &g : glyphs)
            for (int i = 0; i < g.ncp; i++)
                if (g.cp[i] > 0xFF) named = true;
        // The font size in the run's own space: the text matrix's scale.
        double k = std::sqrt(std::fabs(trm.a * trm.d - trm.b * trm.c));
        bool scaled = false;
        // A turned run shown with xshow and its kin comes with every glyph at the run's
        // origin: the glyphs are laid out by their advances.
        bool stacked = n > 1;
        for (const Glyph &g : glyphs)
            if (g.x != glyphs[0].x || g.y != glyphs[0].y) stacked = false;
        if (stacked) {
            double x = glyphs[0].x, y = glyphs[0].y;
            for (Glyph &g : glyphs) {
                g.x = x;
                g.y = y;
                x += g.adv * trm.a;
                y += g.adv * trm.b;
            }
        } else if (n > 1 && from_pdf) {
            // The PDF reader gives some fonts' advances (bitmap fonts of Type 3) in the
            // glyphs' own units: when they are far from how the glyphs stand, they are
            // taken from where the glyphs stand.
            double offsets = 0, advances = 0;
            for (size_t i = 1; i < n; i++) {
                offsets += std::hypot(glyphs[i].x - glyphs[i - 1].x, glyphs[i].y - glyphs[i - 1].y);
                advances += std::fabs(glyphs[i - 1].adv) * std::hypot(trm.a, trm.b);
            }
            double r = advances > 0 ? offsets / advances : 1;
            if (r > 2.5 || r < 0.4)
                for (Glyph &g : glyphs) g.adv *= r;
        } else if (n > 1 && k > 1.5) {
            double offsets = 0, advances = 0;
            for (size_t i = 1; i < n; i++) {
                offsets += std::hypot(glyphs[i].x - glyphs[i - 1].x, glyphs[i].y - glyphs[i - 1].y);
                advances += glyphs[i - 1].adv * k;
            }
            scaled = advances > 0 && std::fabs(offsets / advances / k - 1.0) < SCALED_OFFSETS;
            if (scaled) {
                for (Glyph &g : glyphs) {
                    g.x /= k;
                    g.y /= k;
                }
            }
        }
        // A run that goes on from where such a run ended without a move of its own starts
        // where the device's wrongly scaled advance took it: back to where that run truly
        // ended, when that is where it then stands.
        double dev_x = ctm.e, dev_y = ctm.f;
        if (chain && std::fabs(k - chain_k) < 1e-3) {
            double tx = chain_true_x + (dev_x - chain_dev_x) / k;
            double ty = chain_true_y + (dev_y - chain_dev_y) / k;
            double em = k * std::hypot(ctm.a, ctm.b);
            if (std::hypot(tx - chain_end_x, ty - chain_end_y) < em &&
                std::hypot(dev_x - chain_end_x, dev_y - chain_end_y) > em) {
                ctm.e = tx;
                ctm.f = ty;
                scaled = true;
            }
        }
        chain = scaled;
        if (scaled) {
            chain_k = k;
            chain_dev_x = dev_x;
            chain_dev_y = dev_y;
            chain_true_x = ctm.e;
            chain_true_y = ctm.f;
        }
        for (Glyph &g : glyphs) {
            ctm.apply(g.x, g.y, g.x0, g.y0);
            double ax, ay;
            ctm.linear(g.adv * trm.a, g.adv * trm.b, ax, ay);
            g.x1 = g.x0 + ax;
            g.y1 = g.y0 + ay;
        }
        // The size in page points: the text matrix's height through the run's matrix.
        double hx, hy, px, py;
        ctm.linear(trm.c, trm.d, hx, hy);
        to_page.linear(hx, hy, px, py);
        span_size = std::hypot(px, py);
        if (scaled) {
            chain_end_x = glyphs.back().x1;
            chain_end_y = glyphs.back().y1;
        }
        for (const Glyph &g : glyphs) glyph(g, named);
        glyphs.clear();
    }

    // The report is of a PDF document, read by the interpreter's PDF reader.
    bool from_pdf = false;

    // The last run placed in the wrong space: its scale, where the device put its origin,
    // where it truly stood and ended (device space).
    bool chain = false;
    double chain_k = 1, chain_dev_x = 0, chain_dev_y = 0, chain_true_x = 0, chain_true_y = 0;
    double chain_end_x = 0, chain_end_y = 0;

    void end_page() {
        if (in_span) end_span();
        chain = false;
        if (!word.empty())
            emit("\f\n");
        else
            breaks += "\f\n";
        have_last = false;
        have_word_on_page = false;
        breaks_pending_line = false;
        pixel_font_advance = 0;
        pixel_font_glyphs = 0;
    }

    void take_line(const char *line) {
        const char *v, *e;
        if (std::strncmp(line, "<char ", 6) == 0) {
            // The device writes its attributes in one order, x, y, c, ucs, adv: they are
            // read in that order, each from where the last one ended (the report is long).
            Glyph g{};
            double ucs = 0;
            const char *end = line + std::strlen(line);
            if (!next_number(line + 5, end, " x=\"", g.x, v) ||
                !next_number(v, end, " y=\"", g.y, v) || !next_number(v, end, " ucs=\"", ucs, v))
                return;
            next_number(v, end, " adv=\"", g.adv, v);
            if (ucs < 0 || ucs >= 0x110000) return;
            g.cp[0] = unsigned(ucs);
            g.ncp = 1;
            glyphs.push_back(g);
            if (!in_span) end_span();  // a glyph outside any span stands alone
        } else if (std::strncmp(line, "<span ", 6) == 0) {
            if (in_span) end_span();
            in_span = true;
            glyphs.clear();
            double m[6];
            if (attribute(line, " ctm=\"", v, e) && read_numbers(v, e, m, 6) == 6)
                ctm = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
            if (attribute(line, " trm=\"", v, e) && read_numbers(v, e, m, 6) == 6)
                trm = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
            span_font.clear();
            if (attribute(line, " font_name=\"", v, e)) span_font.assign(v, (size_t)(e - v));
        } else if (std::strncmp(line, "</span>", 7) == 0) {
            end_span();
        } else if (std::strncmp(line, "</page>", 7) == 0) {
            end_page();
        } else if (std::strncmp(line, "%!PevolaPage", 12) == 0) {
            double m[6];
            if (read_numbers(line + 12, line + std::strlen(line), m, 6) == 6) set_page_matrix(m);
        } else if (std::strncmp(line, "%!PevolaSource PDF", 18) == 0) {
            from_pdf = true;
        }
    }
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
    if (*line) f->take_line(line);
    if (f->ready.empty()) return 0;
    f->out = std::move(f->ready.front());
    f->ready.pop_front();
    const double *b = f->out.box;
    *llx = int(std::floor(b[0]));
    *lly = int(std::floor(b[1]));
    *urx = int(std::ceil(b[2]));
    *ury = int(std::ceil(b[3]));
    *pre = f->out.pre.empty() ? nullptr : f->out.pre.data();
    *word = f->out.text.data();
    *post = f->out.post.empty() ? nullptr : f->out.post.data();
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
