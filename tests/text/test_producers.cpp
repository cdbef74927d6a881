// The text of documents from every producer reads as pdftotext reads it, and what pevcli
// text and find write is complete or a failure: documents made now by groff, enscript,
// dvips, cairo, ps2pdf and the PDF converters back to PostScript (pdftops, pdftocairo -ps,
// pdf2ps), kerned words, page lists checked before the document is read, pages that print
// on standard output, and an output that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/text/text_fixtures.h"

namespace {

// Under CI every producer is installed by the set-up: a missing one is a failure there.
bool under_ci() {
    const char *ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

#define NEED(doc, what)                                                    \
    do {                                                                   \
        if ((doc).empty()) {                                               \
            if (under_ci()) FAIL() << (what) << " could not be made";      \
            GTEST_SKIP() << (what) << " could not be made (not installed?)"; \
        }                                                                  \
    } while (0)

std::string pevcli(const std::vector<std::string> &args, int *status = nullptr) {
    std::vector<std::string> argv{PEVCLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int rc = run_capture(argv, &out);
    if (status) *status = rc;
    return out;
}

// What pevcli says on standard error (its standard output thrown away), and its status.
std::string pevcli_errors(const std::string &args, const std::string &stdout_to, int *status) {
    std::string out;
    *status = run_capture({"sh", "-c", std::string("'") + PEVCLI + "' " + args + " 2>&1 >" +
                                           stdout_to},
                          &out);
    return out;
}

std::string shell_word(const std::string &s) { return "'" + s + "'"; }

// The words with each one that ends in a hyphen joined to the next, as a reader joins a
// word hyphenated at a line end (pdftotext joins them, the text file keeps the line).
std::vector<std::string> joined(const std::vector<std::string> &words) {
    std::vector<std::string> out;
    for (size_t i = 0; i < words.size(); i++) {
        const std::string &w = words[i];
        if (w.size() > 1 && w.back() == '-' && i + 1 < words.size()) {
            out.push_back(w.substr(0, w.size() - 1) + words[++i]);
        } else {
            out.push_back(w);
        }
    }
    return out;
}

// How alike two multisets of words are: the words they share (with their counts) over the
// size of the larger one, hyphenated words joined in both.
double alike(const std::vector<std::string> &a_words, const std::vector<std::string> &b_words) {
    std::vector<std::string> a = joined(a_words), b = joined(b_words);
    std::map<std::string, int> count;
    for (const std::string &w : a) count[w]++;
    size_t shared = 0;
    for (const std::string &w : b)
        if (count[w]-- > 0) shared++;
    size_t larger = std::max(a.size(), b.size());
    return larger ? double(shared) / double(larger) : 1.0;
}

// A word of `page` worth finding: the longest made of letters alone, else the longest
// without wildcard characters.
std::string word_to_find(const std::string &page) {
    std::string best, any;
    for (const std::string &w : words_of(page)) {
        bool letters = w.size() >= 4 && std::all_of(w.begin(), w.end(), [](char c) {
                           return std::isalpha((unsigned char)c);
                       });
        if (letters && w.size() > best.size()) best = w;
        if (w.find_first_of("*?") == std::string::npos && w.size() > any.size()) any = w;
    }
    return best.empty() ? any : best;
}

struct Producer {
    const char *name;
    std::string (*make)();
    // The PDF pdftotext reads: the one a converted document was made from; null: the
    // document itself, or for PostScript its PDF made by ps2pdf.
    std::string (*reference)();
};

std::string groff3() { return groff_document(3); }
std::string groff3_pdf() { return ps2pdf(groff_document(3)); }
std::string enscript_pdf() { return ps2pdf(enscript_document()); }
std::string landscape_pdf() { return ps2pdf(enscript_landscape()); }
std::string dvips_named() { return dvips_cork(true); }
std::string dvips_pdf() { return ps2pdf(dvips_cork(true)); }
std::string pdftops_cairo() { return converted(cairo_pdf(), "pdftops"); }
std::string pdftops_cairo_landscape() { return converted(cairo_pdf_landscape(), "pdftops"); }
std::string pdftops_ps2pdf() { return converted(groff3_pdf(), "pdftops"); }
std::string pdftops_ps2pdf_landscape() { return converted(landscape_pdf(), "pdftops"); }
std::string pdftocairo_ps2pdf() { return converted(groff3_pdf(), "pdftocairo"); }
std::string pdf2ps_ps2pdf() { return converted(groff3_pdf(), "pdf2ps"); }
std::string pdf2ps_cairo() { return converted(cairo_pdf(), "pdf2ps"); }

const Producer producers[] = {
    {"groff", groff3, nullptr},
    {"groff_kerned", groff_kerned, nullptr},
    {"groff_ps2pdf", groff3_pdf, nullptr},
    {"enscript", enscript_document, nullptr},
    {"enscript_ps2pdf", enscript_pdf, nullptr},
    {"enscript_landscape", enscript_landscape, nullptr},
    {"enscript_landscape_ps2pdf", landscape_pdf, nullptr},
    {"dvips", dvips_named, nullptr},
    {"dvips_ps2pdf", dvips_pdf, nullptr},
    {"cairo", cairo_pdf, nullptr},
    {"cairo_landscape", cairo_pdf_landscape, nullptr},
    {"pdftops_of_cairo", pdftops_cairo, cairo_pdf},
    {"pdftops_of_cairo_landscape", pdftops_cairo_landscape, cairo_pdf_landscape},
    {"pdftops_of_ps2pdf", pdftops_ps2pdf, groff3_pdf},
    {"pdftops_of_ps2pdf_landscape", pdftops_ps2pdf_landscape, landscape_pdf},
    {"pdftocairo_ps_of_ps2pdf", pdftocairo_ps2pdf, groff3_pdf},
    // ps2write names the glyphs of this PDF's fonts anew (pdftotext reads the same marks in
    // the PDF of it): its words are what pdftotext finds in that PDF.
    {"pdf2ps_of_ps2pdf", pdf2ps_ps2pdf, nullptr},
    {"pdf2ps_of_cairo", pdf2ps_cairo, cairo_pdf},
};

class ProducerText : public ::testing::TestWithParam<Producer> {};

TEST_P(ProducerText, ReadsAsPdftotextReadsItAndItsLastPageIsFoundThere) {
    const Producer &p = GetParam();
    std::string doc = p.make();
    NEED(doc, p.name);
    std::string pdf = p.reference ? p.reference() : doc;
    if (pdf.size() < 4 || pdf.compare(pdf.size() - 4, 4, ".pdf") != 0) pdf = ps2pdf(doc);
    NEED(pdf, std::string(p.name) + "'s PDF");
    int status = -1;
    std::string text = pevcli({"text", doc}, &status);
    ASSERT_EQ(status, 0) << text;
    std::vector<std::string> ours = words_of(text), theirs = pdftotext_words(pdf);
    ASSERT_GT(theirs.size(), 5u);
    EXPECT_GE(alike(ours, theirs), 0.97) << "ours:\n" << text;

    // A word of the last page is found on the last page.
    std::vector<std::string> pages = pdftotext_pages(pdf);
    ASSERT_FALSE(pages.empty());
    int last = (int)pages.size();
    std::string word = word_to_find(pages.back());
    ASSERT_FALSE(word.empty()) << pages.back();
    std::string found = pevcli({"find", doc, word}, &status);
    EXPECT_EQ(status, 0) << word;
    EXPECT_NE(found.find("page " + std::to_string(last) + " "), std::string::npos)
        << word << " on page " << last << ":\n" << found;
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerText, ::testing::ValuesIn(producers),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KernedText, StaysOneWordAndIsFoundAsOften) {
    std::string doc = groff_kerned();
    NEED(doc, "groff");
    std::string pdf = ps2pdf(doc);
    NEED(pdf, "ps2pdf");
    std::string text = pevcli({"text", doc});
    std::vector<std::string> ours = words_of(text);
    for (const char *whole : {"PEVOLA", "PATTERNS", "NEGATIVE", "Pevola", "AVATAR,", "Towards,",
                              "Yoyo,", "negative", "Wave"})
        EXPECT_NE(std::find(ours.begin(), ours.end(), whole), ours.end()) << whole << "\n"
                                                                           << text;
    int theirs = 0;
    for (const std::string &w : pdftotext_words(pdf)) {
        std::string lower = w;
        for (char &c : lower) c = (char)std::tolower((unsigned char)c);
        if (lower.find("negative") != std::string::npos) theirs++;
    }
    int status = -1;
    std::string count = pevcli({"find", doc, "negative", "--count"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, std::to_string(theirs) + "\n");
    // --count counts the lines find prints without it.
    std::string lines = pevcli({"find", doc, "negative"});
    EXPECT_EQ((int)std::count(lines.begin(), lines.end(), '\n'), theirs);
}

// A document of three pages whose first page prints on standard output without a line end.
std::string chatty_document() {
    return write_temp_file(
        "chatty.ps",
        "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n"
        "%%Page: 1 1\n/Times-Roman findfont 14 scalefont setfont\n"
        "(chatter without a line end) print flush\n72 700 moveto (first page words) show\n"
        "showpage\n"
        "%%Page: 2 2\n/Times-Roman findfont 14 scalefont setfont\n"
        "72 700 moveto (second page words) show (more chatter) print showpage\n"
        "%%Page: 3 3\n/Times-Roman findfont 14 scalefont setfont\n"
        "72 700 moveto (third page wombat) show showpage\n%%EOF\n");
}

TEST(TextOutput, APageThatPrintsKeepsThePagesAfterIt) {
    std::string doc = chatty_document();
    int status = -1;
    EXPECT_EQ(pevcli({"text", doc}, &status),
              "first page words \f\nsecond page words \f\nthird page wombat \f\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pevcli({"text", doc, "3"}, &status), "third page wombat \f\n");
    EXPECT_EQ(pevcli({"find", doc, "wombat"}, &status).rfind("page 3 ", 0), 0u);
}

TEST(TextOutput, PagesAskedForAreCheckedBeforeTheDocumentIsRead) {
    // Pages that never end: only a list checked first can be answered.
    std::string doc = write_temp_file(
        "endless.ps", "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n"
                      "%%Page: 1 1\n{ } loop\nshowpage\n%%Page: 2 2\nshowpage\n"
                      "%%Page: 3 3\nshowpage\n%%EOF\n");
    struct Case {
        const char *list;
        int missing;
    } cases[] = {{"800", 800}, {"1-10000000", 4}, {"2,800", 800}, {"4-5", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        std::string out;
        int status = run_capture({"sh", "-c", "timeout 20 '" + std::string(PEVCLI) + "' text " +
                                                  shell_word(doc) + " " + c.list + " 2>&1"},
                                 &out);
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find("has 3 pages; there is no page " + std::to_string(c.missing)),
                  std::string::npos)
            << out;
    }
}

TEST(TextOutput, AnOutputThatCannotBeWrittenIsAFailure) {
    std::string doc = chatty_document();
    for (const char *args : {"text", "text --quick", "find"}) {
        SCOPED_TRACE(args);
        std::string command = std::string(args) + " " + shell_word(doc);
        if (std::string(args) == "find") command += " page";
        int status = -1;
        std::string said = pevcli_errors(command, "/dev/full", &status);
        EXPECT_EQ(status, 2) << said;
        EXPECT_NE(said.find("cannot write to standard output: No space left on device"),
                  std::string::npos)
            << said;
        // The same to a place that takes it succeeds.
        said = pevcli_errors(command, "/dev/null", &status);
        EXPECT_EQ(status, 0) << said;
    }
}

}  // namespace
