// EPS work on documents of real producers (gnuplot, matplotlib, cairo, groff), through pevcli
// and the real interpreter: the computed bounding box against the ink that Ghostscript draws
// on its own, in every orientation and at two resolutions; every EPS written rendered by
// Ghostscript like the original page; previews read back by independent tools.
#include <dlfcn.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "platform/shell_quiet.h"
#include "tests/docmodel/helpers.h"
#include "tests/eps/eps_fixtures.h"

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
    std::string s = read_file(file);
    size_t at = 2;
    auto number = [&]() {
        while (at < s.size()) {
            if (s[at] == '#') {
                while (at < s.size() && s[at] != '\n') at++;
            } else if (isspace((unsigned char)s[at])) {
                at++;
            } else {
                break;
            }
        }
        int v = 0;
        while (at < s.size() && isdigit((unsigned char)s[at])) v = v * 10 + (s[at++] - '0');
        return v;
    };
    if (s.compare(0, 2, "P6") != 0) return ink;
    ink.width = number();
    ink.height = number();
    number();
    at++;
    ink.pixels = s.substr(at);
    if (ink.pixels.size() < (size_t)ink.width * ink.height * 3) return Ink{};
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

TEST_F(Producers, ComputedBoxEnclosesTheInkWithinOnePixelInEveryOrientation) {
    ASSERT_GE(docs.size(), 3u) << "gnuplot, groff and cairo or matplotlib make the documents";
    for (const auto &[producer, doc] : docs) {
        for (int dpi : {72, 300}) {
            Ink ink = gs_ink(doc, dpi, dir + "/ink");
            ASSERT_TRUE(ink.valid) << producer;
            const double px = 72.0 / dpi;  // one device pixel in points
            const double l = ink.llx * px, b = ink.lly * px, r = ink.urx * px, t = ink.ury * px;
            for (const char *orientation : {"portrait", "landscape", "upside-down", "seascape"}) {
                SCOPED_TRACE(producer + " at " + std::to_string(dpi) + " dpi, " + orientation);
                int status;
                std::string out = dir + "/box.eps";
                std::string said = cli({"eps", doc, out, "--bbox", "auto", "--dpi",
                                        std::to_string(dpi), "--orientation", orientation},
                                       &status);
                ASSERT_EQ(status, 0) << said;
                Box box;
                ASSERT_TRUE(bounding_box(out, &box));
                // Every inked pixel inside, and each side no further out than the half point
                // and the rounding to whole points the box adds, plus one device pixel.
                EXPECT_LE(box.llx, l) << "left";
                EXPECT_LE(box.lly, b) << "bottom";
                EXPECT_GE(box.urx, r) << "right";
                EXPECT_GE(box.ury, t) << "top";
                EXPECT_LT(l - box.llx, 1.5 + px);
                EXPECT_LT(b - box.lly, 1.5 + px);
                EXPECT_LE(box.urx - r, 1.5 + px);
                EXPECT_LE(box.ury - t, 1.5 + px);
            }
        }
    }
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
            } else if (have_program("wmf2svg")) {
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
