// The window side reads the document while the interpreter thread replaces it: the status
// bar's texts, the summary and the page moves, between and during the runs of a PostScript
// document, two PDF files and a document without pages. Run in the thread sanitizer build,
// a read outside the request lock is reported; in the normal build the texts must still
// always describe one whole document.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "tests/support/driver.h"
#include "tests/support/viewer_state.h"
#include "view/view.h"

namespace {

class DocumentsReplacedWhileRead : public ::testing::Test {
protected:
    Driver d;
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/pevthreadsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        test_options(36);
        multithread = 1;
        start_driving(d);
        ASSERT_EQ(gs_thread_start(), 1);
    }

    void TearDown() override {
        EXPECT_EQ(gs_thread_stop(), 1);
        stop_driving();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string make_pdf(const std::string &source, const std::string &name) {
        std::string out = dir + "/" + name;
        std::string cmd = "ps2pdf " + source + " " + out + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }
};

void open_document(const std::string &path, int page) {
    if (!request_mutex()) return;
    request_document(path, page);
    release_mutex();
}

TEST_F(DocumentsReplacedWhileRead, StatusTextsAndPageMovesDescribeOneWholeDocument) {
    const std::string interp_data = std::string(PEVOLA_TEST_DATA) + "/interp";
    const std::string ps = interp_data + "/three_pages.ps";
    const std::string pdf_a = make_pdf(ps, "first.pdf");
    const std::string pdf_b = make_pdf(std::string(PEVOLA_TEST_DATA) + "/pdf/pages.ps",
                                       "second.pdf");
    const std::string no_pages = interp_data + "/no_dsc.ps";

    int reads = 0;
    bool torn = false;
    std::string last_name;
    auto read_everything = [&] {
        std::string name = status_file_name();
        std::string page = status_page_text();
        std::vector<INFO_ROW> rows = info_init();
        EXPECT_FALSE(rows.empty());
        // A page text of a document with pages names a page within them.
        size_t quote = page.rfind('"');
        int n = 0, of = 0;
        if (quote != std::string::npos &&
            std::sscanf(page.c_str() + quote + 1, " %d of %d", &n, &of) == 2 &&
            (n < 1 || n > of))
            torn = true;
        last_name = name;
        reads++;
    };
    d.idle = read_everything;
    d.script = [&](const ShellMessage &m) {
        read_everything();
        if (m.msg != UM_PAGE) return;
        switch (d.pages) {
        case 1: pevola_goto_page(3); break;
        case 2: open_document(pdf_a, 2); break;
        case 3:
            // A page asked for while the next document is being installed.
            open_document(pdf_b, 1);
            pevola_goto_page(2);
            break;
        case 4: gs_page_skip(1); break;
        case 5: open_document(no_pages, 1); break;
        default: d.done = true;
        }
    };
    // The status bar is also drawn while the window side waits for nothing else: a reader
    // that owes nothing to the requests' own locking.
    std::atomic<bool> stop{false};
    std::thread painter([&] {
        while (!stop) {
            status_page_text();
            status_file_name();
        }
    });
    bool finished = d.run([&] { request_document(ps, 1); }, 120);
    stop = true;
    painter.join();
    ASSERT_TRUE(finished) << gs_copymess();
    EXPECT_FALSE(torn);
    EXPECT_GT(reads, 10);
    EXPECT_EQ(last_name, "no_dsc.ps");
}

}  // namespace
