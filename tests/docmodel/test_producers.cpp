// Documents made now by real producers: the scanner's page count must agree with the
// producer's own %%Pages:, the sections must tile the document, and every page's bytes,
// copied out with the document's header, prolog, setup and trailer, must run through the
// real interpreter as exactly one page. EPS files are also tried inside a DOS EPS wrapper.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "docmodel/document.h"
#include "helpers.h"
#include "tests/support/tools.h"
#include "tests/support/doseps.h"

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
        make_optional_producers();
    }
    static void TearDownTestSuite() { remove_tree(dir_); }

    // The set-up installs every producer: under CI a document that could not be made is a
    // failure, not a case quietly left out.
    void SetUp() override
    {
        if (under_ci()) {
            ASSERT_EQ(missing_, "") << "could not be made, though the set-up installs them";
        }
    }

    // make_optional_producers: documents from producers that a system may lack (poppler's
    // converters); each one that could be made is listed in made_ or eps_made_.
    static void make_optional_producers()
    {
        auto ok = [](const std::vector<std::string> &argv) {
            if (run_command(argv, nullptr, nullptr) == 0) return true;
            missing_ += argv[0] + " ";
            return false;
        };
        if (ok({"enscript", "-q", "-2r", "-o", dir_ + "/enscript-2r.ps", dir_ + "/in.txt"}))
            made_.push_back("enscript-2r");
        if (ok({"enscript", "-q", "-r", "-o", dir_ + "/enscript-r.ps", dir_ + "/in.txt"}))
            made_.push_back("enscript-r");
        std::string pdf = dir_ + "/groff.pdf";
        if (ok({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pdf,
                dir_ + "/groff.ps"})) {
            if (ok({"pdftocairo", "-ps", pdf, dir_ + "/pdftocairo.ps"}))
                made_.push_back("pdftocairo");
            if (ok({"pdftops", pdf, dir_ + "/pdftops.ps"}))
                made_.push_back("pdftops");
            if (ok({"pdftocairo", "-eps", "-f", "2", "-l", "2", pdf,
                    dir_ + "/pdftocairo-eps.ps"}))
                eps_made_.push_back("pdftocairo-eps");
        }
        if (ok({"gnuplot", "-e",
                "set terminal postscript eps; set output '" + dir_ +
                    "/gnuplot-eps.ps'; plot sin(x)"})) {
            eps_made_.push_back("gnuplot-eps");
            if (ok({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=eps2write", "-o",
                    dir_ + "/eps2write.ps", dir_ + "/gnuplot-eps.ps"}))
                eps_made_.push_back("eps2write");
        }
    }

    static std::string dir_;
    static std::string groff_;
    static std::vector<std::string> made_;
    static std::vector<std::string> eps_made_;
    static std::string missing_;  // the producers that failed, by program
};

std::string Producers::dir_;
std::string Producers::groff_;
std::vector<std::string> Producers::made_ = {"groff", "enscript", "gnuplot", "ps2write"};
std::vector<std::string> Producers::eps_made_;
std::string Producers::missing_;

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
    for (const std::string &p : made_) {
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

// expect_pages_run_alone: every page of the scanned document, copied out with the header,
// prolog, setup and trailer, is exactly the bytes from its %%Page: line to the next one and
// runs through the interpreter as one page without an error.
void expect_pages_run_alone(const std::string &path, const DOCUMENT &d, const std::string &dir)
{
    std::string bytes = read_file(path);
    // The sections follow one another without a gap from the header to the end of the
    // PostScript (the whole file, or the PostScript section of a DOS EPS file).
    std::vector<const DOC_SPAN *> spans = {&d.header, &d.preview, &d.defaults, &d.prolog,
                                           &d.setup};
    std::vector<DOC_SPAN> pages;
    for (unsigned int i = 0; i < d.numpages; i++)
        pages.push_back(DOC_SPAN{d.pages[i].begin, d.pages[i].end, d.pages[i].len});
    for (const DOC_SPAN &p : pages)
        spans.push_back(&p);
    spans.push_back(&d.trailer);
    PS_OFFSET at = d.header.begin;
    for (const DOC_SPAN *s : spans) {
        if (s->begin == s->end)
            continue;
        EXPECT_EQ(s->begin, at);
        at = s->end;
    }
    PS_OFFSET ps_end = d.doseps ? static_cast<PS_OFFSET>(d.doseps->ps_begin + d.doseps->ps_length)
                                : static_cast<PS_OFFSET>(bytes.size());
    EXPECT_EQ(at, ps_end);
    for (unsigned int i = 0; i < d.numpages; i++) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        std::string one = copy_range(path, d.header.begin, d.header.end);
        for (const DOC_SPAN *s : {&d.preview, &d.defaults, &d.prolog, &d.setup})
            if (s->len)
                one += copy_range(path, s->begin, s->end);
        std::string page = copy_range(path, d.pages[i].begin, d.pages[i].end);
        ASSERT_EQ(page.compare(0, 7, "%%Page:"), 0);
        // These producers write plain labels or labels in parentheses without escapes.
        std::smatch m;
        std::string first_line = page.substr(0, page.find_first_of("\r\n"));
        const std::regex page_line("%%Page: *\\(?([^() ]*)\\)? +[0-9]+ *");
        ASSERT_TRUE(std::regex_match(first_line, m, page_line)) << first_line;
        EXPECT_STREQ(d.pages[i].label, m[1].str().c_str());
        ASSERT_EQ(page, bytes.substr(static_cast<size_t>(d.pages[i].begin),
                                     static_cast<size_t>(d.pages[i].end - d.pages[i].begin)));
        if (i + 1 < d.numpages) {
            EXPECT_EQ(d.pages[i].end, d.pages[i + 1].begin);
        }
        one += page;
        if (d.trailer.len)
            one += copy_range(path, d.trailer.begin, d.trailer.end);
        std::string single = dir + "/single.ps";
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

TEST_F(Producers, EveryPageCopiedOutRunsAsExactlyOnePage)
{
    for (const std::string &p : made_) {
        SCOPED_TRACE(p);
        std::string path = dir_ + "/" + p + ".ps";
        Doc d(scan_bytes(read_file(path)));
        ASSERT_NE(d, nullptr);
        ASSERT_GT(d->numpages, 1u);
        expect_pages_run_alone(path, *d, dir_);
    }
}

TEST_F(Producers, LandscapeOutputIsRecognised)
{
    for (const std::string &p : made_) {
        SCOPED_TRACE(p);
        Doc d(scan_bytes(read_file(dir_ + "/" + p + ".ps")));
        ASSERT_NE(d, nullptr);
        if (p == "enscript-r" || p == "enscript-2r") {
            EXPECT_EQ(d->orientation, LANDSCAPE);
        } else if (p == "enscript") {
            EXPECT_EQ(d->orientation, PORTRAIT);
        }
    }
}

// dos_eps: the EPS file wrapped with a DOS EPS header and a TIFF preview after it.
std::string dos_eps(const std::string &ps, const std::string &tiff)
{
    return DosEpsHeader{.ps_length = ps.size(), .tiff_begin = 30 + ps.size(),
                        .tiff_length = tiff.size()}
               .bytes() +
           ps + tiff;
}

// declared_box: the four numbers of the producer's first %%BoundingBox: line.
std::vector<int> declared_box(const std::string &bytes)
{
    std::smatch m;
    std::regex box("%%BoundingBox: *(-?[0-9]+) +(-?[0-9]+) +(-?[0-9]+) +(-?[0-9]+)");
    if (!std::regex_search(bytes, m, box))
        return {};
    return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

// An EPS file, plain and again wrapped as DOS EPS with a real TIFF preview: the same one
// page and box, with every offset of the wrapped one shifted by the header and inside the
// PostScript section, so that the preview bytes are never taken for PostScript.
TEST_F(Producers, EpsFilesPlainAndWrappedWithATiffPreview)
{
    NEED_TOOL(!eps_made_.empty(), "an EPS producer (pdftocairo, gnuplot)");
    for (const std::string &p : eps_made_) {
        SCOPED_TRACE(p);
        std::string path = dir_ + "/" + p + ".ps";
        std::string ps = read_file(path);
        Doc d(scan_bytes(ps));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->epsf, 1);
        ASSERT_EQ(d->numpages, 1u);
        std::vector<int> box = declared_box(ps);
        ASSERT_EQ(box.size(), 4u);
        EXPECT_EQ(std::vector<int>(d->boundingbox, d->boundingbox + 4), box);
        expect_pages_run_alone(path, *d, dir_);

        std::string tiff_path = dir_ + "/preview.tif";
        ASSERT_EQ(run_command({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dEPSCrop",
                               "-r10", "-sDEVICE=tiffg4", "-o", tiff_path, path},
                              nullptr, nullptr),
                  0);
        std::string wrapped_path = dir_ + "/" + p + "-dos.eps";
        write_file(wrapped_path, dos_eps(ps, read_file(tiff_path)));
        Doc w(scan_bytes(read_file(wrapped_path)));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->doseps, nullptr);
        EXPECT_EQ(w->epsf, 1);
        ASSERT_EQ(w->numpages, 1u);
        EXPECT_EQ(std::vector<int>(w->boundingbox, w->boundingbox + 4), box);
        const PS_OFFSET shift = 30;
        EXPECT_EQ(w->header.begin, d->header.begin + shift);
        EXPECT_EQ(w->pages[0].begin, d->pages[0].begin + shift);
        EXPECT_EQ(w->pages[0].end, d->pages[0].end + shift);
        EXPECT_EQ(w->trailer.end, d->trailer.end + shift);
        EXPECT_EQ(w->trailer.end, static_cast<PS_OFFSET>(shift + ps.size()));
        expect_pages_run_alone(wrapped_path, *w, dir_);
    }
}

} // namespace
