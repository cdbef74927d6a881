// Viewing real documents: the real interpreter thread and libgs draw the pages, and the
// window is driven with keys and the mouse.
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QListWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "platform/msglog.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "interp/display.h"
#include "view/view.h"

namespace {

std::string scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/pvviewXXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir;
}

// A three-page document made by groff, page n saying "Page n" in large type.
std::string three_pages() {
    static std::string path;
    if (!path.empty())
        return path;
    const std::string dir = scratch_dir();
    std::ofstream src(dir + "/three.ms");
    for (int i = 1; i <= 3; i++) {
        src << ".ps 40\n.vs 48\nPage " << i << "\n.sp 2\n.ps 12\nSome text on page " << i
            << ".\n";
        if (i < 3)
            src << ".bp\n";
    }
    src.close();
    path = dir + "/three.ps";
    std::string cmd = "groff -ms " + dir + "/three.ms > " + path + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        path.clear();
    return path;
}

// A two-page PDF whose first page links to the second.
std::string linked_pdf() {
    static std::string path;
    if (!path.empty())
        return path;
    const std::string dir = scratch_dir();
    std::ofstream ps(dir + "/link.ps");
    ps << "%!PS\n/Helvetica findfont 30 scalefont setfont\n"
          "[ /Rect [100 600 300 660] /Border [0 0 1] /Page 2 /Subtype /Link /ANN pdfmark\n"
          "110 620 moveto (to page two) show showpage\n"
          "110 620 moveto (page two) show showpage\n";
    ps.close();
    path = dir + "/link.pdf";
    std::string cmd = "ps2pdf " + dir + "/link.ps " + path + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        path.clear();
    return path;
}

class Viewing : public ViewerWithInterpreter {
protected:
    void options() override {
        option.xdpi = option.ydpi = 50;
        option.zoom_xdpi = option.zoom_ydpi = 100;
    }
    // the share of dark pixels in the image window
    static double ink() {
        QImage img = image_window_picture();
        long dark = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                if (qGray(img.pixel(x, y)) < 100)
                    dark++;
        return double(dark) / ((img.height() / 2) * (img.width() / 2));
    }
};

}  // namespace

TEST_F(Viewing, PagesAreDrawnAndTurnedWithKeysAndButtons) {
    const std::string doc = three_pages();
    ASSERT_FALSE(doc.empty()) << "groff could not make the document";
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(1));
    wait_for([] { return hwnd_frame->windowTitle() == "Pevola - three.ps" && hwnd_status->page_text() == "Page \"1\"   1 of 3"; }, 10000);
    EXPECT_EQ(hwnd_frame->windowTitle().toStdString(), "Pevola - three.ps");
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Page \"1\"   1 of 3");
    EXPECT_GT(ink(), 0.001) << "the page's text is in the window";
    EXPECT_NEAR(bitmap.width, get_paper_width() * 50 / 72.0, 1);

    hwnd_bmp->setFocus();
    QTest::keyClick(hwnd_bmp, Qt::Key_N);
    ASSERT_TRUE(shown(2));
    QTest::keyClick(hwnd_bmp, Qt::Key_Backspace);
    ASSERT_TRUE(shown(1));
    QTest::keyClick(hwnd_bmp, Qt::Key_Space);
    ASSERT_TRUE(shown(2));
    QTest::keyClick(hwnd_bmp, Qt::Key_Plus);
    ASSERT_TRUE(shown(3));
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Page \"3\"   3 of 3");

    // G asks for the page: choose the first
    on_next_modal([](QWidget *w) {
        w->findChild<QListWidget *>("item 533")->setCurrentRow(0);
        static_cast<QDialog *>(w)->accept();
    });
    QTest::keyClick(hwnd_bmp, Qt::Key_G);
    ASSERT_TRUE(shown(1));
    QTest::keyClick(hwnd_bmp, Qt::Key_B);  // back to where we were
    ASSERT_TRUE(shown(3));

    QTest::mouseClick(hwnd_button->findChild<QWidget *>("204"), Qt::LeftButton);
    ASSERT_TRUE(shown(2));
}

TEST_F(Viewing, SecondButtonZoomsAroundThePointerAndBack) {
    const std::string doc = three_pages();
    ASSERT_FALSE(doc.empty());
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(1));
    const int width = bitmap.width;
    const QPoint on_page(display.window_xoffset + 100, 100);
    QTest::mouseClick(hwnd_bmp, Qt::RightButton, Qt::NoModifier, on_page);
    ASSERT_TRUE(wait_for([] { return zoom == 1 && gsdll.state == ISTATE_PAGE && szWait.empty(); },
                         20000));
    wait_for([] { return hwnd_status->page_text().indexOf(" Zoomed") != -1; }, 10000);
    EXPECT_NE(hwnd_status->page_text().indexOf(" Zoomed"), -1);
    EXPECT_EQ(bitmap.width, width) << "the zoomed page fills the same bitmap";
    QTest::mouseClick(hwnd_bmp, Qt::RightButton, Qt::NoModifier, on_page);
    ASSERT_TRUE(wait_for([] { return zoom == 0 && gsdll.state == ISTATE_PAGE && szWait.empty(); },
                         20000));
    EXPECT_EQ(hwnd_status->page_text().indexOf(" Zoomed"), -1);
}

TEST_F(Viewing, ClickOnAPdfLinkGoesToItsPage) {
    const std::string doc = linked_pdf();
    ASSERT_FALSE(doc.empty()) << "ps2pdf could not make the document";
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(1));
    wait_for([] { PDFLINK l; return pdf_get_link(0, &l) == 1; }, 10000);
    PDFLINK link;
    ASSERT_EQ(pdf_get_link(0, &link), 1) << "the page's link is known";
    EXPECT_EQ(link.page, 2);
    // the middle of the link's rectangle, in window pixels
    float x = (link.rect[0] + link.rect[2]) / 2.0f, y = (link.rect[1] + link.rect[3]) / 2.0f;
    map_pt_to_pixel(&x, &y);
    const QPoint at(int(x), hwnd_bmp->height() - 1 - int(y));
    QCursor::setPos(hwnd_bmp->mapToGlobal(at));
    QTest::mouseMove(hwnd_bmp, at);
    EXPECT_EQ(on_link, 1);
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Link to page 2");
    QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(shown(2));
}

namespace {

// A page with three links, as PostScript and as the PDF that ps2pdf makes of it: a web
// address, a local file and a page of the document.
const char web_links_ps[] =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
    "/Helvetica findfont 24 scalefont setfont\n"
    "[ /Rect [100 600 400 660] /Border [0 0 1] /Action << /Subtype /URI"
    " /URI (https://example.org/guide?part=2&x=\\(1\\)) >> /Subtype /Link /ANN pdfmark\n"
    "[ /Rect [100 400 400 460] /Border [0 0 1] /Action << /Subtype /URI"
    " /URI (file:///etc/passwd) >> /Subtype /Link /ANN pdfmark\n"
    "[ /Rect [100 200 400 260] /Border [0 0 1] /Page 2 /Subtype /Link /ANN pdfmark\n"
    "110 620 moveto (the guide) show 110 420 moveto (a file) show 110 220 moveto (page 2) show\n"
    "showpage\n%%Page: 2 2\n110 620 moveto (page two) show showpage\n%%EOF\n";

std::string web_links(bool pdf) {
    const std::string ps = scratch_dir() + "/web.ps", out = scratch_dir() + "/web.pdf";
    std::ofstream(ps) << web_links_ps;
    if (!pdf)
        return ps;
    return std::system(("ps2pdf " + ps + " " + out + " 2>/dev/null").c_str()) == 0 ? out : "";
}

// The window position of the middle of the link that contains page point (x, y).
QPoint link_middle(float x, float y) {
    PDFLINK link;
    if (!is_link(x, y, &link))
        return QPoint(-1, -1);
    float mx = (link.rect[0] + link.rect[2]) / 2.0f, my = (link.rect[1] + link.rect[3]) / 2.0f;
    map_pt_to_pixel(&mx, &my);
    return QPoint(int(mx), hwnd_bmp->height() - 1 - int(my));
}

}  // namespace

// A link out of the document shows its address while the pointer is on it and opens in
// the browser on a click; one that could start another program is refused; a link to a
// page still goes there. The same for a PDF and for the PostScript it was made from.
TEST_F(Viewing, WebLinksShowTheirAddressAndOpenInTheBrowser) {
    UrlCatcher browser, files;
    QDesktopServices::setUrlHandler("https", &browser, "open");
    QDesktopServices::setUrlHandler("file", &files, "open");
    for (bool pdf : {true, false}) {
        SCOPED_TRACE(pdf ? "PDF" : "PostScript");
        const std::string doc = web_links(pdf);
        ASSERT_FALSE(doc.empty()) << "ps2pdf could not make the document";
        browser.opened.clear();
        pevola_displayfile(doc.c_str());
        ASSERT_TRUE(shown(1));
        wait_for([] { PDFLINK l; return pdf_get_link(0, &l) == 1; }, 10000);

        const QPoint web = link_middle(250, 630);
        ASSERT_GE(web.x(), 0) << "the web link is known";
        QCursor::setPos(hwnd_bmp->mapToGlobal(web));
        QTest::mouseMove(hwnd_bmp, web);
        EXPECT_EQ(hwnd_status->page_text().toStdString(), "https://example.org/guide?part=2&x=(1)");
        QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, web);
        wait_for([&] { return !browser.opened.empty(); }, 10000);
        ASSERT_EQ(browser.opened.size(), 1u);
        EXPECT_EQ(browser.opened[0].toString().toStdString(),
                  "https://example.org/guide?part=2&x=(1)");
        EXPECT_EQ(psfile.pagenum, 1) << "the page stays";

        const QPoint file = link_middle(250, 430);
        ASSERT_GE(file.x(), 0);
        QCursor::setPos(hwnd_bmp->mapToGlobal(file));
        QTest::mouseMove(hwnd_bmp, file);
        EXPECT_EQ(hwnd_status->page_text().toStdString(), "file:///etc/passwd");
        std::string text;
        close_next_message_box(&text);
        QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, file);
        wait_for([&] { return !text.empty(); }, 10000);
        EXPECT_NE(text.find("file:///etc/passwd"), std::string::npos) << text;
        EXPECT_NE(text.find("neither a web nor a mail address"), std::string::npos) << text;
        EXPECT_TRUE(files.opened.empty());

        const QPoint page = link_middle(250, 230);
        ASSERT_GE(page.x(), 0);
        QCursor::setPos(hwnd_bmp->mapToGlobal(page));
        QTest::mouseMove(hwnd_bmp, page);
        EXPECT_EQ(hwnd_status->page_text().toStdString(), "Link to page 2");
        QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, page);
        ASSERT_TRUE(shown(2));
    }
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

TEST_F(Viewing, ClosingWhileAPageIsDrawnEndsCleanly) {
    const std::string doc = three_pages();
    ASSERT_FALSE(doc.empty());
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(1));
    hwnd_bmp->setFocus();
    QTest::keyClick(hwnd_bmp, Qt::Key_N);
    settle();
    hwnd_frame->close();
    EXPECT_EQ(pm_quitting(), 1);
    EXPECT_EQ(quitnow, 1);
    EXPECT_EQ(gs_thread_stop(), 1);
    EXPECT_EQ(display.thread_id, 0);
}

namespace {

// One page of many thousand small filled squares: long enough to draw that the window has
// work waiting meanwhile, and sent to the interpreter in many pieces.
std::string slow_page() {
    static std::string path;
    if (!path.empty())
        return path;
    path = scratch_dir() + "/slow.ps";
    std::ofstream ps(path);
    ps << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n";
    for (int i = 0; i < 40000; i++)
        ps << (i * 7) % 560 + 20 << ' ' << (i * 13) % 760 + 20
           << " moveto 3 0 rlineto 0 3 rlineto -3 0 rlineto closepath fill\n";
    ps << "showpage\n%%EOF\n";
    return path;
}

// Counts the events of the image window that arrive while the interpreter is drawing.
class WhileBusy : public QObject {
public:
    int keys = 0, paints = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (gsdll.state == ISTATE_BUSY) {
            keys += e->type() == QEvent::KeyPress;
            paints += e->type() == QEvent::Paint;
        }
        return false;
    }
};

}  // namespace

TEST(SingleThread, WindowAnswersKeysAndRepaintsWhileALongPageIsDrawn) {
    open_viewer(600, 500);
    option.xdpi = option.ydpi = 50;
    unexpected_boxes.clear();
    multithread = 0;
    WhileBusy seen;
    hwnd_bmp->installEventFilter(&seen);
    int ticks_while_busy = 0;
    bool asked = false, done = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (gsdll.state == ISTATE_BUSY) {
            ticks_while_busy++;
            if (!asked) {
                // What a person does while waiting: a key, and the window uncovered.
                QCoreApplication::postEvent(hwnd_bmp, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down,
                                                                    Qt::NoModifier));
                hwnd_bmp->update();
                asked = true;
            }
        } else if (gsdll.state == ISTATE_PAGE && psfile.pagenum == 1 && !done) {
            done = true;
            pending.unload = 1;  // lets the interpreter's wait at the page end
        }
    });
    ticker.start(5);
    pevola_displayfile(slow_page().c_str());
    const bool finished = wait_for([&] { return done && gsdll.state == ISTATE_CLOSED; }, 60000);
    ticker.stop();
    hwnd_bmp->removeEventFilter(&seen);
    multithread = 1;
    psfile_free(&psfile);
    close_viewer();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(asked) << "the page was drawn before a timer could fire";
    EXPECT_GE(ticks_while_busy, 2);
    EXPECT_EQ(seen.keys, 1) << "the key was handled while the page was drawn";
    EXPECT_GE(seen.paints, 1) << "the window was repainted while the page was drawn";
    for (const std::string &text : unexpected_boxes)
        ADD_FAILURE() << "the viewer showed: " << text;
}

// With "Fit Window to Page" the interpreter's new device lets the next size change grow
// the frame towards the page, as far as the screen allows.
TEST_F(Viewing, FitWindowToPageGrowsTheFrameWhenTheDeviceOpens) {
    const std::string doc = three_pages();
    ASSERT_FALSE(doc.empty());
    hwnd_frame->move(0, 0);
    hwnd_frame->resize(300, 260);
    settle();
    const QSize before = hwnd_frame->size();
    option.fit_page = 1;
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(1));
    wait_for([&] { return hwnd_frame->height() > before.height(); }, 10000);
    option.fit_page = 0;
    EXPECT_GT(hwnd_frame->height(), before.height())
        << "the frame grows towards the page, " << bitmap.height << " pixels high";
    EXPECT_GT(hwnd_frame->width(), before.width());
}

// A document that fails says so in one plain sentence above the interpreter's messages: a
// file that is no PostScript or PDF at all, and PostScript the interpreter stops on.
TEST_F(Viewing, FailingDocumentIsNamedInPlainWordsBeforeTheLog) {
    const std::string dir = scratch_dir();
    std::ofstream(dir + "/notes.ps") << "Shopping list: bread, milk, (eggs\n";
    std::ofstream(dir + "/cut.ps") << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                                      "100 100 moveto } showpage\n%%EOF\n";
    struct Case {
        const char *file;
        const char *sentence;
    } cases[] = {
        {"notes.ps", "\"notes.ps\" is neither a PostScript nor a PDF document"},
        {"cut.ps", "could not show \"cut.ps\": the document may be damaged or cut short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> seen;
        auto *timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [&seen] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            if (auto *label = w->findChild<QLabel *>("item 573"))
                seen.push_back("log: " + label->text().toStdString());
            else if (auto *box = qobject_cast<QMessageBox *>(w))
                seen.push_back("box: " + box->text().toStdString());
            else
                seen.push_back("window: " + w->objectName().toStdString());
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
        });
        timer->start();
        pevola_displayfile((dir + "/" + c.file).c_str());
        wait_for([&seen] { return !seen.empty() && seen.back().rfind("log: ", 0) == 0; }, 15000);
        wait_for([&] { for (const std::string &s : seen) if (s.find(c.sentence) != std::string::npos) return true; return false; }, 10000);
        delete timer;
        std::string all;
        for (const std::string &s : seen)
            all += s + "\n";
        ASSERT_FALSE(seen.empty());
        EXPECT_NE(all.find(c.sentence), std::string::npos) << all << gs_copymess();
        // The next document can be opened once the interpreter has taken the close.
        pevola_command(106);
        ASSERT_TRUE(wait_for([] { return !pending.psfile && psfile.name.empty(); }, 20000));
        wait_for([] { return gsdll.state != ISTATE_BUSY; }, 10000);
        settle();
    }
}
