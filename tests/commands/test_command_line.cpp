// The viewer's command line: what start-up takes out of it, how the file name is made
// absolute, and what the client window does with the line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "view/command.h"

namespace {

// One row of the table: the arguments, and the results expected when debug starts at 0 and
// multithread at 1. args needs at least one entry, because the trace message reads args[0].
struct CollectCase {
    std::vector<const char *> args;  // after the program name
    int debug;
    int multithread;
    const char *line;  // "@" stands for the current directory
};

// Replaces the first "@" with cwd and returns a pattern without one unchanged, so relative and
// absolute names can share a table: "/P @/paper.ps" becomes "/P /home/user/docs/paper.ps".
std::string expand(const char *pattern, const std::string &cwd) {
    std::string s = pattern;
    size_t at = s.find('@');
    if (at != std::string::npos) s.replace(at, 1, cwd);
    return s;
}

TEST(CommandLine, CollectsSwitchesAndMakesTheFileNameAbsolute) {
    const std::string cwd = "/home/user/docs";
    const CollectCase cases[] = {
        {{"/D"}, 1, 1, ""},
        {{"-d", "paper.ps"}, 1, 1, "@/paper.ps"},
        {{"/T0", "paper.ps"}, 0, 0, "@/paper.ps"},
        {{"/t"}, 0, 0, ""},        // /T alone toggles
        {{"/T", "/T"}, 0, 1, ""},  // twice: back again
        {{"-T1"}, 0, 1, ""},
        {{"sub/paper.ps"}, 0, 1, "@/sub/paper.ps"},
        {{"/tmp/abs.ps"}, 0, 1, "/tmp/abs.ps"},  // a path, not the switch /T
        {{"/dev/stdin"}, 0, 1, "/dev/stdin"},
        {{"/P", "paper.ps"}, 0, 1, "/P @/paper.ps"},
        {{"-p", "paper.ps"}, 0, 1, "-p @/paper.ps"},
        {{"/Slp0", "paper.ps"}, 0, 1, "/Slp0 @/paper.ps"},
        {{"/Q", "paper.ps"}, 0, 1, "/Q @/paper.ps"},
        {{"ab"}, 0, 1, ""},  // two characters or fewer: dropped
        {{"my", "file.ps"}, 0, 1, "@/my file.ps"},
    };
    for (const CollectCase &c : cases) {
        std::vector<const char *> argv{"pevpm"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Set afresh for each row, since /T flips whatever value it finds: one /T takes
        // multithread from 1 to 0, a second brings it back to 1.
        int debug = 0, multithread = 1;
        std::string line;
        collect_command_line(static_cast<int>(argv.size()), argv.data(), cwd, &debug,
                             &multithread, line);
        SCOPED_TRACE(::testing::Message() << "first argument " << c.args[0]);
        EXPECT_EQ(debug, c.debug);
        EXPECT_EQ(multithread, c.multithread);
        EXPECT_EQ(line, expand(c.line, cwd));
    }
}

// Arguments are joined with blanks: 100 + 1 + 100 is 201, and the third would make 302, past the
// limit of 255, so it is left out whole instead of being cut. The leading "/" is the directory,
// put in afterwards.
TEST(CommandLine, ALongLineStopsAtTheLastWholeArgumentThatFits) {
    std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
    const char *argv[] = {"pevpm", a.c_str(), b.c_str(), c.c_str()};
    int debug = 0, multithread = 1;
    std::string line;
    collect_command_line(4, argv, "/", &debug, &multithread, line);
    EXPECT_EQ(line, "/" + a + " " + b);

    // Exactly 255 characters still fit.
    std::string d(53, 'd');
    const char *argv2[] = {"pevpm", a.c_str(), b.c_str(), d.c_str()};
    // 201 + 1 + 53 is exactly 255. line still holds the first result at this point, so the size
    // also shows that the call replaces old text instead of adding to it.
    collect_command_line(4, argv2, "/", &debug, &multithread, line);
    EXPECT_EQ(line.size(), 256u);  // 255 collected, then the "/" of the directory
}

class CommandLineRun : public ::testing::Test {
protected:
    void SetUp() override {
        quiet_shell_reset();
        init_options();
        // exchange takes the record out of pending before it is freed, so no pointer to freed
        // memory stays behind in the shared state.
        PSFILE *p = pending.psfile.exchange(nullptr);
        if (p) e_free_psfile(p);
        pending.now = 0;
        psfile_free(&psfile);
        gsdll.state = ISTATE_CLOSED;
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable string; dir
        // is copied from it afterwards.
        std::string tmpl = (std::filesystem::temp_directory_path() / "pvclXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        file = dir + "/shown.ps";
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a test opens it.
        std::ofstream(file) << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                               "showpage\n%%EOF\n";
    }
    void TearDown() override {
        PSFILE *p = pending.psfile.exchange(nullptr);
        if (p) e_free_psfile(p);
        psfile_free(&psfile);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Hands over a heap copy of the line and keeps no pointer to it, so the tests do not free it.
    static void run(const std::string &line) { pevola_command_line(strdup(line.c_str())); }
    std::string dir, file;
};

TEST_F(CommandLineRun, AFileNameIsDisplayed) {
    run(file);
    PSFILE *p = pending.psfile;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, file);
    EXPECT_EQ(pending.now.load(), 1);
    EXPECT_TRUE(quiet_shell_boxes().empty());
}

TEST_F(CommandLineRun, AFileNameArrivesThroughCommand119) {
    pevola_command_message(IDM_COMMAND_LINE, reinterpret_cast<intptr_t>(strdup(file.c_str())));
    ASSERT_NE(pending.psfile.load(), nullptr);
}

TEST_F(CommandLineRun, AMissingFileIsReported) {
    run(dir + "/missing.ps");
    EXPECT_EQ(pending.psfile.load(), nullptr);
    ASSERT_EQ(quiet_shell_boxes().size(), 1u);
    EXPECT_EQ(quiet_shell_boxes()[0], "File not found: " + dir + "/missing.ps");
}

TEST_F(CommandLineRun, AnUnknownOptionIsReportedWithTheLine) {
    for (const char *line : {"/Q /tmp/x.ps", "-z name.ps"}) {
        // Boxes and sounds accumulate in the quiet shell; without the reset the second pass would
        // also see those of the first.
        quiet_shell_reset();
        run(line);
        EXPECT_EQ(quiet_shell_boxes(),
                  std::vector<std::string>{std::string("Bad command line option: ") + line});
        EXPECT_EQ(quiet_shell_sounds(), std::vector<int>{SND_ERROR});
    }
    EXPECT_EQ(pending.psfile.load(), nullptr);
}

TEST_F(CommandLineRun, PrintingFromTheCommandLineWithoutPrintingSaysItIsNotBuilt) {
    // Starts at 1 so that the 0 checked below has to come from running /P. The document is then
    // looked for in psfile, the current record, not in pending.psfile as for a plain file name.
    option.print_to_file = 1;
    run("/P " + file);
    EXPECT_EQ(psfile.name, file);
    EXPECT_EQ(option.print_to_file, 0);
    EXPECT_EQ(quiet_shell_boxes(), std::vector<std::string>{"Not implemented"});
}

TEST_F(CommandLineRun, AnAbsolutePathInTheRootIsNotTakenForAnOption) {
    // "/x..." is an option only when no such file exists.
    EXPECT_EQ(command_line_absolute(file, "/elsewhere"), file);
    // Without a blank after the letter the text comes back unchanged; with one, "/P" is kept and
    // the name behind it gets the directory.
    EXPECT_EQ(command_line_absolute("/Pname.ps", "/cwd"), "/Pname.ps");
    EXPECT_EQ(command_line_absolute("/P name.ps", "/cwd"), "/P /cwd/name.ps");
}

}  // namespace

namespace {

struct PositionCase {
    int x, y, w, h;         // saved
    int ok;                 // a position was saved
    int ex, ey, ew, eh;     // expected
};

// The screen is 1024 by 768 with borders of 4. A frame off the right edge moves to 1024 - 600 + 4
// = 428, one off the bottom to 768 - 400 + 4 = 372, so its border may hang over the edge.
TEST(FramePosition, SavedPositionIsPulledBackOntoTheScreen) {
    const PositionCase cases[] = {
        {100, 32768, 600, 400, 0, 0, 0, 0, 0},        // never saved: the system's default
        {100, 100, 32768, 400, 0, 0, 0, 0, 0},
        {100, 50, 600, 400, 1, 100, 50, 600, 400},    // fits: kept
        {300, 50, 5000, 400, 1, 0, 50, 1024, 400},    // wider than the screen: full width
        {300, 50, -20, 400, 1, 0, 50, 1024, 400},     // negative width likewise
        {-50, 50, 600, 400, 1, 0, 50, 600, 400},      // left of the screen by more than a border
        {-3, 50, 600, 400, 1, -3, 50, 600, 400},      // within a border: kept
        {900, 50, 600, 400, 1, 428, 50, 600, 400},    // off the right edge: pulled back
        {100, 700, 600, 400, 1, 100, 372, 600, 400},  // off the bottom edge
    };
    for (const PositionCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        option.frame_x = c.x;
        option.frame_y = c.y;
        option.frame_width = c.w;
        option.frame_height = c.h;
        // No row expects -1 in a field, so one that frame_position fails to fill shows up as a
        // mismatch.
        FRAME_POS pos{-1, -1, -1, -1};
        EXPECT_EQ(frame_position(1024, 768, 4, 4, &pos), c.ok);
        // With no saved position the expected columns are mere fillers and are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(pos.x, c.ex);
        EXPECT_EQ(pos.y, c.ey);
        EXPECT_EQ(pos.width, c.ew);
        EXPECT_EQ(pos.height, c.eh);
    }
}

}  // namespace
