// What desktop users expect of the window, on the real widgets with a stand-in page: the
// second-button zoom centred on what is shown, the wheel and the touchpad, page moves at
// the edges of a page, the desktop's shortcuts, and a button bar that never loses buttons.
#include <QAction>
#include <QDialog>
#include <QLineEdit>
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
    explicit FakeDocument(int n, int current = 1, std::vector<std::string> labels = {})
        : labels_(std::move(labels)), pages_(n) {
        labels_.resize(n);
        for (int i = 0; i < n; i++) {
            if (labels_[i].empty())
                labels_[i] = std::to_string(i + 1);
            pages_[i].label = labels_[i].data();
        }
        doc_.pages = pages_.data();
        doc_.numpages = n;
        psfile.name = "/tmp/fake.ps";
        psfile.doc = &doc_;
        psfile.pagenum = current;
        gsdll.state = ISTATE_PAGE;
    }
    // as if the interpreter had shown the page asked for
    static void arrive() {
        psfile.pagenum = pending.pagenum;
        pending.now = pending.pagenum = 0;
        pm_dispatch(SHELL_CLIENT, UM_PAGE, 0, 0);
        settle();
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
    void SetUp() override {
        open_viewer(640, 480);
        display.show_find = 0;
    }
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
    // A turn of the wheel (notches of 120) or a touchpad's swipe (pixels) over the page.
    static void wheel(QPoint angle, QPoint pixels = {},
                      Qt::KeyboardModifiers mods = Qt::NoModifier,
                      QPoint at = QPoint(100, 100)) {
        QWheelEvent e(at, hwnd_bmp->mapToGlobal(at), pixels, angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(hwnd_bmp, &e);
        settle();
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
        settle();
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

// The wheel scrolls the page; a touchpad's pixels scroll by as many pixels; Shift turns it
// sideways; a further turn at the bottom goes to the next page's top, at the top to the
// previous page's bottom.
TEST_F(Desktop, WheelScrollsThePageAndMovesOnAtItsEdges) {
    FakeDocument doc(3, 2);
    show_page(1200, 2000);
    ASSERT_EQ(scroll_y, 0);
    ASSERT_GT(scroll_max_y, 0);

    wheel(QPoint(0, -120));
    EXPECT_GT(scroll_y, 0) << "a notch down scrolls down";
    const int after_notch = scroll_y;
    wheel(QPoint(), QPoint(0, -37));
    EXPECT_EQ(scroll_y, after_notch + 37) << "a touchpad scrolls by its pixels";
    EXPECT_EQ(hwnd_frame->vscroll()->value(), scroll_y) << "the scroll bar follows";

    wheel(QPoint(0, -120), {}, Qt::ShiftModifier);
    EXPECT_GT(scroll_x, 0) << "Shift scrolls sideways";
    EXPECT_EQ(scroll_y, after_notch + 37);

    for (int i = 0; i < 200 && scroll_y < scroll_max_y; i++)
        wheel(QPoint(0, -120));
    ASSERT_EQ(scroll_y, scroll_max_y);
    EXPECT_EQ(pending.now, 0) << "the turn that reaches the bottom stays on the page";
    wheel(QPoint(0, -60));
    EXPECT_EQ(pending.now, 0) << "half a notch beyond the edge is not yet a page";
    wheel(QPoint(0, -60));
    EXPECT_EQ(pending.now, 1);
    EXPECT_EQ(pending.pagenum, 3);
    // A touchpad's swipe goes on sending while the page comes: no page is skipped.
    wheel(QPoint(0, -120));
    EXPECT_EQ(pending.pagenum, 3);
    doc.arrive();
    EXPECT_EQ(scroll_y, 0) << "the next page shows from its top";

    wheel(QPoint(0, 120));
    EXPECT_EQ(pending.pagenum, 2) << "up at the top goes back";
    doc.arrive();
    EXPECT_EQ(scroll_y, scroll_max_y) << "the previous page shows from its bottom";

    // On the last page, beyond the bottom there is nothing: no request, and no stuck state.
    psfile.pagenum = 3;
    for (int i = 0; i < 3; i++)
        wheel(QPoint(0, -120));
    EXPECT_EQ(pending.now, 0);
    hwnd_frame->vscroll()->setValue(0);
    wheel(QPoint(0, 120));
    EXPECT_EQ(pending.pagenum, 2) << "the refused move did not block the next one";
}

// Page Down at the bottom of a page and Page Up at its top move to the next page's top and
// the previous page's bottom; Home and End at the edges go to the first and last page.
TEST_F(Desktop, PageKeysAtTheEdgesMoveBetweenPages) {
    struct Case {
        const char *what;
        int key;
        bool at_bottom;  // where the page is scrolled before the key
        int page;        // page asked for (0: none)
        bool shows_bottom;
    } cases[] = {
        {"Page Down inside the page scrolls", Qt::Key_PageDown, false, 0, false},
        {"Page Down at the bottom", Qt::Key_PageDown, true, 4, false},
        {"Page Up at the top", Qt::Key_PageUp, false, 2, true},
        {"Page Up inside the page scrolls", Qt::Key_PageUp, true, 0, false},
        {"Home at the top", Qt::Key_Home, false, 1, false},
        {"Home below the top scrolls up", Qt::Key_Home, true, 0, false},
        {"End at the bottom", Qt::Key_End, true, 5, true},
        {"End above the bottom scrolls down", Qt::Key_End, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDocument doc(5, 3);
        show_page(600, 1500);
        hwnd_frame->vscroll()->setValue(c.at_bottom ? scroll_max_y : 0);
        const int before = scroll_y;
        QTest::keyClick(hwnd_bmp, Qt::Key(c.key));
        settle();
        if (c.page == 0) {
            EXPECT_EQ(pending.now, 0);
            EXPECT_NE(scroll_y, before) << "the page scrolled";
        } else {
            EXPECT_EQ(pending.pagenum, c.page);
            doc.arrive();
            EXPECT_EQ(scroll_y, c.shows_bottom ? scroll_max_y : 0);
        }
        fake_detach();
    }
}

// Ctrl with the wheel steps the resolution, keeping the page point under the pointer.
TEST_F(Desktop, CtrlWheelStepsTheResolutionAroundThePointer) {
    FakeDocument doc(1);
    show_page(800, 1000);
    const QPoint at(300, 200);
    float x0, y0;
    ASSERT_TRUE(point_at(at, &x0, &y0));
    wheel(QPoint(0, 120), {}, Qt::ControlModifier, at);
    EXPECT_GT(option.xdpi, 72) << "up: larger";
    // The interpreter draws the page at the new resolution.
    const float dpi = option.xdpi;
    show_page(int(800 * dpi / 72), int(1000 * dpi / 72));
    doc.arrive();
    float x1, y1;
    ASSERT_TRUE(point_at(at, &x1, &y1));
    EXPECT_NEAR(x1, x0, 1.5f);
    EXPECT_NEAR(y1, y0, 1.5f);
    wheel(QPoint(0, -120), {}, Qt::ControlModifier, at);
    EXPECT_LT(option.xdpi, dpi) << "down: smaller";
}

// The keys desktop programs share reach the same commands as the system's own letters.
TEST_F(Desktop, DesktopShortcutsReachTheirCommands) {
    FakeDocument doc(6, 3);
    show_page(600, 800);
    remember_resolution();
    auto key = [](QKeyCombination k) {
        QTest::keySequence(hwnd_frame, QKeySequence(k));
        settle();
    };
    key(Qt::CTRL | Qt::Key_Plus);
    EXPECT_GT(option.xdpi, 72) << "Ctrl++";
    const float up = option.xdpi;
    key(Qt::CTRL | Qt::Key_Equal);
    EXPECT_GT(option.xdpi, up) << "Ctrl+= (the same key without Shift)";
    key(Qt::CTRL | Qt::Key_Minus);
    EXPECT_LT(option.xdpi, up + 20) << "Ctrl+-";
    key(Qt::CTRL | Qt::Key_0);
    EXPECT_EQ(option.xdpi, 72) << "Ctrl+0: back to the resolution chosen";

    bool asked = false;
    on_next_modal([&asked](QWidget *w) {
        asked = w->objectName() == "file dialog";
        static_cast<QDialog *>(w)->reject();
    });
    key(Qt::CTRL | Qt::Key_O);
    settle();
    EXPECT_TRUE(asked) << "Ctrl+O: the open dialog";
    hwnd_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(hwnd_frame));

    pevola_goto_page(4);
    doc.arrive();
    pevola_goto_page(5);
    doc.arrive();
    key(Qt::ALT | Qt::Key_Left);
    EXPECT_EQ(pending.pagenum, 4) << "Alt+Left: back through the history";
    doc.arrive();
    key(Qt::ALT | Qt::Key_Right);
    EXPECT_EQ(pending.pagenum, 5) << "Alt+Right: forward again";
    doc.arrive();

    key(Qt::Key_F11);
    EXPECT_NE(hwnd_fullscreen, nullptr) << "F11: full screen";
    if (hwnd_fullscreen) {
        QTest::keyClick(hwnd_fullscreen, Qt::Key_Escape);
        settle();
    }

    // The menu items show the keys next to the system's own.
    for (auto [id, k] : {std::pair{106, QKeySequence("Ctrl+W")}, {118, QKeySequence("Ctrl+Q")},
                         {110, QKeySequence("Ctrl+P")}, {252, QKeySequence("Ctrl++")},
                         {253, QKeySequence("Ctrl+-")}, {254, QKeySequence("Ctrl+0")}}) {
        QAction *a = hwnd_frame->action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_TRUE(a->shortcuts().contains(k)) << id << " " << k.toString().toStdString();
    }
    for (int id : {252, 253, 254}) {
        bool in_view = false;
        for (QObject *o : hwnd_frame->action(id)->associatedObjects())
            if (auto *m = qobject_cast<QMenu *>(o))
                in_view = in_view || m->title().remove('&') == "View";
        EXPECT_TRUE(in_view) << id << " is in the View menu";
    }
    fake_detach();
}

// In a window too low for the button bar, the buttons that do not fit go into a menu at
// its end; every button, shown or not, stays reachable and names itself.
TEST_F(Desktop, ButtonsThatDoNotFitStayReachable) {
    FakeDocument doc(6, 2);
    show_page(300, 300);
    const QList<QToolButton *> buttons =
        hwnd_button->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_GE(buttons.size(), 8);
    for (QToolButton *b : buttons)
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    EXPECT_FALSE(hwnd_button->more_button()->isVisible()) << "all fit in a tall window";

    hwnd_frame->resize(500, 260);
    settle();
    QPushButton *more = hwnd_button->more_button();
    ASSERT_TRUE(more->isVisible());
    EXPECT_LE(more->geometry().bottom(), hwnd_button->height()) << "the menu button is not cut";
    QStringList reachable;
    for (QToolButton *b : buttons)
        if (b->isVisible()) {
            reachable << b->objectName();
            EXPECT_LE(b->geometry().bottom(), hwnd_button->height());
        }
    QAction *next = nullptr;
    for (QAction *a : more->menu()->actions()) {
        reachable << a->objectName();
        if (a->objectName() == "201")
            next = a;
    }
    EXPECT_EQ(reachable.size(), buttons.size());
    reachable.removeDuplicates();
    EXPECT_EQ(reachable.size(), buttons.size()) << "each button once, shown or in the menu";
    ASSERT_NE(next, nullptr) << "Next Page is among the hidden ones in a low window";
    next->trigger();
    settle();
    EXPECT_EQ(pending.pagenum, 3);
    fake_detach();
}

// In the page dialog, a number that begins no label is the page's place: a collection whose
// labels repeat (1, 2, 1, 1, 2, ...) reaches its 7th page by typing 7.
TEST_F(Desktop, GoToPageTakesANumberNoLabelBeginsWithAsThePlace) {
    FakeDocument doc(9, 1, {"1", "2", "1", "1", "2", "3", "1", "2", "ix"});
    show_page(300, 300);
    struct Case {
        const char *typed;
        int page;
    } cases[] = {{"7", 7}, {"2", 2}, {"1", 1}, {"9", 9}, {"i", 9}, {"10", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        on_next_modal([&c](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>("item 532");
            edit->clear();
            QTest::keyClicks(edit, c.typed);
            static_cast<QDialog *>(w)->accept();
        });
        pending.pagenum = 0;
        pevola_command(207);
        settle();
        // "10" is no label and no place: the selection stays where it was (page 1).
        EXPECT_EQ(pending.pagenum, c.page ? c.page : 1);
    }
    fake_detach();
}
