// The interpreter driver against the real libgs: what text reaches the interpreter for each
// request, how runs start and end, errors, aborts, Safer, and a stress run of requests.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/paths.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "tests/support/sent_text.h"
#include "tests/support/driver.h"
#include "tests/support/shot.h"
#include "tests/support/tools.h"
#include "tests/support/viewer_state.h"
#include "tests/support/wait.h"
#include "view/view.h"
#include "tests/support/files.h"
#include "tests/support/ppm.h"
#include "tests/support/doseps.h"

namespace {

const std::string data_dir = PEVOLA_TEST_DATA;

std::string temp_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/pevinterpXXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir;
}

// Removes the scratch directory when the program ends.
struct TempCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ec;
        if (!temp_dir().empty()) std::filesystem::remove_all(temp_dir(), ec);
    }
};
::testing::Environment *const temp_cleanup = ::testing::AddGlobalTestEnvironment(new TempCleanup);

std::string write_temp(const std::string &name, const std::string &text) {
    std::string path = temp_dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The viewer's defaults for these tests: small pages at a low resolution.
void reset_options() { test_options(36); }

class InterpTest : public ::testing::TestWithParam<int> {
protected:
    Driver d;

    void SetUp() override {
        reset_options();
        multithread = GetParam();
        start_driving(d);
        if (multithread) {
            ASSERT_EQ(gs_thread_start(), 1);
        }
    }

    void TearDown() override {
        if (multithread) {
            EXPECT_EQ(gs_thread_stop(), 1);
        }
        stop_driving();
        EXPECT_EQ(gsdll.state, ISTATE_CLOSED);
        EXPECT_EQ(gsdll.hmodule, nullptr);
    }
};

std::string mode_name(const ::testing::TestParamInfo<int> &info) {
    return info.param ? "Threaded" : "SingleThread";
}

// --- which text goes to the interpreter --------------------------------------------------------

TEST_P(InterpTest, DscDocumentSendsItsSetUpOnceAndThenOnlyThePagesAsked) {
    std::string path = data_dir + "/three_pages.ps";
    std::string first, second;
    Shot shot1, shot2;
    d.script = [&](const ShellMessage &m) {
        if (m.msg != UM_PAGE) return;
        if (d.pages == 1) {
            first = sent::take();
            shot1 = take_shot();
            request_page(3);
        } else {
            second = sent::take();
            shot2 = take_shot();
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([&] { request_document(path, 1); })) << gs_copymess();

    // First page: header, prolog, setup and page 1, each once; not the other pages.
    for (const char *part : {"HEADER-RUN", "PROLOG-RUN", "SETUP-RUN", "PAGE-1"}) {
        EXPECT_EQ(count_of(first, part), 1) << part;
    }
    EXPECT_EQ(count_of(first, "PAGE-2"), 0);
    EXPECT_EQ(count_of(first, "PAGE-3"), 0);
    EXPECT_NE(first.find("ViewerPreProcess"), std::string::npos);
    // Page 3 in the same run: only that page.
    EXPECT_EQ(count_of(second, "PAGE-3"), 1);
    for (const char *part :
         {"HEADER-RUN", "PROLOG-RUN", "SETUP-RUN", "PAGE-1", "PAGE-2", "setpagedevice"}) {
        EXPECT_EQ(count_of(second, part), 0) << part;
    }

    // The interpreter itself ran the prolog once and both pages (its output is in the log).
    std::string log = gs_copymess();
    EXPECT_EQ(count_of(log, "PROLOG-RUN\n"), 1) << log;
    EXPECT_EQ(count_of(log, "PAGE-1\n"), 1);
    EXPECT_EQ(count_of(log, "PAGE-3\n"), 1);
    EXPECT_EQ(count_of(log, "PAGE-2\n"), 0);

    // The bitmap is the page at 36 dpi (Letter: 306 x 396) and shows each page's box
    // (points 100..200 are pixels 50..100).
    ASSERT_EQ(shot1.width, 306);
    ASSERT_EQ(shot1.height, 396);
    EXPECT_EQ(shot1.dark(52, 52, 98, 98), 46 * 46);
    EXPECT_EQ(shot1.dark(52, 252, 98, 298), 0);
    EXPECT_EQ(shot2.dark(52, 252, 98, 298), 46 * 46);
    EXPECT_EQ(shot2.dark(52, 52, 98, 98), 0);
    EXPECT_EQ(psfile.pagenum, 3);
}


TEST_P(InterpTest, DocumentWithoutDscIsSentWholeAndTheNextRequestStartsANewRun) {
    std::string path = data_dir + "/no_dsc.ps";
    int phase = 0;
    std::string first_run;
    d.script = [&](const ShellMessage &m) {
        if (m.msg == UM_PAGE && d.pages == 1) {
            EXPECT_EQ(psfile.pagenum, 1);
            EXPECT_EQ(gs_page_skip(1), 1);  // the next page of the same run
        } else if (m.msg == UM_PAGE && d.pages == 2) {
            EXPECT_EQ(psfile.pagenum, 2);
            EXPECT_EQ(gs_page_skip(1), 1);
        } else if (m.msg == UM_SYNC && m.target == SHELL_CLIENT && phase == 0 &&
                   gsdll.state == ISTATE_IDLE) {
            // The file has been sent to its end: the next request must start afresh.
            phase = 1;
            first_run = sent::take();
            EXPECT_EQ(psfile.pagenum, 1);
            request_page(0);
        } else if (m.msg == UM_PAGE && d.pages == 3) {
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([&] { request_document(path, 0); })) << gs_copymess();
    std::string file = read_file(path);
    EXPECT_NE(first_run.find(file), std::string::npos) << "the whole file, in order";
    EXPECT_EQ(count_of(first_run, "/Pevola 8 dict def"), 1);
    std::string second_run = sent::take();
    EXPECT_EQ(count_of(second_run, "/Pevola 8 dict def"), 1) << "a new run sets up again";
    EXPECT_EQ(count_of(second_run, "NODSC-PAGE-1"), 1);
    std::string log = gs_copymess();
    EXPECT_EQ(count_of(log, "NODSC-PAGE-1\n"), 2) << log;
}

// A DOS EPS file without an index (no DSC comments, or a header that points past the end)
// is shown from its PostScript section: the binary header and the preview are not sent.
TEST_P(InterpTest, DosEpsWithoutIndexSendsOnlyItsPostScriptSection) {
    const std::string ps = "%!\n(DOSEPS-PAGE\n) print 0 0 moveto 100 100 lineto stroke showpage\n";
    const std::string tiff = std::string("II*\0", 4) + std::string(60, '\xff') + "TIFF-TAIL";
    // The second is a file cut short: its header promises more PostScript than there is.
    struct Case {
        const char *what;
        unsigned long ps_length;
        std::string preview;
    } cases[] = {{"no DSC comments", ps.size(), tiff}, {"cut short", ps.size() + 4096, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned long tiff_at = c.preview.empty() ? 0 : 30 + ps.size();
        std::string path = write_temp(
            "doseps.eps", DosEpsHeader{.ps_length = c.ps_length, .tiff_begin = tiff_at,
                                       .tiff_length = c.preview.size()}
                                  .bytes() +
                              ps + c.preview);
        d.done = false;
        d.script = [&](const ShellMessage &m) {
            if (m.msg == UM_PAGE) d.done = true;
        };
        gs_clearmess();
        sent::take();
        ASSERT_TRUE(d.run([&] { request_document(path, 0); })) << gs_copymess();
        std::string text = sent::take();
        EXPECT_NE(text.find(ps), std::string::npos);
        EXPECT_EQ(text.find("\xc5\xd0\xd3\xc6"), std::string::npos);
        EXPECT_EQ(text.find("TIFF-TAIL"), std::string::npos);
        std::string log = gs_copymess();
        EXPECT_EQ(count_of(log, "DOSEPS-PAGE\n"), 1) << log;
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    }
}

TEST_P(InterpTest, DocumentWhosePageNumberLiesOutsideItsPagesShowsTheNearestPage) {
    // A document opened anew after its file changed keeps the page number it had, and the
    // file may now have fewer pages; the request itself keeps the current page.
    const struct {
        int current;
        const char *shown;
    } cases[] = {{7, "PAGE-3\n"}, {0, "PAGE-1\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE("current page " + std::to_string(c.current));
        Driver local;
        driver = &local;
        gs_clearmess();
        local.script = [&](const ShellMessage &m) {
            if (m.msg == UM_PAGE) local.done = true;
        };
        bool ran = local.run([&] {
            PSFILE *p = pevola_openfile((data_dir + "/three_pages.ps").c_str());
            ASSERT_NE(p, nullptr);
            p->pagenum = c.current;
            pending.psfile = p;
            pending.pagenum = 0;
            pending.now = 1;
        });
        driver = &d;
        ASSERT_TRUE(ran) << gs_copymess();
        std::string log = gs_copymess();
        EXPECT_EQ(count_of(log, c.shown), 1) << log;
        EXPECT_EQ(count_of(log, "PAGE-"), 1) << log;
        EXPECT_GE(psfile.pagenum, 1);
        EXPECT_LE(psfile.pagenum, 3);
    }
}

TEST_P(InterpTest, PdfmarkLinkInAPostScriptPageBecomesALinkOfThatPage) {
    std::string path = write_temp("linked.ps",
                                  "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
                                  "[ /Rect [100 120 200 220] /Subtype /Link /Page 2 /ANN pdfmark\n"
                                  "showpage\n%%Page: 2 2\nshowpage\n%%Trailer\n%%EOF\n");
    PDFLINK link{};
    int found = -1;
    d.script = [&](const ShellMessage &m) {
        if (m.msg == UM_PAGE) {
            found = pdf_get_link(0, &link);
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([&] { request_document(path, 1); })) << gs_copymess();
    ASSERT_EQ(found, 1) << gs_copymess();
    EXPECT_EQ(link.page, 2);
    EXPECT_EQ(link.rect[0], 100);
    EXPECT_EQ(link.rect[1], 120);
    EXPECT_EQ(link.rect[2], 200);
    EXPECT_EQ(link.rect[3], 220);
    pdf_free_link();
}

TEST_P(InterpTest, PostScriptErrorIsLoggedWithItsInputAndTheNextRequestStartsANewRun) {
    std::string path = data_dir + "/error_page.ps";
    bool failed = false;
    d.script = [&](const ShellMessage &m) {
        if (m.msg == UM_PAGE && d.pages == 1) {
            request_page(2);
        } else if (m.msg == UM_SHOW_LOG && !failed) {
            failed = true;
            sent::take();
            request_page(1);
        } else if (m.msg == UM_PAGE && d.pages == 2) {
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([&] { request_document(path, 1); })) << gs_copymess();
    EXPECT_TRUE(failed);
    std::string log = gs_copymess();
    size_t begin = log.find("\n--- Begin offending input ---\n");
    size_t end = log.find("\n--- End offending input ---\n");
    ASSERT_NE(begin, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(log.substr(begin, end - begin).find("pevola_no_such_operator"), std::string::npos);
    EXPECT_NE(log.find("file offset = "), std::string::npos);
    EXPECT_NE(log.find("gsdll_execute_cont returns -21"), std::string::npos) << log;
    EXPECT_NE(log.find("undefined"), std::string::npos) << "the interpreter's own report";
    // The page after the error came from a new run: the set-up and header went out again.
    std::string again = sent::take();
    EXPECT_EQ(count_of(again, "/Pevola 8 dict def"), 1);
    EXPECT_EQ(count_of(again, "GOOD-PAGE"), 1);
    EXPECT_EQ(psfile.pagenum, 1);
}

TEST_P(InterpTest, NewDocumentAbortsAPageWhileItIsBeingSent) {
    // A page of many chunks that each keep the interpreter busy: the driver looks at the
    // abort flag between chunks (the library never calls its poll callback on this system).
    std::string page = "(LONG-PAGE-BEGIN\n) print\n";
    for (int i = 0; i < 20000; i++) page += "0 1 3000 { pop } for\n";
    page += "(LONG-PAGE-END\n) print\nshowpage\n";
    std::string endless = write_temp("long_page.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                                                     "%%Page: 1 1\n" + page + "%%Trailer\n%%EOF\n");
    std::string other = data_dir + "/three_pages.ps";
    bool asked = false;
    d.script = [&](const ShellMessage &m) {
        if (!asked && m.msg == UM_PROGRESS) {
            // Drawing is under way: open another document, as the viewer's Open does.
            asked = true;
            if (request_mutex()) {
                request_document(other, 1);
                pending.abort = 1;
                release_mutex();
            }
        } else if (m.msg == UM_PAGE) {
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([&] { request_document(endless, 1); })) << gs_copymess();
    std::string log = gs_copymess();
    EXPECT_NE(log.find("LONG-PAGE-BEGIN"), std::string::npos) << log;
    EXPECT_EQ(log.find("LONG-PAGE-END"), std::string::npos) << "the page was cut short";
    EXPECT_NE(log.find("\n--- Aborted ---\n"), std::string::npos) << log;
    EXPECT_NE(log.find("PAGE-1"), std::string::npos);
    EXPECT_EQ(psfile.name, other);
    EXPECT_EQ(d.count(UM_SHOW_LOG), 0) << "an abort is no error";
}

TEST_P(InterpTest, EpsWarningsNameWhatAnEpsFileShouldNotDoAndNothingElse) {
    const char *const all[] = {"Warning: EPS file must not use initgraphics\n",
                               "Warning: EPS file must not set page size: a4\n",
                               "Warning: EPS file should be careful using setmatrix\n",
                               "Warning: EPS file altered operand stack count\n",
                               "Warning: EPS file altered dictionary stack count\n"};
    const struct {
        const char *name;
        const char *body;
        bool rude;  // all warnings, else none
    } cases[] = {
        {"rude", "initgraphics a4 matrix setmatrix\n42 userdict begin\n", true},
        {"clean", "gsave 1 2 pop pop grestore\n", false},
    };
    option.epsf_warn = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string eps = write_temp(std::string(c.name) + ".eps",
                                     std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 "
                                                 "200 200\n%%EndComments\n") +
                                         c.body +
                                         "newpath 10 10 moveto 50 0 rlineto 0 50 rlineto "
                                         "fill\n%%EOF\n");
        Driver local;
        driver = &local;
        gs_clearmess();
        bool drawn = false;
        local.script = [&](const ShellMessage &m) {
            if (!drawn && m.msg == UM_SYNC && m.target == SHELL_CLIENT &&
                gsdll.state == ISTATE_IDLE) {
                drawn = true;
                // Leaving the document runs the stack check.
                request_document(data_dir + "/three_pages.ps", 1);
            } else if (drawn && m.msg == UM_PAGE) {
                local.done = true;
            }
        };
        bool ran = local.run([&] { request_document(eps, 1); });
        driver = &d;
        ASSERT_TRUE(ran) << gs_copymess();
        std::string log = gs_copymess();
        for (const char *line : all) EXPECT_EQ(count_of(log, line), c.rude ? 1 : 0) << line << log;
        EXPECT_EQ(local.count(UM_SHOW_LOG), 0) << log;
        EXPECT_NE(log.find("PAGE-1\n"), std::string::npos) << "the next document shows normally";
    }
}

TEST_P(InterpTest, EpsClipShowsOnlyTheBoundingBox) {
    // The box's lower left quarter is black: 100..200 x 200..275 of 100..300 x 200..350.
    std::string eps = write_temp("clip.eps",
                                 "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 200 300 350\n"
                                 "%%EndComments\nnewpath 100 200 moveto 100 0 rlineto 0 75 "
                                 "rlineto -100 0 rlineto closepath fill\n%%EOF\n");
    option.epsf_clip = 1;
    Shot shot;
    int clipped = -1;
    d.script = [&](const ShellMessage &m) {
        // Without showpage the drawing is done when the request is: the window repaints.
        if (m.msg == UM_SYNC && m.target == SHELL_CLIENT && gsdll.state == ISTATE_IDLE) {
            shot = take_shot();
            clipped = display.epsf_clip;
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([&] { request_document(eps, 1); })) << gs_copymess();
    EXPECT_EQ(clipped, 1);
    ASSERT_EQ(shot.width, 100);  // 200 x 150 points at 36 dpi
    ASSERT_EQ(shot.height, 75);
    EXPECT_EQ(shot.dark(2, 2, 48, 35), 46 * 33);
    EXPECT_EQ(shot.dark(52, 40, 98, 73), 0);
}

// What happens to the file while the interpreter waits at a shown page.
struct FileChange {
    const char *name;
    void (*change)(const std::string &path);
    bool closed;  // the document is closed (its file is gone)
};

class FileChangeTest : public InterpTest {};

TEST_P(InterpTest, FileChangedOrDeletedWhileAPageWaitsAbandonsThePageAndAsksForAReopen) {
    const FileChange cases[] = {
        {"appended", [](const std::string &p) { std::ofstream(p, std::ios::app) << "% more\n"; },
         false},
        {"deleted", [](const std::string &p) { unlink(p.c_str()); }, true},
    };
    for (const FileChange &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write_temp(std::string("changing_") + c.name + ".ps",
                                      read_file(data_dir + "/three_pages.ps"));
        Driver local;
        driver = &local;
        gs_clearmess();
        local.script = [&](const ShellMessage &m) {
            if (m.msg == UM_PAGE && local.pages == 1) {
                c.change(path);
                request_page(2);
            } else if (m.msg == UM_REOPEN) {
                local.done = true;
            }
        };
        ASSERT_TRUE(local.run([&] { request_document(path, 1); })) << gs_copymess();
        std::string log = gs_copymess();
        EXPECT_NE(log.find("Callback: PAGE Can't reopen input file."), std::string::npos) << log;
        EXPECT_EQ(count_of(log, "PAGE-2\n"), 0) << "page 2 is not drawn from a changed file";
        EXPECT_EQ(psfile.name.empty(), c.closed);
        driver = &d;
    }
}

TEST_P(InterpTest, PageTooLargeForTheDeviceFallsBackToA4AtScreenResolution) {
    // 60000 dpi makes a bitmap of far more than any memory: the device cannot open.
    option.xdpi = option.ydpi = 60000;
    std::string path = data_dir + "/three_pages.ps";
    d.script = [&](const ShellMessage &m) {
        if (m.msg == UM_SHOW_LOG) d.done = true;
    };
    ASSERT_TRUE(d.run([&] { request_document(path, 1); })) << gs_copymess();
    std::string log = gs_copymess();
    EXPECT_NE(log.find("Failed to open device or install ViewerPreProcess hook: returns "),
              std::string::npos) << log;
    EXPECT_NE(log.find("Page size may have been too large or resolution too high.\n"
                       "Resetting page size and resolution\n"),
              std::string::npos) << log;
    EXPECT_EQ(option.xdpi, 96);
    EXPECT_EQ(option.ydpi, 96);
    int a4 = 0;
    for (const ShellMessage &m : d.messages)
        if (m.msg == SHELL_WM_COMMAND && m.target == SHELL_CLIENT && m.p1 == 309) a4++;
    EXPECT_EQ(a4, 1) << "the A4 command";
    EXPECT_EQ(count_of(log, "PAGE-1\n"), 0);
}

TEST_P(InterpTest, MissingLibraryLeavesTheInterpreterClosedButInstallsTheDocument) {
    option.gsdll = "/nonexistent/dir/libgs-pevola-missing.so.10";
    std::string path = data_dir + "/three_pages.ps";
    d.script = [&](const ShellMessage &m) {
        if (m.msg == UM_SHOW_LOG) d.done = true;
    };
    ASSERT_TRUE(d.run([&] { request_document(path, 1); }, 10));
    EXPECT_EQ(gsdll.state, ISTATE_CLOSED);
    EXPECT_EQ(psfile.name, path) << "the document opened meanwhile is current";
    EXPECT_EQ(pending.psfile.load(), nullptr);
    EXPECT_EQ(pending.now, 0);
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_EQ(d.boxes[0], 785);
    EXPECT_NE(gs_copymess().find("Can't load Ghostscript DLL"), std::string::npos);
}

// The interpreter lets every run change files in its scratch directory (TMPDIR, else
// /tmp), wherever the build tree lies; so the victims sit beside a scratch directory of
// their own, which the test makes the interpreter's for the length of the test.
struct VictimDir {
    std::string root, victims, scratch, old_tmpdir, old_temp;
    bool had_tmpdir = false, had_temp = false;
    VictimDir() {
        char tmpl[] = "/tmp/pevsaferXXXXXX";
        root = mkdtemp(tmpl);
        victims = root + "/victims";
        scratch = root + "/scratch";
        mkdir(victims.c_str(), 0700);
        mkdir(scratch.c_str(), 0700);
        if (const char *t = getenv("TMPDIR")) had_tmpdir = true, old_tmpdir = t;
        if (const char *t = getenv("TEMP")) had_temp = true, old_temp = t;
        setenv("TMPDIR", scratch.c_str(), 1);
        setenv("TEMP", scratch.c_str(), 1);
    }
    ~VictimDir() {
        if (had_tmpdir) setenv("TMPDIR", old_tmpdir.c_str(), 1); else unsetenv("TMPDIR");
        if (had_temp) setenv("TEMP", old_temp.c_str(), 1); else unsetenv("TEMP");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// A document that tries to change a file it was not given.
struct FileAttack {
    const char *name;        // also the operator the interpreter names in its error
    const char *postscript;  // %s is the victim's path
};

TEST_P(InterpTest, SaferKeepsDocumentsFromChangingFilesAndOffPassesNoSafer) {
    const FileAttack attacks[] = {
        {"deletefile", "(%s) deletefile\n"},
        {"renamefile", "(%s) (%s.moved) renamefile\n"},
        {"file", "(%s) (w) file dup (overwritten) writestring closefile\n"},
    };
    VictimDir dir;
    for (int safer : {1, 0}) {
        for (const FileAttack &a : attacks) {
            SCOPED_TRACE(std::string(a.name) + (safer ? " with Safer" : " without Safer"));
            option.safer = safer;
            std::string victim = dir.victims + "/victim_" + a.name;
            std::ofstream(victim, std::ios::binary) << "precious";
            unlink((victim + ".moved").c_str());
            char body[512];
            snprintf(body, sizeof body, a.postscript, victim.c_str(), victim.c_str());
            std::string doc = write_temp(std::string("attack_") + a.name + ".ps",
                                         std::string("%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                                                     "%%Page: 1 1\n") +
                                             body + "showpage\n%%Trailer\n%%EOF\n");
            Driver local;
            driver = &local;
            gs_clearmess();
            debug = 1;
            local.script = [&](const ShellMessage &m) {
                if (m.msg == UM_SHOW_LOG || m.msg == UM_PAGE) local.done = true;
            };
            bool ran = local.run([&] { request_document(doc, 1); });
            debug = 0;
            driver = &d;
            ASSERT_TRUE(ran) << gs_copymess();
            std::string log = gs_copymess();
            if (safer) {
                EXPECT_NE(log.find("  -dSAFER\n"), std::string::npos);
                EXPECT_NE(log.find(std::string(" in ") + a.name + "\n"), std::string::npos) << log;
                EXPECT_EQ(local.count(UM_SHOW_LOG), 1);
                EXPECT_EQ(read_file(victim), "precious");
            } else {
                EXPECT_NE(log.find("  -dNOSAFER\n"), std::string::npos) << log;
                EXPECT_EQ(local.count(UM_SHOW_LOG), 0) << log;
                EXPECT_NE(read_file(victim), "precious") << "the interpreter did act";
            }
        }
    }
}

// A document of many pages, page k marked by a box whose position depends on k.
std::string numbered_document(int pages) {
    std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) +
                       "\n%%EndComments\n%%BeginProlog\n/box { newpath moveto 20 0 rlineto 0 20 "
                       "rlineto -20 0 rlineto closepath fill } bind def\n%%EndProlog\n";
    for (int k = 1; k <= pages; k++) {
        text += "%%Page: " + std::to_string(k) + " " + std::to_string(k) + "\n";
        text += std::to_string(20 * k) + " 400 box\n";
        // Some work, so that requests arrive while pages are being drawn.
        for (int i = 0; i < 60; i++) text += "0 1 500 { pop } for\n";
        text += "showpage\n";
    }
    return text + "%%Trailer\n%%EOF\n";
}

TEST_P(InterpTest, RandomRequestsWhilePagesRenderEndOnTheLastPageAsked) {
    const int pages = 25;
    std::string numbered = write_temp("numbered.ps", numbered_document(pages));
    const std::string docs[] = {numbered, data_dir + "/three_pages.ps", data_dir + "/no_dsc.ps",
                                data_dir + "/error_page.ps"};
    std::mt19937 rng(GetParam() ? 12345 : 54321);
    const int actions = GetParam() ? 1500 : 600;
    int made = 0;
    const int final_page = 17;
    bool final_asked = false;
    Shot final_shot;

    auto act = [&] {
        if (final_asked) return;
        if (made++ >= actions) {
            if (request_mutex()) {
                if (!pending.psfile) {
                    request_document(numbered, final_page);
                    pending.abort = 1;
                    final_asked = true;
                }
                release_mutex();
            }
            return;
        }
        switch (rng() % 10) {
        case 0: case 1: case 2:
            request_page(1 + (int)(rng() % pages));
            break;
        case 3: case 4:
            gs_page_skip((int)(rng() % 5) - 2);
            break;
        case 5:
            request_page(0);  // redisplay
            break;
        case 6:
            if (request_mutex()) {
                pending.resize = 1;
                pending.now = 1;
                release_mutex();
            }
            break;
        case 7: case 8:
            if (request_mutex()) {
                request_document(docs[rng() % 4], 1);
                if (rng() % 2) pending.abort = 1;
                release_mutex();
            }
            break;
        case 9:
            if (rng() % 4 == 0) gsdll_close();
            break;
        }
    };
    d.script = [&](const ShellMessage &m) {
        if (final_asked && m.msg == UM_PAGE && psfile.name == numbered &&
            psfile.pagenum == final_page && !pending.now && !pending.psfile) {
            final_shot = take_shot();
            d.done = true;
            return;
        }
        if (!multithread) act();
        else if (m.msg == UM_PAGE || m.msg == UM_SHOW_LOG) act();
        // A closed interpreter is started again by the next request.
        if (final_asked && !pending.now && gsdll.state == ISTATE_CLOSED && !pending.psfile)
            request_page(final_page);
    };
    d.idle = [&] {
        act();
        if (final_asked && !pending.now && gsdll.state != ISTATE_BUSY && !pending.psfile &&
            !(psfile.name == numbered && psfile.pagenum == final_page))
            request_page(final_page);
    };
    bool ok = d.run([&] { request_document(numbered, 1); }, 60);
    ASSERT_TRUE(ok) << "made " << made << " final " << final_asked << " state " << gsdll.state
                    << " now " << pending.now << " page " << psfile.pagenum << " "
                    << psfile.name << "\n" << gs_copymess();
    EXPECT_GE(made, actions);
    EXPECT_EQ(psfile.pagenum, final_page);
    // The bitmap shows page 17's box (points 340..360, 400..420; 36 dpi halves them).
    ASSERT_EQ(final_shot.width, 306);
    EXPECT_EQ(final_shot.dark(171, 201, 179, 209), 64);
    EXPECT_EQ(final_shot.dark(161, 201, 169, 209), 0) << "not page 16";
    EXPECT_EQ(final_shot.dark(181, 201, 189, 209), 0) << "not page 18";
}

// Runs the window side (both modes) until `pred` holds; false when it did not within
// `seconds`. The limit only guards against a hang: nothing here measures speed.
bool pump_until(const std::function<bool()> &pred, int seconds = 20) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    gs_after_message();
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        quiet_shell_wait_message(10);
        gs_after_message();
    }
    return true;
}

// Every message posted so far, handed to the test's handler.
void drain_messages() {
    while (quiet_shell_wait_message(0)) {}
}

TEST_P(InterpTest, CloseEndsTheRunAndNothingLoadsTheLibraryAgainUntilTheNextRequest) {
    std::string path = data_dir + "/three_pages.ps";
    const int cycles = 4;
    for (int cycle = 1; cycle <= cycles; cycle++) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        bool shown = false;
        d.script = [&](const ShellMessage &m) {
            if (m.msg == UM_PAGE && !shown) {
                shown = true;
                gsdll_close();
            }
        };
        if (request_mutex()) {
            if (cycle == 1) request_document(path, 1);
            else {
                pending.pagenum = 1 + cycle % 3;
                pending.now = 1;
            }
            release_mutex();
        }
        ASSERT_TRUE(pump_until([&] {
            return shown && gsdll.state == ISTATE_CLOSED && !pending.now && !pending.unload;
        })) << "state " << gsdll.state << " now " << pending.now << "\n" << gs_copymess();
        // Leftover wake-ups of the close (one per message handled meanwhile) must not start
        // the interpreter again.
        for (int i = 0; i < 20; i++) {
            if (multithread && display.event) display.event->post();
            gs_after_message();
            quiet_shell_wait_message(5);
        }
        drain_messages();
        EXPECT_EQ(gsdll.state, ISTATE_CLOSED);
        EXPECT_EQ(gsdll.hmodule, nullptr);
        EXPECT_EQ(count_of(gs_copymess(), "Loaded Ghostscript DLL"), cycle) << gs_copymess();
    }
    EXPECT_EQ(d.pages, cycles);

    // Closing an interpreter that is not loaded is no reason to load it, nor to complain
    // about a library that cannot be found.
    option.gsdll = "/nonexistent/dir/libgs-pevola-missing.so.10";
    gsdll_close();
    ASSERT_TRUE(pump_until([] { return !pending.now && !pending.unload; }));
    for (int i = 0; i < 10; i++) {
        gs_after_message();
        quiet_shell_wait_message(5);
    }
    drain_messages();
    EXPECT_EQ(count_of(gs_copymess(), "Loaded Ghostscript DLL"), cycles);
    EXPECT_EQ(count_of(gs_copymess(), "Can't load Ghostscript DLL"), 0) << gs_copymess();
    EXPECT_TRUE(d.boxes.empty());
    EXPECT_EQ(gsdll.state, ISTATE_CLOSED);
}

// A program may run the interpreter thread any number of times (pevcli makes an EPS file
// and then its preview, each in a run of its own): a thread started after a stop serves its
// first request, whether the last stop found the library loaded or already closed.
TEST(InterpreterThread, EveryThreadStartedAfterAStopServesItsRequests) {
    reset_options();
    multithread = 1;
    Driver d;
    start_driving(d);
    const std::string path = data_dir + "/three_pages.ps";
    for (int round = 1; round <= 4; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(gs_thread_start(), 1);
        d.done = false;
        d.keep_loaded = round % 2 == 0;  // stopped while loaded, or after the close
        const int before = d.pages;
        d.script = [&](const ShellMessage &m) {
            if (m.msg == UM_PAGE) d.done = true;
        };
        EXPECT_TRUE(d.run([&] { request_document(path, 1 + round % 3); }, 20))
            << "state " << gsdll.state << " unload " << pending.unload << "\n"
            << gs_copymess();
        EXPECT_EQ(d.pages, before + 1);
        EXPECT_EQ(gs_thread_stop(), 1);
        EXPECT_EQ(gsdll.state, ISTATE_CLOSED);
        EXPECT_EQ(psfile.pagenum, 1 + round % 3);
    }
    stop_driving();
    EXPECT_EQ(gsdll.hmodule, nullptr);
}

TEST_P(InterpTest, RequestsMadeWhileAPageIsBeingSentAreServedAfterIt) {
    // Messages handled while the page text is sent (between chunks, and in the single-thread
    // mode by the driver itself) make requests; none of them may be lost, none may start a
    // second interpreter inside the first, and handlers never nest.
    std::string page = "(SLOW-PAGE-BEGIN\n) print\n";
    for (int i = 0; i < 3000; i++) page += "0 1 300 { pop } for\n";
    page += "(SLOW-PAGE-END\n) print\nshowpage\n";
    std::string slow = write_temp("slow_then_box.ps",
                                  "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n" +
                                      page + "%%Page: 2 2\n(SECOND-PAGE\n) print\nshowpage\n"
                                      "%%Trailer\n%%EOF\n");
    int depth = 0, max_depth = 0, asked = 0;
    std::vector<int> shown;
    d.script = [&](const ShellMessage &m) {
        if (++depth > max_depth) max_depth = depth;
        if (m.msg == UM_PROGRESS && asked < 5) {
            // Asked several times while page 1 is drawn; the last one counts.
            asked++;
            request_page(asked < 5 ? 1 : 2);
        } else if (m.msg == UM_PAGE) {
            shown.push_back(psfile.pagenum);
            if (psfile.pagenum == 2) d.done = true;
        }
        depth--;
    };
    ASSERT_TRUE(d.run([&] { request_document(slow, 1); })) << gs_copymess();
    EXPECT_EQ(asked, 5);
    ASSERT_FALSE(shown.empty());
    // With its own thread the interpreter may already be on page 2 when the window reads the
    // page number of the first notice; only the single-thread order is fixed.
    if (!multithread) {
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown.front(), 1);
    }
    EXPECT_EQ(shown.back(), 2);
    EXPECT_EQ(max_depth, 1);
    // What a page prints reaches the log when the interpreter next flushes its output, which
    // with a thread of its own can come just after the page is shown.
    wait_until([] { return count_of(gs_copymess(), "SECOND-PAGE\n") > 0; },
               std::chrono::seconds(10));
    std::string log = gs_copymess();
    EXPECT_EQ(count_of(log, "SLOW-PAGE-END\n"), 1) << "page 1 was finished, not cut short";
    EXPECT_EQ(count_of(log, "SECOND-PAGE\n"), 1);
    EXPECT_EQ(count_of(log, "Loaded Ghostscript DLL"), 1);
    EXPECT_EQ(count_of(sent::take(), "/Pevola 8 dict def"), 1) << "both pages in one run";
    EXPECT_EQ(d.count(UM_SHOW_LOG), 0) << log;
}

// Pages of documents from real producers look as the interpreter draws them on its own.
class PixelTest : public InterpTest {};

bool run_command(const std::string &cmd) { return system(cmd.c_str()) == 0; }

// Reads a binary PPM file as the interpreter writes it.
bool read_ppm(const std::string &path, int &w, int &h, std::vector<unsigned char> &pixels) {
    const Ppm ppm = read_ppm_file(path);
    if (!ppm.ok()) return false;
    w = ppm.width;
    h = ppm.height;
    pixels.assign(ppm.rgb.begin(), ppm.rgb.end());
    return true;
}

TEST_P(PixelTest, PageMatchesWhatTheInterpreterDrawsForThatPageAlone) {
    std::string dir = temp_dir();
    std::string ms = dir + "/text.ms";
    {
        std::ofstream f(ms);
        f << ".TL\nPages of text\n.PP\n";
        for (int i = 1; i <= 60; i++)
            f << "Paragraph " << i << " holds enough words to wrap over several lines, so "
              << "that the document runs to more than one page of running text.\n.PP\n";
    }
    std::string gp = dir + "/plots.gp";
    {
        std::ofstream f(gp);
        f << "set terminal postscript color\nset output '" << dir << "/plots.ps'\n"
          << "plot sin(x)\nplot cos(x) with points\nplot x*x with lines, x*x*x\n";
    }
    NEED_TOOL(run_command("groff -ms " + ms + " > " + dir + "/text.ps 2>/dev/null") &&
                  run_command("gnuplot " + gp + " 2>/dev/null"),
              "groff or gnuplot");

    const struct {
        const char *file;
        int page;
    } cases[] = {{"text.ps", 2}, {"plots.ps", 1}, {"plots.ps", 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
        std::string doc = dir + "/" + c.file;
        std::string ref = dir + "/ref.ppm";
        // 37 dpi gives rows whose padding differs from the device's own.
        ASSERT_TRUE(run_command("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r37 "
                                "-sPAPERSIZE=letter -dFIXEDMEDIA -dFirstPage=" +
                                std::to_string(c.page) + " -dLastPage=" +
                                std::to_string(c.page) + " -o " + ref + " " + doc));
        int w = 0, h = 0;
        std::vector<unsigned char> want;
        ASSERT_TRUE(read_ppm(ref, w, h, want));

        Driver local;
        driver = &local;
        option.xdpi = option.ydpi = 37;
        Shot shot;
        local.script = [&](const ShellMessage &m) {
            if (m.msg == UM_PAGE) {
                shot = take_shot();
                local.done = true;
            }
        };
        bool ran = local.run([&] {
            request_document(doc, c.page);
            snprintf(option.medianame, sizeof option.medianame, "Letter");
        });
        driver = &d;
        ASSERT_TRUE(ran) << gs_copymess();
        ASSERT_EQ(shot.width, w);
        ASSERT_EQ(shot.height, h);
        int differ = 0, dark = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char *p = &shot.rows[(size_t)(h - 1 - y) * shot.stride() + x * 3];
                const unsigned char *q = &want[((size_t)y * w + x) * 3];
                // Bitmap pixels are blue, green, red.
                if (p[2] != q[0] || p[1] != q[1] || p[0] != q[2]) differ++;
                if (q[0] < 128 && q[1] < 128 && q[2] < 128) dark++;
            }
        EXPECT_GT(dark, 500) << "the page has content";
        // Glyph rasterising differs by a stray pixel here and there, nothing more.
        EXPECT_LT(differ, w * h / 200) << differ << " of " << w * h << " pixels differ";
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modes, InterpTest, ::testing::Values(1, 0), mode_name);
INSTANTIATE_TEST_SUITE_P(Threaded, PixelTest, ::testing::Values(1), mode_name);
