// pevcli render and info as a user runs them: page lists into numbered files in one
// interpreter run, the viewer's defaults, pages beyond the document, the time limit, a
// PDF's page count and boxes, and the scratch files after a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/page_list.h"
#include "tests/support/tools.h"
#include "tests/support/wait.h"
#include "tests/support/files.h"
#include "tests/support/ppm.h"
#include "tests/support/scratch.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;  // exit status, or -signal
    std::string out, err;
};

// Starts pevcli with `args` (standard output and errors into files of `dir`), with the
// end signals at their defaults whatever the test runner does with them.
pid_t start_pevcli(const std::vector<std::string> &args, const std::string &dir,
                   const std::vector<std::string> &env = {}) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (dir + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argv_s = {PEVCLI};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char **e = environ; *e; e++) env_s.push_back(*e);
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (std::string &e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, PEVCLI, &fa, &attr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid;
}

Result finish_pevcli(pid_t pid, const std::string &dir) {
    Result r;
    int ws = 0;
    if (pid > 0 && waitpid(pid, &ws, 0) == pid)
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? -WTERMSIG(ws) : -1;
    r.out = read_file(dir + "/stdout");
    r.err = read_file(dir + "/stderr");
    return r;
}

Result pevcli(const std::vector<std::string> &args, const std::string &dir) {
    return finish_pevcli(start_pevcli(args, dir), dir);
}

int sh(const std::string &command) { return std::system(command.c_str()); }

// maps_library: true when process `pid` has a library whose file name holds `name` mapped.
bool maps_library(pid_t pid, const std::string &name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// A 24-bit picture decoded by netpbm.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    bool ok() const { return width > 0; }
    // Columns of row y whose pixel is dark.
    int dark_in_row(int y) const {
        int n = 0;
        for (int x = 0; x < width; x++) {
            const unsigned char *p = (const unsigned char *)rgb.data() + ((size_t)y * width + x) * 3;
            n += p[0] < 128 && p[1] < 128 && p[2] < 128;
        }
        return n;
    }
};

Picture read_png(const std::string &png) {
    Picture pic;
    std::string ppm = png + ".ppm";
    if (sh("pngtopnm '" + png + "' > '" + ppm + "' 2>/dev/null") != 0) return pic;
    const Ppm map = read_ppm_file(ppm);
    if (!map.ok()) return pic;
    pic.width = map.width;
    pic.height = map.height;
    pic.rgb = map.rgb;
    return pic;
}

bool have_tools() { return have_program("pngtopnm") && have_program("ps2pdf"); }

// Three pages that each draw a bar as many tens of points wide as pages have been drawn in
// this interpreter run so far (the count lives in global VM, which a page's restore keeps):
// in one run the third page drawn shows 30 points, in a run of its own 10.
const char counting_pages[] =
    "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n"
    "%%BeginProlog\n/bar { globaldict /drawn 2 copy known { 2 copy get } { 0 } ifelse 1 add"
    " put 0 0 globaldict /drawn get 10 mul 20 rectfill showpage } bind def\n%%EndProlog\n"
    "%%Page: 1 1\nbar\n%%Page: 2 2\nbar\n%%Page: 3 3\nbar\n%%EOF\n";

TEST(PageList, ReadsNumbersRangesAndAll) {
    struct Case {
        const char *text;
        bool ok;
        long long first, highest;
        std::vector<long long> walk;  // the pages in the order they are shown
    } cases[] = {
        {"7", true, 7, 7, {7}},
        {"1-5,9", true, 1, 9, {1, 2, 3, 4, 5, 9}},
        {"9,2-3,3,1", true, 1, 9, {1, 2, 3, 9}},
        {"4294967297", true, 4294967297LL, 4294967297LL, {4294967297LL}},
        {"0", false, 0, 0, {}},
        {"5-3", false, 0, 0, {}},
        {"1,", false, 0, 0, {}},
        {"-2", false, 0, 0, {}},
        {"+2", false, 0, 0, {}},
        {"2 ", false, 0, 0, {}},
        {"1--2", false, 0, 0, {}},
        {"99999999999999999999", false, 0, 0, {}},
        {"", false, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        PageList l;
        ASSERT_EQ(l.parse(c.text), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(l.first(), c.first);
        EXPECT_EQ(l.highest(), c.highest);
        std::vector<long long> walk;
        for (long long p = l.first(); p; p = l.after(p)) walk.push_back(p);
        EXPECT_EQ(walk, c.walk);
    }
    PageList one, list, all;
    ASSERT_TRUE(one.parse("3") && list.parse("3-3") && all.parse("all"));
    EXPECT_TRUE(one.one());
    EXPECT_FALSE(list.one());
    EXPECT_TRUE(all.all());
    all.set_count(2);
    EXPECT_EQ(all.first(), 1);
    EXPECT_EQ(all.after(1), 2);
    EXPECT_EQ(all.after(2), 0);
}

TEST(PageList, OutputPatternNeedsExactlyOneIntegerConversion) {
    struct Case {
        const char *pattern;
        const char *page_7;  // the name for page 7, or null when refused
    } cases[] = {
        {"out-%d.png", "out-7.png"},
        {"out-%03d.png", "out-007.png"},
        {"p%-3i.png", "p7  .png"},
        {"%x-%%.png", "7-%.png"},
        {"100%%-%u.png", "100%-7.png"},
        {"out.png", nullptr},
        {"%d-%d.png", nullptr},
        {"%s.png", nullptr},
        {"%n%d.png", nullptr},
        {"%*d.png", nullptr},
        {"%ld.png", nullptr},
        {"%f.png", nullptr},
        {"%d-%.png", nullptr},
        {"%99999d.png", nullptr},
        {"out-%", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        std::string why = check_page_pattern(c.pattern);
        if (!c.page_7) {
            EXPECT_NE(why, "");
            continue;
        }
        EXPECT_EQ(why, "");
        EXPECT_EQ(page_file_name(c.pattern, 7), c.page_7);
    }
}

TEST(PevcliRender, PageListWritesAFileAPageAllInOneInterpreterRun) {
    NEED_TOOL(have_tools(), "netpbm (pngtopnm) or ps2pdf");
    Scratch dir("pevcli");
    write_file(dir / "count.ps", counting_pages);
    struct Case {
        const char *pages;
        std::vector<int> bars;  // bar width in points of pages 1, 2, 3 (0: no file)
    } cases[] = {
        {"1-3", {10, 20, 30}},
        {"3,1", {10, 0, 20}},
        {"all", {10, 20, 30}},
        {"2", {0, 10, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pages);
        for (int i = 1; i <= 3; i++) fs::remove(dir / ("bar-" + std::to_string(i) + ".png"));
        Result r = pevcli({"render", dir / "count.ps", c.pages, dir / "bar-%d.png"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        for (int i = 1; i <= 3; i++) {
            std::string png = dir / ("bar-" + std::to_string(i) + ".png");
            ASSERT_EQ(fs::exists(png), c.bars[i - 1] != 0) << png;
            if (!c.bars[i - 1]) continue;
            Picture pic = read_png(png);
            ASSERT_TRUE(pic.ok());
            EXPECT_EQ(pic.width, 595);  // A4, the viewer's medium
            EXPECT_EQ(pic.dark_in_row(pic.height - 5), c.bars[i - 1]) << "page " << i;
        }
    }
    // One page and a plain name: the file as named, as before.
    Result r = pevcli({"render", dir / "count.ps", "3", dir / "plain.png"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_png(dir / "plain.png").width, 595);

    // A document without DSC comments runs on through its pages for "all".
    write_file(dir / "bare.ps", "%!\n/p { 0 0 3 -1 roll 10 mul 20 rectfill showpage } def\n"
                                "1 p 2 p 4 p\n");
    r = pevcli({"render", dir / "bare.ps", "all", dir / "bare-%d.png"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    int widths[] = {10, 20, 40};
    for (int i = 1; i <= 3; i++) {
        Picture pic = read_png(dir / ("bare-" + std::to_string(i) + ".png"));
        ASSERT_TRUE(pic.ok()) << i;
        EXPECT_EQ(pic.dark_in_row(pic.height - 5), widths[i - 1]) << "page " << i;
    }
    EXPECT_FALSE(fs::exists(dir / "bare-4.png"));
}

TEST(PevcliRender, RefusesBadPageListsAndPatternsBeforeRendering) {
    Scratch dir("pevcli");
    write_file(dir / "count.ps", counting_pages);
    struct Case {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"1-3", dir / "one.png"}, "several pages need an output pattern"},
        {{"1-3", dir / "p%s%d.png"}, "conversion other than a page number"},
        {{"1,x", dir / "p%d.png"}, "bad page list"},
        {{"1", dir / "p.png", "--timeout", "soon"}, "bad timeout"},
        {{"1", dir / "p.png", "--timeout", "-1"}, "bad timeout"},
        {{"1", dir / "p.png", "--alpha", "3"}, "alpha must be 1, 2 or 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"render", dir / "count.ps"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = pevcli(args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "one.png"));
    EXPECT_FALSE(fs::exists(dir / "p1.png"));
}

// A page number beyond the document is refused with the page count, for PostScript as for
// PDF, where it used to be cut to an int and show another page (4294967297 showed page 1).
TEST(PevcliRender, PagesBeyondTheDocumentAreRefusedWithThePageCount) {
    NEED_TOOL(have_tools(), "netpbm (pngtopnm) or ps2pdf");
    Scratch dir("pevcli");
    write_file(dir / "count.ps", counting_pages);
    ASSERT_EQ(sh("ps2pdf '" + dir / "count.ps" + "' '" + dir / "count.pdf" + "'"), 0);
    struct Case {
        const char *file;
        const char *pages;
        const char *beyond;
    } cases[] = {
        {"count.ps", "4", "4"},
        {"count.ps", "2-9", "9"},
        {"count.pdf", "4294967297", "4294967297"},
        {"count.pdf", "4294967299", "4294967299"},
        {"count.pdf", "4", "4"},
        {"count.pdf", "2-5", "5"},
        {"count.pdf", "1,2147483648", "2147483648"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.pages);
        Result r = pevcli({"render", dir / c.file, c.pages, dir / "p-%d.png"}, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(std::string("has 3 pages; there is no page ") + c.beyond),
                  std::string::npos)
            << r.err;
        for (int i = 1; i <= 3; i++)
            EXPECT_FALSE(fs::exists(dir / ("p-" + std::to_string(i) + ".png"))) << i;
    }
    Result r = pevcli({"links", dir / "count.pdf", "4294967297"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("has 3 pages; there is no page 4294967297"), std::string::npos)
        << r.err;
}

// Without flags a page comes out as the viewer shows it: automatic orientation turns a PDF
// page with /Rotate 90, as the interpreter itself does, and a landscape PostScript page.
TEST(PevcliRender, ViewerDefaultsTurnPagesThatAskForIt) {
    NEED_TOOL(have_tools(), "netpbm (pngtopnm) or ps2pdf");
    Scratch dir("pevcli");
    write_file(dir / "turned.ps",
               "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
               "<< /PageSize [200 100] >> setpagedevice\n"
               "[ {ThisPage} << /Rotate 90 >> /PUT pdfmark\n"
               "0 0 1 setrgbcolor 10 10 50 30 rectfill showpage\n%%EOF\n");
    ASSERT_EQ(sh("ps2pdf -dAutoRotatePages=/None '" + dir / "turned.ps" + "' '" +
                 dir / "turned.pdf" + "'"),
              0);
    write_file(dir / "landscape.ps",
               "%!PS-Adobe-3.0\n%%Pages: 1\n%%Orientation: Landscape\n%%EndComments\n"
               "%%Page: 1 1\n0 0 100 50 rectfill showpage\n%%EOF\n");
    struct Case {
        const char *file;
        std::vector<std::string> flags;
        int width, height;
    } cases[] = {
        {"turned.pdf", {}, 100, 200},
        {"turned.pdf", {"--orientation", "portrait"}, 200, 100},
        {"landscape.ps", {}, 842, 595},
        {"landscape.ps", {"--orientation", "portrait"}, 595, 842},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.flags.empty() ? "" : " " + c.flags[1]));
        std::vector<std::string> args = {"render", dir / c.file, "1", dir / "out.png"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        Result r = pevcli(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        Picture pic = read_png(dir / "out.png");
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.height);
    }
    // The turned PDF page as the interpreter draws it on its own, pixel for pixel.
    ASSERT_EQ(sh("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -o '" + dir / "gs.png" +
                 "' '" + dir / "turned.pdf" + "'"),
              0);
    ASSERT_EQ(pevcli({"render", dir / "turned.pdf", "1", dir / "out.png"}, dir.path()).status,
              0);
    Picture ours = read_png(dir / "out.png"), theirs = read_png(dir / "gs.png");
    ASSERT_TRUE(ours.ok() && theirs.ok());
    EXPECT_EQ(ours.rgb, theirs.rgb);
}

// Pages are smoothed as the viewer smooths them unless --alpha 1 asks for plain pixels: a
// black diagonal on white then has no grey edge.
TEST(PevcliRender, SmoothsAsTheViewerDoesUnlessAskedNotTo) {
    Scratch dir("pevcli");
    write_file(dir / "line.ps",
               "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
               "3 setlinewidth 20 20 moveto 300 500 lineto stroke showpage\n%%EOF\n");
    auto greys = [&](std::vector<std::string> flags) {
        std::vector<std::string> args = {"render", dir / "line.ps", "1", dir / "line.png"};
        args.insert(args.end(), flags.begin(), flags.end());
        Result r = pevcli(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        Picture pic = read_png(dir / "line.png");
        EXPECT_TRUE(pic.ok());
        int n = 0;
        for (char c : pic.rgb) n += (unsigned char)c != 0 && (unsigned char)c != 255;
        return n;
    };
    EXPECT_GT(greys({}), 100);
    EXPECT_EQ(greys({"--alpha", "1"}), 0);
}

// A page that cannot be written fails the command with the file's name and the reason, and
// leaves whatever file had that name as it was (the picture is written beside it and renamed
// over it only when complete), with no hidden file behind.
TEST(PevcliRender, APageThatCannotBeWrittenFailsNamingTheFileAndKeepsTheOldOne) {
    Scratch dir("pevcli");
    // Dots all over the page, so that the picture takes far more than the file size limit.
    write_file(dir / "dots.ps",
               "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
               "1 srand 0 1 20000 { pop rand 590 mod rand 840 mod 1 1 rectfill } for\n"
               "showpage\n%%EOF\n");
    fs::create_directory(dir / "taken.png");
    write_file(dir / "old.png", "the old picture");
    struct Case {
        std::string target;
        const char *limit;  // shell ulimit -f, or null
        const char *reason;
    } cases[] = {
        {dir / "missing/page.png", nullptr, "No such file or directory"},
        {dir / "taken.png", nullptr, "Is a directory"},
        {dir / "old.png", "8", "File too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        Result r;
        if (c.limit) {
            // Past the limit a write fails (the signal it would send is ignored).
            std::string cmd = "trap '' XFSZ; ulimit -f " + std::string(c.limit) + "; exec '" +
                              PEVCLI + "' render '" + dir / "dots.ps" + "' 1 '" + c.target +
                              "' >'" + dir / "stdout" + "' 2>'" + dir / "stderr" + "'";
            int ws = sh(cmd);
            r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
            r.err = read_file(dir / "stderr");
        } else {
            r = pevcli({"render", dir / "dots.ps", "1", c.target}, dir.path());
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("cannot write " + c.target + ": " + c.reason), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(read_file(dir / "old.png"), "the old picture");
    EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
    for (const auto &e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    // The same page with room to spare replaces the old file.
    Result r = pevcli({"render", dir / "dots.ps", "1", dir / "old.png"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "old.png").substr(1, 3), "PNG");
}

// pevcli info runs a PDF's head as the viewer does: the page count and the first page's
// boxes, where "Pages:" used to be empty for every PDF.
TEST(PevcliInfo, PdfGivesItsPageCountAndTheFirstPageBoxes) {
    NEED_TOOL(have_program("ps2pdf"), "ps2pdf");
    Scratch dir("pevcli");
    write_file(dir / "boxes.ps",
               "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
               "<< /PageSize [300 400] >> setpagedevice\n"
               "[ /CropBox [10 20 210 320] /PAGE pdfmark showpage\n"
               "%%Page: 2 2\nshowpage\n%%EOF\n");
    write_file(dir / "plain.ps", "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n"
                                 "%%Page: 1 1\n<< /PageSize [612 792] >> setpagedevice showpage\n"
                                 "%%Page: 2 2\nshowpage\n%%Page: 3 3\nshowpage\n%%EOF\n");
    for (const char *name : {"boxes", "plain"})
        ASSERT_EQ(sh(std::string("ps2pdf '") + dir / name + ".ps' '" + dir / name + ".pdf'"), 0);
    struct Case {
        const char *file;
        const char *pages, *crop, *media;
    } cases[] = {
        {"boxes.pdf", "Pages: 2\n", "Bounding box: 10 20 210 320\n", "Media box: 0 0 300 400\n"},
        // Without a crop box the page is cropped to its media box.
        {"plain.pdf", "Pages: 3\n", "Bounding box: 0 0 612 792\n", "Media box: 0 0 612 792\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Result r = pevcli({"info", dir / c.file}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char *line : {c.pages, c.crop, c.media})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
}

// A page that never finishes is given up after --timeout seconds.
TEST(PevcliRender, TimeoutGivesUpOnAPageThatNeverEnds) {
    Scratch dir("pevcli");
    write_file(dir / "loop.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                                "%%Page: 1 1\n{ } loop showpage\n%%EOF\n");
    Result r = pevcli({"render", dir / "loop.ps", "1", dir / "out.png", "--timeout", "1.5"},
                      dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("page 1 did not finish within 1.5 seconds"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// Ended by a signal, pevcli leaves no scratch file behind (here the decompressed copy of a
// gzip document, made before the page that never ends).
TEST(PevcliSignals, ScratchCopiesAreRemovedWhenEndedBySignal) {
    NEED_PROGRAM("gzip");
    Scratch dir("pevcli");
    write_file(dir / "loop.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                                "%%Page: 1 1\n{ } loop showpage\n%%EOF\n");
    ASSERT_EQ(sh("gzip '" + dir / "loop.ps" + "'"), 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::string scratch = dir / "scratch";
        fs::create_directory(scratch);
        pid_t pid = start_pevcli({"render", dir / "loop.ps.gz", "1", dir / "out.png"},
                                 dir.path(), {"TMPDIR=" + scratch, "TEMP=" + scratch});
        ASSERT_GT(pid, 0);
        // Wait until the decompressed copy is there and the interpreter has been loaded to
        // run the page (the page never ends, so from then on it is busy with it).
        const bool copied = wait_until([&] {
            for (const auto &e : fs::recursive_directory_iterator(scratch))
                if (e.is_regular_file() && e.file_size() > 0) return true;
            return false;
        }, std::chrono::seconds(60));
        EXPECT_TRUE(copied);
        EXPECT_TRUE(wait_until([&] { return maps_library(pid, "libgs.so"); },
                               std::chrono::seconds(60)));
        kill(pid, sig);
        Result r = finish_pevcli(pid, dir.path());
        EXPECT_EQ(r.status, -sig) << r.err;
        std::string left;
        for (const auto &e : fs::recursive_directory_iterator(scratch)) left += e.path().string() + " ";
        EXPECT_EQ(left, "");
        fs::remove_all(scratch);
    }
}

}  // namespace
