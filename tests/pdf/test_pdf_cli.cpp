// pevcli on PDF documents: the links of a page, and a page rendered as the viewer shows it
// compared with the interpreter rendering that page alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "tests/support/tools.h"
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
              "rect 300 300 400 350 page 0 border 0 0 1 uri http://example.org/\n"
              "rect 100 100 200 200 page 2 border 0 0 1\n");

    out = capture(std::string(PEVCLI) + " links " + ps2pdf_pages() + " 2", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");

    if (!cairo_links_pdf().empty()) {
        out = capture(std::string(PEVCLI) + " links " + cairo_links_pdf() + " 1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out,
                  "rect 72 72 172 122 page 2 border 0 0 0\n"
                  "rect 300 400 400 450 page 0 border 0 0 0 uri http://example.org/\n");
    }
}

// A pdfmark's /Rect is given in the user space of the moment; groff turns its user space
// upside down, other documents scale or rotate theirs. The link must cover its text all the
// same: the same box as in the PDF that ps2pdf makes of the same file. Named destinations
// go to the page that defines them, before that page was ever shown.
TEST(PevcliOnPostScript, LinkBoxesAndTargetsAreThoseOfThePdfOfTheSameFile) {
    const std::string dir = fixture_dir();
    // groff: a link macro that marks the text after it, in groff's own coordinates.
    write_file(dir + "/glinks.ms",
               ".mso pdfmark.tmac\n"
               ".de LK\n"
               "\\X'ps: exec [/Rect [currentpoint 2 copy exch \\\\$2 add exch 10 sub 4 2 roll 2 add"
               " 4 2 roll] /Border [0 0 1] \\\\$1 /Subtype /Link /ANN pdfmark'\\c\n..\n"
               ".NH\nIntroduction\n.pdfhref M intro\n.PP\nSee\n.LK \"/Dest /target\" 90\n"
               "the target section\nand\n.LK \"/Page 2\" 50\npage two\nhere.\n.bp\n"
               ".NH\nTarget\n.pdfhref M target\n.PP\nBack to\n.LK \"/Dest /intro\" 80\n"
               "the introduction.\n");
    ASSERT_EQ(run("groff -ms -Tps " + dir + "/glinks.ms > " + dir + "/glinks.ps 2>/dev/null"), 0);
    // Plain, and turned and scaled: user space 1 unit = 2 points, rotated by 90 degrees.
    const char *page_two = "%%Page: 2 2\n/Helvetica findfont 20 scalefont setfont\n"
                           "72 700 moveto (Two) show\n[ /Dest /two /View [/XYZ null null null]"
                           " /DEST pdfmark\nshowpage\n%%EOF\n";
    write_file(dir + "/plain_links.ps",
               std::string("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
                           "[ /Rect [100 500 250 530] /Border [0 0 1] /Dest /two /Subtype /Link"
                           " /ANN pdfmark\nshowpage\n") + page_two);
    write_file(dir + "/turned_links.ps",
               std::string("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
                           "gsave 400 100 translate 90 rotate 2 2 scale\n"
                           "[ /Rect [10 20 60 35] /Border [0 0 1] /Dest /two /Subtype /Link"
                           " /ANN pdfmark\ngrestore showpage\n") +
                   page_two);
    struct Case {
        const char *name;
        int page;
        std::vector<int> targets;  // the pages the page's links go to
    } cases[] = {
        {"glinks", 1, {2, 2}},
        {"glinks", 2, {1}},
        {"plain_links", 1, {2}},
        {"turned_links", 1, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " page " + std::to_string(c.page));
        const std::string ps = dir + "/" + c.name + ".ps", pdf = dir + "/" + c.name + ".pdf";
        ASSERT_EQ(run("test -f " + pdf + " || ps2pdf " + ps + " " + pdf), 0);
        int status;
        const std::string n = " " + std::to_string(c.page);
        std::string from_pdf = capture(std::string(PEVCLI) + " links " + pdf + n, &status);
        ASSERT_EQ(status, 0) << from_pdf;
        std::string from_ps = capture(std::string(PEVCLI) + " links " + ps + n, &status);
        ASSERT_EQ(status, 0) << from_ps;
        EXPECT_EQ(from_ps, from_pdf);
        std::vector<int> targets;
        for (size_t at = 0; (at = from_ps.find(" page ", at)) != std::string::npos; at += 6)
            targets.push_back(std::atoi(from_ps.c_str() + at + 6));
        EXPECT_EQ(targets, c.targets) << from_ps;
    }
    // A GoTo action written as a dictionary names its destination inside.
    write_file(dir + "/action_links.ps",
               std::string("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
                           "[ /Rect [10 20 60 35] /Action << /Subtype /GoTo /Dest /two >>"
                           " /Subtype /Link /ANN pdfmark\nshowpage\n") + page_two);
    int status;
    std::string out = capture(std::string(PEVCLI) + " links " + dir + "/action_links.ps 1",
                              &status);
    EXPECT_EQ(out, "rect 10 20 60 35 page 2 border 0 0 1\n");
}

// A tiny PDF of one page with the given page dictionary entries.
std::string one_page_pdf(const std::string &name, const std::string &boxes) {
    std::string objs[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R " + boxes + " >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (int i = 0; i < 3; i++) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 4\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string path = fixture_dir() + "/" + name;
    write_file(path, out);
    return path;
}

// A tiny PDF of one page with a square media box.
std::string one_page_pdf(const std::string &name, long side) {
    return one_page_pdf(name, "/MediaBox [0 0 " + std::to_string(side) + " " +
                                  std::to_string(side) + "]");
}

// A page box beyond any page's size (or wrapped already by the interpreter's own reading) is
// said on standard error and not used: no number of the summary wraps around.
TEST(PevcliOnPdf, PageBoxesOutOfRangeAreSaidAndNotUsed) {
    struct Case {
        const char *boxes;
        const char *said;     // on standard error
        const char *bbox;     // the summary's lines
        const char *media;
    } cases[] = {
        {"/MediaBox [0 0 1e30 1e30]", "media box out of range", "Bounding box: 0 0 595 842",
         "Media box: 0 0 595 842"},
        {"/MediaBox [0 0 612 792] /CropBox [-5000000000 0 300 400]", "crop box out of range",
         "Bounding box: 0 0 612 792", "Media box: 0 0 612 792"},
        {"/MediaBox [-3e9 -3e9 3e9 3e9] /CropBox [10 20 300 400]", "media box out of range",
         "Bounding box: 10 20 300 400", "Media box: 0 0 595 842"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boxes);
        const std::string pdf = one_page_pdf("box" + std::to_string(n++) + ".pdf", c.boxes);
        const std::string out_file = fixture_dir() + "/info.out", err = fixture_dir() + "/info.err";
        int status = run(std::string(PEVCLI) + " info " + pdf + " > " + out_file + " 2> " + err);
        std::string out = read_file(out_file), said = read_file(err);
        EXPECT_EQ(status, 0) << out << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(out.find(std::string(c.bbox) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(c.media) + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("-2147483648"), std::string::npos) << out;
    }
}

// A page whose bitmap would take gigabytes is refused at once: the interpreter goes on, the
// device lock is free again (once the run hung for ever at 0% CPU), and the user reads why.
TEST(PevcliOnPdf, PagesTooLargeForAScreenAreRefusedQuicklyWithAMessage) {
    for (long side : {14400L, 65536L, 1000000L}) {
        SCOPED_TRACE(side);
        const std::string pdf = one_page_pdf("side" + std::to_string(side) + ".pdf", side);
        int status;
        std::string out = capture("timeout 60 " + std::string(PEVCLI) + " render " + pdf + " 1 " +
                                      fixture_dir() + "/large.png",
                                  &status);
        EXPECT_EQ(status, 2) << out;  // 124 would be the timeout
        EXPECT_NE(out.find("This page is too large to be shown"), std::string::npos) << out;
    }
}

// The interpreter reads a name that begins with "%" or holds "|" as a device: a pipe to a
// shell command, standard input, the interpreter's own files. A document of such a name is
// still only a file: it renders, and nothing runs.
TEST(PevcliOnFileNames, NamesThatLookLikeInterpreterDevicesAreJustFiles) {
    const std::string dir = fixture_dir() + "/names";
    ASSERT_EQ(run("mkdir -p " + dir), 0);
    const std::string ps = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                           "/Helvetica findfont 30 scalefont setfont 72 700 moveto (x) show\n"
                           "showpage\n%%EOF\n";
    const char *names[] = {"%pipe%echo RAN > PWNED; false", "%stdin", "%os%x", "%rom%x",
                           "|echo RAN > PWNED"};
    for (const char *name : names) {
        for (const std::string &kind : {std::string("ps"), std::string("pdf")}) {
            SCOPED_TRACE(std::string(name) + " " + kind);
            const std::string file = dir + "/" + name;
            if (kind == "ps") write_file(file, ps);
            else write_file(file, read_file(ps2pdf_pages()));
            int status;
            // Given relative to the current directory, as a shell user gives names.
            std::string quoted = "'" + std::string(name) + "'";
            std::string out = capture("cd " + dir + " && " + std::string(PEVCLI) + " render " +
                                          quoted + " 1 out.png",
                                      &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(read_file(dir + "/out.png"), "");
            EXPECT_EQ(read_file(dir + "/PWNED"), "") << "the name ran a command";
            std::remove((dir + "/out.png").c_str());
        }
    }
}

// Safer keeps a document out of every file but its own; the interpreter's scratch
// directory is no exception: each run has an empty one of its own, gone when it ends.
TEST(PevcliOnFileNames, ADocumentCannotTouchTheScratchDirectory) {
    const std::string tmp = fixture_dir() + "/tmpdir";
    ASSERT_EQ(run("mkdir -p " + tmp), 0);
    write_file(tmp + "/victim", "mine");
    const std::string doc = fixture_dir() + "/deleter.ps";
    write_file(doc, "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                    "{ (" + tmp + "/victim) deletefile } stopped pop\n"
                    "{ (" + tmp + "/planted) (w) file (x) writestring } stopped pop\n"
                    "showpage\n%%EOF\n");
    int status;
    std::string out = capture("TMPDIR=" + tmp + " TEMP= " + std::string(PEVCLI) + " render " +
                                  doc + " 1 " + fixture_dir() + "/deleter.png",
                              &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(read_file(tmp + "/victim"), "mine");
    EXPECT_EQ(read_file(tmp + "/planted"), "");
    EXPECT_EQ(run("ls -A " + tmp + " | grep -v '^victim$' | grep -q ."), 1)
        << "the run's scratch directory is removed";
}

// The interpreter's report of an error that follows a NUL byte in the document's output is
// printed whole, the NUL as a visible mark.
TEST(PevcliOnFileNames, InterpreterOutputAfterANulIsShown) {
    const std::string doc = fixture_dir() + "/nul.ps";
    write_file(doc, "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                    "(before\\000after) print flush nosuchoperator\nshowpage\n%%EOF\n");
    int status;
    std::string out = capture(std::string(PEVCLI) + " render " + doc + " 1 " + fixture_dir() +
                                  "/nul.png",
                              &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("before\xe2\x90\x80" "after"), std::string::npos) << out;
    EXPECT_NE(out.find("nosuchoperator"), std::string::npos) << out;
}

TEST(PevcliOnPdf, LinksOfAPageBeyondTheDocumentIsAnError) {
    int status;
    std::string out = capture(std::string(PEVCLI) + " links " + ps2pdf_pages() + " 9", &status);
    EXPECT_EQ(status, 2);
    // Refused as for PostScript, with the page count the document's head reported.
    EXPECT_NE(out.find("has 5 pages; there is no page 9"), std::string::npos) << out;
    out = capture(std::string(PEVCLI) + " links " + ps2pdf_pages() + " x", &status);
    EXPECT_EQ(status, 2);
}

TEST(PevcliOnPdf, RenderedPageMatchesTheInterpreterRenderingItAlone) {
    NEED_TOOL(have_program("pngtopnm"), "netpbm (pngtopnm)");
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
                      " -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dFirstPage=" + n +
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
