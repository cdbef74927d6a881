// The view: paper and media, orientation rules, resolution steps, the resize request,
// coordinate transforms, page numbers, navigation requests and the history.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "tests/docfiles/posted.h"
#include "tests/support/wait.h"
#include "view/view.h"

namespace {

// make_doc: an index of `n` pages in the given page order; page orientations from `orient`
// (one character per page: P portrait, L landscape, anything else none).
DOCUMENT *make_doc(unsigned n, int pageorder = ASCEND, int orientation = ORIENT_NONE,
                   const char *orient = "") {
    // calloc zeroes the fields that are not set here, so a fresh index has epsf 0 and an empty
    // bounding box until a test fills them in.
    auto *doc = static_cast<DOCUMENT *>(std::calloc(1, sizeof(DOCUMENT)));
    doc->pageorder = pageorder;
    doc->orientation = orientation;
    doc->numpages = n;
    // An index of no pages still gets room for one entry, because calloc of zero items may return
    // null.
    doc->pages = static_cast<DOC_PAGE *>(std::calloc(n ? n : 1, sizeof(DOC_PAGE)));
    // The string may be shorter than n: the loop stops at its end and the remaining pages keep
    // calloc's zero. With "P?" page 1 is portrait and page 2 has no orientation of its own.
    for (unsigned i = 0; i < n && orient[i]; i++)
        doc->pages[i].orientation = orient[i] == 'P' ? PORTRAIT : orient[i] == 'L' ? LANDSCAPE
                                                                                   : ORIENT_NONE;
    return doc;
}

// The view works on globals (psfile, pending, gsdll, option, display, zoom), so the tests share
// their state. The fixture puts it back to known values before and after each test, and tests that
// loop over a table call reset themselves so that one case can't colour the next.
class View : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    void reset() {
        psfile_free(&psfile);
        pending.now = pending.abort = pending.pagenum = pending.resize = pending.next = 0;
        gsdll.state = ISTATE_CLOSED;
        gsdll.hmodule = nullptr;
        // This wipes the whole structure, so it has to come before the lines that fill in the
        // defaults. Media name and number are set as a pair: the media test expects the check mark
        // to leave item 309 when Letter is chosen.
        option = OPTION{};
        std::strcpy(option.medianame, "A4");
        option.media = 309;
        option.user_width = 612;
        option.user_height = 792;
        // At 72 dpi one pixel is one point, so tests that keep this value can compare pixels and
        // points directly. The zoom resolution is twice that, which makes a zoomed pixel half a
        // point.
        option.xdpi = option.ydpi = 72;
        option.zoom_xdpi = option.zoom_ydpi = 144;
        option.orientation = IDM_PORTRAIT;
        option.unit = IDM_UNITPT;
        display = DISPLAY{};
        zoom = 0;
        pdf_rotate = 221;
        history_reset();
        quiet_shell_reset();
        take_posted();
    }
    // open_doc: a current document with `doc` as its index, showing page `page`.
    void open_doc(DOCUMENT *doc, int page = 1) {
        // The index is handed over to psfile here. Tests don't free it themselves; psfile_free in
        // reset deals with it. No interpreter runs in these tests, so the current page is simply
        // assigned.
        psfile.name = "/doc.ps";
        psfile.doc = doc;
        psfile.pagenum = page;
    }
    // Called between two steps of a test so that the next check sees only what the later step
    // asked for. It leaves zoom, the options and the history as they are.
    void clear_requests() { pending.now = pending.pagenum = pending.resize = pending.abort = 0; }
};

// --- Paper and media ---------------------------------------------------------------------

TEST_F(View, PaperSizeFollowsMediaNameAndRotation) {
    // Names match without regard to case, and rotation swaps the two sides: A4 is 595 x 842 and
    // turned it is 842 x 595. The user-defined entry takes its size from option.user_width and
    // option.user_height, which reset made 612 x 792.
    struct Case {
        const char *name;
        int rotate;
        int width, height;
    } cases[] = {
        {"A4", 0, 595, 842},   {"a4", 1, 842, 595},          {"Letter", 0, 612, 792},
        {"User Defined...", 0, 612, 792}, {"User Defined...", 1, 792, 612},
    };
    for (const Case &c : cases) {
        std::strcpy(option.medianame, c.name);
        option.media_rotate = c.rotate;
        EXPECT_EQ(get_paper_width(), c.width) << c.name << c.rotate;
        EXPECT_EQ(get_paper_height(), c.height) << c.name << c.rotate;
    }
    // An unknown name is reported as index -1, so a caller has to check the index before using it
    // to look up a size.
    std::strcpy(option.medianame, "no such paper");
    EXPECT_EQ(get_paper_size_index(), -1);
}

TEST_F(View, ChoosingMediaMovesCheckMarkAndAsksForResize) {
    // Starts zoomed so that the later check proves the command switched zoom off.
    zoom = 1;
    pevola_media(301);
    EXPECT_EQ(option.media, 301);
    EXPECT_STREQ(option.medianame, "Letter");
    EXPECT_EQ(quiet_shell_checked(MENU_MEDIA, 309), 0);
    EXPECT_EQ(quiet_shell_checked(MENU_MEDIA, 301), 1);
    EXPECT_EQ(pending.resize, 1);
    EXPECT_EQ(zoom, 0);
    EXPECT_EQ(get_paper_width(), 612);

    clear_requests();
    pevola_media(301);
    EXPECT_EQ(pending.resize, 0) << "the current item again does nothing";
    // The first call changes the item from Letter, which would ask for a resize anyway. Only the
    // repeat, after the requests are cleared, shows that this item is exempt from the rule that
    // choosing the current one does nothing.
    pevola_media(IDM_USERSIZE);
    clear_requests();
    pevola_media(IDM_USERSIZE);
    EXPECT_EQ(pending.resize, 1) << "User Defined always applies";
    EXPECT_STREQ(option.medianame, "User Defined...");
}

TEST_F(View, MediaChangeLeavesZoomBeforeTheResizeIsRequested) {
    // Hold the request lock as the interpreter thread does while it takes requests: the
    // moment it gets the lock, a resize request must not find the view still zoomed.
    zoom = 1;
    ASSERT_EQ(request_mutex(), 1);
    std::thread ui([] { pevola_media(301); });
    bool left = false;
    // Polls for at most 200 x 10 ms, about two seconds, and ends as soon as zoom is off. The lock
    // stays held throughout, so the other thread can't get past its resize request in the
    // meantime.
    for (int i = 0; i < 200 && !left; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = *static_cast<volatile int *>(&zoom) == 0;
    }
    // This check must not be a fatal one: an ASSERT would return here with the lock still held and
    // the thread not joined, and destroying a joinable std::thread ends the program.
    EXPECT_TRUE(left) << "zoom still on while the resize request waits for the lock";
    EXPECT_EQ(pending.resize, 0);
    release_mutex();
    // Joining first makes sure the command has finished, so the two checks below see its final
    // result.
    ui.join();
    EXPECT_EQ(pending.resize, 1);
    EXPECT_EQ(zoom, 0);
}

TEST_F(View, UserSizeDialog) {
    // Width is asked for first, then height, and the result is 1 only if both are accepted. A side
    // is stored as soon as it is accepted: "500" followed by "-7" returns 0 but leaves 500 x 792.
    // A refused width, such as "0" or "abc", leaves both sides alone.
    struct Case {
        std::vector<std::string> answers;  // fewer than two: the rest is cancelled
        int result;
        int width, height;
        bool warns;
    } cases[] = {
        {{"500", "700"}, 1, 500, 700, false},
        {{"6000", "100"}, 1, 6000, 100, true},  // kept, with a warning
        {{"0"}, 0, 612, 792, false},            // 0 leaves the old size
        {{"abc"}, 0, 612, 792, false},
        {{"-500"}, 0, 612, 792, false},         // no paper has a negative side
        {{"500", "-7"}, 0, 500, 792, false},
        {{"500"}, 0, 500, 792, false},          // cancelled height keeps the width
        {{}, 0, 612, 792, false},
    };
    for (const Case &c : cases) {
        // Restores 612 x 792, the sizes the refused cases expect to find unchanged, and clears the
        // quiet shell before new answers are queued.
        reset();
        for (const auto &a : c.answers) quiet_shell_queue_string(a);
        EXPECT_EQ(pevola_usersize(), c.result);
        EXPECT_EQ(option.user_width, c.width);
        EXPECT_EQ(option.user_height, c.height);
        bool warned = false;
        for (const auto &b : quiet_shell_boxes()) warned |= b == load_string(840);
        EXPECT_EQ(warned, c.warns);
        // The help topic is expected in all cases, including the one where the dialog is cancelled
        // at once.
        EXPECT_EQ(quiet_shell_help_topic(), 711);
    }
}

// --- Orientation -----------------------------------------------------------------------------

TEST_F(View, OrientationNumberRules) {
    // The result counts 0 portrait, 1 seascape, 2 upside down, 3 landscape, and swapping exchanges
    // 1 and 3 only. With Auto the page's own orientation comes first, then the document's, then
    // portrait. The fixed choice is not a fallback: the last case has seascape fixed and nothing
    // in the document, and gives 0.
    struct Case {
        int auto_orient, swap, fixed;
        int doc_orient;
        const char *pages;
        int page;
        int want;
    } cases[] = {
        {0, 0, IDM_PORTRAIT, ORIENT_NONE, "", 1, 0},
        {0, 0, IDM_LANDSCAPE, ORIENT_NONE, "", 1, 3},
        {0, 1, IDM_LANDSCAPE, ORIENT_NONE, "", 1, 1},
        {0, 0, IDM_SEASCAPE, ORIENT_NONE, "", 1, 1},
        {0, 1, IDM_SEASCAPE, ORIENT_NONE, "", 1, 3},
        {0, 0, IDM_UPSIDEDOWN, ORIENT_NONE, "", 1, 2},
        {0, 1, IDM_UPSIDEDOWN, ORIENT_NONE, "", 1, 2},
        {0, 0, IDM_PORTRAIT, LANDSCAPE, "LL", 1, 0},        // fixed wins without Auto
        {1, 0, IDM_PORTRAIT, LANDSCAPE, "", 1, 3},          // the document's orientation
        {1, 1, IDM_PORTRAIT, LANDSCAPE, "", 1, 1},
        {1, 0, IDM_LANDSCAPE, LANDSCAPE, "P?", 1, 0},       // the page's own comment wins
        {1, 0, IDM_LANDSCAPE, LANDSCAPE, "P?", 2, 3},       // none on the page: document's
        {1, 0, IDM_SEASCAPE, ORIENT_NONE, "?L", 2, 3},
        {1, 0, IDM_SEASCAPE, ORIENT_NONE, "?L", 1, 0},
    };
    for (const Case &c : cases) {
        reset();
        option.auto_orientation = c.auto_orient;
        option.swap_landscape = c.swap;
        option.orientation = c.fixed;
        open_doc(make_doc(2, ASCEND, c.doc_orient, c.pages));
        EXPECT_EQ(d_orientation(c.page), c.want)
            << "auto " << c.auto_orient << " swap " << c.swap << " fixed " << c.fixed
            << " doc " << c.doc_orient << " pages " << c.pages << " page " << c.page;
    }
}

TEST_F(View, PdfPageRotationDecidesOrientationOnlyWithAuto) {
    // For a PDF, pdf_rotate holds a menu value of the same kind as the fixed orientation, and
    // swapping applies to it in the same way: seascape is 1, or 3 when swapped. In the last case
    // Auto is off, so the fixed seascape decides and is swapped to 3.
    struct Case {
        int auto_orient, swap, rotate, fixed;
        int want;
    } cases[] = {
        {1, 0, IDM_PORTRAIT, IDM_LANDSCAPE, 0},   {1, 0, IDM_LANDSCAPE, IDM_PORTRAIT, 3},
        {1, 1, IDM_LANDSCAPE, IDM_PORTRAIT, 1},   {1, 0, IDM_SEASCAPE, IDM_PORTRAIT, 1},
        {1, 1, IDM_SEASCAPE, IDM_PORTRAIT, 3},    {1, 1, IDM_UPSIDEDOWN, IDM_PORTRAIT, 2},
        {0, 0, IDM_LANDSCAPE, IDM_PORTRAIT, 0},   // the page's rotation is ignored
        {0, 1, IDM_UPSIDEDOWN, IDM_SEASCAPE, 3},
    };
    for (const Case &c : cases) {
        reset();
        open_doc(make_doc(2, ASCEND, LANDSCAPE, "PP"));  // the PDF answer wins over these
        psfile.name = "/a.pdf";
        psfile.ispdf = 1;
        pdf_rotate = c.rotate;
        option.auto_orientation = c.auto_orient;
        option.swap_landscape = c.swap;
        option.orientation = c.fixed;
        EXPECT_EQ(d_orientation(2), c.want)
            << "auto " << c.auto_orient << " swap " << c.swap << " rotate " << c.rotate;
    }
}

TEST_F(View, AutomaticOrientationFollowsDisplayOrderAndPdf) {
    option.auto_orientation = 1;
    // In descending order page 3 of 3 is entry 0, the L, and page 1 is entry 2, a P. Looking up
    // the entry by the shown number would give the opposite answers.
    open_doc(make_doc(3, DESCEND, ORIENT_NONE, "LPP"));
    EXPECT_EQ(pevola_page_orientation(3), IDM_LANDSCAPE) << "page 3 shows the first entry";
    EXPECT_EQ(pevola_page_orientation(1), IDM_PORTRAIT);
    psfile_free(&psfile);
    EXPECT_EQ(pevola_page_orientation(1), IDM_PORTRAIT) << "no index";
    psfile.name = "/a.pdf";
    psfile.ispdf = 1;
    pdf_rotate = IDM_UPSIDEDOWN;
    EXPECT_EQ(pevola_page_orientation(1), IDM_UPSIDEDOWN);
    // The two functions answer in different terms for the same page: pevola_page_orientation gives
    // the menu value, d_orientation the number of the turn.
    EXPECT_EQ(d_orientation(1), 2);
}

TEST_F(View, OrientationCommands) {
    // A fixed orientation moves the check mark and asks for a resize.
    pevola_orientation(IDM_LANDSCAPE);
    EXPECT_EQ(option.orientation, IDM_LANDSCAPE);
    EXPECT_EQ(quiet_shell_checked(MENU_ORIENTATION, IDM_PORTRAIT), 0);
    EXPECT_EQ(quiet_shell_checked(MENU_ORIENTATION, IDM_LANDSCAPE), 1);
    EXPECT_EQ(pending.resize, 1);
    clear_requests();
    pevola_orientation(IDM_LANDSCAPE);
    EXPECT_EQ(pending.resize, 0) << "the current orientation again does nothing";

    // Auto: the fixed item shows checked exactly while Auto is off.
    pevola_orientation(IDM_AUTOORIENT);
    EXPECT_EQ(option.auto_orientation, 1);
    EXPECT_EQ(quiet_shell_checked(MENU_ORIENTATION, IDM_AUTOORIENT), 1);
    EXPECT_EQ(quiet_shell_checked(MENU_ORIENTATION, IDM_LANDSCAPE), 0);
    EXPECT_EQ(pending.resize, 1);
    // Choosing the current fixed orientation ends Auto.
    clear_requests();
    // The same command did nothing a moment ago. Now Auto is on, so although option.orientation
    // already holds this value the command has to take effect.
    pevola_orientation(IDM_LANDSCAPE);
    EXPECT_EQ(option.auto_orientation, 0);
    EXPECT_EQ(quiet_shell_checked(MENU_ORIENTATION, IDM_AUTOORIENT), 0);
    EXPECT_EQ(quiet_shell_checked(MENU_ORIENTATION, IDM_LANDSCAPE), 1);
    EXPECT_EQ(pending.resize, 1);

    // Swap Landscape resizes only where it shows: on a turned page or with Auto.
    struct Case {
        int orientation, auto_orient;
        int resize;
    } cases[] = {{IDM_PORTRAIT, 0, 0}, {IDM_UPSIDEDOWN, 0, 0}, {IDM_LANDSCAPE, 0, 1},
                 {IDM_SEASCAPE, 0, 1}, {IDM_PORTRAIT, 1, 1}};
    for (const Case &c : cases) {
        reset();
        option.orientation = c.orientation;
        option.auto_orientation = c.auto_orient;
        pevola_orientation(IDM_SWAPLANDSCAPE);
        // The flag and its check mark change in all five cases; only the resize depends on the
        // orientation. Portrait and upside down give 0 and 2 with or without the swap, so there is
        // nothing to redraw unless Auto may turn a page.
        EXPECT_EQ(option.swap_landscape, 1);
        EXPECT_EQ(quiet_shell_checked(MENU_ORIENTATION, IDM_SWAPLANDSCAPE), 1);
        EXPECT_EQ(option.auto_orientation, c.auto_orient) << "swapping keeps Auto";
        EXPECT_EQ(pending.resize, c.resize) << c.orientation << c.auto_orient;
    }
}

// --- Resolution, depth, units -------------------------------------------------------------

TEST_F(View, ResolutionSteps) {
    // Results are rounded to whole dpi: 96 x 1.2 = 115.2 gives 115. Enlarging must move by at
    // least one, or small values would stick: 2 x 1.2 = 2.4 would round back to 2, so 3 is wanted.
    // Reducing stops at 1.
    struct Case {
        float from;
        float scale;
        float to;
    } cases[] = {{1, 1.2f, 2}, {96, 0.8333f, 80}, {72, 0.8333f, 60}, {96, 1.2f, 115},
                 {2, 1.2f, 3}, {1, 0.8333f, 1}};
    for (const Case &c : cases) {
        option.xdpi = option.ydpi = c.from;
        zoom = 1;
        gs_magnify(c.scale);
        EXPECT_EQ(option.xdpi, c.to) << c.from << " x " << c.scale;
        EXPECT_EQ(option.ydpi, c.to);
        EXPECT_EQ(zoom, 0);
    }
}

TEST_F(View, EffectiveDepth) {
    // A depth of 0 means the display's own, planes times bits: 1 x 32 gives 24, 4 x 1 gives 4.
    // Other values are brought to one of 1, 4, 8 or 24, so 2 becomes 1, 7 becomes 4 and 16 becomes
    // 24.
    struct Case {
        int depth, planes, bitcount, want;
    } cases[] = {{16, 0, 0, 24}, {2, 0, 0, 1}, {24, 0, 0, 24}, {8, 0, 0, 8}, {4, 0, 0, 4},
                 {7, 0, 0, 4}, {1, 0, 0, 1}, {0, 1, 32, 24}, {0, 1, 8, 8}, {0, 4, 1, 4}};
    for (const Case &c : cases) {
        display.planes = c.planes;
        display.bitcount = c.bitcount;
        EXPECT_EQ(real_depth(c.depth), c.want) << c.depth << " " << c.planes << "x" << c.bitcount;
    }
}

TEST_F(View, UnitMovesCheckMark) {
    pevola_unit(IDM_UNITMM);
    EXPECT_EQ(option.unit, IDM_UNITMM);
    EXPECT_EQ(quiet_shell_checked(MENU_UNITS, IDM_UNITPT), 0);
    EXPECT_EQ(quiet_shell_checked(MENU_UNITS, IDM_UNITMM), 1);
}

// --- The resize request ---------------------------------------------------------------------

TEST_F(View, ResizeRequestRules) {
    // The resize flag is set in all cases. A loaded interpreter is told to abort only when the
    // file has no index and it is busy or at a page. With redisplay on, the page is asked for at
    // once when the interpreter holds a page, or when it is idle and there is an index; while it
    // is busy, now stays 0.
    struct Case {
        bool loaded;
        bool indexed;
        int state;
        int redisplay;
        int abort, now;
    } cases[] = {
        {true, false, ISTATE_BUSY, 0, 1, 0},  {true, false, ISTATE_IDLE, 0, 0, 0},
        {false, false, ISTATE_CLOSED, 0, 0, 0}, {true, true, ISTATE_BUSY, 0, 0, 0},
        {true, false, ISTATE_PAGE, 1, 1, 1},  {true, true, ISTATE_PAGE, 1, 0, 1},
        {true, true, ISTATE_IDLE, 1, 0, 1},   {true, false, ISTATE_IDLE, 1, 0, 0},
        {true, true, ISTATE_BUSY, 1, 0, 0},
    };
    // For the loaded cases hmodule only has to be non-null, so the address of any object that
    // outlives the loop will do.
    static int module;
    for (const Case &c : cases) {
        reset();
        if (c.indexed) open_doc(make_doc(2));
        else psfile.name = "/plain.ps";
        gsdll.hmodule = c.loaded ? &module : nullptr;
        gsdll.state = c.state;
        option.redisplay = c.redisplay;
        gs_resize();
        SCOPED_TRACE(testing::Message() << c.loaded << c.indexed << c.state << c.redisplay);
        EXPECT_EQ(pending.resize, 1);
        EXPECT_EQ(pending.abort, c.abort);
        EXPECT_EQ(pending.now, c.now);
    }
    gsdll.hmodule = nullptr;
}

// --- Coordinate transforms -----------------------------------------------------------------

TEST_F(View, TransformsRoundTripInEveryOrientation) {
    display.width = 300;  // 300 x 200 points at 72 dpi
    display.height = 200;
    struct Case {
        // Width and height are those of the unturned page, also for the turned orientations. For
        // landscape the bitmap point (10, 20) becomes (300 - 20, 10) = (280, 10).
        int fixed;
        float x, y;      // bitmap points
        float px, py;    // page points
    } cases[] = {
        {IDM_PORTRAIT, 10, 20, 10, 20},
        {IDM_LANDSCAPE, 10, 20, 280, 10},    // (W - y, x)
        {IDM_UPSIDEDOWN, 10, 20, 290, 180},  // (W - x, H - y)
        {IDM_SEASCAPE, 10, 20, 20, 190},     // (y, H - x)
    };
    for (const Case &c : cases) {
        option.orientation = c.fixed;
        float x = c.x, y = c.y;
        transform_point(&x, &y);
        EXPECT_FLOAT_EQ(x, c.px) << c.fixed;
        EXPECT_FLOAT_EQ(y, c.py) << c.fixed;
        // Both functions change the point in place, so the inverse starts from the transformed
        // point and has to bring back the one the case began with.
        itransform_point(&x, &y);
        EXPECT_FLOAT_EQ(x, c.x) << c.fixed;
        EXPECT_FLOAT_EQ(y, c.y) << c.fixed;
    }
}

TEST_F(View, CursorPositionAllowsForResolutionClipAndZoom) {
    option.xdpi = option.ydpi = 144;
    display.width = 400;
    display.height = 600;
    DOCUMENT *doc = make_doc(1);
    doc->epsf = 1;
    // The order is left, bottom, right, top. The box is 200 x 300 points, which at 144 dpi is the
    // 400 x 600 pixel bitmap set above.
    int box[4] = {100, 200, 300, 500};
    std::memcpy(doc->boundingbox, box, sizeof box);
    open_doc(doc);

    float x = 0, y = 0;
    display.epsf_clip = 1;
    transform_cursorpos(&x, &y);
    EXPECT_FLOAT_EQ(x, 100) << "the bitmap's corner is the box's corner";
    EXPECT_FLOAT_EQ(y, 200);

    x = 144, y = 288;  // one and two inches
    display.epsf_clip = 0;
    transform_cursorpos(&x, &y);
    EXPECT_FLOAT_EQ(x, 72);
    EXPECT_FLOAT_EQ(y, 144);

    zoom = 1;  // rendered at 144 dpi zoom resolution from (50, 60)
    option.zoom_xdpi = option.zoom_ydpi = 288;
    display.zoom_xoffset = 50;
    display.zoom_yoffset = 60;
    display.epsf_clip = 1;  // offsets of the box do not apply while zoomed
    // At 288 dpi these pixels are 72 and 144 points, to which the zoom offsets are added. If the
    // box corner were added as well, x would come out as 222 instead of 122.
    x = 288, y = 576;
    transform_cursorpos(&x, &y);
    EXPECT_FLOAT_EQ(x, 50 + 72);
    EXPECT_FLOAT_EQ(y, 60 + 144);
}

TEST_F(View, CursorPositionInEveryOrientationWithClipAndZoom) {
    // Where the interpreter draws page point (25, 55) of a 200 x 300 point page at 72 dpi,
    // found by rendering it through the page hook in each orientation.
    struct Drawn {
        // The bitmap points agree with the transform rules for W = 200 and H = 300. Seascape maps
        // (x, y) to (y, H - x), so (245, 25) gives (25, 55); landscape maps to (W - y, x), so (55,
        // 175) gives (25, 55) too.
        int fixed;
        float bx, by;  // bitmap points
    } drawn[] = {{IDM_PORTRAIT, 25, 55},
                 {IDM_SEASCAPE, 245, 25},
                 {IDM_UPSIDEDOWN, 175, 245},
                 {IDM_LANDSCAPE, 55, 175}};
    enum Mode { PLAIN, HIRES, CLIP, ZOOMED };
    for (Mode mode : {PLAIN, HIRES, CLIP, ZOOMED}) {
        for (const Drawn &d : drawn) {
            reset();
            DOCUMENT *doc = make_doc(1);
            doc->epsf = 1;
            int box[4] = {40, 70, 240, 370};  // the same 200 x 300 area, moved
            std::memcpy(doc->boundingbox, box, sizeof box);
            open_doc(doc);
            option.orientation = d.fixed;
            display.width = 200;   // the page's own frame: not turned by the orientation
            display.height = 300;
            float scale = 1, want_x = 25, want_y = 55;
            if (mode == HIRES) {
                option.xdpi = option.ydpi = 144;
                display.width = 400;
                display.height = 600;
                // Twice the resolution doubles both the bitmap and the pixel clicked, so the
                // expected page point stays the same.
                scale = 2;
            } else if (mode == CLIP) {
                display.epsf_clip = 1;
                want_x += 40;
                want_y += 70;
            } else if (mode == ZOOMED) {
                // The same bitmap drawn at twice the resolution from page point (100, 50).
                zoom = 1;
                display.epsf_clip = 1;  // no box offsets while zoomed
                display.zoom_xoffset = 100;
                display.zoom_yoffset = 50;
                // The zoom resolution is 144 dpi, so a pixel is half a point: the expected
                // position is (100 + 12.5, 50 + 27.5) = (112.5, 77.5).
                want_x = 100 + 25 / 2.0f;
                want_y = 50 + 55 / 2.0f;
            }
            float x = d.bx * scale, y = d.by * scale;
            transform_cursorpos(&x, &y);
            EXPECT_FLOAT_EQ(x, want_x) << "mode " << mode << " orientation " << d.fixed;
            EXPECT_FLOAT_EQ(y, want_y) << "mode " << mode << " orientation " << d.fixed;
            if (mode == PLAIN) {
                // The way back is checked in the plain mode only, where pixels equal points and no
                // offset is involved, so the result can be compared with the drawn position as it
                // stands.
                float px = 25, py = 55;  // and back to where it was drawn
                itransform_point(&px, &py);
                EXPECT_FLOAT_EQ(px, d.bx) << d.fixed;
                EXPECT_FLOAT_EQ(py, d.by) << d.fixed;
            }
        }
    }
}

TEST_F(View, ZoomClickCentresClickedPoint) {
    display.width = 400;
    display.height = 400;
    open_doc(make_doc(1));
    EXPECT_EQ(zoom_click(72, 144, 144, 288), 1);  // at 72 dpi: page point (72, 144)
    // Half the window at the zoom resolution (144 dpi) is 36 by 72 points.
    EXPECT_EQ(display.zoom_xoffset, 72 - 36);
    EXPECT_EQ(display.zoom_yoffset, 144 - 72);
    // A click while the view is already zoomed returns 0, so callers can tell it from the click
    // that zooms in.
    EXPECT_EQ(zoom_click(0, 0, 144, 288), 0);
}

TEST_F(View, ZoomBringsClickedPointToTheWindowMiddleInEveryOrientation) {
    struct Case {
        float click_x, click_y;    // bitmap pixels
        float centre_x, centre_y;  // the bitmap pixel in the middle of the (scrolled) window
    } cases[] = {{30, 40, 100, 150}, {250, 180, 200, 120}, {10, 290, 60, 250}};
    for (int fixed : {IDM_PORTRAIT, IDM_LANDSCAPE, IDM_UPSIDEDOWN, IDM_SEASCAPE}) {
        for (const Case &c : cases) {
            reset();
            open_doc(make_doc(1));
            option.orientation = fixed;
            display.width = 300;  // the page's own frame at 72 dpi; zoom to 144 dpi
            display.height = 400;
            float px = c.click_x, py = c.click_y;
            // The page point has to be worked out before the click, since zooming changes the
            // resolution and offsets that transform_cursorpos uses.
            transform_cursorpos(&px, &py);
            ASSERT_EQ(zoom_click_at(c.click_x, c.click_y, c.centre_x, c.centre_y), 1);
            // The zoomed bitmap keeps its size; its middle pixel now shows the clicked point
            // (to within the whole points the offsets are kept in).
            float x = c.centre_x, y = c.centre_y;
            // In portrait, a click at (30, 40) with the centre at (100, 150) needs offsets of -20
            // and -35: at 144 dpi the centre lies 50 and 75 points into the bitmap, which leads
            // back to (30, 40). Offsets may therefore be negative.
            transform_cursorpos(&x, &y);
            SCOPED_TRACE(testing::Message() << "orientation " << fixed << " click "
                                            << c.click_x << "," << c.click_y);
            EXPECT_NEAR(x, px, 1.0f);
            EXPECT_NEAR(y, py, 1.0f);
        }
    }
}

TEST_F(View, ShownAreaForPaperBoxAndZoom) {
    option.xdpi = option.ydpi = 0;  // never left at 0
    SHOWN_AREA a;
    compute_shown_area(1, &a);
    // The default is written back to the option itself, not just used for this one calculation.
    // The sizes below round to the nearest pixel: 595 x 96 / 72 = 793.3 gives 793.
    EXPECT_EQ(option.xdpi, 96);
    EXPECT_EQ(a.width, 595);
    EXPECT_EQ(display.width, static_cast<int>(595 * 96 / 72.0 + 0.5));
    EXPECT_EQ(display.height, static_cast<int>(842 * 96 / 72.0 + 0.5));

    option.xdpi = option.ydpi = 72;
    option.epsf_clip = 1;
    DOCUMENT *doc = make_doc(1);
    doc->epsf = 1;
    int box[4] = {10, 20, 110, 70};
    std::memcpy(doc->boundingbox, box, sizeof box);
    open_doc(doc);
    // option.epsf_clip is what the user wants, display.epsf_clip what was applied. The bitmap
    // takes the size of the box, 100 x 50, and the origin its lower left corner.
    compute_shown_area(1, &a);
    EXPECT_EQ(display.epsf_clip, 1);
    EXPECT_EQ(display.width, 100);
    EXPECT_EQ(display.height, 50);
    EXPECT_EQ(display.origin_x, 10);
    EXPECT_EQ(display.origin_y, 20);

    // The right edge now lies left of the left edge at 10, so the box can't be used even though
    // the option is still on.
    doc->boundingbox[2] = 5;  // no area: the paper instead
    compute_shown_area(1, &a);
    EXPECT_EQ(display.epsf_clip, 0);
    EXPECT_EQ(display.width, 595);

    // The bitmap stays 595 pixels wide but at 144 dpi covers only 297.5 points of the page. The
    // origin is in pixels at the zoom resolution, so an offset of 30 points becomes 60.
    zoom = 1;
    display.zoom_xoffset = 30;
    compute_shown_area(1, &a);
    EXPECT_EQ(a.xdpi, 144);
    EXPECT_FLOAT_EQ(a.width, 595 * 72 / 144.0f);
    EXPECT_EQ(display.width, 595) << "zoom keeps the bitmap size";
    EXPECT_EQ(display.origin_x, 60);

    option.depth = 4;
    option.alpha_text = option.alpha_graphics = 4;
    compute_shown_area(1, &a);
    EXPECT_EQ(a.alpha_text, 1) << "no anti-aliasing below 8 bits";
}

// --- Page numbers and navigation ----------------------------------------------------------

TEST_F(View, DescendingOrderShowsLastEntryFirst) {
    open_doc(make_doc(10, DESCEND));
    // Entries count from 0, so with ten pages in descending order entry i is 9 - i. A special
    // order is left as it is.
    EXPECT_EQ(map_page(0), 9);
    EXPECT_EQ(map_page(9), 0);
    psfile.doc->pageorder = SPECIAL;
    EXPECT_EQ(map_page(0), 0);
}

TEST_F(View, GotoPageClampsAndPlaysNoPage) {
    open_doc(make_doc(10));
    struct Case {
        int page, shown;
        bool sound;
    } cases[] = {{5, 5, false}, {11, 10, true}, {0, 1, true}, {-3, 1, true}, {10, 10, false}};
    for (const Case &c : cases) {
        quiet_shell_reset();
        clear_requests();
        zoom = 1;
        pevola_goto_page(c.page);
        EXPECT_EQ(pending.pagenum, c.shown) << c.page;
        EXPECT_EQ(pending.now, 1);
        EXPECT_EQ(zoom, 0);
        // Compares the whole list of sounds, so a clamped request must play sound 1 exactly once.
        // The list is cleared at the top of the loop for that reason.
        EXPECT_EQ(quiet_shell_sounds() == std::vector<int>{1}, c.sound) << c.page;
    }
    psfile_free(&psfile);
    psfile.name = "/plain.ps";  // no page structure: refused
    clear_requests();
    pevola_goto_page(2);
    EXPECT_EQ(pending.now, 0);
}

TEST_F(View, PageRequestIsMadeUnderTheLock) {
    open_doc(make_doc(10));
    ASSERT_EQ(request_mutex(), 1);  // as the interpreter thread while it copies requests
    std::atomic<bool> done{false};
    std::atomic<pid_t> ui_id{0};
    std::thread ui([&] {
        // The id is published before the command starts, so that the waiting thread can tell when
        // this one has gone to sleep on the lock.
        ui_id = this_thread_id();
        pevola_goto_page(4);
        done = true;
    });
    // Until the window's thread waits for the lock (or, wrongly, has done without it).
    EXPECT_TRUE(wait_until([&] { return done || (ui_id && thread_asleep(ui_id)); },
                           std::chrono::seconds(30)));
    EXPECT_FALSE(done);
    EXPECT_EQ(pending.now, 0) << "nothing is written while the lock is held elsewhere";
    // The lock must be released before the join: the other thread needs it to finish, and joining
    // first would wait for ever.
    release_mutex();
    ui.join();
    EXPECT_EQ(pending.pagenum, 4);
    EXPECT_EQ(pending.now, 1);
}

TEST_F(View, HistoryBackAndForward) {
    open_doc(make_doc(100));
    // Stands for a page being asked for and then shown. The command records the page in the
    // history; the current page is set by hand because no interpreter runs.
    auto visit = [&](int page) {
        pevola_goto_page(page);
        psfile.pagenum = page;
    };
    // Takes the page that was asked for, makes it current and clears the request, so that a later
    // check of pending.now sees only the next command.
    auto shown = [&] {
        int p = pending.pagenum;
        psfile.pagenum = p;
        clear_requests();
        return p;
    };
    for (int p : {1, 5, 9}) visit(p);
    clear_requests();
    history_back();
    EXPECT_EQ(shown(), 5);
    history_back();
    EXPECT_EQ(shown(), 1);
    history_back();
    EXPECT_EQ(pending.now, 0) << "nothing before the first entry";
    history_forward();
    EXPECT_EQ(shown(), 5);
    history_forward();
    EXPECT_EQ(shown(), 9);
    history_forward();  // nothing ahead: next page, recorded
    EXPECT_EQ(shown(), 10);
    // The index is one past the current entry: 3 after visiting 1, 5 and 9, down to 1 at the
    // oldest, back to 3, and 4 once page 10 is recorded in pages[3].
    EXPECT_EQ(history.index, 4);
    EXPECT_EQ(history.pages[3], 10);
}

TEST_F(View, GoingWhereForwardWouldGoKeepsTheWayAhead) {
    open_doc(make_doc(100));
    // After two steps back from 1, 5, 9, 12 the current page is 5 with 9 ahead. Going to 9 just
    // steps onto that entry, so forward still leads to 12. Going to 7 drops what was ahead, so
    // forward moves to the next page, 8.
    for (int target : {9, 7}) {
        history_reset();
        for (int p : {1, 5, 9, 12}) history_add(p);
        history_back();
        history_back();
        psfile.pagenum = 5;
        clear_requests();
        pevola_goto_page(target);
        psfile.pagenum = target;
        clear_requests();
        history_forward();
        EXPECT_EQ(pending.pagenum, target == 9 ? 12 : target + 1) << target;
    }
}

TEST_F(View, HistoryKeepsLast32AndRecordsRepeatsOnce) {
    open_doc(make_doc(100));
    for (int p = 1; p <= 40; p++) history_add(p);
    // Of 40 pages the first eight are dropped, so the oldest kept is 9. Going back 40 times is
    // more than the 31 steps available and has to stop there.
    EXPECT_EQ(history.index, 32);
    EXPECT_EQ(history.count, 32);
    EXPECT_EQ(history.pages[0], 9);
    for (int i = 0; i < 40; i++) history_back();
    EXPECT_EQ(history.index, 1);
    EXPECT_EQ(pending.pagenum, 9) << "back stops at the oldest kept";

    history_reset();
    history_add(1);
    history_add(1);
    EXPECT_EQ(history.index, 2) << "right after opening page 1 may be recorded twice";
    history_add(1);
    EXPECT_EQ(history.index, 2);
    // The exception for a repeat holds only for the very first entry: page 3 is recorded once
    // although it is added twice.
    history_add(3);
    history_add(3);
    EXPECT_EQ(history.index, 3);
}

TEST_F(View, ForwardAtTheEndOfAFullHistoryMovesOnAndDropsTheOldest) {
    open_doc(make_doc(100));
    for (int p = 1; p <= 40; p++) {
        history_add(p);
        psfile.pagenum = p;
    }
    for (int i = 0; i < 3; i++) history_back();
    EXPECT_EQ(pending.pagenum, 37);
    psfile.pagenum = 37;
    for (int want : {38, 39, 40}) {
        clear_requests();
        history_forward();
        EXPECT_EQ(pending.pagenum, want);
        psfile.pagenum = want;
    }
    clear_requests();
    // The history holds 9 to 40 and is full, so recording 41 drops page 9 and moves the rest down
    // by one. The index stays at 32, and going back from 41 must find 40 just before it.
    history_forward();  // nothing ahead: the next page, recorded as the newest entry
    EXPECT_EQ(pending.pagenum, 41);
    EXPECT_EQ(history.index, 32);
    EXPECT_EQ(history.count, 32);
    EXPECT_EQ(history.pages[0], 10);
    EXPECT_EQ(history.pages[31], 41);
    psfile.pagenum = 41;
    history_back();
    EXPECT_EQ(pending.pagenum, 40);
}

TEST_F(View, BackAndForwardClampToTheDocument) {
    open_doc(make_doc(100));
    for (int p : {1, 80, 90}) history_add(p);
    // The entries are kept as they were recorded and checked against the document when used: going
    // back reaches 80, and the request is cut to the last page, 50.
    psfile.doc->numpages = 50;  // the document shrank since (redisplay of a new version)
    history_back();
    EXPECT_EQ(pending.pagenum, 50);
}

}  // namespace
