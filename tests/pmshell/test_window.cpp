// The viewer's window driven as a person does: the page drawn from the device's memory,
// scrolling, sizing, the status bar, the button bar, keys, drops and the clipboard.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

#include "docmodel/psfile.h"
#include "settings/settings.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/shell.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "interp/display.h"
#include "view/view.h"

namespace {

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        fake.lock_calls = 0;
        open_viewer();
    }
    void TearDown() override {
        close_viewer();
        EXPECT_EQ(fake.locks, 0) << "the device lock was left held";
    }
};

QRgb at(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xffffff; }

}  // namespace

// Every depth the display device delivers is drawn the right way up, in its own colours,
// centred in a larger window, on the window's background.
TEST_F(Window, PageOfEachDepthIsDrawnUprightAndCentred) {
    struct Case {
        int depth;
        std::function<unsigned(int, int)> pixel;
        std::function<unsigned(int)> palette;
        QRgb ink, paper;
    };
    const int w = 200, h = 100;
    auto mono = [](int x, int y) -> unsigned { return (x < 100 && y < 50) ? 1u : 0u; };
    const Case cases[] = {
        {1, mono, [](int i) -> unsigned { return i ? 0x000000u : 0xffffffu; }, 0x000000, 0xffffff},
        {4, mono, [](int i) -> unsigned { return i == 1 ? 0x0000ffu : 0xffffffu; }, 0x0000ff, 0xffffff},
        {8, [](int x, int y) -> unsigned { return (x < 100 && y < 50) ? 200u : 3u; },
         [](int i) -> unsigned { return i == 200 ? 0x00ff00u : i == 3 ? 0xffffffu : 0x808080u; },
         0x00ff00, 0xffffff},
        {24, [](int x, int y) -> unsigned { return (x < 100 && y < 50) ? 0x123456u : 0xffffffu; },
         nullptr, 0x123456, 0xffffff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        fake_page(w, h, c.depth, c.pixel, c.palette);
        fake_attach();
        QImage img = image_window_picture();
        const int ox = (hwnd_bmp->width() - w) / 2, oy = (hwnd_bmp->height() - h) / 2;
        EXPECT_NEAR(display.window_xoffset, ox, 1);
        EXPECT_NEAR(display.window_yoffset, oy, 1);
        const int x0 = display.window_xoffset, y0 = display.window_yoffset;
        EXPECT_EQ(at(img, x0 + 1, y0 + 1), c.ink) << "top-left of the page";
        EXPECT_EQ(at(img, x0 + 99, y0 + 49), c.ink);
        EXPECT_EQ(at(img, x0 + 100, y0 + 49), c.paper);
        EXPECT_EQ(at(img, x0 + 99, y0 + 50), c.paper);
        EXPECT_EQ(at(img, x0 + w - 1, y0 + h - 1), c.paper) << "bottom-right of the page";
        const QRgb bg = hwnd_bmp->palette().color(QPalette::Window).rgb() & 0xffffff;
        EXPECT_EQ(at(img, x0 - 1, y0 + 10), bg) << "left of the page is background";
        EXPECT_EQ(at(img, x0 + 10, y0 + h), bg) << "below the page is background";
        EXPECT_GT(fake.lock_calls, 0);
        fake_detach();
    }
}

TEST_F(Window, WithoutADeviceTheWindowShowsOnlyBackground) {
    QImage img = image_window_picture();
    const QRgb bg = hwnd_bmp->palette().color(QPalette::Window).rgb() & 0xffffff;
    EXPECT_EQ(at(img, 5, 5), bg);
    EXPECT_EQ(at(img, img.width() / 2, img.height() / 2), bg);
    EXPECT_EQ(fake.lock_calls, 0);
}

// The header is read in place: a change of size or depth is noticed once; a header with
// an impossible depth invalidates the record after telling the user.
TEST(ScanBitmap, NoticesChangesOnceAndRefusesOddDepths) {
    fake_page(10, 20, 8, [](int, int) { return 0u; });
    BITMAP_REC rec{};
    rec.valid = 1;
    rec.pbmi = fake.block.data();
    EXPECT_EQ(scan_bitmap(&rec), 1);
    EXPECT_EQ(rec.width, 10);
    EXPECT_EQ(rec.height, 20);
    EXPECT_EQ(rec.palsize, 256 * 4);
    EXPECT_EQ(rec.bits, fake.block.data() + 40 + 1024);
    EXPECT_EQ(scan_bitmap(&rec), 0) << "nothing changed";
    fake_page(10, 21, 8, [](int, int) { return 0u; });
    rec.pbmi = fake.block.data();
    EXPECT_EQ(scan_bitmap(&rec), 1) << "height changed";

    // a colours-used field smaller than the depth's palette is honoured
    fake.block[32] = 16;
    fake.block[33] = 0;
    fake.block[36] = 16;
    fake.block[37] = 0;
    EXPECT_EQ(scan_bitmap(&rec), 1);
    EXPECT_EQ(rec.palsize, 16 * 4);
    EXPECT_EQ(rec.bits, fake.block.data() + 40 + 64);

    // 12-byte headers carry 3-byte palette entries
    unsigned char old_form[12 + 2 * 3 + 4] = {12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    BITMAP_REC o{};
    o.valid = 1;
    o.pbmi = old_form;
    EXPECT_EQ(scan_bitmap(&o), 1);
    EXPECT_EQ(o.old_format, 1);
    EXPECT_EQ(o.palsize, 6);

    std::string text;
    close_next_message_box(&text);
    fake.block[14] = 16;  // 16 bits per pixel: not a depth the device gives
    EXPECT_EQ(scan_bitmap(&rec), 0);
    EXPECT_EQ(rec.valid, 0);
    EXPECT_EQ(text, "scan_bitmap: wrong number of bits");
    pump(20);  // the close it asks for finds no window
}

// Keys and their scroll amounts, on a page larger than the window.
TEST_F(Window, KeysScrollByTheirAmountsAndStopAtTheEdges) {
    fake_page(1200, 2000, 8, [](int, int) { return 0u; });
    fake_attach();
    hwnd_bmp->setFocus();
    const int cy = client_cy, cx = client_cx;
    ASSERT_GT(cy, 100);
    ASSERT_EQ(scroll_max_y, 2000 - cy);
    ASSERT_EQ(scroll_max_x, 1200 - cx);
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int x, y;  // expected scroll position afterwards
    };
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 0, cy / 16},
        {Qt::Key_PageDown, Qt::NoModifier, 0, cy / 16 + cy},
        {Qt::Key_Up, Qt::NoModifier, 0, cy},
        {Qt::Key_Down, Qt::ControlModifier, 0, 2 * cy},
        {Qt::Key_End, Qt::NoModifier, 0, 2000 - cy},
        {Qt::Key_PageDown, Qt::NoModifier, 0, 2000 - cy},  // at the bottom: nothing
        {Qt::Key_PageDown, Qt::ControlModifier, cx, 2000 - cy},  // Ctrl: to the right
        {Qt::Key_Right, Qt::NoModifier, 1200 - cx, 2000 - cy},   // clamped at the edge
        {Qt::Key_Left, Qt::NoModifier, 1200 - cx - cx / 16, 2000 - cy},
        {Qt::Key_Home, Qt::ControlModifier, 0, 2000 - cy},
        {Qt::Key_Home, Qt::NoModifier, 0, 0},
    };
    for (const Step &s : steps) {
        QTest::keyClick(hwnd_bmp, Qt::Key(s.key), s.mods);
        EXPECT_EQ(scroll_x, s.x) << "after key " << s.key;
        EXPECT_EQ(scroll_y, s.y) << "after key " << s.key;
        EXPECT_EQ(hwnd_frame->vscroll()->value(), scroll_y);
    }
    // the scroll bar moves the page too, and the picture follows
    hwnd_frame->vscroll()->setValue(500);
    EXPECT_EQ(scroll_y, 500);
}

// The picture after scrolling shows the rows that belong there (nothing smeared).
TEST_F(Window, ScrolledPageShowsTheRightRows) {
    fake_page(300, 3000, 24, [](int, int y) { return unsigned(y / 10) * 0x010101u; });
    fake_attach();
    hwnd_bmp->setFocus();
    QTest::keyClick(hwnd_bmp, Qt::Key_PageDown);
    pump(20);
    QImage img = image_window_picture();
    const int x = display.window_xoffset + 5;
    for (int wy : {0, 57, client_cy - 1}) {
        const int page_y = scroll_y + wy;
        EXPECT_EQ(at(img, x, wy), unsigned(page_y / 10) * 0x010101u) << "window row " << wy;
    }
}

// The open of a long document runs on the window thread, so its progress is painted
// while no events are handled.
TEST_F(Window, OpenProgressIsPaintedWithoutTheEventLoop) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Paint) paints++;
            return false;
        }
    } counter;
    pump(50);
    hwnd_status->installEventFilter(&counter);
    info_progress(771, 42);
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Reading... 42%");
    info_progress(771, 100);
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Reading... 100%");
    hwnd_status->removeEventFilter(&counter);
    info_wait(0);
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "");
}

// Fit window to page: with the option on, the frame shrinks to a smaller page once; with
// it off the page is centred and the frame keeps its size.
TEST_F(Window, FitWindowToPageShrinksTheFrameOnlyWhenOn) {
    const QSize before = hwnd_frame->size();
    fake_page(200, 150, 8, [](int, int) { return 0u; });
    fake_attach();
    EXPECT_EQ(hwnd_frame->size(), before);
    EXPECT_GT(display.window_xoffset, 0);

    option.fit_page = 1;
    fit_page_enabled = 1;
    fake_attach();
    pump(50);
    EXPECT_EQ(hwnd_bmp->size(), QSize(200, 150));
    EXPECT_LT(hwnd_frame->width(), before.width());
    EXPECT_EQ(display.window_xoffset, 0);
    EXPECT_EQ(display.window_yoffset, 0);
}

// Status bar texts: no file, a page of a structured document, a link, the wait text.
TEST_F(Window, StatusBarNamesFilePageLinkAndWaitText) {
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "");
    DOCUMENT doc{};
    DOC_PAGE pages[3]{};
    char l1[] = "i", l2[] = "ii";
    pages[0].label = l1;
    pages[1].label = l2;
    doc.pages = pages;
    doc.numpages = 3;
    psfile.name = "/tmp/some/report.ps";
    psfile.doc = &doc;
    psfile.pagenum = 2;
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Page \"ii\"   2 of 3");
    psfile.pagenum = 3;  // no label: a space stands for it
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Page \" \"   3 of 3");
    on_link = 1;
    on_link_page = 7;
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Link to page 7");
    on_link = 0;
    doc.numpages = 0;  // structured, but without a page list
    psfile.pagenum = 1;
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Page: 1") << "never \"1 of 0\"";
    doc.numpages = 3;
    psfile.pagenum = 3;
    pm_dispatch(SHELL_CLIENT, UM_STATUS, 773, 0);
    EXPECT_EQ(szWait, "Drawing...");
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Drawing...");
    pm_dispatch(SHELL_CLIENT, UM_STATUS, 0, 0);
    EXPECT_EQ(szWait, "");
    psfile.doc = nullptr;  // a document without structure
    gsdll.state = ISTATE_IDLE;
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "No more pages");
    gsdll.state = ISTATE_BUSY;
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Page: 3");
    gsdll.state = ISTATE_CLOSED;
    pm_dispatch(SHELL_CLIENT, UM_TITLE, 0, 0);
    EXPECT_EQ(hwnd_frame->windowTitle().toStdString(), "Pevola - report.ps");
    psfile = psfile_empty();
    pm_dispatch(SHELL_CLIENT, UM_TITLE, 0, 0);
    EXPECT_EQ(hwnd_frame->windowTitle().toStdString(), "Pevola");
}

// The pointer's position in the coordinate box, in each unit and precision.
TEST_F(Window, CoordinateBoxShowsThePointerInTheChosenUnit) {
    fake_page(200, 200, 8, [](int, int) { return 0u; });
    fake_attach();
    psfile.name = "/tmp/x.ps";
    option.xdpi = option.ydpi = 72;
    // 10 pixels right of the page's left edge, 20 up from its bottom row
    const QPoint p(display.window_xoffset + 10, display.window_yoffset + 199 - 20);
    QCursor::setPos(hwnd_bmp->mapToGlobal(p));
    struct Case {
        int unit, fine;
        const char *text;
    };
    const Case cases[] = {
        {191, 0, "10, 20pt"},
        {191, 1, "10.00, 20.00pt"},
        {192, 0, "4, 7mm"},
        {193, 1, "0.139, 0.278in"},
        {193, 0, "0.1, 0.3in"},
    };
    for (const Case &c : cases) {
        option.unit = c.unit;
        option.unitfine = c.fine;
        EXPECT_EQ(hwnd_status->coord_text().toStdString(), c.text);
    }
    QCursor::setPos(hwnd_bmp->mapToGlobal(QPoint(1, 1)));  // off the page
    EXPECT_EQ(hwnd_status->coord_text().toStdString(), "");
    psfile = psfile_empty();
}

// A button posts its command only when released over it; pointing at it names it.
TEST_F(Window, ButtonPostsItsCommandOnlyWhenReleasedOnIt) {
    auto *zoom_in = hwnd_button->findChild<QToolButton *>("252");
    ASSERT_NE(zoom_in, nullptr);
    ASSERT_EQ(hwnd_button->findChildren<QToolButton *>().size(), 13);
    option.xdpi = option.ydpi = 72;
    QTest::mousePress(zoom_in, Qt::LeftButton);
    QTest::mouseMove(zoom_in, QPoint(-20, -20));
    QTest::mouseRelease(zoom_in, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
    pump(30);
    EXPECT_FLOAT_EQ(option.xdpi, 72) << "released elsewhere: no command";
    QTest::mouseClick(zoom_in, Qt::LeftButton);
    pump(30);
    EXPECT_FLOAT_EQ(option.xdpi, 86);  // 72 x 1.2, in whole dots per inch

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(zoom_in, &enter);
    EXPECT_EQ(zoom_in->accessibleName().toStdString(), "Increase Resolution");
}

// Button Bar off: the bar is hidden and the page area starts at the frame's left edge.
TEST_F(Window, ButtonBarToggleHidesTheBar) {
    QAction *toggle = hwnd_frame->action(182);
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_GT(hwnd_bmp->mapTo(hwnd_frame, QPoint(0, 0)).x(), 0);
    toggle->trigger();
    pump(30);
    EXPECT_EQ(option.button_bar, 0);
    EXPECT_FALSE(hwnd_button->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(hwnd_bmp->mapTo(hwnd_frame, QPoint(0, 0)).x(), 0);
    toggle->trigger();
    pump(30);
    EXPECT_TRUE(hwnd_button->isVisible());
}

// Every command has its action named by its id; typed-character keys work in either case.
TEST_F(Window, MenusCarryCommandIdsAndLetterKeysWorkInEitherCase) {
    for (int id : {101, 106, 113, 151, 201, 207, 213, 351, 354})
        EXPECT_NE(hwnd_frame->action(id), nullptr) << id;
    EXPECT_EQ(get_menu_string(0, 101), "Open...\tO");
    check_menu_item(0, 189, 1);
    EXPECT_TRUE(hwnd_frame->action(189)->isChecked());
    check_menu_item(0, 189, 0);
    EXPECT_FALSE(hwnd_frame->action(189)->isChecked());

    for (Qt::Key key : {Qt::Key_Period, Qt::Key_Greater}) {
        option.xdpi = option.ydpi = 100;
        QTest::keyClick(hwnd_bmp, key, key == Qt::Key_Greater ? Qt::ShiftModifier : Qt::NoModifier);
        pump(20);
        EXPECT_NEAR(option.xdpi, 120, 0.01) << key;
    }
    for (const char *typed : {"m", "M"}) {
        std::string title;
        on_next_modal([&title](QWidget *w) {
            title = w->windowTitle().toStdString();
            static_cast<QDialog *>(w)->accept();
        });
        QTest::keyClick(hwnd_bmp, Qt::Key_M, *typed == 'M' ? Qt::ShiftModifier : Qt::NoModifier);
        pump(50);
        EXPECT_EQ(title, "Pevola - Ghostscript Messages") << typed;
    }
}

// Dropping a file opens it the way a file named on the command line is opened.
TEST_F(Window, DroppedFileIsOpenedLikeTheCommandLine) {
    char path[] = "/tmp/pvdropXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char doc[] = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";
    ASSERT_EQ(write(fd, doc, sizeof doc - 1), ssize_t(sizeof doc - 1));
    close(fd);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(hwnd_frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(hwnd_frame, &drop);
    pump(50);
    PSFILE *p = pending.psfile.load();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, path);
    pending.psfile = nullptr;
    pending.now = 0;
    e_free_psfile(p);
    unlink(path);

    // text dragged from elsewhere is refused
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent other(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    other.ignore();
    QApplication::sendEvent(hwnd_frame, &other);
    EXPECT_FALSE(other.isAccepted());
}

// The interpreter asks for a reopen when the shown document changed on disk; a document the
// user opened meanwhile and that waits to be installed is the later request, and stays.
TEST_F(Window, AReopenKeepsADocumentTheUserJustOpened) {
    const char doc[] = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";
    std::string names[2];
    for (int i = 0; i < 2; i++) {
        char path[] = "/tmp/pvreopenXXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, doc, sizeof doc - 1), ssize_t(sizeof doc - 1));
        close(fd);
        names[i] = path;
    }
    PSFILE *shown = pevola_openfile(names[0].c_str());
    ASSERT_NE(shown, nullptr);
    psfile = *shown;  // the shown document, whose file changed
    delete shown;
    PSFILE *opened = pevola_openfile(names[1].c_str());
    ASSERT_NE(opened, nullptr);
    pending.psfile = opened;

    pm_dispatch(SHELL_CLIENT, UM_REOPEN, 0, 0);
    EXPECT_EQ(pending.psfile.load(), opened) << "the user's document is still the one to come";

    pending.psfile = nullptr;
    e_free_psfile(opened);
    // With nothing waiting, the changed document is opened anew at its page.
    psfile.pagenum = 1;
    pm_dispatch(SHELL_CLIENT, UM_REOPEN, 0, 0);
    PSFILE *again = pending.psfile.exchange(nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->name, names[0]);
    pending.now = 0;
    e_free_psfile(again);
    psfile_free(&psfile);
    for (const std::string &n : names) unlink(n.c_str());
}

// Copy puts the whole page on the clipboard the right way up; without a page it says so.
TEST_F(Window, CopyPutsThePageOnTheClipboard) {
    std::string text;
    close_next_message_box(&text);
    copy_clipboard();
    EXPECT_EQ(text, "Cannot copy to clipboard:\nNo Bitmap displayed");

    for (int depth : {4, 8, 24}) {
        SCOPED_TRACE(depth);
        fake_page(120, 80, depth,
                  [depth](int x, int y) -> unsigned {
                      bool ink = x < 60 && y < 40;
                      return depth == 24 ? (ink ? 0xff0000u : 0xffffffu) : (ink ? 1u : 0u);
                  },
                  [](int i) -> unsigned { return i == 1 ? 0xff0000u : 0xffffffu; });
        fake_attach();
        copy_clipboard();
        QImage img = QApplication::clipboard()->image();
        ASSERT_EQ(img.size(), QSize(120, 80));
        EXPECT_EQ(at(img, 0, 0), 0xff0000u);
        EXPECT_EQ(at(img, 59, 39), 0xff0000u);
        EXPECT_EQ(at(img, 60, 39), 0xffffffu);
        EXPECT_EQ(at(img, 119, 79), 0xffffffu);
        fake_detach();
    }
}

// Full screen takes the page to a window of its own; Esc brings it back to the frame.
TEST_F(Window, FullScreenStartsAndEndsWithEscape) {
    fake_page(100, 100, 8, [](int, int) { return 0u; });
    fake_attach();
    pevola_fullscreen();
    pump(30);
    ASSERT_NE(hwnd_fullscreen, nullptr);
    EXPECT_EQ(hwnd_image, hwnd_fullscreen);
    EXPECT_EQ(fullscreen, 1);
    EXPECT_NE(gs_copymess().find("Full Screen started"), std::string::npos);
    QTest::keyClick(hwnd_fullscreen, Qt::Key_Escape);
    pump(30);
    EXPECT_EQ(hwnd_fullscreen, nullptr);
    EXPECT_EQ(hwnd_image, hwnd_bmp);
    EXPECT_EQ(fullscreen, 0);

    // the display device closing ends it too
    pevola_fullscreen();
    pump(30);
    ASSERT_NE(hwnd_fullscreen, nullptr);
    fake_detach();
    pump(30);
    EXPECT_EQ(hwnd_fullscreen, nullptr);
}

// The File menu lists the recent files, shortened as the menu has always shortened them.
TEST(RecentFiles, LongNamesAreShortenedForTheMenu) {
    struct Case {
        int n;
        const char *path, *text;
    };
    const Case cases[] = {
        {1, "/home/a/short.ps", "~1 /home/a/short.ps"},
        {2, "/home/user/documents/q3-202612.ps", "~2 /home/user/documents/q3-202612.ps"},  // 36
        {3, "/home/user/documents/reports/q3.ps", "~3 /h.../q3.ps"},
        {4, "/srv/a_rather_long_file_name_for_the_menu.pdf", "~4 ng_file_name_for_the_menu.pdf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(recent_file_text(c.n, c.path), c.text) << c.path;
}

TEST_F(Window, FileMenuShowsRecentFilesAndEditMenuNeedsAPage) {
    last_files[0] = "/tmp/one.ps";
    last_files[1] = "/tmp/two.pdf";
    last_files_count = 2;
    init_menu(100);
    ASSERT_NE(hwnd_frame->action(114), nullptr);
    EXPECT_EQ(get_menu_string(100, 115), "2 /tmp/two.pdf");
    EXPECT_EQ(hwnd_frame->action(116), nullptr);
    init_menu(100);  // opening again does not add them twice
    EXPECT_EQ(hwnd_frame->findChildren<QAction *>("114").size(), 1);
    last_files_count = 0;

    init_menu(150);
    EXPECT_FALSE(hwnd_frame->action(151)->isEnabled()) << "Copy without a page";
    fake_page(10, 10, 8, [](int, int) { return 0u; });
    fake_attach();
    init_menu(150);
    EXPECT_TRUE(hwnd_frame->action(151)->isEnabled());
}

// Fit Window pressed again switches between fitting the height and fitting the width.
TEST_F(Window, FitWindowAlternatesBetweenHeightAndWidth) {
    option.xdpi = option.ydpi = 72;
    display.orientation = 0;
    const float W = 72.0f * hwnd_bmp->width() / get_paper_width();
    const float H = 72.0f * hwnd_bmp->height() / get_paper_height();
    ASSERT_GT(std::abs(W - H), 1.0f) << "the window's shape must differ from the paper's";
    pevola_fitwin();
    EXPECT_NEAR(option.xdpi, std::min(W, H), 0.01);
    EXPECT_EQ(option.xdpi, option.ydpi);
    pevola_fitwin();
    EXPECT_NEAR(option.xdpi, std::max(W, H), 0.01);
    pevola_fitwin();
    EXPECT_NEAR(option.xdpi, std::min(W, H), 0.01);
}

// Choices of which one holds at a time (orientation, media) carry one radio mark that
// follows the user's pick, whichever item held it before.
TEST_F(Window, MenuChoicesShowOneRadioMarkThatFollowsThePick) {
    struct Group {
        std::vector<int> ids;
        int pick;
    };
    const Group groups[] = {
        {{221, 222, 223, 224}, 222},
        {{221, 222, 223, 224}, 224},
        {{301, 303, 304, 305, 306, 307, 308, 309, 311, 312, 313, 314, 315, 316}, 311},
        {{301, 303, 304, 305, 306, 307, 308, 309, 311, 312, 313, 314, 315, 316}, 301},
        {{191, 192, 193}, 193},
    };
    for (const Group &g : groups) {
        QAction *pick = hwnd_frame->action(g.pick);
        ASSERT_NE(pick, nullptr) << g.pick;
        ASSERT_NE(pick->actionGroup(), nullptr) << g.pick;
        EXPECT_TRUE(pick->actionGroup()->isExclusive()) << "shown as a radio item: " << g.pick;
        pick->trigger();
        pump(20);
        for (int id : g.ids)
            EXPECT_EQ(hwnd_frame->action(id)->isChecked(), id == g.pick)
                << "item " << id << " after picking " << g.pick;
    }
    // Picking a fixed orientation ends the automatic one, and its mark with it.
    EXPECT_FALSE(hwnd_frame->action(226)->isChecked());
    EXPECT_EQ(option.orientation, 224);
    EXPECT_EQ(option.unit, 193);
    // On/off options stay plain check boxes.
    EXPECT_EQ(hwnd_frame->action(225)->actionGroup(), nullptr);
}
