// What desktop users expect of the window, on the real widgets with a stand-in page: the
// second-button zoom centred on what is shown, the wheel and the touchpad, page moves at
// the edges of a page, the desktop's shortcuts, and a button bar that never loses buttons.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/interp.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/view.h"

namespace {

// A structured document of `n` pages held by the test, for the commands that want one; the
// interpreter is pretended to wait at a shown page.
class FakeDocument {
public:
    explicit FakeDocument(int n, int current = 1) : pages_(n) {
        labels_.reserve(n);
        for (int i = 0; i < n; i++) {
            labels_.push_back(std::to_string(i + 1));
            pages_[i].label = labels_.back().data();
        }
        doc_.pages = pages_.data();
        doc_.numpages = n;
        psfile.name = "/tmp/fake.ps";
        psfile.doc = &doc_;
        psfile.pagenum = current;
        gsdll.state = ISTATE_PAGE;
    }
    ~FakeDocument() {
        psfile.doc = nullptr;
        psfile = psfile_empty();
        gsdll.state = ISTATE_CLOSED;
        pending.now = pending.pagenum = pending.resize = pending.abort = 0;
        zoom = 0;
        history_reset();
    }

private:
    std::vector<std::string> labels_;
    std::vector<DOC_PAGE> pages_;
    DOCUMENT doc_{};
};

class Desktop : public ::testing::Test {
protected:
    void SetUp() override { open_viewer(640, 480); }
    void TearDown() override {
        close_viewer();
        EXPECT_EQ(fake.locks, 0) << "the device lock was left held";
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
        unexpected_boxes.clear();
    }
    // A blank page of w x h pixels shown at 72 dpi, so that pixels are points.
    static void show_page(int w, int h) {
        fake_page(w, h, 8, [](int, int) { return 0u; });
        display.width = w;
        display.height = h;
        fake_attach();
    }
    // The page point under widget position `p`; false when it is off the page.
    static bool point_at(QPoint p, float *x, float *y) {
        QCursor::setPos(hwnd_bmp->mapToGlobal(p));
        return get_cursorpos(x, y) != 0;
    }
};

}  // namespace

// A second-button click zooms so that the clicked point comes to the middle of the window,
// whether the page is narrower than the window (shown centred) or larger and scrolled.
TEST_F(Desktop, ZoomBringsTheClickedPointToTheMiddleOfTheWindow) {
    struct Case {
        const char *what;
        int w, h;          // page pixels
        int sx, sy;        // scroll position
        QPoint click;      // relative to the top left of the part of the page in view
    } cases[] = {
        {"narrower and lower than the window", 200, 100, 0, 0, QPoint(50, 70)},
        {"larger than the window, scrolled", 1200, 2000, 300, 500, QPoint(80, 40)},
        {"wider only", 1200, 150, 100, 0, QPoint(400, 20)},
    };
    option.zoom_xdpi = option.zoom_ydpi = 144;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDocument doc(1);
        show_page(c.w, c.h);
        hwnd_frame->hscroll()->setValue(c.sx);
        hwnd_frame->vscroll()->setValue(c.sy);
        const QPoint at(std::max(0, display.window_xoffset - scroll_x) + c.click.x(),
                        std::max(0, display.window_yoffset - scroll_y) + c.click.y());
        float px, py;
        ASSERT_TRUE(point_at(at, &px, &py));
        QTest::mouseClick(hwnd_bmp, Qt::RightButton, Qt::NoModifier, at);
        pump(20);
        ASSERT_EQ(zoom, 1);
        // The zoomed page fills a bitmap of the same size, shown the same way: the window's
        // middle now shows the clicked point.
        float mx, my;
        ASSERT_TRUE(point_at(QPoint(hwnd_bmp->width() / 2, hwnd_bmp->height() / 2), &mx, &my));
        EXPECT_NEAR(mx, px, 1.5f);
        EXPECT_NEAR(my, py, 1.5f);
        fake_detach();
    }
}
