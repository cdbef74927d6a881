// Each page on its own paper: the medium a page names, the user's pick from the Media menu,
// and a landscape drawing turned by automatic orientation; shown page after page in one
// interpreter run, and rendered by pevcli as the interpreter renders the page itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "tests/support/driver.h"
#include "tests/support/producer_docs.h"
#include "tests/support/shot.h"
#include "tests/support/tools.h"
#include "view/view.h"
#include "tests/support/files.h"

namespace {

std::string scratch() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/pevpaperXXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir;
}

struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(scratch(), ec);
    }
};
::testing::Environment *const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

const std::string &mixed_doc() {
    static std::string path = [] {
        std::string p = scratch() + "/mixed.ps";
        return cairo_mixed_ps(p) ? p : std::string();
    }();
    return path;
}

const std::string &landscape_doc() {
    static std::string path = [] {
        std::string p = scratch() + "/drawing.ps";
        landscape_drawing(p);
        return p;
    }();
    return path;
}

// A document of hand-made pages for the paper rules alone.
struct PaperDoc {
    DOC_MEDIA media[2] = {{const_cast<char *>("Letter"), 612, 792},
                          {const_cast<char *>("297x210mm"), 842, 595}};
    DOC_PAGE pages[3]{};
    DOCUMENT doc{};
    PaperDoc() {
        pages[0].media = &media[0];
        pages[1].media = &media[1];
        doc.media = media;
        doc.nummedia = 2;
        doc.pages = pages;
        doc.numpages = 3;
    }
};

}  // namespace

TEST(PagePaper, PagesNameTheirMediumAndTheUsersPickWins) {
    struct Case {
        const char *what;
        int page;
        int chosen, rotate, auto_orientation;
        int doc_orientation, page_orientation;
        int doc_box[4], page_box[4];
        int width, height;
    } cases[] = {
        {"a page of Letter", 1, 0, 0, 1, 0, 0, {}, {}, 612, 792},
        {"a page of A4 turned", 2, 0, 0, 1, 0, 0, {}, {}, 842, 595},
        {"a page naming no medium: the current paper", 3, 0, 0, 1, 0, 0, {}, {}, 595, 842},
        {"the user picked a medium: it wins", 1, 1, 0, 1, 0, 0, {}, {}, 595, 842},
        {"Rotate Media turns the page's medium", 1, 0, 1, 1, 0, 0, {}, {}, 792, 612},
        {"a landscape drawing is turned", 3, 0, 0, 1, 0, 0, {0, 0, 842, 595}, {}, 842, 595},
        {"its page's own box counts first", 3, 0, 0, 1, 0, 0, {0, 0, 842, 595},
         {10, 10, 500, 700}, 595, 842},
        {"not without automatic orientation", 3, 0, 0, 0, 0, 0, {0, 0, 842, 595}, {}, 595, 842},
        {"not when the document names its orientation", 3, 0, 0, 1, PORTRAIT, 0,
         {0, 0, 842, 595}, {}, 595, 842},
        {"not when the page names its orientation", 3, 0, 0, 1, 0, LANDSCAPE,
         {0, 0, 842, 595}, {}, 595, 842},
        {"a box that fits upright stays upright", 3, 0, 0, 1, 0, 0, {0, 0, 500, 300}, {}, 595,
         842},
        {"a box that fits neither way stays upright", 3, 0, 0, 1, 0, 0, {0, 0, 900, 900}, {},
         595, 842},
        {"a box a point past the paper still fits turned", 3, 0, 0, 1, 0, 0, {-1, 0, 843, 596},
         {}, 842, 595},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        init_options();
        std::snprintf(option.medianame, sizeof option.medianame, "A4");
        option.media_rotate = c.rotate;
        option.auto_orientation = c.auto_orientation;
        PaperDoc d;
        d.doc.orientation = c.doc_orientation;
        d.pages[2].orientation = c.page_orientation;
        std::memcpy(d.doc.boundingbox, c.doc_box, sizeof c.doc_box);
        std::memcpy(d.pages[2].boundingbox, c.page_box, sizeof c.page_box);
        psfile = psfile_empty();
        psfile.doc = &d.doc;
        psfile.media_chosen = c.chosen;
        int w = 0, h = 0;
        get_page_paper(c.page, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        psfile.doc = nullptr;
    }
    psfile = psfile_empty();
    int w, h;
    get_page_paper(1, &w, &h);  // no document: the current paper
    EXPECT_EQ(w, 595);
    EXPECT_EQ(h, 842);
}

namespace {

class OwnPaper : public ::testing::Test {
protected:
    Driver d;
    void SetUp() override {
        test_options(36);
        option.auto_orientation = 1;
        std::snprintf(option.medianame, sizeof option.medianame, "A4");
        multithread = 0;
        start_driving(d);
    }
    void TearDown() override {
        stop_driving();
        multithread = 1;
    }
    static int at36(int points) { return int(points * 36 / 72.0 + 0.5); }
};

}  // namespace

// cairo's pages of four sizes, shown forwards and back in one interpreter run: each page
// comes on its own paper; once the user picks a medium every page is shown on it.
TEST_F(OwnPaper, MixedSizesAreShownEachOnItsPaperInOneRun) {
    NEED_TOOL(!mixed_doc().empty(), "libcairo");
    const std::vector<int> order = {1, 2, 3, 4, 1, 3};
    std::vector<Shot> shots;
    std::vector<int> chosen_sizes;
    d.script = [&](const ShellMessage &m) {
        if (m.msg != UM_PAGE) return;
        shots.push_back(take_shot());
        if (shots.size() < order.size()) {
            request_page(order[shots.size()]);
        } else if (shots.size() == order.size()) {
            // The user picks Letter: the turned page is shown on it as well.
            if (request_mutex()) {
                psfile.media_chosen = 1;
                std::snprintf(option.medianame, sizeof option.medianame, "Letter");
                pending.resize = 1;
                release_mutex();
            }
            request_page(3);
        } else {
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([&] { request_document(mixed_doc(), 1); })) << gs_copymess();
    ASSERT_EQ(shots.size(), order.size() + 1);
    for (size_t i = 0; i < order.size(); i++) {
        SCOPED_TRACE("page " + std::to_string(order[i]));
        const PaperSize &want = mixed_sizes[order[i] - 1];
        EXPECT_EQ(shots[i].width, at36(want.width));
        EXPECT_EQ(shots[i].height, at36(want.height));
        // The square stands 20 points from the top left corner of every page.
        EXPECT_GT(shots[i].dark(at36(30), shots[i].height - at36(110), at36(110),
                                shots[i].height - at36(30)),
                  at36(60) * at36(60));
    }
    EXPECT_EQ(shots.back().width, at36(612));
    EXPECT_EQ(shots.back().height, at36(792));
    const std::string log = gs_copymess();
    EXPECT_EQ(count_of(log, "Copyright (C)"), 1) << "the interpreter kept its one run";
}

// A wide drawing with no orientation comment is shown on the paper turned, whole, when the
// orientation is automatic; upright it loses its right end.
TEST_F(OwnPaper, LandscapeDrawingIsTurnedUnderAutomaticOrientation) {
    for (int automatic : {1, 0}) {
        SCOPED_TRACE(automatic);
        option.auto_orientation = automatic;
        Shot shot;
        d.done = false;
        d.script = [&](const ShellMessage &m) {
            if (m.msg != UM_PAGE) return;
            shot = take_shot();
            d.done = true;
        };
        ASSERT_TRUE(d.run([&] { request_document(landscape_doc(), 1); })) << gs_copymess();
        const int square = shot.dark(at36(710), at36(410), at36(790), at36(490));
        if (automatic) {
            EXPECT_EQ(shot.width, at36(842));
            EXPECT_EQ(shot.height, at36(595));
            EXPECT_GT(square, at36(70) * at36(70)) << "the square at the right end is shown";
        } else {
            EXPECT_EQ(shot.width, at36(595));
            EXPECT_EQ(shot.height, at36(842));
            EXPECT_EQ(square, 0);
        }
        psfile_free(&psfile);
    }
}

#ifdef PEVCLI
namespace {

int run(const std::string &command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

// pevcli render shows a page as the viewer does; the interpreter rendering the same page
// by itself, on the paper the document asks for, gives the same picture. (At 72 dots per
// inch every paper here is whole pixels: a half pixel would shift the rows by a half.)
TEST(PevcliOnOwnPaper, RenderedPagesMatchTheInterpretersOwnRendering) {
    NEED_TOOL(have_program("pngtopnm"), "netpbm (pngtopnm)");
    NEED_TOOL(!mixed_doc().empty(), "libcairo");
    struct Case {
        std::string doc;
        int page;
        std::string own_paper;  // what the interpreter alone is told of the paper
    } cases[] = {
        {mixed_doc(), 1, ""},
        {mixed_doc(), 2, ""},
        {mixed_doc(), 3, ""},
        {mixed_doc(), 4, ""},
        {landscape_doc(), 1, "-dDEVICEWIDTHPOINTS=842 -dDEVICEHEIGHTPOINTS=595 -dFIXEDMEDIA"},
    };
    for (const Case &c : cases) {
        const std::string n = std::to_string(c.page);
        SCOPED_TRACE(c.doc + " page " + n);
        const std::string shown = scratch() + "/shown.png", alone = scratch() + "/alone.png";
        ASSERT_EQ(run(std::string(PEVCLI) + " render " + c.doc + " " + n + " " + shown +
                      " --dpi 72 --orientation auto > /dev/null 2>&1"),
                  0);
        ASSERT_EQ(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72"
                      " -dTextAlphaBits=4 -dGraphicsAlphaBits=4 " +
                      c.own_paper + " -dFirstPage=" + n + " -dLastPage=" + n + " -o " + alone +
                      " " + c.doc),
                  0);
        const std::string a = scratch() + "/a.ppm", b = scratch() + "/b.ppm";
        ASSERT_EQ(run("pngtopnm " + shown + " > " + a + " 2>/dev/null"), 0);
        ASSERT_EQ(run("pngtopnm " + alone + " > " + b + " 2>/dev/null"), 0);
        const std::string da = read_file(a), db = read_file(b);
        ASSERT_EQ(da.size(), db.size()) << "the same paper";
        EXPECT_EQ(da.substr(0, 20), db.substr(0, 20)) << "the same width and height";
        // The display device and the PNG device smooth the edges of strokes a little
        // differently; a wrong paper or a shift moves whole edges from ink to paper.
        size_t differ = 0;
        for (size_t i = 0; i < da.size(); i++)
            differ += std::abs(int((unsigned char)da[i]) - int((unsigned char)db[i])) > 100;
        EXPECT_LE(differ, da.size() / 200);
    }
}
#endif
