// The configuration dialogs on the real widgets: OK stores what was chosen, Cancel leaves
// the settings as they were; the modeless-dialog routing of page clicks; the About picture.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "platform/shell.h"
#include "pmshell/conf.h"
#include "ui/modeless.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/settings.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/command.h"
#include "interp/display.h"

namespace {

// Looks a control up by the object name "item N", where N is its dialog id. A miss is recorded
// with EXPECT because gtest's ASSERT needs a void function; the null pointer is then returned to
// the caller.
template <class T>
T *item(QWidget *w, int id) {
    T *c = w->findChild<T *>(QString("item %1").arg(id));
    EXPECT_NE(c, nullptr) << "item " << id;
    return c;
}

// Opens the dialog of command `id`, lets `fill` change it, then presses OK or Cancel.
void run_dialog(int id, const std::function<void(QWidget *)> &fill, bool ok) {
    // The handler has to be registered before the command is sent, as it is what fills in and
    // closes the dialog that the command opens. It holds its own copies of fill and ok.
    on_next_modal([fill, ok](QWidget *w) {
        fill(w);
        // Item 1 is the OK button and item 2 is Cancel.
        item<QPushButton>(w, ok ? 1 : 2)->click();
    });
    pevola_command(id);
    pump(10);
}

// Gives each test an open viewer. Boxes noted while it opens are dropped by the clear in SetUp.
// TearDown closes the viewer before it reads the list, so a box shown during closing also fails
// the test.
class ConfDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        open_viewer();
        unexpected_boxes.clear();
    }
    void TearDown() override {
        close_viewer();
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
};

}  // namespace

TEST_F(ConfDialogs, DisplaySettingsStoreOnOkAndKeepOnCancel) {
    // Known starting values: the three OK passes below do not touch these two controls, so 24 and
    // 197 must still be there after the cancelled pass.
    option.depth = 24;
    option.drawmethod = 197;
    // One number sets both axes and two set x and y: "100" gives 100 by 100, while "200 150" gives
    // 200 across and 150 down.
    struct Case {
        const char *res, *zoom;
        float x, y, zx, zy;
    } cases[] = {
        {"100", "200 150", 100, 100, 200, 150},
        {"0 0", "0", 96, 96, 96, 96},   // 0 stands for 96
        {"75 80", "300", 75, 80, 300, 300},
    };
    for (const Case &c : cases) {
        run_dialog(250, [&](QWidget *w) {
            item<QLineEdit>(w, 591)->setText(c.res);
            item<QLineEdit>(w, 592)->setText(c.zoom);
        }, true);
        // Exact comparison of floats works here because the expected values are whole numbers that
        // a float holds exactly.
        EXPECT_EQ(option.xdpi, c.x) << c.res;
        EXPECT_EQ(option.ydpi, c.y) << c.res;
        EXPECT_EQ(option.zoom_xdpi, c.zx) << c.zoom;
        EXPECT_EQ(option.zoom_ydpi, c.zy) << c.zoom;
    }
    // The fields show what they store: one number when x equals y.
    run_dialog(250, [](QWidget *w) {
        EXPECT_EQ(item<QLineEdit>(w, 591)->text().toStdString(), "75 80");
        EXPECT_EQ(item<QLineEdit>(w, 592)->text().toStdString(), "300");
        // The depth list drives the two lists after it: index 1 must grey both at once, before any
        // button is pressed, and index 3 must bring 594 back.
        item<QComboBox>(w, 593)->setCurrentIndex(1);  // 1 bit: no anti-aliasing possible
        EXPECT_FALSE(item<QComboBox>(w, 594)->isEnabled());
        EXPECT_FALSE(item<QComboBox>(w, 595)->isEnabled());
        item<QComboBox>(w, 593)->setCurrentIndex(3);  // 8 bits
        EXPECT_TRUE(item<QComboBox>(w, 594)->isEnabled());
        item<QComboBox>(w, 594)->setCurrentIndex(2);
        item<QComboBox>(w, 596)->setCurrentIndex(1);
        item<QLineEdit>(w, 591)->setText("150");
    }, false);
    // The cancelled pass typed 150, yet the 75 stored by the last case remains.
    EXPECT_EQ(option.xdpi, 75);
    EXPECT_EQ(option.depth, 24);
    EXPECT_EQ(option.drawmethod, 197);
    // The same kind of choices, now with OK. Index 3 of the depth list stores 8, index 2 of 594
    // stores 4 for alpha_text, and index 2 of 596 stores 199, so the 24 and 197 set at the start
    // must both give way.
    run_dialog(250, [](QWidget *w) {
        item<QComboBox>(w, 593)->setCurrentIndex(3);
        item<QComboBox>(w, 594)->setCurrentIndex(2);
        item<QComboBox>(w, 596)->setCurrentIndex(2);
    }, true);
    EXPECT_EQ(option.depth, 8);
    EXPECT_EQ(option.alpha_text, 4);
    EXPECT_EQ(option.drawmethod, 199);
}

TEST_F(ConfDialogs, AdvancedConfigureStoresTheInterpreterOptions) {
    // Starting at 0 makes the flag's change visible: Cancel must leave it at 0 and OK must set it
    // to 1.
    option.configured = 0;
    option.gsdll = "old.so";
    run_dialog(175, [](QWidget *w) {
        EXPECT_EQ(item<QLineEdit>(w, 581)->text().toStdString(), "old.so");
        // A widget has focus only in an active window, so the check is waived where the desktop
        // does not activate the dialog.
        EXPECT_TRUE(item<QLineEdit>(w, 582)->hasFocus() || !w->isActiveWindow());
        item<QLineEdit>(w, 581)->setText("/opt/gs/lib/libgs.so.10");
    }, false);
    EXPECT_EQ(option.gsdll, "old.so");
    EXPECT_EQ(option.configured, 0);
    run_dialog(175, [](QWidget *w) {
        // Defaults fills all three fields. The expected texts come from the same default
        // functions, so the test does not depend on where the interpreter is installed.
        item<QPushButton>(w, 55)->click();  // Defaults
        EXPECT_EQ(item<QLineEdit>(w, 581)->text().toStdString(), default_gsdll());
        EXPECT_EQ(item<QLineEdit>(w, 582)->text().toStdString(), default_gsinclude());
        EXPECT_EQ(item<QLineEdit>(w, 583)->text().toStdString(), default_gsother());
        // Typed over the default, so that OK is seen to store what the field holds and not the
        // default again.
        item<QLineEdit>(w, 583)->setText("-dNOPAUSE");
    }, true);
    EXPECT_EQ(option.gsdll, default_gsdll());
    EXPECT_EQ(option.gsother, "-dNOPAUSE");
    EXPECT_EQ(option.configured, 1);
}

TEST_F(ConfDialogs, PdfToPostScriptOptionsAreBits) {
    // 461, 462 and 463 stand for bits 1, 2 and 4, so a stored 4 ticks only the third box.
    option.pdf2ps = 4;
    on_next_modal([](QWidget *w) {
        EXPECT_FALSE(item<QCheckBox>(w, 461)->isChecked());
        EXPECT_TRUE(item<QCheckBox>(w, 463)->isChecked());
        item<QCheckBox>(w, 461)->setChecked(true);
        item<QCheckBox>(w, 463)->setChecked(false);
        item<QPushButton>(w, 2)->click();
    });
    // Called directly rather than through run_dialog because the return value matters: 0 after
    // Cancel, 1 after OK.
    EXPECT_EQ(get_pdf2ps_options(), 0);
    EXPECT_EQ(option.pdf2ps, 4);
    on_next_modal([](QWidget *w) {
        item<QCheckBox>(w, 461)->setChecked(true);
        item<QCheckBox>(w, 462)->setChecked(true);
        item<QCheckBox>(w, 463)->setChecked(false);
        item<QPushButton>(w, 1)->click();
    });
    EXPECT_EQ(get_pdf2ps_options(), 1);
    // Boxes 461 and 462 give 1 + 2 = 3, and the cleared 463 takes the old 4 away.
    EXPECT_EQ(option.pdf2ps, 3);
}

TEST_F(ConfDialogs, SoundsChooseNoneBeepSystemSoundsAndFiles) {
    // Test plays through the real library into a sink that discards the sound.
    std::ofstream(std::string(getenv("HOME")) + "/.asoundrc") << "pcm.!default { type null }\n";
    // The blank in the name checks that a path with a space survives being shown and stored.
    const std::string dir = std::string(getenv("HOME")) + "/my sounds";
    std::filesystem::create_directories(dir + "/more");
    std::ofstream(dir + "/ding.wav") << "RIFF";
    std::ofstream(dir + "/notes.txt") << "not a sound";
    // The sound table is global, so it is emptied before the two known entries are set and again
    // at the end of the test.
    for (SOUND &s : sound) s.file = "";
    sound[0].file = dir + "/ding.wav";
    sound[4].file = "beep";

    // Selects the one row with exactly this text. On a miss, ASSERT leaves only this lambda, and
    // the dialog handler goes on with the selection as it was.
    auto select = [](QListWidget *list, const QString &text) {
        QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setCurrentItem(found[0]);
    };
    run_dialog(177, [&](QWidget *w) {
        auto *events = item<QListWidget>(w, 501);
        auto *list = item<QListWidget>(w, 502);
        // Row n of the event list belongs to sound[n], which the checks after OK rely on.
        ASSERT_EQ(events->count(), 8);
        EXPECT_EQ(events->item(0)->text().toStdString(), "Output Page");
        // A file's event shows its directory: its sound files and subdirectories only.
        EXPECT_EQ(item<QLabel>(w, 503)->text().toStdString(), dir);
        EXPECT_EQ(list->currentItem()->text().toStdString(), "ding.wav");
        EXPECT_EQ(list->findItems("notes.txt", Qt::MatchExactly).size(), 0);
        EXPECT_EQ(list->findItems("[more]", Qt::MatchExactly).size(), 1);
        EXPECT_EQ(list->item(0)->text().toStdString(), "<None>");
        EXPECT_EQ(list->item(1)->text().toStdString(), "<Speaker Beep>");
        // Moving to another event must reselect the sound list from that event's own setting.
        events->setCurrentRow(4);
        EXPECT_EQ(list->currentItem()->text().toStdString(), "<Speaker Beep>");
        // The choice for event 4 must outlast the moves to rows 1 and 7, since OK comes only at
        // the end. It is stored as an empty string.
        select(list, "<None>");
        EXPECT_FALSE(item<QPushButton>(w, 504)->isEnabled()) << "nothing to test";
        events->setCurrentRow(1);
        // A system sound is stored as a number in text form: "Warning" becomes "2".
        select(list, "Warning");
        EXPECT_TRUE(item<QPushButton>(w, 504)->isEnabled());
        item<QPushButton>(w, 504)->click();  // Test plays it (or beeps)
        // Event 7 had no file, yet the directory's files are still offered, and the choice is
        // stored with its full path.
        events->setCurrentRow(7);
        select(list, "ding.wav");
    }, true);
    EXPECT_EQ(sound[0].file, dir + "/ding.wav");
    EXPECT_EQ(sound[4].file, "");
    EXPECT_EQ(sound[1].file, "2");
    EXPECT_EQ(sound[7].file, dir + "/ding.wav");

    run_dialog(177, [&](QWidget *w) {
        item<QListWidget>(w, 501)->setCurrentRow(0);
        select(item<QListWidget>(w, 502), "<Speaker Beep>");
    }, false);
    EXPECT_EQ(sound[0].file, dir + "/ding.wav") << "Cancel keeps the settings";
    for (SOUND &s : sound) s.file = "";
}

TEST_F(ConfDialogs, PageClicksGoToTheRegisteredModelessDialog) {
    fake_page(200, 200, 8, [](int, int) { return 0u; });
    fake_attach();
    // Stands in for a modeless dialog: it keeps the id of the last PmCommandEvent and passes other
    // events to QWidget.
    struct Taker : QWidget {
        int got = 0;
        bool event(QEvent *e) override {
            if (e->type() == PmCommandEvent::type()) {
                got = static_cast<PmCommandEvent *>(e)->id;
                e->accept();
                return true;
            }
            return QWidget::event(e);
        }
    } taker;
    // Points at a local object, so it must be cleared before the test returns. The checks in
    // between use EXPECT, which does not leave the function early.
    hwnd_modeless = &taker;
    // The offset is added so that the click lands 50 pixels inside the page's left edge.
    const QPoint on_page(display.window_xoffset + 50, 50);
    QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, on_page);
    EXPECT_EQ(taker.got, IDM_MODELESS_CLICK);
    QTest::mouseClick(hwnd_bmp, Qt::RightButton, Qt::NoModifier, on_page);
    // Lets pending events run first, so that a zoom started late would still be seen.
    pump(20);
    EXPECT_EQ(zoom, 0) << "no zoom while a modeless dialog takes the clicks";
    hwnd_modeless = nullptr;
}

TEST_F(ConfDialogs, AboutShowsItsPictureOnADoubleClickOfTheNameLine) {
    on_next_modal([](QWidget *w) {
        QLabel *picture = w->findChild<QLabel *>("bitmap 355");
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->isVisible());
        // Dialog units follow the font: 4 across make one average character width and 8 down make
        // one font height. With a width of 8 and a height of 16, (100, 14) is 200 pixels across
        // and 28 up from the bottom.
        const QFontMetrics fm = w->fontMetrics();
        // outside the line: nothing
        QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        EXPECT_FALSE(picture->isVisible());
        // (100, 14) dialog units, from the bottom
        QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier,
                           QPoint(100 * fm.averageCharWidth() / 4, w->height() - 14 * fm.height() / 8));
        EXPECT_TRUE(picture->isVisible());
        EXPECT_EQ(picture->pixmap().size(), QSize(64, 64));
        // Closes the dialog so that the command that opened it can return.
        static_cast<QDialog *>(w)->accept();
    });
    pevola_command(354);
}
