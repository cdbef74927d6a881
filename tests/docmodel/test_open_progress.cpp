// Progress of a long scan: the scanner's call-out and the open's display built on it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "docmodel/document.h"
#include "docmodel/openprogress.h"
#include "helpers.h"
#include "platform/shell_quiet.h"

namespace {

// A document of `pages` pages of drawing lines, about `bytes` long, in a file.
std::string long_document(size_t bytes, int pages)
{
    std::string d = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
    std::string body;
    while (body.size() * static_cast<size_t>(pages) < bytes)
        body += "123 456 lineto 78 9 moveto\n";
    for (int i = 1; i <= pages; i++)
        d += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n" + body;
    return d + "%%EOF\n";
}

struct Call {
    PS_OFFSET done, total;
};

void record(void *ctx, PS_OFFSET done, PS_OFFSET total)
{
    static_cast<std::vector<Call> *>(ctx)->push_back({done, total});
}

class OpenProgress : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = temp_dir();
        path_ = dir_ + "/long.ps";
        write_file(path_, long_document(22 << 20, 40));
    }
    static void TearDownTestSuite() { remove_tree(dir_); }
    static std::string dir_, path_;
};
std::string OpenProgress::dir_, OpenProgress::path_;

TEST_F(OpenProgress, ScanReportsHowFarItHasComeEveryFewMegabytes)
{
    std::vector<Call> calls;
    FILE *f = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    DOCUMENT *d = psscan(f, record, &calls);
    std::fclose(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numpages, 40u);
    psfree(d);

    PS_OFFSET size = static_cast<PS_OFFSET>(read_file(path_).size());
    ASSERT_GE(calls.size(), 4u);
    PS_OFFSET before = 0;
    for (const Call &c : calls) {
        EXPECT_EQ(c.total, size);
        EXPECT_GT(c.done, before);
        EXPECT_LE(c.done, size);
        // Never long without news: a few megabytes and one read at most between calls.
        EXPECT_LE(c.done - before, (5 << 20) + (256 << 10));
        before = c.done;
    }
    EXPECT_GE(size - before, 0);
    EXPECT_LE(size - before, (5 << 20) + (256 << 10));

    // A scan asked for no progress still scans.
    f = std::fopen(path_.c_str(), "rb");
    d = psscan(f);
    std::fclose(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numpages, 40u);
    psfree(d);
}

TEST_F(OpenProgress, StatusShowsTheShareReadOnlyOnceTheScanTakesAMoment)
{
    using Clock = std::chrono::steady_clock;
    auto scan_with = [&](OPEN_PROGRESS p) {
        quiet_shell_reset();
        FILE *f = std::fopen(path_.c_str(), "rb");
        psfree(psscan(f, open_progress, &p));
        std::fclose(f);
        return quiet_shell_progress();
    };
    // A scan that has run longer than the delay shows each new share, rising.
    std::vector<int> shown = scan_with({Clock::now() - std::chrono::seconds(2), 1.0, -1});
    ASSERT_GE(shown.size(), 4u);
    for (size_t i = 1; i < shown.size(); i++)
        EXPECT_GT(shown[i], shown[i - 1]);
    EXPECT_GE(shown.front(), 0);
    EXPECT_LE(shown.back(), 100);
    EXPECT_GE(shown.back(), 75);
    EXPECT_EQ(quiet_shell_status(), 771);
    // One that is quicker than the delay shows nothing.
    EXPECT_EQ(scan_with({Clock::now(), 3600.0, -1}), std::vector<int>{});
}

} // namespace
