// The marker scanner, the document record of a PDF and the link list, fed with marker lines
// as the interpreter prints them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/pdf.h"
#include "view/view.h"

namespace {

// The scanner keeps its state in globals: the half-collected line in pdf_tag_line, the document in
// psfile, the orientation in pdf_rotate, and the link list. The fixture resets them around each
// test, so a test only feeds text and looks at what changed. No PDF is opened; the name is just a
// value in the record.
class PdfMarkers : public ::testing::Test {
protected:
    void SetUp() override {
        psfile_free(&psfile);
        psfile.name = "doc.pdf";
        psfile.ispdf = 1;
        psfile.pagenum = 1;
        // A partial line left by another test would be joined to the first piece fed here.
        pdf_tag_line[0] = '\0';
        // 221 is the orientation that a rotation of 0 degrees gives.
        pdf_rotate = 221;
        pdf_free_link();
    }
    void TearDown() override {
        pdf_free_link();
        psfile_free(&psfile);
    }
    // Passes one piece of output with its length; it need not be a whole line. The result is 1
    // when the piece completes a marker that is accepted, otherwise 0.
    static int feed(const std::string &s) { return pdf_checktag(s.data(), (int)s.size()); }
    // Copies the list from index 0, the newest link, until pdf_get_link returns 0 past the end.
    static std::vector<PDFLINK> links() {
        std::vector<PDFLINK> v;
        PDFLINK l;
        for (int i = 0; pdf_get_link(i, &l); i++) v.push_back(l);
        return v;
    }
};

TEST_F(PdfMarkers, PageLineBuildsDocumentWithLabelledPages) {
    struct Case {
        const char *line;
        std::vector<std::string> labels;
    } cases[] = {
        {"%PEVOLA_PDF_PAGE: 1 3\n", {"1", "2", "3"}},
        {"%PEVOLA_PDF_PAGE: 2 4\n", {"2", "3", "4"}},  // FirstPage/LastPage defined
        {"%PEVOLA_PDF_PAGE: 1 1\n", {"1"}},
        {"%PEVOLA_PDF_PAGE: 5 3\n", {}},  // last below first: no pages
        {"%PEVOLA_PDF_PAGE: 1 0\n", {}},  // the interpreter found no pages
    };
    // The cases share one record, so each page line also has to replace the document built by the
    // one before, including going from three pages to none.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(feed(c.line), 1);
        ASSERT_NE(psfile.doc, nullptr);
        ASSERT_EQ(psfile.doc->numpages, c.labels.size());
        for (size_t i = 0; i < c.labels.size(); i++)
            EXPECT_STREQ(psfile.doc->pages[i].label, c.labels[i].c_str());
        // A document without pages has no selection array, so code that uses page_select must
        // check for null.
        EXPECT_EQ(psfile.page_select != nullptr, !c.labels.empty());
        for (size_t i = 0; i < c.labels.size(); i++) EXPECT_EQ(psfile.page_select[i], 0);
        // Until a box marker arrives, both boxes are the paper size with its corner at 0 0.
        int paper[4] = {0, 0, get_paper_width(), get_paper_height()};
        EXPECT_EQ(0, memcmp(psfile.doc->boundingbox, paper, sizeof paper));
        EXPECT_EQ(0, memcmp(psfile.doc->default_page_boundingbox, paper, sizeof paper));
        EXPECT_EQ(psfile.ispdf, 1);
    }
}

TEST_F(PdfMarkers, PageNumbersFollowTheFirstPageOfTheRange) {
    feed("%PEVOLA_PDF_PAGE: 2 4\n");
    // A document page n is the file's page first + n - 1: with first at 2, page 3 is the file's 4.
    EXPECT_EQ(pdf_page_number(1), 2);
    EXPECT_EQ(pdf_page_number(3), 4);
    // A new page line also replaces the first page used for this sum.
    feed("%PEVOLA_PDF_PAGE: 1 5\n");
    EXPECT_EQ(pdf_page_number(1), 1);
}

TEST_F(PdfMarkers, RebuildingTheDocumentKeepsTheOpenFileRecord) {
    psfile.tname = "/tmp/pvscratch";
    psfile.text_name = "/tmp/pvtext";
    psfile.pagenum = 3;
    feed("%PEVOLA_PDF_PAGE: 1 5\n");
    // Selects the third page, which also exists in the four-page document built next; the
    // selection is dropped all the same.
    psfile.page_select[2] = 1;
    feed("%PEVOLA_PDF_PAGE: 1 4\n");  // after a restart the head counts again
    EXPECT_EQ(psfile.name, "doc.pdf");
    EXPECT_EQ(psfile.tname, "/tmp/pvscratch");
    EXPECT_EQ(psfile.text_name, "/tmp/pvtext");
    EXPECT_EQ(psfile.pagenum, 3);
    ASSERT_EQ(psfile.doc->numpages, 4u);
    EXPECT_EQ(psfile.page_select[2], 0);
    // These names belong to no real files, so they are cleared before TearDown hands the record to
    // psfile_free.
    psfile.tname.clear();
    psfile.text_name.clear();
}

TEST_F(PdfMarkers, BoxesAreOrderedAndTruncated) {
    // The boxes are stored in the document, so one has to exist first.
    feed("%PEVOLA_PDF_PAGE: 1 2\n");
    struct Case {
        const char *data;
        int box[4];
    } cases[] = {
        {"[0 0 612 792]", {0, 0, 612, 792}},
        {"[612 792 0 0]", {0, 0, 612, 792}},
        {"[0.9 0 611.6 792.4]", {0, 0, 611, 792}},
        {"[-10.7 -20.2 100.9 200.5]", {-10, -20, 100, 200}},
    };
    // MEDIA fills default_page_boundingbox and CROP fills boundingbox. Corners given in the wrong
    // order are swapped, and fractions are cut towards zero: 611.6 becomes 611 and -10.7 becomes
    // -10.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(feed(std::string("%PEVOLA_PDF_MEDIA: ") + c.data + "\n"), 1);
        EXPECT_EQ(0, memcmp(psfile.doc->default_page_boundingbox, c.box, sizeof c.box));
        EXPECT_EQ(feed(std::string("%PEVOLA_PDF_CROP: ") + c.data + "\n"), 1);
        EXPECT_EQ(0, memcmp(psfile.doc->boundingbox, c.box, sizeof c.box));
    }
    // Holds the last good box, -10 -20 100 200, which a line without four numbers must leave as it
    // is.
    int before[4];
    memcpy(before, psfile.doc->boundingbox, sizeof before);
    for (const char *bad : {"%PEVOLA_PDF_CROP: [1 2 3]\n", "%PEVOLA_PDF_CROP: null\n",
                            "%PEVOLA_PDF_CROP: \n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(feed(bad), 0);
        EXPECT_EQ(0, memcmp(psfile.doc->boundingbox, before, sizeof before));
    }
}

TEST_F(PdfMarkers, RotationChoosesTheOrientation) {
    // Angles are taken modulo 360, negative ones too: 630 - 360 = 270 gives 224, and -90 + 360 =
    // 270 gives the same. An angle that is no multiple of 90, such as 45, counts as unrotated.
    struct Case {
        int degrees, orientation;
    } cases[] = {{0, 221},  {90, 222},  {180, 223}, {270, 224}, {-90, 224},
                 {630, 224}, {45, 221}, {360, 221}, {-270, 222}, {-720, 221}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degrees);
        // 0 is none of the four orientations, so the value checked below must come from this
        // marker.
        pdf_rotate = 0;
        EXPECT_EQ(feed("%PEVOLA_PDF_ROTATE: " + std::to_string(c.degrees) + "\n"), 1);
        EXPECT_EQ(pdf_orientation(), c.orientation);
    }
}

TEST_F(PdfMarkers, PageMarkersOfAPostScriptDocumentAreIgnored) {
    psfile.ispdf = 0;
    EXPECT_EQ(feed("%PEVOLA_PDF_PAGE: 1 3\n"), 0);
    EXPECT_EQ(psfile.doc, nullptr);
    EXPECT_EQ(feed("%PEVOLA_PDF_ROTATE: 90\n"), 0);
    // Still the value from SetUp; 90 degrees would have made it 222.
    EXPECT_EQ(pdf_rotate, 221);
    // Link marks come from PostScript pages too.
    EXPECT_EQ(feed("%PEVOLA_PDF_MARK: /ANN [/Rect [10 10 50 50] /Subtype /Link /Page 2]\n"), 1);
    ASSERT_EQ(links().size(), 1u);
    EXPECT_EQ(links()[0].page, 2);
}

TEST_F(PdfMarkers, BoxesBeforeTheDocumentExistsChangeOnlyTheRotation) {
    // The line is accepted although there is no document to hold the box. The rotation has its own
    // global, so it takes effect at once.
    EXPECT_EQ(feed("%PEVOLA_PDF_MEDIA: [0 0 100 100]\n"), 1);
    EXPECT_EQ(feed("%PEVOLA_PDF_ROTATE: 180\n"), 1);
    EXPECT_EQ(psfile.doc, nullptr);
    EXPECT_EQ(pdf_rotate, 223);
}

TEST_F(PdfMarkers, MarkerLineIsCollectedAcrossOutputPieces) {
    feed("%PEVOLA_PDF_PAGE: 1 2\n");
    // Each piece is added to pdf_tag_line, and the marker is acted on only when the line feed
    // arrives, here as the fourth piece.
    EXPECT_EQ(feed("%PEVOLA_PDF_ROT"), 0);
    EXPECT_EQ(feed("ATE: 9"), 0);
    EXPECT_EQ(feed("0"), 0);
    EXPECT_EQ(feed("\n"), 1);
    EXPECT_EQ(pdf_rotate, 222);
    // The buffer must be empty again, or the next line would be added to this one.
    EXPECT_EQ(pdf_tag_line[0], '\0');

    // One byte at a time, and a line feed inside a string does not end the mark.
    std::string mark =
        "%PEVOLA_PDF_MARK: /LNK /Contents (two\nlines \\) still) /Rect [1 2 30 40] /Page 7\n";
    int used = 0;
    // Only the result for the last byte is kept. The escaped parenthesis doesn't close the string
    // either, so the line ends at the final line feed, outside all parentheses.
    for (char c : mark) used = pdf_checktag(&c, 1);
    EXPECT_EQ(used, 1);
    ASSERT_EQ(links().size(), 1u);
    EXPECT_EQ(links()[0].page, 7);
    EXPECT_EQ(links()[0].rect[3], 40);
}

TEST_F(PdfMarkers, OtherOutputAndOverlongLinesAreDropped) {
    feed("%PEVOLA_PDF_PAGE: 1 2\n");
    EXPECT_EQ(feed("GPL Ghostscript 10.00.0\n"), 0);
    // A line that doesn't start as a marker isn't kept for the next piece.
    EXPECT_EQ(pdf_tag_line[0], '\0');
    EXPECT_EQ(feed("%%[ ProductName: GPL Ghostscript ]%%\n"), 0);

    // A line that outgrows the buffer is dropped with the piece that overflowed it;
    // the scanner then works again.
    EXPECT_EQ(feed("%PEVOLA_PDF_MARK: /LNK " + std::string(3000, 'x')), 0);
    EXPECT_EQ(feed(std::string(2000, 'y') + "\n"), 0);
    EXPECT_EQ(pdf_tag_line[0], '\0');
    EXPECT_EQ(feed("%PEVOLA_PDF_ROTATE: 270\n"), 1);
    EXPECT_EQ(pdf_rotate, 224);

    // What follows the first line in one piece goes with it.
    EXPECT_EQ(feed("%PEVOLA_PDF_ROTATE: 90\n%PEVOLA_PDF_ROTATE: 180\n"), 1);
    // 222 is the first line's 90 degrees; had the second been read as well, this would be 223.
    EXPECT_EQ(pdf_rotate, 222);
}

TEST_F(PdfMarkers, LinkMarksAreReadIntoLinks) {
    // /Next and /Prev are worked out from the page shown: from page 4 they give 5 and 3.
    psfile.pagenum = 4;
    // The lower corner of a /Rect is cut down and the upper one rounded to nearest: 72.7 becomes
    // 72, 144.2 becomes 144 and 144.6 becomes 145. Page 0 means no known target. A border or
    // colour that is missing or too short keeps the default, 0 0 1 and color_valid 0. The result
    // and the stored flag are separate because an /ANN that is no link is accepted with 1 yet adds
    // nothing, while a link without a usable /Rect gives 0.
    struct Case {
        const char *data;
        int result;
        bool stored;
        PDFLINK link;  // rect, page, border, color, color_valid
    } cases[] = {
        {"/LNK /Rect [72.2 72.7 144.2 144.6] /Page 3\n", 1, true,
         {{72, 72, 144, 145}, 3, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/LNK /Rect [300 300 400 350]\n", 1, true,
         {{300, 300, 400, 350}, 0, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/LNK /Page /Next /Rect [10 10 20 20]\n", 1, true,
         {{10, 10, 20, 20}, 5, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/LNK /Page /Prev /Rect [10 10 20 20]\n", 1, true,
         {{10, 10, 20, 20}, 3, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/LNK /Page /Next\n", 0, false, {}},
        {"/LNK /Rect [144 145 72 72]\n", 1, true,
         {{72, 72, 144, 145}, 0, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/LNK /View [/XYZ null null null] /Page 2 /Rect [1 2 3 4] /Border [1 2 0.5] "
         "/Color [1 0 0.25]\n",
         1, true, {{1, 2, 3, 4}, 2, {1, 2, 0.5}, {1, 0, 0.25}, 1, nullptr}},
        {"/LNK /Color [] /Border [0] /Rect [1 2 3 4]\n", 1, true,
         {{1, 2, 3, 4}, 0, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/ANN /Subtype /Link /Rect [5 5 9 9]\n", 1, true,
         {{5, 5, 9, 9}, 0, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/ANN /Action /GoTo /Rect [5 5 9 9]\n", 1, true,
         {{5, 5, 9, 9}, 0, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        // The last name of a line, bare or closing the PostScript hook's array, still counts.
        {"/ANN /Rect [5 5 9 9] /Subtype /Link\n", 1, true,
         {{5, 5, 9, 9}, 0, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/ANN [/Rect [5 5 9 9] /Page 2 /Subtype /Link]\n", 1, true,
         {{5, 5, 9, 9}, 2, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/ANN [/Subtype /Link /Rect [5 5 9 9]]\n", 1, true,
         {{5, 5, 9, 9}, 0, {0, 0, 1}, {0, 0, 0}, 0, nullptr}},
        {"/ANN /Rect [5 5 9 9] /Contents (a note)\n", 1, false, {}},
        {"/DOCINFO /Title (Report)\n", 0, false, {}},
        {"/LNK /Rect (not numbers) /Page x\n", 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        // Empties the list so that a link found afterwards can only come from this case.
        pdf_free_link();
        EXPECT_EQ(feed(std::string("%PEVOLA_PDF_MARK: ") + c.data), c.result);
        std::vector<PDFLINK> v = links();
        ASSERT_EQ(v.size(), c.stored ? 1u : 0u);
        if (!c.stored) continue;
        EXPECT_EQ(0, memcmp(v[0].rect, c.link.rect, sizeof c.link.rect));
        EXPECT_EQ(v[0].page, c.link.page);
        for (int i = 0; i < 3; i++) {
            // The values are parsed from decimal text, so they are compared with a tolerance.
            EXPECT_FLOAT_EQ(v[0].border[i], c.link.border[i]);
            EXPECT_FLOAT_EQ(v[0].color[i], c.link.color[i]);
        }
        EXPECT_EQ(v[0].color_valid, c.link.color_valid);
    }
}

// A link out of the document keeps its address, from a PDF's URI action (the page
// procedure reports it as /URI) and from the PostScript pdfmark's action dictionary;
// string escapes are undone.
TEST_F(PdfMarkers, WebLinksKeepTheirAddress) {
    // The address is found whether /URI stands on its own or inside the action dictionary, before
    // or after its /Subtype. Escaped parentheses lose their backslash, nested ones stay, and the
    // octal codes 303 and 251 become the two bytes of an accented letter in UTF-8.
    struct Case {
        const char *data;
        const char *uri;
        int page;
    } cases[] = {
        {"/LNK /Rect [1 1 9 9] /Border [0 0 1] /URI (http://example.org/)\n",
         "http://example.org/", 0},
        {"/LNK /URI (https://example.org/a?b=1&c=\\(x\\)) /Rect [1 1 9 9]\n",
         "https://example.org/a?b=1&c=(x)", 0},
        {"/LNK /Rect [1 1 9 9] /URI (http://example.org/caf\\303\\251 (nested) \\\\)\n",
         "http://example.org/caf\xc3\xa9 (nested) \\", 0},
        {"/ANN [ /Rect [ 1.0 1.0 9.0 9.0 ] /Action << /Subtype /URI /URI (http://example.org/p) >>"
         " /Subtype /Link ]\n",
         "http://example.org/p", 0},
        {"/ANN [ /Rect [ 1 1 9 9 ] /Action << /URI (mailto:a@example.org) /Subtype /URI >>"
         " /Subtype /Link ]\n",
         "mailto:a@example.org", 0},
        {"/LNK /Rect [1 1 9 9] /Page 2\n", "", 2},
    };
    // In a PostScript document /Page is taken as it stands, so the last case expects 2 without
    // regard to a first page.
    psfile.ispdf = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        pdf_free_link();
        ASSERT_EQ(feed(std::string("%PEVOLA_PDF_MARK: ") + c.data), 1);
        PDFLINK l;
        ASSERT_EQ(pdf_get_link(0, &l), 1);
        EXPECT_EQ(l.uri, c.uri);
        EXPECT_EQ(l.page, c.page);
        EXPECT_EQ(l.rect[2], 9);
        PDFLINK hit;
        // The point 5 5 lies inside the rectangle 1 1 9 9 that all the cases use.
        ASSERT_EQ(is_link(5, 5, &hit), 1);
        EXPECT_EQ(hit.uri, c.uri) << "the window's hit test sees the address";
    }
    psfile.ispdf = 1;
    // A backslash before a line feed joins the lines, and octal 101 is 65, the letter A.
    EXPECT_EQ(ps_string_text("(a\\nb\\\nc\\101)"), "a\nbcA") << "escapes, continued lines";
    // Text that isn't a string gives an empty result, while a string without its closing
    // parenthesis gives what there is.
    EXPECT_EQ(ps_string_text("/Name"), "");
    EXPECT_EQ(ps_string_text("(unclosed"), "unclosed");
}

TEST_F(PdfMarkers, LinkTargetsOfAPdfCountFromTheFirstPageOfTheRange) {
    feed("%PEVOLA_PDF_PAGE: 3 6\n");  // the interpreter shows file pages 3 to 6
    // A target in a PDF is the file's page and is turned into page - first + 1: with first at 3,
    // page 5 becomes 3 and page 3 becomes 1. The last case keeps that range in place but clears
    // ispdf, and its number isn't changed.
    struct Case {
        int ispdf;
        const char *mark;
        int page;
    } cases[] = {
        {1, "/LNK /Rect [1 1 9 9] /Page 5\n", 3},
        {1, "/LNK /Rect [1 1 9 9] /Page 3\n", 1},
        {1, "/LNK /Rect [1 1 9 9] /Page 2\n", 0},  // before the range: unknown
        {0, "/LNK /Rect [1 1 9 9] /Page 5\n", 5},  // a PostScript page counts itself
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mark);
        psfile.ispdf = c.ispdf;
        pdf_free_link();
        ASSERT_EQ(feed(std::string("%PEVOLA_PDF_MARK: ") + c.mark), 1);
        PDFLINK l;
        ASSERT_EQ(pdf_get_link(0, &l), 1);
        EXPECT_EQ(l.page, c.page);
    }
    psfile.ispdf = 1;
}

TEST_F(PdfMarkers, MarkPairsSplitAtMatchingBrackets) {
    // An array and not a literal, because pdf_parse_mark takes a pointer to writable text.
    char text[] = "/A [1 [2 3] 4] /B (x \\) (y) z) /C /D /E 12\n";
    std::vector<std::pair<std::string, std::string>> pairs;
    char *key, *value;
    // Each call returns where the next one continues, and null when no pair is left. The pair is
    // copied into strings before the next call.
    for (char *p = text; (p = pdf_parse_mark(p, &key, &value));) pairs.emplace_back(key, value);
    // A name after a key is its value, so /C takes /D and /E starts the next pair. Brackets and
    // parentheses are matched by depth, and the last value keeps its line feed.
    std::vector<std::pair<std::string, std::string>> want = {
        {"/A", "[1 [2 3] 4]"}, {"/B", "(x \\) (y) z)"}, {"/C", "/D"}, {"/E", "12\n"}};
    EXPECT_EQ(pairs, want);

    // A bracket that is never closed takes the rest of the text as the value.
    char unclosed[] = "/A [1 2";
    ASSERT_NE(pdf_parse_mark(unclosed, &key, &value), nullptr);
    EXPECT_STREQ(value, "[1 2");
    char empty[] = "  ";
    EXPECT_EQ(pdf_parse_mark(empty, &key, &value), nullptr);
}

TEST_F(PdfMarkers, NewestLinkUnderThePointWins) {
    // The two squares overlap between 50 and 100. The point 75 75 lies in both and finds the one
    // added last; 25 25 lies only in the first.
    PDFLINK a{{0, 0, 100, 100}, 2, {0, 0, 1}, {0, 0, 0}, 0, nullptr};
    PDFLINK b{{50, 50, 150, 150}, 3, {0, 0, 1}, {0, 0, 0}, 0, nullptr};
    pdf_add_link(a);
    pdf_add_link(b);
    PDFLINK hit;
    ASSERT_EQ(is_link(75, 75, &hit), 1);
    EXPECT_EQ(hit.page, 3);
    ASSERT_EQ(is_link(25, 25, &hit), 1);
    EXPECT_EQ(hit.page, 2);
    EXPECT_EQ(is_link(100, 25, &hit), 0);  // the edge is outside
    EXPECT_EQ(is_link(200, 200, &hit), 0);
    // The list starts with the newest link, so index 0 is the second one added. With two links,
    // index 2 is past the end and is refused, as is a negative one.
    ASSERT_EQ(pdf_get_link(0, &hit), 1);
    EXPECT_EQ(hit.page, 3);
    EXPECT_EQ(pdf_get_link(2, &hit), 0);
    EXPECT_EQ(pdf_get_link(-1, &hit), 0);
    pdf_free_link();
    EXPECT_EQ(is_link(75, 75, &hit), 0);
}

}  // namespace
