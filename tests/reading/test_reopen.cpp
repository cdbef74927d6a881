// Reopening a document where the user left it, in the real viewer: the real interpreter
// thread draws the pages, the document is closed and opened again as the user does it.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "pmshell/places.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "tests/reading/reading_docs.h"
#include "view/command.h"
#include "view/places.h"
#include "view/view.h"

namespace {

class Reopen : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pvreopenXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("XDG_STATE_HOME", dir_.c_str(), 1);
        open_viewer(600, 500);
        option.xdpi = option.ydpi = 40;
        places_register();
        unexpected_boxes.clear();
        ASSERT_EQ(gs_thread_start(), 1);
    }
    void TearDown() override {
        place_enable(0);
        gs_thread_stop();
        pump(20);
        psfile_free(&psfile);
        close_viewer();
        unsetenv("XDG_STATE_HOME");
        std::string cleanup = "rm -rf '" + dir_ + "'";
        (void)std::system(cleanup.c_str());
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
    // page `n` of `doc` is shown and drawn
    bool shown(const std::string &doc, int n) {
        return wait_for(
            [&] {
                return gsdll.state == ISTATE_PAGE && psfile.name == doc && psfile.pagenum == n &&
                       bitmap.valid && bitmap.pbmi && szWait.empty();
            },
            20000);
    }
    bool closed() {
        pevola_command(106);
        return wait_for([] { return psfile.name.empty() && !pending.psfile.load(); }, 20000);
    }
    std::string dir_;
};

TEST_F(Reopen, ADocumentOpensAtThePageWhereItWasClosedUntilTheFileChanges) {
    const std::string doc = dir_ + "/long.ps";
    numbered_doc(doc, numbers(60));
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(doc, 1));
    pevola_goto_page(40);
    ASSERT_TRUE(shown(doc, 40));
    ASSERT_TRUE(closed());

    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(doc, 40));
    EXPECT_EQ(history.pages[history.index - 1], 40);  // Go Back starts from there
    ASSERT_TRUE(closed());

    // Touched: the file may say something else now, so it opens at its first page.
    ASSERT_EQ(utimensat(AT_FDCWD, doc.c_str(), nullptr, 0), 0);
    pevola_displayfile(doc.c_str());
    EXPECT_TRUE(shown(doc, 1));
}

// The scroll position and the resolution come back with the page; opening another
// document also leaves a place, and a page named on the command line wins over it.
TEST_F(Reopen, ScrollPositionAndResolutionComeBackAndTheCommandLineWins) {
    const std::string doc = dir_ + "/long.ps", other = dir_ + "/other.ps";
    numbered_doc(doc, numbers(20));
    numbered_doc(other, numbers(3));
    option.xdpi = option.ydpi = 90;  // the page is taller than the window
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(doc, 1));
    pevola_goto_page(12);
    ASSERT_TRUE(shown(doc, 12));
    ASSERT_GT(scroll_max_y, 100);
    hwnd_bmp->scroll(true, PM_SB_SLIDERPOSITION, scroll_max_y / 2);
    const int left_at = scroll_y;
    ASSERT_GT(left_at, 0);

    pevola_displayfile(other.c_str());
    ASSERT_TRUE(shown(other, 1));
    hwnd_bmp->scroll(true, PM_SB_START, 0);
    option.xdpi = option.ydpi = 50;
    pevola_displayfile(doc.c_str());
    ASSERT_TRUE(shown(doc, 12));
    EXPECT_FLOAT_EQ(option.xdpi, 90);
    EXPECT_TRUE(wait_for([&] { return std::abs(scroll_y - left_at) <= 1; }, 5000))
        << scroll_y << " in place of " << left_at;

    // pevpm --page=7 FILE
    pevola_displayfile(other.c_str());
    ASSERT_TRUE(shown(other, 1));
    const char *argv[] = {"pevpm", "--page=7", doc.c_str()};
    int debug_flag = 0, threads = 1;
    std::string line;
    collect_command_line(3, argv, "/", &debug_flag, &threads, line);
    ASSERT_EQ(line, doc);
    pevola_command_line(strdup(line.c_str()));
    EXPECT_TRUE(shown(doc, 7));
}

}  // namespace
