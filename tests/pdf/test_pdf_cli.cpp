// pevcli on PDF documents: the links of a page, and a page rendered as the viewer shows it
// compared with the interpreter rendering that page alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pdf_fixtures.h"

#ifdef PEVCLI
namespace {

std::string capture(const std::string &command, int *status) {
    std::string out = fixture_dir() + "/cli.out";
    *status = run(command + " > " + out + " 2>&1");
    return read_file(out);
}

TEST(PevcliOnPdf, LinksListsEachLinkOfThePage) {
    int status;
    std::string out = capture(std::string(PEVCLI) + " links " + ps2pdf_pages() + " 1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "rect 72 72 144 145 page 3 border 0 0 2 color 1 0 0\n"
              "rect 300 300 400 350 page 0 border 0 0 1\n"
              "rect 100 100 200 200 page 2 border 0 0 1\n");

    out = capture(std::string(PEVCLI) + " links " + ps2pdf_pages() + " 2", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");

    if (!cairo_links_pdf().empty()) {
        out = capture(std::string(PEVCLI) + " links " + cairo_links_pdf() + " 1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out,
                  "rect 72 72 172 122 page 2 border 0 0 0\n"
                  "rect 300 400 400 450 page 0 border 0 0 0\n");
    }
}

TEST(PevcliOnPdf, LinksOfAPageBeyondTheDocumentIsAnError) {
    int status;
    std::string out = capture(std::string(PEVCLI) + " links " + ps2pdf_pages() + " 9", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("page 9 of this PDF file cannot be read"), std::string::npos) << out;
    out = capture(std::string(PEVCLI) + " links " + ps2pdf_pages() + " x", &status);
    EXPECT_EQ(status, 2);
}

TEST(PevcliOnPdf, RenderedPageMatchesTheInterpreterRenderingItAlone) {
    if (run("command -v pngtopnm > /dev/null") != 0) GTEST_SKIP() << "netpbm is not installed";
    for (int page : {1, 3}) {
        SCOPED_TRACE(page);
        std::string n = std::to_string(page);
        std::string shown = fixture_dir() + "/shown" + n + ".png";
        std::string alone = fixture_dir() + "/alone" + n + ".png";
        int status;
        std::string out = capture(std::string(PEVCLI) + " render " + ps2pdf_pages() + " " + n +
                                      " " + shown + " --dpi 36 --orientation auto",
                                  &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_EQ(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r36"
                      " -dTextAlphaBits=1 -dGraphicsAlphaBits=1 -dFirstPage=" + n +
                      " -dLastPage=" + n + " -o " + alone + " " + ps2pdf_pages()),
                  0);
        // The two PNG files are compared as decoded pixels.
        std::string a = fixture_dir() + "/a.ppm", b = fixture_dir() + "/b.ppm";
        ASSERT_EQ(run("pngtopnm " + shown + " > " + a + " 2>/dev/null"), 0);
        ASSERT_EQ(run("pngtopnm " + alone + " > " + b + " 2>/dev/null"), 0);
        std::string da = read_file(a), db = read_file(b);
        ASSERT_EQ(da.size(), db.size());
        size_t differ = 0;
        for (size_t i = 0; i < da.size(); i++) differ += da[i] != db[i];
        EXPECT_LE(differ, da.size() / 200);
    }
}

}  // namespace
#endif
