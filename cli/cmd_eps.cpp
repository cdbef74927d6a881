// pevcli eps: PS to EPS and the EPS previews from a shell, through the viewer's own commands:
// the page is shown by the interpreter thread as the viewer shows it, then the command runs
// with the file dialogs answered by the names given here.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/pevcli.h"
#include "cli/show_page.h"
#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "view/view.h"

namespace {

// Command-line words are checked and stored in the global `option` and a few local choices, after
// which cmd_eps runs one or two EPS commands. A document that must first become EPS is shown by
// run_on_page; if a preview is wanted as well, that result goes into a scratch file, which is the
// input of a second run. run_on_page leaves opening and drawing to the show_page code, while
// run_without_page puts the document into the global `psfile` itself and draws nothing. Both queue
// their file names before the command runs, in the order it asks for them.
const char eps_usage[] =
    "usage: pevcli eps FILE OUT.eps [--preview tiff4|tiff6|tiff6-packbits|interchange|wmf]\n"
    "       [--user-preview PREVIEW] [--bbox auto|LLX,LLY,URX,URY] [--dpi X]\n"
    "       [--depth 1|4|8|24] [--orientation portrait|landscape|upside-down|seascape]\n"
    "       [--epsf-clip] [--bitmap PAGE.pnm]\n";

struct Preview {
    const char *name;
    int command;
};
// cmd_eps uses 0 for "no preview command", so a command listed here must not have the value 0.
const Preview previews[] = {{"tiff4", IDM_MAKEEPST4},
                            {"tiff6", IDM_MAKEEPST6U},
                            {"tiff6-packbits", IDM_MAKEEPST6P},
                            {"interchange", IDM_MAKEEPSI},
                            {"wmf", IDM_MAKEEPSW}};

// Kept at file scope because given_box_dialog takes no arguments; parse_box must have filled it
// before that dialog is installed.
BBOX given_box;

// The whole text must be a number: "72" passes, while "72dpi", "+72" and the empty string are
// refused. With trailing text *v has already been written, so use it only after true.
bool parse_float(const char *s, float *v) {
    const char *end = s + std::strlen(s);
    auto r = std::from_chars(s, end, *v);
    return r.ec == std::errc() && r.ptr == end;
}

// Takes four whole numbers with commas and no spaces: "0,0,612,792" fills v with 0, 0, 612 and
// 792. "0,0,612" fails where the third comma is due, and "10.5,0,612,792" fails at the point.
// `box` changes only on success.
bool parse_box(const char *s, BBOX *box) {
    int v[4];
    const char *p = s, *end = s + std::strlen(s);
    for (int i = 0; i < 4; i++) {
        auto r = std::from_chars(p, end, v[i]);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
        if (i < 3) {
            if (p == end || *p != ',') return false;
            p++;
        }
    }
    if (p != end) return false;
    *box = BBOX{v[0], v[1], v[2], v[3], 1};
    return true;
}

// The four clicks of the viewer, given on the command line.
void given_box_dialog() {
    bbox_capture_start();
    // Each click supplies one side, in the order left, bottom, right, top, and passes 0 for the
    // other coordinate.
    bbox_click(1, (float)given_box.llx, 0);
    bbox_click(1, 0, (float)given_box.lly);
    bbox_click(1, (float)given_box.urx, 0);
    bbox_click(1, 0, (float)given_box.ury);
}

void show_boxes() {
    for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
}

// run_on_page: shows page 1 of `file` and runs EPS command `id` on it, writing `out`.
int run_on_page(const char *file, int id, const std::vector<std::string> &answers) {
    bool paged = false;
    PSFILE *p = show_page_open("eps", file, 1, &paged);
    if (!p) return 2;
    for (const std::string &a : answers) quiet_shell_queue_filename(a);
    quiet_shell_set_echo(true);
    // The callbacks answer with text: empty when the command succeeded, otherwise the reason it
    // failed.
    auto act = [id]() -> std::string {
        return eps_command(id) ? std::string() : std::string("nothing was written");
    };
    PageShow show;
    show.command = "eps";
    show.pages = PageList::single(1);
    show.on_page = [act](int) { return act(); };
    // An EPS file usually draws without showpage: it is complete when its text has run.
    show.on_no_page = act;
    int rc = show_page(p, paged, show);
    quiet_shell_set_echo(false);
    return rc;
}

// run_without_page: EPS command `id` on `file` opened as the current document, with the
// image (when it needs one) from a portable bitmap file.
int run_without_page(const char *file, int id, const std::vector<std::string> &answers,
                     const char *bitmap_file) {
    quiet_shell_reset();
    std::vector<unsigned char> block;
    if (bitmap_file) {
        FILE *f = std::fopen(bitmap_file, "rb");
        if (!f) {
            fprintf(stderr, "pevcli eps: cannot read %s\n", bitmap_file);
            return 2;
        }
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) block.insert(block.end(), buf, buf + n);
        std::fclose(f);
        if (block.size() < 3 || block[0] != 'P') {
            fprintf(stderr, "pevcli eps: %s is not a raw portable bitmap (P4, P5 or P6)\n",
                    bitmap_file);
            return 2;
        }
    }
    PSFILE *p = pevola_openfile(file);
    if (!p) {
        fprintf(stderr, "pevcli eps: cannot open %s\n", file);
        show_boxes();
        return 2;
    }
    // The global takes over what *p refers to, so only the struct is deleted here; the contents
    // are released by the psfile_free after the command.
    psfile_free(&psfile);
    psfile = *p;
    delete p;
    for (const std::string &a : answers) quiet_shell_queue_filename(a);
    quiet_shell_set_echo(true);
    // A bitmap file that passed the test above has at least 3 bytes, so `block` is empty exactly
    // when no file was given.
    if (!block.empty()) set_preview_bitmap(block.data(), block.size());
    int done = eps_command(id);
    // Withdrawn while `block` still exists, because the buffer goes away when this function
    // returns.
    set_preview_bitmap(nullptr, 0);
    quiet_shell_set_echo(false);
    psfile_free(&psfile);
    if (!done) fprintf(stderr, "pevcli eps: nothing was written\n");
    return done ? 0 : 2;
}

// Opens the document just to look at it and releases it again. A file that cannot be opened also
// gives false, so cmd_eps takes the conversion road and the failure comes out when run_on_page
// opens it.
bool is_eps_file(const char *file) {
    quiet_shell_reset();
    PSFILE *p = pevola_openfile(file);
    if (!p) return false;
    bool eps = p->doc && p->doc->epsf && !p->ispdf;
    e_free_psfile(p);
    return eps;
}

}  // namespace

int cmd_eps(int argc, char **argv) {
    std::vector<const char *> plain;
    const char *preview = nullptr, *user_preview = nullptr, *bbox_arg = nullptr,
               *bitmap_file = nullptr;
    init_options();
    // Starting values that --dpi, --depth, --orientation and --epsf-clip may replace. At 72 dpi
    // one pixel is one point, so a page of 612 by 792 points has 612 by 792 pixels.
    option.depth = 24;
    option.xdpi = option.ydpi = 72;
    option.epsf_clip = 0;
    option.epsf_warn = 0;
    option.auto_orientation = 0;
    option.orientation = IDM_PORTRAIT;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        // An option that needs a value but stands last matches none of the branches that test
        // this, and ends in the unknown option message.
        bool has_value = i + 1 < argc;
        if (!strcmp(a, "--preview") && has_value) {
            preview = argv[++i];
        } else if (!strcmp(a, "--user-preview") && has_value) {
            user_preview = argv[++i];
        } else if (!strcmp(a, "--bbox") && has_value) {
            bbox_arg = argv[++i];
        } else if (!strcmp(a, "--bitmap") && has_value) {
            bitmap_file = argv[++i];
        } else if (!strcmp(a, "--dpi") && has_value) {
            float dpi = 0;
            if (!parse_float(argv[++i], &dpi) || dpi <= 0 || dpi > 10000) {
                fprintf(stderr, "pevcli eps: bad resolution '%s'\n", argv[i]);
                return 2;
            }
            option.xdpi = option.ydpi = dpi;
        } else if (!strcmp(a, "--depth") && has_value) {
            // Text without a leading number becomes 0, which the list of depths refuses.
            int depth = atoi(argv[++i]);
            if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
                fprintf(stderr, "pevcli eps: depth must be 1, 4, 8 or 24\n");
                return 2;
            }
            option.depth = depth;
        } else if (!strcmp(a, "--orientation") && has_value) {
            static const struct {
                const char *name;
                int id;
            } names[] = {{"portrait", IDM_PORTRAIT},
                         {"landscape", IDM_LANDSCAPE},
                         {"upside-down", IDM_UPSIDEDOWN},
                         {"seascape", IDM_SEASCAPE}};
            // 0 means no name matched. The loop looks at argv[i + 1] before i moves on, so that
            // argv[i] is the rejected name in the message.
            int id = 0;
            for (const auto &n : names)
                if (!strcmp(argv[i + 1], n.name)) id = n.id;
            i++;
            if (!id) {
                fprintf(stderr, "pevcli eps: unknown orientation '%s'\n", argv[i]);
                return 2;
            }
            option.orientation = id;
        } else if (!strcmp(a, "--epsf-clip")) {
            option.epsf_clip = 1;
        } else if (a[0] == '-' && a[1] == '-') {
            fprintf(stderr, "pevcli eps: unknown option '%s'\n%s", a, eps_usage);
            return 2;
        } else {
            // A word with a single leading dash also lands here and counts as a file name.
            plain.push_back(a);
        }
    }
    if (plain.size() != 2) {
        fputs(eps_usage, stderr);
        return 2;
    }
    int preview_command = 0;
    if (preview) {
        for (const Preview &p : previews)
            if (!strcmp(preview, p.name)) preview_command = p.command;
        if (!preview_command) {
            fprintf(stderr, "pevcli eps: unknown preview '%s'\n%s", preview, eps_usage);
            return 2;
        }
    }
    if (preview && user_preview) {
        fprintf(stderr, "pevcli eps: give either --preview or --user-preview\n");
        return 2;
    }
    bool auto_box = false;
    if (bbox_arg) {
        auto_box = !strcmp(bbox_arg, "auto");
        if (!auto_box && !parse_box(bbox_arg, &given_box)) {
            fprintf(stderr, "pevcli eps: the box is 'auto' or LLX,LLY,URX,URY in points\n");
            return 2;
        }
    }
    const char *file = plain[0];
    const std::string out = plain[1];
    const bool want_preview = preview_command || user_preview;
    // A document that is not EPS yet becomes one first, with a computed box unless given.
    bool make_eps = bbox_arg || !is_eps_file(file);
    // A plain PostScript file without --bbox now has make_eps and auto_box both true. An EPS file
    // with --bbox 0,0,100,100 is made anew with auto_box false, and one with only --preview keeps
    // make_eps false and skips the conversion below.
    if (make_eps && !bbox_arg) auto_box = true;
    if (!make_eps && !want_preview) {
        fprintf(stderr, "pevcli eps: %s is an EPS file already; give --preview or --bbox\n",
                file);
        return 2;
    }
    // --user-preview leaves preview_command at 0, so a bitmap is refused with it too.
    if (bitmap_file && (!preview_command || make_eps)) {
        fprintf(stderr, "pevcli eps: --bitmap gives the image of an EPS file's preview; "
                        "use it with --preview on an EPS file\n");
        return 2;
    }

    std::string eps_name = out;
    // Stays empty unless a scratch file is made, which is how the clean-up below knows whether
    // there is one to remove.
    std::string scratch;
    if (make_eps) {
        if (want_preview) {
            FILE *f = gp_open_scratch_file(szScratch, scratch, "wb");
            if (!f) {
                fprintf(stderr, "pevcli eps: cannot make a scratch file\n");
                return 2;
            }
            // Just the name is needed: the EPS command gets it as its answer and writes the file
            // itself.
            std::fclose(f);
            eps_name = scratch;
        }
        option.auto_bbox = auto_box ? 1 : 0;
        // The box choice must be in place before run_on_page, since the command runs inside it.
        // With an automatic box no dialog is installed.
        set_eps_dialogs(EPS_DIALOGS{nullptr, auto_box ? nullptr : given_box_dialog});
        int rc = run_on_page(file, IDM_PSTOEPS, {eps_name});
        if (rc || !want_preview) {
            if (!scratch.empty()) std::remove(scratch.c_str());
            return rc;
        }
        // This points into the string's own buffer, so `scratch` must not change until the last
        // run is over.
        file = scratch.c_str();
    }
    int rc;
    // A user preview needs two answers, the preview file and then the output. The other previews
    // need one, and without a bitmap file their image comes from showing the page.
    if (user_preview)
        rc = run_without_page(file, IDM_MAKEEPSU, {user_preview, out}, nullptr);
    else if (bitmap_file)
        rc = run_without_page(file, preview_command, {out}, bitmap_file);
    else
        rc = run_on_page(file, preview_command, {out});
    if (!scratch.empty()) std::remove(scratch.c_str());
    return rc;
}
