// Positions on pages the real interpreter drew: a click on a mark reports the mark's page
// position in every orientation, on the paper and clipped to an EPS bounding box.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/shell_quiet.h"
#include "settings/options.h"
#include "settings/settings.h"
#include "tests/support/shot.h"
#include "tests/support/viewer_state.h"
#include "view/view.h"

namespace {

// The dark pixels of the shown bitmap: how many, and their centre in pixels from the
// bitmap's lower left corner.
struct Mark {
    int count = 0;
    float x = 0, y = 0;
    float page_x = 0, page_y = 0;  // where a click on the centre reports it, points
    int epsf_clip = 0;             // the page was shown clipped to the bounding box
    int bitmap_width = 0, bitmap_height = 0;
};

Mark find_mark() {
    Mark m;
    Shot shot = take_shot();
    m.bitmap_width = shot.width;
    m.bitmap_height = shot.height;
    double sx = 0, sy = 0;
    for (int y = 0; y < shot.height; y++)  // bottom row first
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = &shot.rows[(size_t)y * shot.stride() + (size_t)x * 3];
            if (p[0] < 128 && p[1] < 128 && p[2] < 128) {
                m.count++;
                sx += x + 0.5;
                sy += y + 0.5;
            }
        }
    if (m.count) {
        m.x = float(sx / m.count);
        m.y = float(sy / m.count);
    }
    return m;
}

class RenderedPage : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/pevviewXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        test_options(72);
        option.swap_landscape = 0;
        // A paper of the user's own, taller than wide, so that a turned page shows.
        std::snprintf(option.medianame, sizeof option.medianame, "User Defined...");
        option.user_width = 200;
        option.user_height = 300;
        multithread = 0;  // the test's thread drives the interpreter
        quiet_shell_reset();
        clear_requests();
        zoom = 0;
    }

    void TearDown() override {
        quiet_shell_set_handler(nullptr);
        psfile_free(&psfile);
        multithread = 1;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // A page to show: the document, and the options it is shown with.
    struct Step {
        std::string path;
        int orientation = IDM_PORTRAIT;
        int clip = 0;
        bool zoomed = false;
    };

    // shows page 1 of each step in turn, all in one load of the interpreter, and returns
    // the mark found on each, clicked while the page is shown. The first step opens the
    // interpreter as the viewer does on opening a document; a later step is asked for
    // while the page before it is shown, as the user does: another document is opened, or
    // the options change and the page is shown again. With `zoomed`, the page is first
    // clicked on the mark to zoom in, in a window that shows the whole bitmap, and the mark
    // is looked for on the zoomed page. The interpreter is closed after the last step.
    std::vector<Mark> show_all(const std::vector<Step> &steps) {
        std::vector<Mark> marks;
        size_t at = 0;
        bool done = steps.empty();
        auto request = [&](size_t k) {
            const Step &s = steps[k];
            const bool same_document = k > 0 && steps[k - 1].path == s.path;
            option.orientation = s.orientation;
            option.epsf_clip = s.clip;
            zoom = 0;
            if (same_document) gs_resize();  // as a changed option asks for the redisplay
            if (request_mutex()) {
                if (!same_document) pending.psfile = pevola_openfile(s.path.c_str());
                pending.pagenum = same_document ? -1 : 1;
                pending.now = 1;
                release_mutex();
            }
        };
        quiet_shell_set_handler([&](const ShellMessage &m) {
            if (m.msg == UM_PAGE && !done && steps[at].zoomed && !zoom) {
                Mark first = find_mark();
                zoom_click(first.x, first.y, first.bitmap_width, first.bitmap_height);
                gs_resize();  // as the zoom command asks for the redisplay
                if (request_mutex()) {
                    pending.pagenum = -1;
                    pending.now = 1;
                    release_mutex();
                }
                return;
            }
            if (m.msg == UM_PAGE && !done) {
                Mark mark = find_mark();
                mark.epsf_clip = display.epsf_clip;
                mark.page_x = mark.x;
                mark.page_y = mark.y;
                transform_cursorpos(&mark.page_x, &mark.page_y);
                marks.push_back(mark);
                if (++at < steps.size())
                    request(at);
                else
                    done = true;
            }
            if (done && !pending.unload && gsdll.state != ISTATE_CLOSED) gsdll_close();
        });
        if (!done) request(0);
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < limit) {
            gs_after_message();
            if (!done) quiet_shell_wait_message(20);
        }
        while ((gsdll.state != ISTATE_CLOSED || pending.now) &&
               std::chrono::steady_clock::now() < limit) {
            gs_after_message();
            quiet_shell_wait_message(20);
        }
        while (quiet_shell_wait_message(0)) {}
        psfile_free(&psfile);
        zoom = 0;
        return marks;
    }
};

// A 10 x 10 point square centred on (cx, cy).
std::string square(int cx, int cy) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "newpath %d %d moveto 10 0 rlineto 0 10 rlineto -10 0 rlineto "
                  "closepath fill\n", cx - 5, cy - 5);
    return buf;
}

TEST_F(RenderedPage, ClickOnAMarkReportsItsPagePositionInEveryOrientationAndZoom) {
    const std::string paper_doc = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n" +
                                  square(25, 55) + "showpage\n%%EOF\n";
    // The same mark 40 and 70 points further on, inside a box at that offset.
    const std::string eps_doc =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 40 70 240 370\n%%Pages: 1\n%%EndComments\n"
        "%%Page: 1 1\n" + square(65, 125) + "showpage\n%%EOF\n";
    std::ofstream(dir + "/paper.ps", std::ios::binary) << paper_doc;
    std::ofstream(dir + "/eps.ps", std::ios::binary) << eps_doc;
    struct Case {
        std::string path;
        int clip;
        float want_x, want_y;
    } docs[] = {{dir + "/paper.ps", 0, 25, 55}, {dir + "/eps.ps", 1, 65, 125}};
    option.zoom_xdpi = option.zoom_ydpi = 144;
    std::vector<Step> steps;
    std::vector<const Case *> wanted;
    for (bool zoomed : {false, true})
        for (const Case &c : docs)
            for (int fixed : {IDM_PORTRAIT, IDM_LANDSCAPE, IDM_UPSIDEDOWN, IDM_SEASCAPE}) {
                steps.push_back(Step{c.path, fixed, c.clip, zoomed});
                wanted.push_back(&c);
            }
    std::vector<Mark> marks = show_all(steps);
    ASSERT_EQ(marks.size(), steps.size()) << "every page shown";
    for (size_t i = 0; i < steps.size(); i++) {
        const Step &s = steps[i];
        const Case &c = *wanted[i];
        const Mark &m = marks[i];
        SCOPED_TRACE(testing::Message() << "clip " << c.clip << " orientation " << s.orientation
                                        << " zoomed " << s.zoomed);
        ASSERT_EQ(m.count, s.zoomed ? 400 : 100) << "one 10 x 10 point square";
        if (s.zoomed) {
            // The clicked point comes to the middle of the window; the offsets are
            // whole points, two pixels at the zoom resolution.
            EXPECT_NEAR(m.x, m.bitmap_width / 2.0f, 2.5f);
            EXPECT_NEAR(m.y, m.bitmap_height / 2.0f, 2.5f);
        }
        EXPECT_EQ(m.epsf_clip, s.zoomed ? 0 : c.clip) << "the box is not used while zoomed";
        EXPECT_NEAR(m.page_x, c.want_x, 1.0f);
        EXPECT_NEAR(m.page_y, c.want_y, 1.0f);
    }
}

}  // namespace
