// German, French and Italian desktops write numbers with a decimal comma. Once the C
// library's locale is one of those (Qt sets it from the environment at start-up), every
// number the viewer sends to the interpreter or reads back must still be written and read
// with a decimal point: the same pages come out, pixel for pixel, as under "C".
#include <QTest>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "tests/support/shot.h"
#include "view/view.h"
#include "tests/support/files.h"

namespace {

const char *const kLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8"};

std::string scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/pvlocaleXXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir;
}

int run(const std::string &cmd) {
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The documents: a groff page, an A4 PDF (its boxes come back from the interpreter with
// fractions), and an EPS whose bounding box does not start at the origin.
struct Docs {
    std::string ps, pdf, eps;
};
const Docs &docs() {
    static Docs d;
    if (!d.ps.empty()) return d;
    const std::string dir = scratch_dir();
    std::ofstream(dir + "/page.ms") << ".ps 30\n.vs 36\nZahl 3,5 und 3.5\n.sp\n.ps 11\n"
                                       "Une ligne de texte, et une autre.\n";
    d.ps = dir + "/page.ps";
    if (run("groff -ms " + dir + "/page.ms > " + d.ps + " 2>/dev/null") != 0) d.ps.clear();
    d.pdf = dir + "/page.pdf";
    if (d.ps.empty() || run("ps2pdf -sPAPERSIZE=a4 " + d.ps + " " + d.pdf + " 2>/dev/null") != 0)
        d.pdf.clear();
    d.eps = dir + "/figure.eps";
    std::ofstream(d.eps) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 101 151 303 252\n"
                            "%%EndComments\n0.2 setgray 101.5 151.5 201 100 rectfill\n"
                            "1 setgray /Helvetica findfont 24 scalefont setfont\n"
                            "120 190 moveto (EPS 1.5) show\n%%EOF\n";
    return d;
}

// Pixels of two 24-bit shots of the same size that differ (the rows' padding is no pixel).
long differing_pixels(const Shot &a, const Shot &b) {
    if (a.width != b.width || a.height != b.height || a.depth != 24 || b.depth != 24)
        return -1;
    long n = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            n += std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0;
    return n;
}

// Sets the C library's locale for the whole process, as Qt does at start-up, and puts the
// previous one back at the end of the scope.
class ProcessLocale {
public:
    explicit ProcessLocale(const char *name) {
        setenv("LOCPATH", TEST_LOCPATH, 1);
        old_ = std::setlocale(LC_ALL, nullptr);
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_;
};

class LocaleViewing : public ViewerWithInterpreter {
protected:
    void options() override {
        option.xdpi = option.ydpi = 50.5f;     // a resolution with a fraction
        option.zoom_xdpi = option.zoom_ydpi = 100.25f;
        option.depth = 24;  // anti-aliased, as on a desktop
    }
    // A page of a document with pages waits at its showpage; an EPS without one is done
    // when the interpreter is idle again.
    static bool shown(int zoomed, bool paged) {
        return wait_for(
            [zoomed, paged] {
                int want = paged ? ISTATE_PAGE : ISTATE_IDLE;
                return gsdll.state == want && !pending.now && psfile.pagenum == 1 &&
                       bitmap.valid && bitmap.pbmi && szWait.empty() && zoom == zoomed;
            },
            20000);
    }
    // Shows page 1 of `doc` (zoomed in around a point when asked) and copies its bitmap.
    Shot show(const std::string &doc, int clip, bool zoomed) {
        option.epsf_clip = clip;
        pevola_displayfile(doc.c_str());
        const bool paged = !clip;
        EXPECT_TRUE(shown(0, paged)) << doc;
        if (zoomed) {
            zoom_click_at(60, 80, 200, 200);
            gs_resize();
            EXPECT_TRUE(shown(1, paged)) << doc << " zoomed";
        }
        settle();
        Shot s = take_shot();
        gsdll_close();
        wait_for([] { return gsdll.state == ISTATE_CLOSED; }, 20000);
        zoom = 0;
        return s;
    }
    std::map<std::string, Shot> all_cases() {
        const Docs &d = docs();
        std::map<std::string, Shot> shots;
        shots["PostScript page"] = show(d.ps, 0, false);
        shots["PDF page"] = show(d.pdf, 0, false);
        shots["zoomed page"] = show(d.ps, 0, true);
        shots["EPS with clip"] = show(d.eps, 1, false);
        return shots;
    }
};

}  // namespace

TEST_F(LocaleViewing, PagesAreTheSameUnderADecimalCommaAsUnderC) {
    const Docs &d = docs();
    ASSERT_FALSE(d.ps.empty() || d.pdf.empty()) << "groff or ps2pdf could not make the documents";
    std::map<std::string, Shot> reference;
    {
        ProcessLocale c("C");
        ASSERT_TRUE(c.ok());
        reference = all_cases();
    }
    for (const auto &[name, shot] : reference)
        ASSERT_GT(shot.width, 0) << name << " shows nothing under C";
    for (const char *loc : kLocales) {
        ProcessLocale l(loc);
        ASSERT_TRUE(l.ok()) << loc << " is not available under " << TEST_LOCPATH;
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale writes a decimal comma";
        std::map<std::string, Shot> shots = all_cases();
        for (const auto &[name, ref] : reference) {
            const Shot &s = shots[name];
            EXPECT_EQ(s.width, ref.width) << name << " under " << loc;
            EXPECT_EQ(s.height, ref.height) << name << " under " << loc;
            EXPECT_EQ(differing_pixels(s, ref), 0) << name << " under " << loc;
        }
    }
}

// pevcli, started from a German or French shell, renders the same bytes as under C.
TEST(LocaleCommandLine, RenderedPagesAreTheSameUnderADecimalCommaAsUnderC) {
    const Docs &d = docs();
    ASSERT_FALSE(d.ps.empty() || d.pdf.empty());
    struct Case {
        const char *name;
        std::string args;
    } cases[] = {
        {"PostScript page", d.ps + " 1 OUT --dpi 72.5"},
        {"PDF page", d.pdf + " 1 OUT --dpi 61.25"},
        {"EPS with clip", d.eps + " 1 OUT --dpi 150.5 --epsf-clip"},
    };
    auto render = [](const std::string &env, const Case &c, const std::string &out) {
        std::string args = c.args;
        args.replace(args.find("OUT"), 3, out);
        return run(env + " " PEVCLI " render " + args + " 2>/dev/null");
    };
    const std::string dir = scratch_dir();
    for (const Case &c : cases) {
        const std::string ref = dir + "/ref.png";
        ASSERT_EQ(render("env LC_ALL=C", c, ref), 0) << c.name;
        const std::string want = read_file(ref);
        ASSERT_FALSE(want.empty());
        for (const char *loc : kLocales) {
            const std::string out = dir + "/out.png";
            std::remove(out.c_str());
            std::string env = std::string("env LOCPATH=" TEST_LOCPATH " LC_ALL= LANG=") + loc;
            EXPECT_EQ(render(env, c, out), 0) << c.name << " under " << loc;
            EXPECT_TRUE(read_file(out) == want) << c.name << " under " << loc << " differs from C";
        }
    }
}
