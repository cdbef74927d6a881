// EPS work on documents of real producers (gnuplot, matplotlib, cairo, groff), through pevcli
// and the real interpreter: the computed bounding box against the ink that Ghostscript draws
// on its own, in every orientation and at two resolutions; every EPS written rendered by
// Ghostscript like the original page; previews read back by independent tools.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/shell_quiet.h"
#include "settings/options.h"
#include "settings/settings.h"
#include "view/command.h"
#include "view/view.h"
#include "tests/docmodel/helpers.h"
#include "tests/eps/eps_fixtures.h"
#include "tests/support/ppm.h"

#ifdef PEVCLI
namespace {

struct Producers : public ::testing::Test {
    static std::string dir;
    static std::vector<std::pair<std::string, std::string>> docs;  // producer, file

    static void SetUpTestSuite() {
        dir = temp_dir();
        std::string d = dir;
        auto ok = [](const std::vector<std::string> &argv) { return run_program(argv) == 0; };
        if (ok({"gnuplot", "-e", "set terminal postscript eps; set output '" + d +
                                     "/gnuplot.eps'; plot sin(x)"}))
            docs.push_back({"gnuplot", d + "/gnuplot.eps"});
        if (ok({"/usr/bin/python3", "-c",
                "import matplotlib\nmatplotlib.use('ps')\nimport matplotlib.pyplot as plt\n"
                "fig = plt.figure(figsize=(4, 3))\nplt.plot([0, 1, 2], [2, 0, 1])\n"
                "fig.savefig('" + d + "/matplotlib.eps')\n"}))
            docs.push_back({"matplotlib", d + "/matplotlib.eps"});
        if (make_cairo_eps(d + "/cairo.eps")) docs.push_back({"cairo", d + "/cairo.eps"});
        write_file(d + "/page.ms", ".LP\n.ps 30\nA groff page\n.sp 3\n.ps 12\nwith text.\n");
        std::string groff;
        if (run_command({"groff", "-ms", "-Tps", d + "/page.ms"}, &groff, nullptr) == 0) {
            write_file(d + "/groff.ps", groff);
            docs.push_back({"groff", d + "/groff.ps"});
        }
    }
    static void TearDownTestSuite() { remove_tree(dir); }

    // A cairo EPS: two filled rectangles at known places on a 300 x 200 point page.
    static bool make_cairo_eps(const std::string &file) {
        void *lib = dlopen("libcairo.so.2", RTLD_NOW);
        if (!lib) return false;
        using surface_t = void *(*)(const char *, double, double);
        using eps_t = void (*)(void *, int);
        using create_t = void *(*)(void *);
        using rect_t = void (*)(void *, double, double, double, double);
        using ptr_t = void (*)(void *);
        auto surface_create = (surface_t)dlsym(lib, "cairo_ps_surface_create");
        auto set_eps = (eps_t)dlsym(lib, "cairo_ps_surface_set_eps");
        auto create = (create_t)dlsym(lib, "cairo_create");
        auto rectangle = (rect_t)dlsym(lib, "cairo_rectangle");
        auto fill = (ptr_t)dlsym(lib, "cairo_fill");
        auto show_page = (ptr_t)dlsym(lib, "cairo_show_page");
        auto destroy = (ptr_t)dlsym(lib, "cairo_destroy");
        auto finish = (ptr_t)dlsym(lib, "cairo_surface_destroy");
        if (!surface_create || !set_eps || !create || !rectangle || !fill || !show_page ||
            !destroy || !finish)
            return false;
        void *s = surface_create(file.c_str(), 300, 200);
        set_eps(s, 1);
        void *cr = create(s);
        rectangle(cr, 40.5, 30.25, 100, 50);  // cairo's y runs down the page
        rectangle(cr, 200, 120, 60.75, 61);
        fill(cr);
        show_page(cr);
        destroy(cr);
        finish(s);
        return true;
    }

    static std::string cli(const std::vector<std::string> &args, int *status) {
        std::vector<std::string> argv{PEVCLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out, err;
        *status = run_command(argv, &out, &err);
        return out + err;
    }
};
std::string Producers::dir;
std::vector<std::pair<std::string, std::string>> Producers::docs;

// An image read from a raw portable pixel map, with the box of its non-white pixels.
struct Ink {
    int width = 0, height = 0;
    std::string pixels;  // red, green, blue, top row first
    // pixel box from the bottom, upper bounds exclusive; valid false when blank
    int llx = 0, lly = 0, urx = 0, ury = 0;
    bool valid = false;
};

Ink read_ppm(const std::string &file) {
    Ink ink;
    const Ppm ppm = read_ppm_file(file);
    if (!ppm.ok()) return ink;
    ink.width = ppm.width;
    ink.height = ppm.height;
    ink.pixels = ppm.rgb;
    int l = ink.width, r = -1, b = ink.height, t = -1;
    for (int y = 0; y < ink.height; y++)
        for (int x = 0; x < ink.width; x++) {
            const char *p = &ink.pixels[((size_t)y * ink.width + x) * 3];
            if ((unsigned char)p[0] == 255 && (unsigned char)p[1] == 255 && (unsigned char)p[2] == 255)
                continue;
            int yb = ink.height - 1 - y;
            l = std::min(l, x);
            r = std::max(r, x);
            b = std::min(b, yb);
            t = std::max(t, yb);
        }
    if (r >= 0) {
        ink = Ink{ink.width, ink.height, ink.pixels, l, b, r + 1, t + 1, true};
    }
    return ink;
}

// gs_ink: the document drawn by Ghostscript alone on a large page, as the viewer draws it
// (smoothed, the viewer's default), at `dpi`.
Ink gs_ink(const std::string &doc, int dpi, const std::string &out) {
    std::string r = std::to_string(dpi);
    run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r" + r,
                 "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-dDEVICEWIDTHPOINTS=612",
                 "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA", "-o", out + "%d.ppm", "-f", doc,
                 "-c", "showpage"});
    return read_ppm(out + "1.ppm");
}

// gs_inks: gs_ink of each of `docs`, all in one run of Ghostscript. Each document is
// placed as a program places an EPS file: inside a save and restore, its own showpage
// doing nothing, and one page put out after it, so that no document sees another's state.
std::vector<Ink> gs_inks(const std::vector<std::string> &docs, int dpi, const std::string &out) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=ppmraw", "-r" + std::to_string(dpi),
                                     "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                     "-dDEVICEWIDTHPOINTS=612", "-dDEVICEHEIGHTPOINTS=792",
                                     "-dFIXEDMEDIA", "-o", out + "%d.ppm"};
    for (const std::string &doc : docs) {
        argv.insert(argv.end(), {"-c", "/pev-placed save def /showpage {} def", "-f", doc, "-c",
                                 "systemdict /showpage get exec pev-placed restore"});
    }
    std::vector<Ink> inks;
    if (run_program(argv) != 0) return inks;
    for (size_t i = 0; i < docs.size(); i++)
        inks.push_back(read_ppm(out + std::to_string(i + 1) + ".ppm"));
    return inks;
}

struct Box {
    int llx, lly, urx, ury;
};

bool bounding_box(const std::string &eps, Box *box) {
    std::smatch m;
    std::string text = read_file(eps);
    if (!std::regex_search(text, m, std::regex(R"(%%BoundingBox: (-?\d+) (-?\d+) (-?\d+) (-?\d+)\r?\n)")))
        return false;
    *box = Box{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    return true;
}

// One case of the box table: a document shown at a resolution and in an orientation, and
// the EPS file that PS to EPS writes of it with the box computed from the page.
struct BoxCase {
    std::string doc;
    int dpi;
    int orientation;  // the Orientation menu's id
    std::string out;
    bool written = false;
};

// boxes_in_one_run: the box table run the viewer's way in this process, with one load of
// the interpreter: each case opens its document as the viewer opens one (the options of
// `pevcli eps` set first), and PS to EPS runs on its first page while it is shown, or once
// the document has run when it draws without a page. The interpreter is closed after the
// last case. False when the run did not reach every case within a generous bound.
bool boxes_in_one_run(std::vector<BoxCase> &cases) {
    size_t at = 0;
    bool seen = false;  // the case's page has been shown
    bool done = cases.empty();
    auto request = [&](size_t k) {
        init_options();  // as pevcli eps starts
        option.depth = 24;
        option.xdpi = option.ydpi = cases[k].dpi;
        option.epsf_clip = 0;
        option.epsf_warn = 0;
        option.auto_orientation = 0;
        option.orientation = cases[k].orientation;
        option.auto_bbox = 1;
        seen = false;
        if (request_mutex()) {
            pending.psfile = pevola_openfile(cases[k].doc.c_str());
            pending.pagenum = 1;
            pending.now = 1;
            release_mutex();
        }
    };
    auto write = [&] {
        quiet_shell_queue_filename(cases[at].out);
        cases[at].written = eps_command(IDM_PSTOEPS) != 0;
        if (++at < cases.size())
            request(at);
        else
            done = true;
    };
    quiet_shell_set_handler([&](const ShellMessage &m) {
        if (!done && m.msg == UM_PAGE && !seen) {
            seen = true;
            write();
        } else if (!done && m.msg == UM_SYNC && m.target == SHELL_CLIENT && !seen &&
                   !pending.now && gsdll.state == ISTATE_IDLE && gsdll.device) {
            seen = true;  // the document has run without a page: its drawing is complete
            write();
        }
        if (done && !pending.unload && gsdll.state != ISTATE_CLOSED) gsdll_close();
    });
    const int saved_multithread = multithread;
    multithread = 0;  // this thread drives the interpreter
    if (!done) request(0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done && std::chrono::steady_clock::now() < limit) {
        gs_after_message();
        if (!done) quiet_shell_wait_message(20);
    }
    if (!done && gsdll.state != ISTATE_CLOSED) gsdll_close();
    while ((gsdll.state != ISTATE_CLOSED || pending.now) &&
           std::chrono::steady_clock::now() < limit + std::chrono::minutes(1)) {
        gs_after_message();
        quiet_shell_wait_message(20);
    }
    while (quiet_shell_wait_message(0)) {}
    quiet_shell_set_handler(nullptr);
    multithread = saved_multithread;
    psfile_free(&psfile);
    return done;
}

TEST_F(Producers, ComputedBoxEnclosesTheInkWithinOnePixelInEveryOrientation) {
    ASSERT_GE(docs.size(), 3u) << "gnuplot, groff and cairo or matplotlib make the documents";
    const struct {
        const char *name;
        int id;
    } orientations[] = {{"portrait", IDM_PORTRAIT},
                        {"landscape", IDM_LANDSCAPE},
                        {"upside-down", IDM_UPSIDEDOWN},
                        {"seascape", IDM_SEASCAPE}};
    const int resolutions[] = {72, 300};
    std::vector<BoxCase> cases;
    std::vector<std::string> names;
    for (const auto &[producer, doc] : docs)
        for (int dpi : resolutions)
            for (const auto &o : orientations) {
                cases.push_back(BoxCase{doc, dpi, o.id,
                                        dir + "/box-" + std::to_string(cases.size()) + ".eps"});
                names.push_back(producer + " at " + std::to_string(dpi) + " dpi, " + o.name);
            }
    ASSERT_TRUE(boxes_in_one_run(cases)) << "the interpreter did not show every case in time";
    // The ink as Ghostscript draws each document alone, at each resolution in one run.
    std::vector<std::string> files;
    for (const auto &d : docs) files.push_back(d.second);
    std::map<std::pair<std::string, int>, Ink> inks;
    for (int dpi : resolutions) {
        std::vector<Ink> drawn = gs_inks(files, dpi, dir + "/ink" + std::to_string(dpi) + "-");
        ASSERT_EQ(drawn.size(), files.size());
        for (size_t i = 0; i < files.size(); i++) inks[{files[i], dpi}] = drawn[i];
    }
    for (size_t i = 0; i < cases.size(); i++) {
        const BoxCase &c = cases[i];
        SCOPED_TRACE(names[i]);
        const Ink &ink = inks[{c.doc, c.dpi}];
        ASSERT_TRUE(ink.valid);
        ASSERT_TRUE(c.written) << "nothing was written";
        const double px = 72.0 / c.dpi;  // one device pixel in points
        const double l = ink.llx * px, b = ink.lly * px, r = ink.urx * px, t = ink.ury * px;
        Box box;
        ASSERT_TRUE(bounding_box(c.out, &box));
        // Every inked pixel inside, and each side no further out than the half point and
        // the rounding to whole points the box adds, plus one device pixel.
        EXPECT_LE(box.llx, l) << "left";
        EXPECT_LE(box.lly, b) << "bottom";
        EXPECT_GE(box.urx, r) << "right";
        EXPECT_GE(box.ury, t) << "top";
        EXPECT_LT(l - box.llx, 1.5 + px);
        EXPECT_LT(b - box.lly, 1.5 + px);
        EXPECT_LE(box.urx - r, 1.5 + px);
        EXPECT_LE(box.ury - t, 1.5 + px);
    }
    // The command itself, as a user runs it, writes the same file for one of the cases.
    const size_t whole = cases.size() - 1;
    int status;
    std::string out = dir + "/pevcli-box.eps";
    std::string said = cli({"eps", cases[whole].doc, out, "--bbox", "auto", "--dpi",
                            std::to_string(cases[whole].dpi), "--orientation", "seascape"},
                           &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(read_file(out), read_file(cases[whole].out)) << names[whole];
}

// compare_crop: how many pixels of `a` (the EPS rendered with -dEPSCrop) differ clearly from
// the same box cut out of `page` (the original drawn whole).
int compare_crop(const Ink &a, const Ink &page, const Box &box) {
    int bad = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            int px = box.llx + x, py_top = page.height - box.ury + y;
            if (px < 0 || py_top < 0 || px >= page.width || py_top >= page.height) continue;
            for (int c = 0; c < 3; c++) {
                int va = (unsigned char)a.pixels[((size_t)y * a.width + x) * 3 + c];
                int vb = (unsigned char)page.pixels[((size_t)py_top * page.width + px) * 3 + c];
                if (std::abs(va - vb) > 64) {
                    bad++;
                    break;
                }
            }
        }
    return bad;
}

TEST_F(Producers, EveryEpsWrittenRendersLikeTheOriginalAndItsPreviewReadsBack) {
    for (const auto &[producer, doc] : docs) {
        SCOPED_TRACE(producer);
        Ink page = gs_ink(doc, 72, dir + "/page");
        ASSERT_TRUE(page.valid);
        int status;
        std::string boxed = dir + "/boxed.eps";
        ASSERT_EQ((cli({"eps", doc, boxed, "--bbox", "auto"}, &status), status), 0);
        Box box;
        ASSERT_TRUE(bounding_box(boxed, &box));
        struct Kind {
            const char *preview, *compression;
        } kinds[] = {{"tiff4", "None"}, {"tiff6", "None"}, {"tiff6-packbits", "PackBits"},
                     {"wmf", nullptr}, {"interchange", nullptr}};
        std::vector<std::string> written{boxed};
        for (const Kind &k : kinds) {
            SCOPED_TRACE(k.preview);
            std::string out = dir + "/prev-" + k.preview + ".eps";
            std::string said = cli({"eps", boxed, out, "--preview", k.preview, "--depth", "8"},
                                   &status);
            ASSERT_EQ(status, 0) << said;
            written.push_back(out);
            if (std::string(k.preview) == "interchange") continue;
            std::string section = dir + "/section";
            ASSERT_EQ((cli({"eps-extract", out, "preview", section}, &status), status), 0);
            // The PostScript section is the EPS the preview was added to, byte for byte.
            ASSERT_EQ((cli({"eps-extract", out, "ps", section + ".ps"}, &status), status), 0);
            EXPECT_EQ(read_file(section + ".ps"), read_file(boxed));
            if (k.compression) {
                std::string info;
                ASSERT_EQ(run_program({"tiffinfo", section}, &info), 0);
                EXPECT_NE(info.find(std::string("Compression Scheme: ") + k.compression),
                          std::string::npos);
                std::string size;
                ASSERT_EQ(run_program({"identify", "-format", "%w %h", section}, &size), 0);
                EXPECT_EQ(size, std::to_string(box.urx - box.llx) + " " +
                                    std::to_string(box.ury - box.lly));
            } else if (have_program("wmf2svg") || under_ci()) {  // wmf2svg comes with libwmf-bin
                EXPECT_EQ(run_program({"wmf2svg", "-o", section + ".svg", section}), 0);
                EXPECT_NE(read_file(section + ".svg").find("<svg"), std::string::npos);
            }
        }
        for (const std::string &eps : written) {
            SCOPED_TRACE(eps);
            std::string png = dir + "/crop";
            // As a program that places an EPS file does, the page device is left alone (a
            // groff page sets its paper size in its set-up).
            // Smoothed as the original page was drawn.
            run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
                         "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-dEPSCrop", "-o",
                         png + ".ppm", "-c", "userdict /setpagedevice {pop} put", "-f", eps});
            Ink shown = read_ppm(png + ".ppm");
            ASSERT_EQ(shown.width, box.urx - box.llx);
            ASSERT_EQ(shown.height, box.ury - box.lly);
            EXPECT_LE(compare_crop(shown, page, box), shown.width * shown.height / 500);
        }
    }
}

TEST_F(Producers, CommandLineRefusalsCarryTheViewersMessages) {
    int status;
    std::string said = cli({"eps-extract", docs[0].second, "preview", dir + "/x"}, &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(said.find("Not a DOS EPS file orNo binary preview"), std::string::npos) << said;

    write_file(dir + "/bad-preview.png", "\x89PNG\r\n\x1a\n");
    said = cli({"eps", docs[0].second, dir + "/y.eps", "--user-preview", dir + "/bad-preview.png"},
               &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(said.find("Preview file is not TIFF or Windows Metafile"), std::string::npos) << said;

    write_file(dir + "/two.ps", "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
                                "0 0 moveto 9 9 lineto stroke showpage\n%%Page: 2 2\nshowpage\n"
                                "%%EOF\n");
    said = cli({"eps", dir + "/two.ps", dir + "/z.eps"}, &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(said.find("An EPS file must be a single page document"), std::string::npos) << said;

    said = cli({"eps", dir + "/two.ps", dir + "/z.eps", "--bbox", "1,2,3"}, &status);
    EXPECT_EQ(status, 2);

    // A given box is written as given.
    said = cli({"eps", docs[0].second, dir + "/given.eps", "--bbox", "-5,10,300,400"}, &status);
    ASSERT_EQ(status, 0) << said;
    Box box;
    ASSERT_TRUE(bounding_box(dir + "/given.eps", &box));
    EXPECT_EQ(box.llx, -5);
    EXPECT_EQ(box.ury, 400);
}

// A preview made from a portable bitmap the interpreter wrote equals the one made from the
// page the viewer shows.
TEST_F(Producers, PreviewFromAPortableBitmapMatchesThePreviewFromTheShownPage) {
    const std::string &doc = docs[0].second;
    int status;
    std::string pgm = dir + "/page.pgm";
    ASSERT_EQ(run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                           "-r72", "-dTextAlphaBits=1", "-dGraphicsAlphaBits=1",
                           "-sPAPERSIZE=a4", "-o", pgm, "-f", doc, "-c", "showpage"}),
              0);
    std::string said = cli({"eps", doc, dir + "/from-pgm.eps", "--preview", "tiff4", "--bitmap", pgm},
                           &status);
    ASSERT_EQ(status, 0) << said;
    ASSERT_EQ((cli({"eps", doc, dir + "/shown.eps", "--preview", "tiff4"}, &status), status), 0);
    ASSERT_EQ((cli({"eps-extract", dir + "/from-pgm.eps", "preview", dir + "/a.tif"}, &status), status), 0);
    ASSERT_EQ((cli({"eps-extract", dir + "/shown.eps", "preview", dir + "/b.tif"}, &status), status), 0);
    int wa, ha, wb, hb;
    std::vector<unsigned char> a = decode_rgb(dir + "/a.tif", &wa, &ha);
    std::vector<unsigned char> b = decode_rgb(dir + "/b.tif", &wb, &hb);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(wa, wb);
    ASSERT_EQ(ha, hb);
    // Two devices may put an edge on neighbouring pixels: a black pixel of one picture needs a
    // black pixel of the other within one pixel.
    auto black = [&](const std::vector<unsigned char> &img, int x, int y) {
        return x >= 0 && y >= 0 && x < wa && y < ha && img[((size_t)y * wa + x) * 3] < 128;
    };
    int ink = 0, misses = 0;
    for (const auto *pair : {&a, &b}) {
        const std::vector<unsigned char> &one = *pair, &other = pair == &a ? b : a;
        for (int y = 0; y < ha; y++)
            for (int x = 0; x < wa; x++) {
                if (!black(one, x, y)) continue;
                ink++;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; dy++)
                    for (int dx = -1; dx <= 1 && !near; dx++) near = black(other, x + dx, y + dy);
                misses += !near;
            }
    }
    EXPECT_GT(ink, 1000);
    EXPECT_LE(misses, ink / 100);
}

}  // namespace
#endif
