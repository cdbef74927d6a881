// PS to EPS: a single-page document becomes an EPS file whose bounding box is computed from
// the displayed page or clicked on it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "interp/interp.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "view/command.h"
#include "interp/display.h"
#include "view/view.h"

BBOX bbox;

namespace {

EPS_DIALOGS dialogs{};
int click_count = 0;

constexpr char EPS_FIRST_LINE[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n";

void put_line(FILE *f, const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fwrite("\r\n", 1, 2, f);
}

std::string bbox_line(const BBOX &box) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%%%%BoundingBox: %d %d %d %d", box.llx, box.lly, box.urx,
                  box.ury);
    return buf;
}

// A file name inside a comment line: a line end in it would end the comment and let the
// rest of the name run as PostScript.
std::string comment_safe(const std::string &name) {
    std::string s = name;
    for (char &c : s)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return s;
}

// The creation date in the form of C's asctime, in English whatever the locale.
std::string creation_date() {
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d", days[tm.tm_wday % 7],
                  months[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return buf;
}

// read_line: the next whole line before `end` (pieces of a long line joined); false at the
// end.
bool read_line(FILE *in, long end, std::string &line) {
    line.clear();
    char piece[257];
    while (std::ftell(in) < end) {
        long before = std::ftell(in);
        int room = end - before < (long)sizeof piece - 1 ? (int)(end - before) + 1
                                                         : (int)sizeof piece;
        if (!psfgets(piece, room, in)) break;
        line.append(piece, (size_t)(std::ftell(in) - before));
        char last = line.back();
        if (last == '\n' || last == '\r') break;
    }
    return !line.empty();
}

bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// write_with_dsc: the document with the new box; with `page` (an index into doc->pages)
// only that page, between the document's prolog and setup and its trailer.
int write_with_dsc(FILE *out, FILE *in, const DOCUMENT *doc, const BBOX &box, int page = -1) {
    if (std::fseek(in, doc->header.begin, SEEK_SET) != 0) return 1;
    std::string line;
    long first_end = doc->header.end > doc->header.begin ? doc->header.end : doc->trailer.end;
    if (!read_line(in, first_end, line)) return 1;
    if (doc->epsf)
        std::fwrite(line.data(), 1, line.size(), out);
    else
        std::fputs(EPS_FIRST_LINE, out);
    const int *b = doc->boundingbox;
    // The new box takes the place of the old one; a document that gave none gets it at once.
    bool written = false;
    if (!(b[0] || b[1] || b[2] || b[3])) {
        put_line(out, bbox_line(box));
        written = true;
    }
    while (read_line(in, doc->header.end, line)) {
        if (!written && starts_with(line, "%%BoundingBox:")) {
            put_line(out, bbox_line(box));
            written = true;
        } else if (page >= 0 && starts_with(line, "%%Pages:")) {
            put_line(out, "%%Pages: 1");
        } else if (!starts_with(line, "%%HiResBoundingBox:")) {
            // A finer box would contradict the new one, and readers prefer it.
            std::fwrite(line.data(), 1, line.size(), out);
        }
    }
    if (!written) put_line(out, bbox_line(box));
    long at = std::ftell(in);
    at = at > doc->header.end ? at : doc->header.end;
    if (page >= 0 && page < int(doc->numpages)) {
        // Defaults, prolog and setup come before the first page of the file.
        long first = doc->pages[0].begin;
        for (unsigned i = 1; i < doc->numpages; i++)
            first = std::min<long>(first, doc->pages[i].begin);
        copy_range(in, out, at, std::max(at, first));
        copy_range(in, out, doc->pages[page].begin, doc->pages[page].end);
        if (doc->trailer.end > doc->trailer.begin)
            copy_range(in, out, doc->trailer.begin, doc->trailer.end);
        return std::ferror(out) ? 1 : 0;
    }
    copy_range(in, out, at, doc->trailer.end);
    return std::ferror(out) ? 1 : 0;
}

int write_without_dsc(FILE *out, FILE *in, const BBOX &box) {
    const std::string name = comment_safe(psfile.name);
    std::fputs(EPS_FIRST_LINE, out);
    put_line(out, bbox_line(box));
    put_line(out, "%%Title: " + name);
    put_line(out, "%%Creator: Pevola from " + name);
    put_line(out, "%%CreationDate: " + creation_date());
    put_line(out, "%%Pages: 1");
    put_line(out, "%%EndComments");
    put_line(out, "%%Page: 1 1");
    put_line(out, "%%BeginDocument: " + name);
    // The file's PostScript: a DOS EPS file's binary header and preview stay behind.
    PS_OFFSET begin, end;
    psfile_ps_range(&psfile, in, &begin, &end);
    if (std::fseek(in, (long)begin, SEEK_SET) != 0) return 1;
    char buf[4096];
    int last = '\n';
    for (PS_OFFSET left = end - begin; left > 0;) {
        size_t want = left > (PS_OFFSET)sizeof buf ? sizeof buf : (size_t)left;
        size_t got = std::fread(buf, 1, want, in);
        if (got == 0) break;
        std::fwrite(buf, 1, got, out);
        last = (unsigned char)buf[got - 1];
        left -= (PS_OFFSET)got;
    }
    if (std::ferror(in)) return 1;
    // The closing comments must start lines of their own.
    if (last != '\n' && last != '\r') std::fwrite("\r\n", 1, 2, out);
    put_line(out, "%%EndDocument");
    put_line(out, "%%Trailer");
    return std::ferror(out) ? 1 : 0;
}

}  // namespace

void set_eps_dialogs(const EPS_DIALOGS &d) { dialogs = d; }

int pstoeps_warn() { return dialogs.pstoeps_warn ? dialogs.pstoeps_warn() : 1; }

int bbox_capture_start() {
    click_count = 0;
    bbox = BBOX{};
    return 750;
}

int bbox_click(int have_position, float x, float y) {
    if (!have_position || click_count >= 4) return 0;
    switch (click_count) {
    case 0: bbox.llx = (int)x; break;
    case 1: bbox.lly = (int)y; break;
    case 2: bbox.urx = (int)x; break;
    default:
        bbox.ury = (int)y;
        bbox.valid = 1;
        break;
    }
    click_count++;
    return click_count < 4 ? 750 + click_count : 0;
}

int get_bbox() {
    bbox = BBOX{};
    int state = gsdll.state.load();
    if (state != ISTATE_IDLE && state != ISTATE_PAGE) {
        gserror(756, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    if (!dialogs.bbox_dialog) return 0;
    dialogs.bbox_dialog();
    return bbox.valid;
}

BBOX pixel_box_to_points(const BBOX &px, int bitmap_width, int bitmap_height) {
    const long double xres = preview_xdpi(), yres = preview_ydpi();
    // The corners in points of the bitmap, then on the page by the page's orientation.
    long double x0 = px.llx / xres * 72, x1 = px.urx / xres * 72;
    long double y0 = px.lly / yres * 72, y1 = px.ury / yres * 72;
    // The page's own width and height: a turned page lies across the bitmap.
    const bool turned = display.orientation == 1 || display.orientation == 3;
    const long double bw = bitmap_width / xres * 72, bh = bitmap_height / yres * 72;
    const long double W = turned ? bh : bw, H = turned ? bw : bh;
    long double a0 = x0, a1 = x1, b0 = y0, b1 = y1;
    switch (display.orientation) {
    case 3:  // landscape
        a0 = W - y1; a1 = W - y0; b0 = x0; b1 = x1;
        break;
    case 2:  // upside-down
        a0 = W - x1; a1 = W - x0; b0 = H - y1; b1 = H - y0;
        break;
    case 1:  // seascape
        a0 = y0; a1 = y1; b0 = H - x1; b1 = H - x0;
        break;
    default:
        break;
    }
    if (display.epsf_clip && psfile.doc) {
        a0 += psfile.doc->boundingbox[0];
        a1 += psfile.doc->boundingbox[0];
        b0 += psfile.doc->boundingbox[1];
        b1 += psfile.doc->boundingbox[1];
    }
    // Widened so that the marks' anti-aliased edges and the rounding stay inside.
    BBOX box;
    box.llx = (int)(a0 - 0.5L);
    box.lly = (int)(b0 - 0.5L);
    box.urx = (int)(a1 + 1.5L);
    box.ury = (int)(b1 + 1.5L);
    box.valid = 1;
    return box;
}

int auto_bbox() {
    if (zoom) {
        // A zoomed bitmap shows only part of the page; its marks are not the page's.
        gserror(756, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    lock_display();
    unsigned char *block = get_bitmap();
    if (!block) {
        unlock_display();
        play_sound(SND_ERROR);
        return 0;
    }
    PREVIEW_BITMAP pbm;
    BBOX px{};
    bbox.valid = 0;
    int rc = scan_any(&pbm, block, bitmap_length());
    if (!rc) scan_bbox(&pbm, &px);
    release_bitmap();
    unlock_display();
    if (!rc && px.valid) bbox = pixel_box_to_points(px, pbm.width, pbm.height);
    if (!bbox.valid) {
        play_sound(SND_ERROR);
        return 0;
    }
    return 1;
}

int write_eps_from_document(FILE *out, FILE *doc_file, const BBOX &box) {
    // Of a document of several pages, the page on display.
    if (psfile.doc && psfile.doc->numpages > 1) {
        const int shown = std::clamp(psfile.pagenum, 1, int(psfile.doc->numpages));
        return write_with_dsc(out, doc_file, psfile.doc, box, map_page(shown - 1));
    }
    if (psfile.doc) return write_with_dsc(out, doc_file, psfile.doc, box);
    return write_without_dsc(out, doc_file, box);
}

int ps_to_eps(FILE *doc_file) {
    if (!pstoeps_warn()) {
        set_help_topic(712);
        if (command_hooks().show_help) command_hooks().show_help();
        return 0;
    }
    int state = gsdll.state.load();
    if (state != ISTATE_IDLE && state != ISTATE_PAGE) {
        gserror(756, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    if (psfile.doc && psfile.doc->numpages > 1 && !dialogs.pstoeps_warn) {
        // Without a window (a batch caller) nobody can be asked which page.
        gserror(754, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    if (psfile.doc && psfile.doc->numpages > 1) {
        // An EPS file holds one page: the page on display is offered.
        const int shown = std::clamp(psfile.pagenum, 1, int(psfile.doc->numpages));
        const char *label = psfile.doc->pages[map_page(shown - 1)].label;
        const std::string page = label && *label ? label : std::to_string(shown);
        char question[512];
        std::snprintf(question, sizeof question, load_string(4586), int(psfile.doc->numpages),
                      ("\"" + page.substr(0, 64) + "\"").c_str());
        if (message_box(question, MB_YESNO | MB_QUERY) != MBID_YES) return 0;
    }
    if (psfile.ispdf) {
        // A PDF file's bytes are no PostScript to wrap.
        gserror(764, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    if (!psfile.doc && message_box(load_string(755), MB_YESNO | MB_QUERY) != MBID_YES) return 0;
    if (option.auto_bbox) {
        if (!auto_bbox()) return 0;
    } else if (!get_bbox()) {
        play_sound(SND_ERROR);
        return 0;
    }
    std::string name;
    if (!get_filename(name, 1, 2, 0, 712)) return 0;
    EPS_OUTPUT out;
    if (!eps_output_open(&out, name)) return 0;
    info_wait(772);
    int done = 0;
    if (write_eps_from_document(out.f, doc_file, bbox)) {
        if (!eps_output_abandon(&out)) play_sound(SND_ERROR);
    } else {
        done = eps_output_commit(&out);
    }
    info_wait(0);
    return done;
}
