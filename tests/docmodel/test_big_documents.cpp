// A document beyond 4 GB: its pages are indexed at their true offsets, copied from there,
// and its last page is shown as the same page in a small file would be. The file is
// sparse (its counted binary data are holes), so it costs a few kilobytes of disk; where
// the file system cannot leave holes, or the disk is nearly full, the test is skipped.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "docmodel/document.h"
#include "helpers.h"

namespace {

constexpr PS_OFFSET HOLE = 1500000000; // per page; three of them pass 4 GB
const std::string kProlog = "%!PS-Adobe-3.0\n%%Pages: 4\n%%DocumentMedia: A4 595 842 0 () ()\n"
                            "%%EndComments\n%%BeginProlog\n/box {0 0 1 setrgbcolor 100 100 "
                            "300 400 rectfill} def\n%%EndProlog\n";
const std::string kLastPage = "%%Page: 4 4\nbox 1 0 0 setrgbcolor 50 50 20 20 rectfill\n"
                              "showpage\n";
const std::string kTrailer = "%%Trailer\n%%EOF\n";

class BigDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = temp_dir();
        ASSERT_FALSE(dir_.empty());
        struct statvfs vfs;
        if (statvfs(dir_.c_str(), &vfs) != 0 ||
            static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < (64ULL << 20))
            GTEST_SKIP() << "less than 64 MB free in " << dir_;
        path_ = dir_ + "/big.ps";
        FILE *f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(kProlog.c_str(), f);
        for (int page = 1; page <= 3; page++) {
            std::string head = "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
                               "\n%%BeginBinary: " + std::to_string(HOLE) + "\n";
            std::fputs(head.c_str(), f);
            // Seeking past the end and writing on leaves the binary data as a hole.
            ASSERT_EQ(fseeko(f, HOLE, SEEK_CUR), 0);
            std::fputs("\n%%EndBinary\nshowpage\n", f);
        }
        last_page_at_ = ftello(f);
        std::fputs(kLastPage.c_str(), f);
        std::fputs(kTrailer.c_str(), f);
        size_ = ftello(f);
        ASSERT_EQ(std::fclose(f), 0);
        struct stat st;
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        ASSERT_EQ(static_cast<PS_OFFSET>(st.st_size), size_);
        if (static_cast<unsigned long long>(st.st_blocks) * 512 > (256ULL << 20))
            GTEST_SKIP() << "the file system of " << dir_ << " keeps no holes";
    }
    void TearDown() override { remove_tree(dir_); }

    std::string dir_, path_;
    PS_OFFSET last_page_at_ = 0, size_ = 0;
};

TEST_F(BigDocument, PagesBeyondFourGigabytesAreIndexedAtTheirOffsets)
{
    ASSERT_GT(last_page_at_, PS_OFFSET{1} << 32);
    FILE *f = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    DOCUMENT *d = psscan(f);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numpages, 4u);
    EXPECT_EQ(d->pages[3].begin, last_page_at_);
    EXPECT_EQ(d->pages[3].end, last_page_at_ + static_cast<PS_OFFSET>(kLastPage.size()));
    EXPECT_EQ(d->trailer.end, size_);
    // A page's count of bytes is wider than 32 bits as well.
    EXPECT_GT(d->pages[0].len, static_cast<PS_LENGTH>(HOLE));
    EXPECT_EQ(d->pages[1].begin, d->pages[0].end);

    // The last page copied out as the interpreter and the extraction take it.
    char *buf = nullptr;
    size_t len = 0;
    FILE *to = open_memstream(&buf, &len);
    char *stop = pscopyuntil(f, to, d->pages[3].begin, d->pages[3].end, "%%Page:");
    ASSERT_NE(stop, nullptr);
    EXPECT_STREQ(stop, "%%Page: 4 4\n");
    std::free(stop);
    pscopy(f, to, -1, d->pages[3].end);
    std::fclose(to);
    EXPECT_EQ(std::string(buf, len), kLastPage.substr(kLastPage.find('\n') + 1));
    std::free(buf);
    psfree(d);
    std::fclose(f);
}

TEST_F(BigDocument, LastPageIsShownLikeTheSamePageInASmallFile)
{
    write_file(dir_ + "/small.ps", kProlog + kLastPage + kTrailer);
    write_file(dir_ + "/blank.ps", kProlog + "%%Page: 1 1\nshowpage\n" + kTrailer);
    auto render = [&](const std::string &name, const char *page) {
        std::string err;
        EXPECT_EQ(run_command({PEVCLI_PATH, "render", dir_ + "/" + name, page, dir_ + "/out.png"},
                              nullptr, &err),
                  0)
            << name << ": " << err;
        return read_file(dir_ + "/out.png");
    };
    std::string big = render("big.ps", "4");
    EXPECT_EQ(big, render("small.ps", "1"));
    EXPECT_NE(big, render("blank.ps", "1"));
}

} // namespace
