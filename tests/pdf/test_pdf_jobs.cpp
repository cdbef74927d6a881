// The programs that run PDF pages outside the viewer: the wrapper for printing and
// extraction, and the job files of a PDF-to-PostScript conversion, run by the interpreter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "docmodel/psfile.h"
#include "interp/pdf.h"
#include "pdf_fixtures.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "tests/support/sent_text.h"

namespace {

// The number of pages the interpreter draws from a PostScript file.
int pages_drawn(const std::string &ps) {
    // The interpreter replaces %d with the number of each page it writes, starting at 1, so a
    // two-page run leaves drawn1.pgm and drawn2.pgm.
    std::string out = fixture_dir() + "/drawn%d.pgm";
    // Images left by an earlier call would be counted as pages of this one.
    run("rm -f " + fixture_dir() + "/drawn*.pgm");
    // ps goes into the command unquoted, so a caller can put options in front of the name, and
    // must quote a name with spaces itself. A failed run returns -1, which can't be mistaken for a
    // file with no pages.
    if (run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r10 -o " + out + " " + ps) != 0)
        return -1;
    // Counting stops at the first image that is missing or empty.
    int n = 0;
    while (!read_file(fixture_dir() + "/drawn" + std::to_string(n + 1) + ".pgm").empty()) n++;
    return n;
}

// Gives each test a PDF of five pages as the open document. The record comes straight from
// pdf_makedoc, without running the interpreter; a test then marks pages in page_select, calls the
// code that writes the job, and lets the interpreter run the result.
class PdfJobs : public ::testing::Test {
protected:
    void SetUp() override {
        init_options();
        quiet_shell_reset();
        psfile_free(&psfile);
        psfile.name = ps2pdf_pages();
        psfile.ispdf = 1;
        pdf_makedoc(1, 5);
    }
    void TearDown() override { psfile_free(&psfile); }

    std::string wrapper() {
        std::string name = fixture_dir() + "/wrapper.ps";
        FILE *f = fopen(name.c_str(), "wb");
        // EXPECT and not ASSERT, because ASSERT needs a function returning void.
        EXPECT_EQ(pdf_extract(f), 1);
        fclose(f);
        return name;
    }
};

TEST_F(PdfJobs, WrapperRunsTheSelectedPagesInOrder) {
    // page_select counts from 0, so entries 1 and 3 are pages 2 and 4.
    psfile.page_select[1] = psfile.page_select[3] = 1;
    for (int reverse : {0, 1}) {
        SCOPED_TRACE(reverse);
        psfile.page_reverse = reverse;
        std::string name = wrapper();
        std::string text = read_file(name);
        EXPECT_EQ(text.rfind("%!PS-Adobe 3.0\r\n%%Creator: Pevola\r\n", 0), 0u);
        EXPECT_NE(text.find("%%Pages: 2\r\n"), std::string::npos);
        EXPECT_NE(text.find(reverse ? "%%PageOrder: Descend\r\n" : "%%PageOrder: Ascend\r\n"),
                  std::string::npos);
        size_t p2 = text.find("%%Page: 2 "), p4 = text.find("%%Page: 4 ");
        ASSERT_NE(p2, std::string::npos);
        ASSERT_NE(p4, std::string::npos);
        if (reverse) {
            // The first number is the file's page, the second its place in the output: reversed,
            // page 4 comes first and is numbered 1.
            EXPECT_NE(text.find("%%Page: 4 1\r\n4 DoPDFPage\r\n"), std::string::npos);
            EXPECT_NE(text.find("%%Page: 2 2\r\n2 DoPDFPage\r\n"), std::string::npos);
        } else {
            EXPECT_NE(text.find("%%Page: 2 1\r\n2 DoPDFPage\r\n"), std::string::npos);
            EXPECT_NE(text.find("%%Page: 4 2\r\n4 DoPDFPage\r\n"), std::string::npos);
        }
        // Exactly two calls, so no unselected page is run.
        EXPECT_EQ(count_of(text, "DoPDFPage\r\n"), 2);
        EXPECT_NE(text.find("%%Trailer\r\nrunpdfend\r\n%%EOF\r\n"), std::string::npos);

        // The interpreter runs it: two pages, in the order written.
        std::string log = fixture_dir() + "/wrapper.log";
        ASSERT_EQ(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + name + " > " + log +
                      " 2>&1"),
                  0)
            << read_file(log);
        std::string out = read_file(log);
        size_t a = out.find("Page 2\n"), b = out.find("Page 4\n");
        ASSERT_NE(a, std::string::npos) << out;
        ASSERT_NE(b, std::string::npos) << out;
        EXPECT_EQ(reverse ? b < a : a < b, true);
        EXPECT_EQ(pages_drawn(name), 2);
    }
}

TEST_F(PdfJobs, WrapperOfAFileNamedWithParentheses) {
    // Parentheses and the backslash have a meaning inside a PostScript string, so the wrapper must
    // escape them for the interpreter to find the file.
    std::string odd = fixture_dir() + "/odd (name) \\ x.pdf";
    ASSERT_EQ(run("cp " + ps2pdf_pages() + " '" + odd + "'"), 0);
    psfile.name = odd;
    psfile.page_select[0] = 1;
    EXPECT_EQ(pages_drawn(wrapper()), 1);
}

TEST_F(PdfJobs, WrapperKeepsItsPagesWhenTheInterpreterIsGivenAPageRange) {
    // The viewer showed the file's pages 2 to 4; its first and third are the file's 2 and 4.
    pdf_makedoc(2, 4);
    // The document starts at the file's page 2, so entry i stands for page i + 2.
    psfile.page_select[0] = psfile.page_select[2] = 1;
    std::string name = wrapper();
    EXPECT_EQ(count_of(read_file(name),
                       "%%Page: 2 1\r\n2 DoPDFPage\r\n%%Page: 4 2\r\n4 DoPDFPage"),
              1);
    EXPECT_EQ(pages_drawn("-dFirstPage=2 -dLastPage=4 " + name), 2);
}

TEST_F(PdfJobs, WrapperWithoutKnownPagesAsksAndRunsTheWholeFile) {
    // Drops the five-page record of SetUp; a range of 1 to 0 then gives a document without pages.
    psfree(psfile.doc);
    psfile.doc = nullptr;
    pdf_makedoc(1, 0);
    std::string name = fixture_dir() + "/whole.ps";
    FILE *f = fopen(name.c_str(), "wb");
    quiet_shell_box_answer(MBID_CANCEL);
    EXPECT_EQ(pdf_extract(f), 0);
    // Cancel must leave the file untouched, which also lets the second call write from its
    // beginning.
    EXPECT_EQ(ftell(f), 0);
    quiet_shell_box_answer(MBID_OK);
    EXPECT_EQ(pdf_extract(f), 1);
    fclose(f);
    // One question for each call.
    EXPECT_EQ(quiet_shell_boxes().size(), 2u);
    EXPECT_EQ(pages_drawn(name), 5);
}

TEST_F(PdfJobs, ConversionJobFilesMakePostScriptOfTheSelectedPages) {
    psfile.page_select[0] = psfile.page_select[2] = psfile.page_select[4] = 1;
    // The quoted option holds a space and must reach the interpreter as one argument.
    option.gsother = "-dQUIET \"-sSubject=two words\"";
    for (int level1 : {0, 2}) {
        SCOPED_TRACE(level1);
        option.pdf2ps = level1;
        // The interpreter reads a percent sign in an output name as a page number format, so the
        // job has to protect it; the spaces test the quoting.
        std::string out = fixture_dir() + "/converted 50% " + std::to_string(level1) + ".ps";
        std::string psname, optname;
        ASSERT_EQ(pevola_pdf2ps_common(psname, optname, out.c_str()), 1);
        std::string args = read_file(optname);
        EXPECT_EQ(args.rfind("-I\"", 0), 0u) << args;
        // A line feed on both sides shows that the option has a line of its own.
        EXPECT_NE(args.find("\n\"-sSubject=two words\"\n"), std::string::npos) << args;
        EXPECT_NE(count_of(read_file(psname), "DoPDFPage\r\n"), 0);

        std::string log = fixture_dir() + "/convert.log";
        // With @ the interpreter reads its arguments from the options file.
        ASSERT_EQ(run("gs -dBATCH @'" + optname + "' '" + psname + "' > " + log + " 2>&1"), 0)
            << read_file(log);
        std::string ps = read_file(out);
        ASSERT_FALSE(ps.empty()) << read_file(log);
        EXPECT_EQ(ps.rfind("%!PS-Adobe", 0), 0u);
        // The colon right after Page keeps the %%Pages: line out of the count.
        EXPECT_EQ(count_of(ps, "\n%%Page: "), 3);
        EXPECT_EQ(pages_drawn("'" + out + "'"), 3);
        // The job files outlast the call, and removing them is left to the caller.
        remove(psname.c_str());
        remove(optname.c_str());
    }
}

TEST_F(PdfJobs, ConversionOutputNamedWithQuotesAddsNoArguments) {
    psfile.page_select[1] = 1;
    // If the quotes in the name ended the argument early, the text between them would select the
    // nullpage device and no PostScript would be written.
    std::string out = fixture_dir() + "/q\" -sDEVICE=nullpage \"x.ps";
    // A file from an earlier run would let the check below pass without any output.
    remove(out.c_str());
    std::string psname, optname;
    ASSERT_EQ(pevola_pdf2ps_common(psname, optname, out.c_str()), 1);
    std::string log = fixture_dir() + "/quoted.log";
    ASSERT_EQ(run("gs -dBATCH @'" + optname + "' '" + psname + "' > " + log + " 2>&1"), 0)
        << read_file(log);
    EXPECT_EQ(read_file(out).rfind("%!PS-Adobe", 0), 0u) << read_file(optname);
    remove(out.c_str());
    remove(psname.c_str());
    remove(optname.c_str());
}

TEST_F(PdfJobs, ConversionRefusedByTheUserLeavesNoFiles) {
    psfree(psfile.doc);
    psfile.doc = nullptr;
    pdf_makedoc(1, 0);
    quiet_shell_box_answer(MBID_CANCEL);
    std::string psname, optname;
    std::string out = fixture_dir() + "/refused.ps";
    EXPECT_EQ(pevola_pdf2ps_common(psname, optname, out.c_str()), 0);
    // With names left empty, the caller has no job files to run or remove.
    EXPECT_TRUE(psname.empty());
    EXPECT_TRUE(optname.empty());
    quiet_shell_box_answer(MBID_OK);
}

}  // namespace
