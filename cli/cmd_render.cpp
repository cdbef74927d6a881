// pevcli render: shows pages through the interpreter thread, exactly as the viewer asks for
// them, and writes the device's bitmap of each as a PNG file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "cli/page_list.h"
#include "cli/pevcli.h"
#include "cli/png_writer.h"
#include "cli/show_page.h"
#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/gsdll.h"
#include "interp/interp.h"
#include "platform/cnum.h"
#include "settings/settings.h"
#include "view/view.h"

namespace {

const char render_usage[] =
    "usage: pevcli render FILE PAGES OUT.png [--dpi X] [--depth 1|4|8|24] [--media NAME]\n"
    "       [--orientation auto|portrait|landscape|upside-down|seascape] [--epsf-clip]\n"
    "       [--alpha 1|2|4] [--timeout SECONDS] [--size N]\n";

// The page waiting to be written: taken while the interpreter waits at it, written once the
// interpreter has gone on.
struct Shot {
    PngImage image;
    std::string path;
    bool due = false;
    int box = 0;  // --size: no side longer than this (0: as drawn)
};

// --- --size: the page fitted into a square box ------------------------------------------

// The longer side, in points, of the largest area that `pages` of `p` are shown in, as the
// interpreter thread will compute it (the bounding box under EPS clipping, else the paper
// of the page, turned or not). The computation reads the current document, so `p` stands
// in for it for a moment; no interpreter thread runs yet. A PDF's boxes are known only once
// its head has run: the paper it would be shown on before that stands in for them.
float longest_shown_side(PSFILE *p, const PageList &pages) {
    std::swap(psfile, *p);
    long long last = pages.all() ? (psfile.doc ? (long long)psfile.doc->numpages : 1)
                                 : pages.highest();
    long long page = pages.all() ? 1 : pages.first();
    if (psfile.ispdf || !psfile.doc || psfile.doc->numpages == 0) page = last = 1;
    float longest = 0;
    for (; page >= 1 && page <= last; page = pages.all() ? page + 1 : pages.after(page)) {
        SHOWN_AREA area;
        compute_shown_area((int)page, &area);
        longest = std::max({longest, area.width, area.height});
    }
    std::swap(psfile, *p);
    return longest;
}

// A copy of the bitmap block `block` (any depth the display uses) scaled down to fit a box
// of `box` pixels, as a 24-bit block of the same layout: each new pixel the mean of the old
// ones it covers. For a page that turned out larger than its scan said (a PDF's own boxes,
// a document that sets its own page size). False when memory runs out.
bool shrink_block(const unsigned char *block, int box, std::vector<unsigned char> *out) {
    PEV_BITMAPINFO bi;
    memcpy(&bi, block, sizeof bi);
    const int depth = bi.bitcount, w = bi.width, h = bi.height;
    const unsigned char *pal = block + bi.size;
    const unsigned char *bottom = pal + (size_t)bi.colors * 4;
    const size_t stride = ((size_t)w * depth + 31) / 32 * 4;
    const double f = std::min(1.0, (double)box / std::max(w, h));
    const int nw = std::max(1, (int)(w * f + 0.5)), nh = std::max(1, (int)(h * f + 0.5));
    const size_t nstride = ((size_t)nw * 24 + 31) / 32 * 4;
    try {
        out->assign(sizeof bi + nstride * nh, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    PEV_BITMAPINFO nb = bi;
    nb.width = nw;
    nb.height = nh;
    nb.bitcount = 24;
    nb.colors = nb.colors_important = 0;
    nb.size_image = (uint32_t)(nstride * nh);
    memcpy(out->data(), &nb, sizeof nb);
    auto pixel = [&](int x, int y, unsigned *bgr) {  // y from the bottom
        const unsigned char *r = bottom + stride * y;
        unsigned index;
        switch (depth) {
        case 24: bgr[0] += r[x * 3]; bgr[1] += r[x * 3 + 1]; bgr[2] += r[x * 3 + 2]; return;
        case 8: index = r[x]; break;
        case 4: index = (r[x / 2] >> (x & 1 ? 0 : 4)) & 15; break;
        default: index = (r[x / 8] >> (7 - x % 8)) & 1; break;
        }
        if (index < bi.colors)
            for (int c = 0; c < 3; c++) bgr[c] += pal[index * 4 + c];
    };
    for (int ny = 0; ny < nh; ny++) {
        int y0 = (int)((long long)ny * h / nh), y1 = std::max(y0 + 1, (int)((long long)(ny + 1) * h / nh));
        unsigned char *row = out->data() + sizeof nb + nstride * ny;
        for (int nx = 0; nx < nw; nx++) {
            int x0 = (int)((long long)nx * w / nw), x1 = std::max(x0 + 1, (int)((long long)(nx + 1) * w / nw));
            unsigned sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) pixel(x, y, sum);
            unsigned n = (unsigned)((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; c++) row[nx * 3 + c] = (unsigned char)((sum[c] + n / 2) / n);
        }
    }
    return true;
}

// Takes the page shown. `last`: nothing follows it, so it is encoded at once from the
// interpreter's own bitmap rather than copied first to be encoded while the next one draws.
std::string take_shown_bitmap(Shot *shot, const std::string &path, bool last) {
    unsigned char *dev = gsdll.device;
    unsigned char *block = nullptr;
    if (!dev || !gsdll.proc_lock_device) return "no display device";
    gsdll.proc_lock_device(dev, 1);
    bool ok = gsdll.proc_get_bitmap(dev, &block) == 0 && block;
    if (ok && shot->box) {
        PEV_BITMAPINFO bi;
        memcpy(&bi, block, sizeof bi);
        if (bi.width > shot->box || bi.height > shot->box) {
            std::vector<unsigned char> small;
            ok = shrink_block(block, shot->box, &small) &&
                 png_image_from_bitmap(small.data(), &shot->image);
            block = nullptr;
        }
    }
    ok = ok && (!block || (last ? png_encode_bitmap(block, &shot->image)
                                : png_image_from_bitmap(block, &shot->image)));
    gsdll.proc_lock_device(dev, 0);
    if (!ok) return "cannot read the page's bitmap for " + path;
    shot->path = path;
    shot->due = true;
    return "";
}

std::string write_shot(Shot *shot) {
    if (!shot->due) return "";
    shot->due = false;
    return write_png(shot->image, shot->path);
}

int orientation_id(const char *name, int *auto_orient) {
    *auto_orient = 0;
    if (!strcmp(name, "auto")) {
        *auto_orient = 1;
        return IDM_PORTRAIT;
    }
    if (!strcmp(name, "portrait")) return IDM_PORTRAIT;
    if (!strcmp(name, "landscape")) return IDM_LANDSCAPE;
    if (!strcmp(name, "upside-down")) return IDM_UPSIDEDOWN;
    if (!strcmp(name, "seascape")) return IDM_SEASCAPE;
    return 0;
}

}  // namespace

bool render_ends_process = false;

int cmd_render(int argc, char **argv) {
    std::vector<const char *> plain;
    // The viewer's built-in settings, not the user's settings file: the same command gives
    // the same picture for everyone. The screen's depth is a desktop's 24 bits here, and the
    // resolution that of the page itself.
    init_options();
    // --epsf-clip turns clipping on; without it the page is drawn whole, as it always was.
    option.epsf_clip = 0;
    option.depth = 24;
    option.xdpi = option.ydpi = 72;
    const char *media = nullptr;
    double timeout = 300;
    int box = 0;
    bool dpi_given = false;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (!strcmp(a, "--dpi") && has_value) {
            char *end = nullptr;
            float dpi = c_strtof(argv[++i], &end);
            if (!end || *end || !(dpi > 0 && dpi <= 10000)) {
                fprintf(stderr, "pevcli render: bad resolution '%s'\n", argv[i]);
                return 2;
            }
            option.xdpi = option.ydpi = dpi;
            dpi_given = true;
        } else if (!strcmp(a, "--depth") && has_value) {
            int depth = atoi(argv[++i]);
            if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
                fprintf(stderr, "pevcli render: depth must be 1, 4, 8 or 24\n");
                return 2;
            }
            option.depth = depth;
        } else if (!strcmp(a, "--media") && has_value) {
            media = argv[++i];
        } else if (!strcmp(a, "--orientation") && has_value) {
            int autoo;
            int id = orientation_id(argv[++i], &autoo);
            if (!id) {
                fprintf(stderr, "pevcli render: unknown orientation '%s'\n", argv[i]);
                return 2;
            }
            option.orientation = id;
            option.auto_orientation = autoo;
        } else if (!strcmp(a, "--epsf-clip")) {
            option.epsf_clip = 1;
        } else if (!strcmp(a, "--alpha") && has_value) {
            // Smoothing of text and graphics as Display Settings sets it: 1 is none.
            int bits = atoi(argv[++i]);
            if (bits != 1 && bits != 2 && bits != 4) {
                fprintf(stderr, "pevcli render: alpha must be 1, 2 or 4\n");
                return 2;
            }
            option.alpha_text = option.alpha_graphics = bits;
        } else if (!strcmp(a, "--timeout") && has_value) {
            char *end = nullptr;
            float s = c_strtof(argv[++i], &end);
            if (!end || *end || !(s >= 0 && s <= 1e7)) {
                fprintf(stderr, "pevcli render: bad timeout '%s' (seconds, 0 for none)\n",
                        argv[i]);
                return 2;
            }
            timeout = s;
        } else if (!strcmp(a, "--size") && has_value) {
            char *end = nullptr;
            long n = strtol(argv[++i], &end, 10);
            if (!end || *end || n < 1 || n > 10000) {
                fprintf(stderr, "pevcli render: bad size '%s' (pixels, 1 to 10000)\n", argv[i]);
                return 2;
            }
            box = (int)n;
        } else if (a[0] == '-' && a[1] == '-') {
            fprintf(stderr, "pevcli render: unknown option '%s'\n%s", a, render_usage);
            return 2;
        } else {
            plain.push_back(a);
        }
    }
    if (box && dpi_given) {
        fprintf(stderr, "pevcli render: --size chooses the resolution; give it or --dpi\n");
        return 2;
    }
    if (plain.size() != 3) {
        fputs(render_usage, stderr);
        return 2;
    }
    PageList pages;
    if (!pages.parse(plain[1])) {
        fprintf(stderr, "pevcli render: bad page list '%s' (7, 1-5,9 or all)\n", plain[1]);
        return 2;
    }
    // One page goes to the file as named, unless the name is a pattern; several pages need
    // a pattern, one file each.
    const std::string out = plain[2];
    std::string why = check_page_pattern(out);
    bool pattern = why.empty();
    if (!pages.one() && !pattern) {
        fprintf(stderr, "pevcli render: several pages need an output pattern: %s\n",
                why.c_str());
        return 2;
    }
    if (media) {
        int found = 0;
        for (int i = 0; papersizes[i].name; i++)
            if (!strcasecmp(papersizes[i].name, media)) found = 1;
        if (!found) {
            fprintf(stderr, "pevcli render: unknown media '%s'\n", media);
            return 2;
        }
    }
    bool paged = false;
    PSFILE *p = show_page_open("render", plain[0], pages.highest(), &paged);
    if (!p) return 2;
    // After the open, which applies the document's own medium.
    if (media) {
        snprintf(option.medianame, sizeof option.medianame, "%s", media);
        p->media_chosen = 1;  // as a pick from the Media menu: every page on it
    }
    Shot shot;
    if (box) {
        // Fitted on its longer side, before the request, so that the interpreter draws the
        // small picture itself rather than a large one to be scaled down.
        float longest = longest_shown_side(p, pages);
        if (longest > 0) option.xdpi = option.ydpi = box * 72.0f / longest;
        shot.box = box;
    }
    auto name_of = [&](int page) { return pattern ? page_file_name(out, page) : out; };
    PageShow show;
    show.command = "render";
    show.pages = pages;
    show.timeout = timeout;
    show.on_page = [&](int page) {
        bool last = paged && !pages.all() && pages.after(page) == 0;
        return take_shown_bitmap(&shot, name_of(page), last);
    };
    show.after_page = [&] { return write_shot(&shot); };
    show.end_after_last_page = render_ends_process;
    // A document that draws without showpage (an EPS file, usually) is shown as it stands
    // when its text has been sent, as the window would repaint it.
    show.on_no_page = [&] {
        std::string w = take_shown_bitmap(&shot, name_of(1), true);
        return w.empty() ? write_shot(&shot) : w;
    };
    return show_page(p, paged, show);
}
