// The page panel in the real viewer: its labels, a click on an entry, the pictures that a
// second process draws, and that process stopped with its files when the document goes.
#include <signal.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "pmshell/page_panel.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "tests/reading/reading_docs.h"
#include "view/command.h"
#include "view/view.h"

namespace {

bool process_alive(qint64 pid) { return pid > 0 && kill(pid_t(pid), 0) == 0; }

class PagePanel : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pvpaneltestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        open_viewer(700, 600);
        option.xdpi = option.ydpi = 30;
        unexpected_boxes.clear();
        // A thread stopped before it ever ran leaves its stop requests behind.
        pending.unload = 0;
        pending.abort = 0;
        ASSERT_EQ(gs_thread_start(), 1);
        panel_ = page_panel();
        ASSERT_NE(panel_, nullptr);
    }
    void TearDown() override {
        gs_thread_stop();
        pump(20);
        psfile_free(&psfile);
        close_viewer();
        std::string cleanup = "rm -rf '" + dir_ + "'";
        (void)std::system(cleanup.c_str());
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
    bool shown(const std::string &doc, int n) {
        return wait_for(
            [&] {
                return gsdll.state == ISTATE_PAGE && psfile.name == doc && psfile.pagenum == n &&
                       bitmap.valid && szWait.empty();
            },
            20000);
    }
    void show_panel() {
        pevola_command(214);
        pump(30);
        ASSERT_TRUE(panel_->isVisible());
    }
    // The rows of the panel that are in sight.
    std::pair<int, int> rows_in_sight() const {
        const QRect v = panel_->viewport()->rect();
        int first = panel_->indexAt(v.topLeft() + QPoint(4, 4)).row();
        int last = panel_->indexAt(QPoint(4, v.bottom() - 4)).row();
        if (last < 0) last = panel_->model()->rowCount() - 1;
        return {first, last};
    }
    std::string dir_;
    PmPagePanel *panel_ = nullptr;
};

// Off by default; View > Page Panel (F9) shows it and the setting follows.
TEST_F(PagePanel, IsASettingOffByDefaultThatF9Toggles) {
    EXPECT_EQ(option.page_panel, 0);
    EXPECT_FALSE(panel_->isVisible());
    QAction *item = hwnd_frame->action(214);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->shortcuts().contains(QKeySequence(Qt::Key_F9)));
    item->trigger();
    pump(30);
    EXPECT_EQ(option.page_panel, 1);
    EXPECT_TRUE(panel_->isVisible());
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    pump(30);
    EXPECT_EQ(option.page_panel, 0);
    EXPECT_FALSE(panel_->isVisible());
}

// Labels as the document has them (here repeating, chapter by chapter), every one at once;
// a click on the 40th entry shows page 40 and goes into the history.
TEST_F(PagePanel, ListsEveryLabelAndAClickGoesToThePage) {
    std::vector<std::string> labels = {"i", "ii", "iii"};
    for (int chapter = 0; chapter < 3; chapter++)
        for (int i = 1; i <= 20; i++) labels.push_back(std::to_string(i));
    const std::string doc = dir_ + "/chapters.ps";
    numbered_doc(doc, labels);
    show_panel();
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(doc, 1));
    const PmPageModel *model = panel_->page_model();
    ASSERT_EQ(model->rowCount(), int(labels.size()));
    for (int i = 0; i < model->rowCount(); i++)
        EXPECT_EQ(model->data(model->index(i), Qt::DisplayRole).toString().toStdString(),
                  labels[i]);
    EXPECT_EQ(model->current, 1);

    const QModelIndex fortieth = model->index(39);
    panel_->scrollTo(fortieth);
    pump(20);
    QTest::mouseClick(panel_->viewport(), Qt::LeftButton, {},
                      panel_->visualRect(fortieth).center());
    ASSERT_TRUE(shown(doc, 40));
    EXPECT_EQ(labels[39], "17");  // the third chapter's 17th page, not the first "17"
    EXPECT_EQ(history.pages[history.index - 1], 40);
    EXPECT_TRUE(wait_for([&] { return model->current == 40; }, 2000));
    // The page on display stays in sight.
    auto [first, last] = rows_in_sight();
    EXPECT_LE(first, 39);
    EXPECT_GE(last, 39);
    pevola_command(208);  // Go Back
    EXPECT_TRUE(shown(doc, 1));
}

// The pictures come from a second process for the pages in sight, each turned as the
// viewer turns its page.
TEST_F(PagePanel, PicturesArriveForThePagesInSightTurnedAsTheViewerTurnsThem) {
    const std::string doc = dir_ + "/mixed.ps";
    numbered_doc(doc, numbers(30), {2, 3});
    show_panel();
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(doc, 1));
    const PmPageModel *model = panel_->page_model();
    auto [first, last] = rows_in_sight();
    ASSERT_GE(first, 0);
    ASSERT_GT(last, first);
    const bool arrived = wait_for(
        [&] {
            for (int row = first; row <= last; row++)
                if (!model->pages()[row].ready) return false;
            return true;
        },
        60000);
    ASSERT_TRUE(arrived) << "pictures of rows " << first << " to " << last;
    QImage portrait(model->picture_file(1)), landscape(model->picture_file(2));
    ASSERT_FALSE(portrait.isNull());
    ASSERT_FALSE(landscape.isNull());
    EXPECT_LT(portrait.width(), portrait.height());
    EXPECT_GT(landscape.width(), landscape.height());
    EXPECT_EQ(std::max(portrait.width(), portrait.height()), panel_->picture_pixels());
    // The picture is painted in the panel: a dark pixel where page 1's bar is.
    QImage seen = panel_->viewport()->grab().toImage();
    bool ink = false;
    const QRect r = panel_->visualRect(model->index(0));
    const int label = panel_->fontMetrics().height() + 4;  // the label's text is no picture
    for (int y = r.top(); y <= r.bottom() - label && !ink; y++)
        for (int x = r.left(); x <= r.right() && !ink; x++)
            ink = qGray(seen.pixel(x, y)) < 60;
    EXPECT_TRUE(ink);
}

// A long document lists its labels before any picture; opening another document (and
// closing it) stops the drawing process and removes its folder.
TEST_F(PagePanel, AnotherDocumentStopsTheDrawingAndRemovesItsFiles) {
    const std::string doc = dir_ + "/long.ps", other = dir_ + "/short.ps";
    numbered_doc(doc, numbers(766));
    numbered_doc(other, numbers(3));
    show_panel();
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(doc, 1));
    EXPECT_EQ(panel_->page_model()->rowCount(), 766);
    ASSERT_TRUE(wait_for([&] { return panel_->renderer_pid() != 0; }, 5000));
    const qint64 pid = panel_->renderer_pid();
    const QString folder = panel_->folder();
    ASSERT_TRUE(QDir(folder).exists());
    // Some pictures, not yet all.
    ASSERT_TRUE(wait_for([&] { return !QDir(folder).entryList({"p-*.png"}).isEmpty(); }, 60000));

    pevola_displayfile(other.c_str());
    ASSERT_TRUE(shown(other, 1));
    EXPECT_FALSE(process_alive(pid)) << "the drawing process " << pid << " is still running";
    EXPECT_FALSE(QDir(folder).exists()) << folder.toStdString() << " is still there";
    EXPECT_EQ(panel_->page_model()->rowCount(), 3);

    // The short one's pictures come, and closing it takes them away too.
    ASSERT_TRUE(wait_for([&] { return panel_->page_model()->pages()[2].ready; }, 60000));
    const QString short_folder = panel_->folder();
    pevola_command(106);
    ASSERT_TRUE(wait_for([] { return psfile.name.empty(); }, 20000));
    pump(50);
    EXPECT_FALSE(QDir(short_folder).exists());
    EXPECT_EQ(panel_->renderer_pid(), 0);
    EXPECT_EQ(panel_->page_model()->rowCount(), 0);
}

}  // namespace
