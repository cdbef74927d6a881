// The find bar in the real window over the real interpreter: typing finds a word on the
// pages where it stands, Enter goes on to the next page with it, the matches are marked on
// the page and Esc takes the marks away; and a text run (Text Extract, a Find that misses,
// a Find that hits) leaves a page on display, the same one where it was scrolled to.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "interp/textfilter.h"
#include "pmshell/findbar.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "text/text.h"
#include "view/view.h"

namespace {

std::string scratch() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/pvfindXXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir;
}

// Five pages of lines; "zebrafish" stands on pages 2 and 5 only.
std::string five_pages() {
    static std::string path;
    if (!path.empty())
        return path;
    path = scratch() + "/five.ps";
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n";
    for (int page = 1; page <= 5; page++) {
        ps << "%%Page: " << page << " " << page << "\n/Helvetica findfont 24 scalefont setfont\n";
        for (int line = 0; line < 12; line++) {
            std::string words = "Page " + std::to_string(page) + " line " +
                                std::to_string(line) + " plain words";
            if (line == 3 && (page == 2 || page == 5))
                words = "the zebrafish swims here";
            ps << "72 " << 720 - 50 * line << " moveto (" << words << ") show\n";
        }
        ps << "showpage\n";
    }
    ps << "%%EOF\n";
    std::ofstream(path) << ps.str();
    return path;
}

class FindBarTest : public ViewerWithInterpreter {
protected:
    void options() override {
        option.xdpi = option.ydpi = 100;  // a page taller than the window
        option.pstotext = 1;
        szFindText.clear();
    }
    static bool page_up(int page = 0) {
        return wait_for(
            [page] {
                return gsdll.state == ISTATE_PAGE && bitmap.valid && bitmap.pbmi &&
                       szWait.empty() && !pstotext_running() && (!page || psfile.pagenum == page);
            },
            60000);
    }
    static QToolBar *bar() { return hwnd_frame->findChild<QToolBar *>("find bar"); }
    static std::string count_text() {
        return bar()->findChild<QLabel *>("find count")->text().toStdString();
    }
    // Whether the word in box `b` (points) is marked: inverted (mostly dark) or coloured.
    static bool marked(const QImage &img, const int *b) {
        float x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
        map_pt_to_pixel(&x0, &y0);
        map_pt_to_pixel(&x1, &y1);
        const int h = hwnd_bmp->height();
        QRect r = QRect(QPoint(int(x0), h - 1 - int(y0)), QPoint(int(x1), h - 1 - int(y1)))
                      .normalized()
                      .adjusted(2, 2, -2, -2)
                      .intersected(img.rect());
        int all = 0, dark = 0, coloured = 0;
        for (int y = r.top(); y <= r.bottom(); y++)
            for (int x = r.left(); x <= r.right(); x++) {
                QRgb c = img.pixel(x, y);
                all++;
                if (qGray(c) < 128) dark++;
                if (qRed(c) > 180 && qBlue(c) < 150) coloured++;
            }
        return all > 0 && (dark * 100 > all * 55 || coloured * 100 > all * 30);
    }
};

}  // namespace

TEST_F(FindBarTest, TypingFindsAWordOnItsPagesEnterGoesOnEscRemovesTheMarks) {
    pevola_displayfile(five_pages().c_str());
    ASSERT_TRUE(page_up(1));
    hwnd_bmp->setFocus();
    QTest::keyClick(hwnd_bmp, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar()->isVisible()) << "Ctrl+F opens the bar";
    QLineEdit *edit = bar()->findChild<QLineEdit *>("find text");
    ASSERT_TRUE(edit->hasFocus());

    QTest::keyClicks(edit, "ZEBRA");
    ASSERT_TRUE(wait_for([] { return count_text() == "1 of 2"; }, 60000)) << count_text();
    ASSERT_TRUE(page_up(2)) << "the first match is on page 2";
    wait_for([] { return marked(image_window_picture(), psfile.text_box); }, 10000);
    EXPECT_EQ(find_bar_current(), 0);
    // The mark lies on the word: the word's box in the page's index is the match's.
    make_text_index();
    int word = -1;
    for (int i = 0; i < text_index_count; i++)
        if (std::string(text_words + text_index[i].word) == "zebrafish")
            word = i;
    ASSERT_GE(word, 0);
    EXPECT_EQ(psfile.text_box[0], text_index[word].llx);
    EXPECT_EQ(psfile.text_box[1], text_index[word].lly);
    EXPECT_TRUE(marked(image_window_picture(), psfile.text_box)) << "marked on page 2";

    // Enter: the next match, on page 5.
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(page_up(5));
    wait_for([] { return count_text() == "2 of 2" && marked(image_window_picture(), psfile.text_box); }, 10000);
    EXPECT_EQ(count_text(), "2 of 2");
    EXPECT_TRUE(marked(image_window_picture(), psfile.text_box)) << "marked on page 5";
    // Shift+F3 goes back; F3 forward again, round the end.
    QTest::keyClick(edit, Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_TRUE(page_up(2));
    EXPECT_EQ(count_text(), "1 of 2");
    QTest::keyClick(edit, Qt::Key_F3);
    ASSERT_TRUE(page_up(5));
    wait_for([] { return count_text() == "2 of 2"; }, 10000);

    // A text with no match says so in the bar, without a message box.
    edit->clear();
    QTest::keyClicks(edit, "quagga");
    ASSERT_TRUE(wait_for([] { return count_text() == "No match"; }, 10000)) << count_text();
    EXPECT_NE(edit->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));

    // Esc closes the bar and the marks go.
    edit->clear();
    QTest::keyClicks(edit, "zebrafish");
    ASSERT_TRUE(wait_for([] { return count_text() == "2 of 2"; }, 10000)) << count_text();
    const int last[4] = {psfile.text_box[0], psfile.text_box[1], psfile.text_box[2],
                         psfile.text_box[3]};
    wait_for([&] { return marked(image_window_picture(), last); }, 10000);
    EXPECT_TRUE(marked(image_window_picture(), last));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_EQ(display.show_find, 0);
    wait_for([&] { return !marked(image_window_picture(), last); }, 10000);
    EXPECT_FALSE(marked(image_window_picture(), last)) << "Esc takes the marks away";
}

TEST_F(FindBarTest, TextRunsLeaveThePageOnDisplayWhereItWasScrolledTo) {
    const std::string out = scratch() + "/extracted.txt";
    struct Case {
        const char *name;
        const char *find;  // null: Text Extract
        int page_after;
        bool same_place;
    } cases[] = {
        {"Text Extract", nullptr, 1, true},
        {"a Find that misses", "quagga", 1, true},
        {"a Find that hits", "zebrafish", 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew: no words yet, so the command needs a text run.
        pevola_displayfile(five_pages().c_str());
        ASSERT_TRUE(page_up(1));
        ASSERT_GT(scroll_max_y, 100);
        hwnd_bmp->scroll(true, PM_SB_AMOUNT, 100);
        wait_for([] { return scroll_y > 0; }, 10000);
        const int scrolled = scroll_y;
        ASSERT_GT(scrolled, 0);
        std::string box;
        if (!c.find) {
            std::remove(out.c_str());
            on_next_modal([&out](QWidget *pages) {
                static_cast<QDialog *>(pages)->accept();
                on_next_modal([&out](QWidget *w) {
                    auto *dlg = qobject_cast<QFileDialog *>(w);
                    ASSERT_NE(dlg, nullptr);
                    // Typed into the name field: selectFile leaves it alone while it has the focus.
                    if (auto *name = dlg->findChild<QLineEdit *>("fileNameEdit"))
                        name->setText(QString::fromStdString(out));
                    else
                        dlg->selectFile(QString::fromStdString(out));
                    static_cast<QDialog *>(dlg)->accept();
                });
            });
            hwnd_frame->action(164)->trigger();
            ASSERT_TRUE(wait_for([&out] { return access(out.c_str(), F_OK) == 0; }, 60000));
        } else {
            on_next_modal([&c, &box](QWidget *w) {
                w->findChild<QLineEdit *>("item 52")->setText(c.find);
                static_cast<QDialog *>(w)->accept();
                on_next_modal([&c, &box](QWidget *pages) {
                    static_cast<QDialog *>(pages)->accept();
                    if (c.page_after == 1) close_next_message_box(&box);
                });
            });
            hwnd_frame->action(166)->trigger();
            if (c.page_after == 1) {
                ASSERT_TRUE(wait_for([&box] { return !box.empty(); }, 60000));
                EXPECT_EQ(box, "Text not found");
            }
        }
        ASSERT_TRUE(page_up(c.page_after)) << "a page is on display again";
        settle();
        EXPECT_TRUE(bitmap.valid);
        EXPECT_NE(gsdll.device.load(), nullptr);
        if (c.same_place) {
            EXPECT_EQ(scroll_y, scrolled) << "where it was scrolled to";
        }
        // The page is drawn: some of the window is ink.
        const QImage shown = image_window_picture();
        int dark = 0;
        for (int y = 0; y < shown.height(); y += 4)
            for (int x = 0; x < shown.width(); x += 4)
                if (qGray(shown.pixel(x, y)) < 100)
                    dark++;
        EXPECT_GT(dark, 20);
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // The page on display was chosen, and only it.
    EXPECT_NE(text.str().find("Page 1 line 0 plain words"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("Page 2"), std::string::npos) << text.str();
}
