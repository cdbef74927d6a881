// Documents made now by real producers: the scanner's page count must agree with the
// producer's own %%Pages:, and every page's bytes, copied out with the document's header,
// prolog, setup and trailer, must run through the real interpreter as exactly one page.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "docmodel/document.h"
#include "helpers.h"

namespace {

using Doc = std::unique_ptr<DOCUMENT, DocFree>;

class Producers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = temp_dir();
        ASSERT_FALSE(dir_.empty());
        std::string ms;
        for (int i = 1; i <= 3; i++)
            ms += ".PP\nPage " + std::to_string(i) + " of a groff document.\n" +
                  (i < 3 ? ".bp\n" : "");
        write_file(dir_ + "/in.ms", ms);
        std::string text;
        for (int i = 0; i < 150; i++)
            text += "text line " + std::to_string(i) + "\n";
        write_file(dir_ + "/in.txt", text);

        ASSERT_EQ(run_command({"groff", "-ms", "-Tps", dir_ + "/in.ms"}, &groff_, nullptr), 0);
        write_file(dir_ + "/groff.ps", groff_);
        ASSERT_EQ(run_command({"enscript", "-q", "-o", dir_ + "/enscript.ps", dir_ + "/in.txt"},
                              nullptr, nullptr),
                  0);
        ASSERT_EQ(run_command({"gnuplot", "-e",
                               "set terminal postscript; set output '" + dir_ +
                                   "/gnuplot.ps'; plot sin(x); plot cos(x); plot x*x"},
                              nullptr, nullptr),
                  0);
        ASSERT_EQ(run_command({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ps2write",
                               "-o", dir_ + "/ps2write.ps", dir_ + "/groff.ps"},
                              nullptr, nullptr),
                  0);
    }
    static void TearDownTestSuite() { remove_tree(dir_); }

    static std::string dir_;
    static std::string groff_;
};

std::string Producers::dir_;
std::string Producers::groff_;

const char *const kProducers[] = {"groff", "enscript", "gnuplot", "ps2write"};

// producer_pages: the count the producer wrote, from the header or, after (atend), the trailer.
int producer_pages(const std::string &bytes)
{
    std::regex pages("(^|[\r\n])%%Pages: *([0-9]+)");
    std::smatch m;
    if (!std::regex_search(bytes, m, pages))
        return -1;
    return std::stoi(m[2]);
}

TEST_F(Producers, PevcliCountsThePagesTheProducerDeclared)
{
    for (const char *p : kProducers) {
        SCOPED_TRACE(p);
        std::string path = dir_ + "/" + p + ".ps";
        std::string bytes = read_file(path);
        int declared = producer_pages(bytes);
        ASSERT_GT(declared, 1);
        std::string out, err;
        ASSERT_EQ(run_command({PEVCLI_PATH, "dsc", path}, &out, &err), 0) << err;
        EXPECT_NE(out.find("numpages=" + std::to_string(declared) + "\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("DSC dump for " + path + "\n"), std::string::npos);
        EXPECT_NE(out.find("End of DSC dump\n"), std::string::npos);
    }
}

TEST_F(Producers, EveryPageCopiedOutRunsAsExactlyOnePage)
{
    for (const char *p : kProducers) {
        std::string path = dir_ + "/" + p + ".ps";
        std::string bytes = read_file(path);
        Doc d(scan_bytes(bytes));
        ASSERT_NE(d, nullptr) << p;
        ASSERT_GT(d->numpages, 1u) << p;
        for (unsigned int i = 0; i < d->numpages; i++) {
            SCOPED_TRACE(std::string(p) + " page " + std::to_string(i + 1));
            std::string one = copy_range(path, d->header.begin, d->header.end);
            for (const DOC_SPAN *s : {&d->preview, &d->defaults, &d->prolog, &d->setup})
                if (s->len)
                    one += copy_range(path, s->begin, s->end);
            std::string page = copy_range(path, d->pages[i].begin, d->pages[i].end);
            ASSERT_EQ(page.compare(0, 7, "%%Page:"), 0);
            ASSERT_EQ(page, bytes.substr(static_cast<size_t>(d->pages[i].begin),
                                         static_cast<size_t>(d->pages[i].end - d->pages[i].begin)));
            one += page;
            if (d->trailer.len)
                one += copy_range(path, d->trailer.begin, d->trailer.end);
            std::string single = dir_ + "/single.ps";
            write_file(single, one);
            std::string out, err;
            ASSERT_EQ(run_command({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox",
                                   single},
                                  &out, &err),
                      0)
                << err;
            std::string all = out + err;
            size_t boxes = 0;
            for (size_t at = all.find("%%HiResBoundingBox:"); at != std::string::npos;
                 at = all.find("%%HiResBoundingBox:", at + 1))
                boxes++;
            EXPECT_EQ(boxes, 1u) << all;
            EXPECT_EQ(all.find("Error"), std::string::npos) << all;
        }
    }
}

} // namespace
