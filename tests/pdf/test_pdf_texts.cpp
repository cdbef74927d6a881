// The PostScript of PDF documents run by the interpreter on its own: a failure to read a
// page's links must not disturb the interpreter's stacks or the pages after it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "interp/pdf_texts.h"
#include "pdf_fixtures.h"

namespace {

// Runs the head for `pdf`, with the links read from `links_from`, then the given pages,
// the trailer and a report of the stack depths; the interpreter's output.
std::string run_texts(const std::string &pdf, const std::string &links_from) {
    std::string script = fixture_dir() + "/texts.ps";
    std::ofstream f(script, std::ios::binary);
    for (std::string text : pdf_head_texts(pdf)) {
        if (text.rfind("/Pevola_PDFfile ", 0) == 0)
            text = "/Pevola_PDFfile " + pdf_ps_string(links_from) + " def\n";
        f << text;
    }
    for (int page : {1, 2}) f << pdf_page_init_text(page) << pdf_page_text;
    f << pdf_trailer_text << "(stacks ) print count =only ( ) print countdictstack =\n";
    f.close();
    std::string out = fixture_dir() + "/texts.out";
    run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + script + " > " + out +
        " 2>/dev/null");
    return read_file(out);
}

TEST(PdfTexts, UnreadableLinksLeaveTheStacksAndLaterPagesAlone) {
    std::string good = run_texts(ps2pdf_pages(), ps2pdf_pages());
    std::string bad = run_texts(ps2pdf_pages(), fixture_dir() + "/no such file.pdf");
    size_t at = good.find("stacks ");
    ASSERT_NE(at, std::string::npos) << good;
    EXPECT_NE(good.find("%PEVOLA_PDF_MARK: /LNK"), std::string::npos) << good;

    EXPECT_EQ(bad.find("%PEVOLA_PDF_MARK:"), std::string::npos) << bad;
    EXPECT_NE(bad.find("the links of this page could not be read"), std::string::npos) << bad;
    EXPECT_NE(bad.find("%PEVOLA_PDF_CROP: [50 60 400 500]"), std::string::npos) << bad;
    // The same stack depths at the end as when the links were read.
    EXPECT_EQ(bad.substr(bad.find("stacks ")), good.substr(at)) << bad;
}

}  // namespace
