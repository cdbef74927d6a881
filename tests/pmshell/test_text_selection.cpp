// Words on a real page in the real window: Find of the Edit menu finds and marks a word, F3
// goes on and says when there is no more, and dragging over words selects them for Copy.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "text/text.h"
#include "interp/display.h"
#include "view/view.h"

namespace {

std::string words_document() {
    static std::string path;
    if (!path.empty())
        return path;
    char tmpl[] = "/tmp/pvwordsXXXXXX";
    std::string dir = mkdtemp(tmpl);
    path = dir + "/words.ps";
    std::ofstream(path) << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                           "/Helvetica findfont 30 scalefont setfont\n"
                           "72 650 moveto (Alpha Bravo Charlie) show\n"
                           "72 600 moveto (Delta Echo) show\nshowpage\n%%EOF\n";
    return path;
}

class Words : public ::testing::Test {
protected:
    void SetUp() override {
        open_viewer(700, 560);
        option.xdpi = option.ydpi = 60;
        option.pstotext = 1;
        szFindText.clear();
        unexpected_boxes.clear();
        ASSERT_EQ(gs_thread_start(), 1);
    }
    void TearDown() override {
        gs_thread_stop();
        pump(20);
        psfile_free(&psfile);
        free_text_index();
        close_viewer();
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
    static bool page_up() {
        return wait_for(
            [] {
                return gsdll.state == ISTATE_PAGE && bitmap.valid && bitmap.pbmi &&
                       szWait.empty();
            },
            20000);
    }
    // The middle of word `i` of the index, in image window pixels.
    static QPoint middle(int i) {
        float x = (text_index[i].llx + text_index[i].urx) / 2.0f;
        float y = (text_index[i].lly + text_index[i].ury) / 2.0f;
        map_pt_to_pixel(&x, &y);
        return QPoint(int(x), hwnd_bmp->height() - 1 - int(y));
    }
    // A dialog has gone: the window has the keyboard again, as the desktop gives it back.
    static void keyboard_to_window() {
        QApplication::setActiveWindow(hwnd_frame);
        hwnd_bmp->setFocus();
    }
    static int index_of(const char *word) {
        for (int i = 0; i < text_index_count; i++)
            if (std::string(text_words + text_index[i].word) == word)
                return i;
        return -1;
    }
};

}  // namespace

TEST_F(Words, FindMarksTheWordAndDraggingSelectsWordsForTheClipboard) {
    pevola_displayfile(words_document().c_str());
    ASSERT_TRUE(page_up());
    pump(100);

    // Find: the find text, then the pages (all of them are offered).
    on_next_modal([](QWidget *w) {
        w->findChild<QLineEdit *>("item 52")->setText("bravo");
        static_cast<QDialog *>(w)->accept();
        on_next_modal([](QWidget *pages) { static_cast<QDialog *>(pages)->accept(); });
    });
    hwnd_bmp->setFocus();
    hwnd_frame->action(166)->trigger();
    ASSERT_TRUE(wait_for([] { return display.show_find == 1 && text_index_count > 0; }, 30000));
    ASSERT_TRUE(page_up());
    pump(100);
    const int bravo = index_of("Bravo");
    ASSERT_GE(bravo, 0);
    EXPECT_EQ(psfile.text_box[0], text_index[bravo].llx);
    // The found word is drawn inverted: its box is mostly dark now.
    const QImage shown = image_window_picture();
    const QPoint at = middle(bravo);
    EXPECT_LT(qGray(shown.pixel(at.x(), at.y() - 2)), 128);

    // F3: no other Bravo on the page or after it.
    std::string box;
    close_next_message_box(&box);
    keyboard_to_window();
    QTest::keyClick(hwnd_bmp, Qt::Key_F3);
    ASSERT_TRUE(wait_for([&] { return !box.empty(); }, 10000));
    EXPECT_EQ(box, "Text not found");

    // Find again: the dialog offers the last find text.
    std::string offered;
    on_next_modal([&](QWidget *w) {
        offered = w->findChild<QLineEdit *>("item 52")->text().toStdString();
        static_cast<QDialog *>(w)->reject();
    });
    keyboard_to_window();
    hwnd_frame->action(166)->trigger();
    ASSERT_TRUE(wait_for([&] { return !offered.empty(); }, 10000));
    EXPECT_EQ(offered, "bravo");

    // Drag from Alpha to Charlie's neighbour on the next line, then back to Bravo.
    const int alpha = index_of("Alpha"), delta = index_of("Delta");
    ASSERT_GE(alpha, 0);
    ASSERT_GE(delta, 0);
    QTest::mousePress(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, middle(alpha));
    EXPECT_EQ(text_marking, 1);
    QTest::mouseMove(hwnd_bmp, middle(delta));
    EXPECT_EQ(text_mark_last, delta);
    QTest::mouseMove(hwnd_bmp, middle(bravo));
    QTest::mouseRelease(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, middle(bravo));
    EXPECT_EQ(text_marking, 0);
    EXPECT_EQ(text_mark_first, alpha);
    EXPECT_EQ(text_mark_last, bravo);

    QApplication::clipboard()->clear();
    keyboard_to_window();
    QTest::keyClick(hwnd_bmp, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Alpha Bravo ");

    // Across a line end the words keep their line break.
    QTest::mousePress(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, middle(bravo));
    QTest::mouseMove(hwnd_bmp, middle(delta));
    QTest::mouseRelease(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, middle(delta));
    QTest::keyClick(hwnd_bmp, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Bravo Charlie \nDelta ");

    // A click beside the words ends the selection: Copy takes the page again.
    QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(text_mark_first, -1);
    QTest::keyClick(hwnd_bmp, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(QApplication::clipboard()->image().isNull());
}
