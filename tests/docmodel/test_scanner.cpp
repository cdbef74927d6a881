// The DSC scanner: sections, pages and document properties from small documents that each
// show one rule, and the warnings it leaves in the message log.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "docmodel/document.h"
#include "docmodel/memfatal.h"
#include "helpers.h"
#include "platform/shell_quiet.h"
#include "platform/msglog.h"
#include "tests/support/doseps.h"

namespace {

using Doc = std::unique_ptr<DOCUMENT, DocFree>;

// Takes ownership of the raw result of scan_bytes, so DocFree releases it when the test ends, also
// when an ASSERT returns early. The result can be null, so a test checks it with ASSERT_NE before
// looking inside.
Doc scan(const std::string &bytes)
{
    return Doc(scan_bytes(bytes));
}

// A page without a label has a null pointer here, which must not reach std::string. It becomes
// "<null>", so that a missing label stays distinct from the empty one that "()" gives.
std::vector<std::string> labels(const DOCUMENT &d)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < d.numpages; i++)
        out.push_back(d.pages[i].label ? d.pages[i].label : "<null>");
    return out;
}

// Finds the first occurrence only, so the text must not appear earlier in the document; the tests
// that need a later copy use rfind instead. A text that is not found fails the test but does not
// stop it, and the value returned then is no real offset.
PS_OFFSET at(const std::string &doc, const char *text)
{
    size_t p = doc.find(text);
    EXPECT_NE(p, std::string::npos) << text;
    return static_cast<PS_OFFSET>(p);
}

const std::string kHead = "%!PS-Adobe-3.0\n";

TEST(Scanner, GivesUpOnlyOnEmptyOrNonDscInput)
{
    struct Case {
        const char *name;
        std::string bytes;
        const char *warning;
    } cases[] = {
        {"empty", "", "Warning: empty file.\n"},
        {"ctrl_d_only", "\004", "Warning: empty file.\n"},
        {"pjl_without_postscript", "\033%-12345X@PJL JOB\n@PJL EOJ\n",
         "Warning: error skipping PJL prologue.\n"},
        {"plain_postscript", "%!PS\n0 0 moveto showpage\n", ""},
        {"pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", ""},
        {"gzip", "\x1f\x8b\x08\x00", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log outlives a scan, so it is emptied before each case; otherwise the exact
        // comparison below would also see the warning of the case before.
        gs_clearmess();
        EXPECT_EQ(scan(c.bytes), nullptr);
        // The comparison is exact: input with nothing in it, or PJL with no PostScript behind it,
        // leaves a warning, while plain PostScript, PDF and gzip data are turned down without a
        // word.
        EXPECT_EQ(gs_copymess(), c.warning);
    }
}

TEST(Scanner, FindsThePostScriptBehindPrefixes)
{
    struct Case {
        const char *file;
        PS_OFFSET header_begin;
    } cases[] = {
        {"ctrl_d.ps", 1},
        {"pjl.ps", 51},
        {"cr_only.ps", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = read_file(std::string(DOCMODEL_DATA) + "/" + c.file);
        Doc d = scan(bytes);
        ASSERT_NE(d, nullptr);
        // Offsets count from the start of the file, not from the start of the PostScript: one
        // Ctrl-D in front gives 1. The next check reads the file at that offset to show that the
        // first line really stands there.
        EXPECT_EQ(d->header.begin, c.header_begin);
        EXPECT_EQ(bytes.compare(static_cast<size_t>(d->header.begin), 10, "%!PS-Adobe"), 0);
        ASSERT_GE(d->numpages, 1u);
        EXPECT_EQ(bytes.compare(static_cast<size_t>(d->pages[0].begin), 7, "%%Page:"), 0);
    }
}

TEST(Scanner, RecordsEverySectionOfATypicalDocument)
{
    std::string bytes = read_file(std::string(DOCMODEL_DATA) + "/two_pages.ps");
    Doc d = scan(bytes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->epsf, 0);
    EXPECT_STREQ(d->title, "Two (small) pages");
    EXPECT_STREQ(d->date, "Wed Dec 16 2026");
    // Three parallel arrays: section i begins at starts[i] and ends at ends[i], which is also
    // where the following section begins. The last one, the setup, ends at the first page, so the
    // four sections leave no gap between them.
    const DOC_SPAN *spans[] = {&d->header, &d->defaults, &d->prolog, &d->setup};
    const char *starts[] = {"%!PS", "%%BeginDefaults", "%%BeginProlog", "%%BeginSetup"};
    const char *ends[] = {"%%BeginDefaults", "%%BeginProlog", "%%BeginSetup", "%%Page: 1"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(starts[i]);
        EXPECT_EQ(spans[i]->begin, at(bytes, starts[i]));
        EXPECT_EQ(spans[i]->end, at(bytes, ends[i]));
        EXPECT_EQ(spans[i]->len, spans[i]->end - spans[i]->begin);
    }
    EXPECT_EQ(d->preview.len, 0u);
    ASSERT_EQ(d->numpages, 2u);
    EXPECT_EQ(d->pages[0].begin, at(bytes, "%%Page: 1"));
    EXPECT_EQ(d->pages[0].end, at(bytes, "%%Page: 2"));
    EXPECT_EQ(d->pages[1].end, at(bytes, "%%Trailer"));
    EXPECT_EQ(d->trailer.begin, at(bytes, "%%Trailer"));
    EXPECT_EQ(d->trailer.end, static_cast<PS_OFFSET>(bytes.size()));
    // Media: the defaults' %%PageMedia picks the default, a page's own overrides it.
    ASSERT_EQ(d->nummedia, 2u);
    // Media are compared by address: the default and the pages point into the document's own media
    // array, so these pointers are good only as long as the document lives.
    EXPECT_EQ(d->default_page_media, &d->media[1]);
    EXPECT_EQ(d->pages[0].media, &d->media[0]);
    // Null means that the page names no medium of its own; the document's default is not copied
    // into the page.
    EXPECT_EQ(d->pages[1].media, nullptr);
    EXPECT_EQ(d->default_page_orientation, LANDSCAPE);
    EXPECT_EQ(d->pages[1].boundingbox[2], 20);
}

// begin and end are true file offsets, while len counts each CR LF pair as one byte. The header
// takes 16 + 15 = 31 bytes in the file but has len 29, so len must not be used as the size of the
// range to read.
TEST(Scanner, CountsCrLfLineEndsAsOneByteAndKeepsOffsetsExact)
{
    std::string bytes = "%!PS-Adobe-3.0\r\n%%EndComments\r\n%%Page: 1 1\r\nshowpage\r\n%%EOF\r\n";
    Doc d = scan(bytes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->header.end, at(bytes, "%%Page:"));
    EXPECT_EQ(d->header.len, 29u); // two lines, each one byte shorter than in the file
    ASSERT_EQ(d->numpages, 1u);
    EXPECT_EQ(d->pages[0].end, at(bytes, "%%EOF"));
    // The page is 13 + 10 = 23 bytes in the file, less one for each of its two line ends.
    EXPECT_EQ(d->pages[0].len, 21u);
    EXPECT_EQ(d->trailer.end, static_cast<PS_OFFSET>(bytes.size()));
}

TEST(Scanner, HeaderValuesFollowTheirPrecedence)
{
    // Rules shown by the table: in the header the first usable value wins and an unusable one is
    // passed over; the trailer is consulted only after (atend), and there the last box wins. Page
    // order comes from %%PageOrder or from the second number of %%Pages, whichever stands first,
    // with -1 for DESCEND and 0 for SPECIAL. Real boxes grow outwards: 0.5 -0.5 611.2 791.9
    // becomes 0 -1 612 792. A 0 in the last two columns means that no value was found.
    struct Case {
        const char *name;
        std::string header; // lines after the first, before %%EndComments
        std::string trailer;
        int bbox[4];
        int orientation;
        int pageorder;
    } cases[] = {
        {"real_box_widened", "%%BoundingBox: 0.5 -0.5 611.2 791.9\n", "", {0, -1, 612, 792}, 0, 0},
        {"first_box_wins", "%%BoundingBox: 1 2 3 4\n%%BoundingBox: 5 6 7 8\n", "", {1, 2, 3, 4}, 0, 0},
        {"unparsable_box_keeps_looking", "%%BoundingBox: none\n%%BoundingBox: 5 6 7 8\n", "",
         {5, 6, 7, 8}, 0, 0},
        {"atend_box_last_trailer_wins", "%%BoundingBox: (atend)\n%%BoundingBox: 1 1 1 1\n",
         "%%BoundingBox: 1 2 3 4\n%%BoundingBox: 9 9 99 99\n", {9, 9, 99, 99}, 0, 0},
        {"pages_gives_descend", "%%Pages: 12 -1\n", "", {0, 0, 0, 0}, 0, DESCEND},
        {"pages_gives_special", "%%Pages: 12 0\n", "", {0, 0, 0, 0}, 0, SPECIAL},
        {"pageorder_before_pages_wins", "%%PageOrder: Ascend\n%%Pages: 12 -1\n", "",
         {0, 0, 0, 0}, 0, ASCEND},
        {"pages_before_pageorder_wins", "%%Pages: 12 -1\n%%PageOrder: Ascend\n", "",
         {0, 0, 0, 0}, 0, DESCEND},
        {"pageorder_atend", "%%PageOrder: (atend)\n%%Pages: 3 1\n", "%%PageOrder: Special\n",
         {0, 0, 0, 0}, 0, SPECIAL},
        {"pages_atend_second_number", "%%Pages: (atend)\n", "%%Pages: 3 -1\n", {0, 0, 0, 0}, 0,
         DESCEND},
        {"unknown_word_keeps_looking", "%%Orientation: Sideways\n%%Orientation: Landscape\n", "",
         {0, 0, 0, 0}, LANDSCAPE, 0},
        {"orientation_atend", "%%Orientation: (atend)\n", "%%Orientation: Portrait\n",
         {0, 0, 0, 0}, PORTRAIT, 0},
        {"trailer_ignored_without_atend", "%%Orientation: Portrait\n",
         "%%Orientation: Landscape\n%%BoundingBox: 1 2 3 4\n", {0, 0, 0, 0}, PORTRAIT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a page and a trailer, so that a trailer value which must be ignored is
        // really there to be read.
        Doc d = scan(kHead + c.header + "%%EndComments\n%%Page: 1 1\nshowpage\n%%Trailer\n" +
                     c.trailer + "%%EOF\n");
        ASSERT_NE(d, nullptr);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(d->boundingbox[i], c.bbox[i]) << i;
        EXPECT_EQ(d->orientation, c.orientation);
        EXPECT_EQ(d->pageorder, c.pageorder);
    }
}

TEST(Scanner, WarnsOnceWithTheLineNumberForAtendWithoutParentheses)
{
    struct Case {
        std::string doc;
        const char *warning;
    } cases[] = {
        {kHead + "%%Title: x\n%%BoundingBox: atend\n%%EndComments\n%%Trailer\n%%BoundingBox: 1 2 3 4\n",
         "Invalid %%BoundingBox on line 3\n"},
        {kHead + "%%Orientation: atend\n", "Invalid %%Orientation on line 2\n"},
        {kHead + "%%PageOrder: atend\n", "Invalid %%PageOrder on line 2\n"},
        {kHead + "%%Pages: atend\n", "Invalid %%Pages on line 2\n"},
        {kHead + "%%Page: 1 1\n%%PageBoundingBox: atend\n", "Invalid %%PageBoundingBox on line 3\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        gs_clearmess();
        Doc d = scan(c.doc);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(gs_copymess(), c.warning);
    }
    // The first document again, now for its value: the box 1 2 3 4 can only have come from the
    // trailer, so the misspelt word did defer the value.
    gs_clearmess();
    Doc d = scan(cases[0].doc);
    EXPECT_EQ(d->boundingbox[3], 4);
}

// The second word must begin the EPSF mark; another word, such as Resource-Font, leaves the flag
// at 0. The last case separates the words with a tab and ends the line with a lone CR.
TEST(Scanner, EpsfComesFromTheSecondWordOfTheFirstLine)
{
    struct Case {
        const char *first;
        int epsf;
    } cases[] = {
        {"%!PS-Adobe-3.0 EPSF-3.0\n", 1},
        {"%!PS-Adobe-2.0 EPSF-1.2\n", 1},
        {"%!PS-Adobe-3.0\n", 0},
        {"%!PS-Adobe-3.0 Resource-Font\n", 0},
        {"%!PS-Adobe-3.0\tEPSF-3.0\r", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        Doc d = scan(std::string(c.first) + "%%EndComments\n");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->epsf, c.epsf);
    }
}

TEST(Scanner, PreviewIsASectionOfEpsFilesOnly)
{
    // The same body is scanned behind two different first lines. With the EPSF word the block is
    // the preview and the prolog starts after %%EndPreview; without it the block is ordinary
    // content and the prolog starts at %%BeginPreview.
    std::string body = "%%EndComments\n%%BeginPreview: 1 1 1 1\n% ff\n%%EndPreview\n/x 1 def\n";
    std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n" + body;
    Doc d = scan(eps);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->preview.begin, at(eps, "%%BeginPreview"));
    EXPECT_EQ(d->preview.end, at(eps, "/x 1"));
    EXPECT_EQ(d->prolog.begin, at(eps, "/x 1"));
    Doc ps = scan(kHead + body);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->preview.len, 0u);
    EXPECT_EQ(ps->prolog.begin, at(kHead + body, "%%BeginPreview"));
}

TEST(Scanner, BlankAndCommentLinesBetweenSectionsJoinTheNextOne)
{
    std::string doc = kHead + "%%EndComments\n\n% a comment\n   \n%%BeginProlog\n%%EndProlog\n"
                              "% between\n%%Page: 1 1\n%%EOF\n";
    Doc d = scan(doc);
    ASSERT_NE(d, nullptr);
    // The first of the two newlines ends %%EndComments, so the header stops just after it and the
    // empty line already belongs to the prolog. In this way the lines between two sections are
    // never left outside both.
    EXPECT_EQ(d->header.end, at(doc, "\n\n") + 1);
    EXPECT_EQ(d->prolog.begin, d->header.end);
    EXPECT_EQ(d->prolog.end, at(doc, "% between"));
    EXPECT_EQ(d->setup.len, 0u);
    // The comment line before the first page is part of the page.
    ASSERT_EQ(d->numpages, 1u);
    EXPECT_EQ(d->pages[0].begin, at(doc, "% between"));
}

TEST(Scanner, CodeBetweenPrologAndFirstPageFormsTheSetup)
{
    // There is no %%BeginSetup here: the code after %%EndProlog is enough to open a setup section,
    // which runs up to the first page.
    std::string doc = kHead + "%%EndComments\n%%BeginProlog\n%%EndProlog\n/setup 1 def\n"
                              "%%PaperSize: LETTER\n%%Page: 1 1\n";
    // Puts the list of sizes right after the first line. Without the setup's %%PaperSize the
    // default would be the first entry, A4; LETTER selects the second, so the name is matched
    // without regard to case.
    Doc d = scan(kHead + "%%DocumentPaperSizes: A4 Letter\n" + doc.substr(kHead.size()));
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->setup.len, 0u);
    ASSERT_EQ(d->nummedia, 2u);
    EXPECT_STREQ(d->default_page_media->name, "Letter");
}

TEST(Scanner, PageLabelsAndOrdinals)
{
    // Rules shown by the table: ordinals 1, 2, 7 break the sequence, so the third %%Page: line
    // opens no page and its bytes stay with page 2. When the first ordinal is not 1, the ordinals
    // are not used to reject pages, and 3, 3, 9 give three. In a string label \101 is octal for A,
    // and \9 gives the byte 9, a tab.
    struct Case {
        const char *name;
        std::string pages;
        std::vector<std::string> labels;
    } cases[] = {
        {"labels_kept", "%%Page: i 1\n%%Page: ii 2\n%%Page: 1 3\n", {"i", "ii", "1"}},
        {"string_labels", "%%Page: (Cover \\(front\\)) 1\n%%Page: () 2\n%%Page: (\\101\\9) 3\n",
         {"Cover (front)", "", "A\t"}},
        {"out_of_sequence_extends", "%%Page: 1 1\n%%Page: 2 2\n%%Page: 7 7\n", {"1", "2"}},
        {"first_ordinal_not_one_trusts_all", "%%Page: 3 3\n%%Page: 3 3\n%%Page: 9 1\n",
         {"3", "3", "9"}},
        {"no_label", "%%Page:\n%%Page:\n", {"<null>", "<null>"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string doc = kHead + "%%EndComments\n" + c.pages + "%%Trailer\n%%EOF\n";
        Doc d = scan(doc);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(labels(*d), c.labels);
        // Whatever the labels, the pages tile the range up to the trailer.
        for (unsigned int i = 0; i + 1 < d->numpages; i++)
            EXPECT_EQ(d->pages[i].end, d->pages[i + 1].begin);
        // Holds for the rejected %%Page: 7 7 line too: page 2 reaches over it to the trailer, so
        // no bytes are lost.
        EXPECT_EQ(d->pages[d->numpages - 1].end, at(doc, "%%Trailer"));
    }
}

TEST(Scanner, EmbeddedDocumentsAndCountedDataAreNotClassified)
{
    std::string bytes = read_file(std::string(DOCMODEL_DATA) + "/embedded.ps");
    Doc d = scan(bytes);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numpages, 1u);
    EXPECT_EQ(d->pages[0].end, at(bytes, "%%Trailer"));

    std::string binary(5000, 'b');
    // Each replacement is as long as the bytes it removes, 13 and 11, so the block keeps the 5000
    // bytes that %%BeginBinary announces. The scanner must step over that count and not react to
    // the page and trailer lines inside.
    binary.replace(100, 13, "\n%%Page: 2 2\n");
    binary.replace(3000, 11, "\n%%Trailer\n");
    std::string doc = kHead + "%%Page: 1 1\n%%BeginBinary: 5000\n" + binary +
                      "%%EndBinary\n%%Page: 2 2\n%%EOF\n";
    Doc b = scan(doc);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->numpages, 2u);
    // rfind is needed because the same line also stands in the binary data; the last one is the
    // real page.
    EXPECT_EQ(b->pages[1].begin, static_cast<PS_OFFSET>(doc.rfind("%%Page: 2 2")));

    // Here the count is in lines: the false %%Page: line is the first and the 400 characters are
    // the second. The long line must count as one, or the scanner would lose its place before
    // %%EndData.
    std::string lines = kHead + "%%Page: 1 1\n%%BeginData: 2 ASCII Lines\n%%Page: 2 2\n" +
                        std::string(400, 'x') + "\n%%EndData\n%%Page: 2 2\n%%EOF\n";
    Doc l = scan(lines);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->numpages, 2u);
    EXPECT_EQ(l->pages[1].begin, static_cast<PS_OFFSET>(lines.rfind("%%Page: 2 2")));
}

TEST(Scanner, MicrosoftEpsWrapperIsFoldedLikeAnEmbeddedDocument)
{
    // The wrapper holds a page line and a font block with a %MSEPS Trailer line of its own. If
    // %%Page: 5 5 were counted, the labels would be 5 and 1, since a first ordinal other than 1
    // lets later ones through.
    std::string doc = kHead + "%%EndComments\n%MSEPS Preamble 1\n%%Page: 5 5\n%%BeginFont: F\n"
                              "%MSEPS Trailer\n%%EndFont\n%MSEPS Trailer\n%%Page: 1 1\n%%EOF\n";
    Doc d = scan(doc);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(labels(*d), std::vector<std::string>{"1"});
    // The folded wrapper is a comment line, so it joins the page that follows it.
    EXPECT_EQ(d->pages[0].begin, at(doc, "%MSEPS Preamble"));
    EXPECT_EQ(d->pages[0].end, at(doc, "%%EOF"));
}

TEST(Scanner, UnendedEmbeddedBlockRunsToTheEndWithoutLosingThePage)
{
    // No %%EndDocument follows, so the %%Page: and %%Trailer lines after the opening line count as
    // embedded content. Page 1 takes in the rest of the file, and the trailer is left empty at its
    // end.
    std::string doc = kHead + "%%Page: 1 1\n%%BeginDocument: x\n%%Page: 2 2\n%%Trailer\n";
    Doc d = scan(doc);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numpages, 1u);
    EXPECT_EQ(d->pages[0].end, static_cast<PS_OFFSET>(doc.size()));
    EXPECT_EQ(d->trailer.end, static_cast<PS_OFFSET>(doc.size()));
}

TEST(Scanner, FalseTrailerBeforeMorePagesIsPartOfThePage)
{
    std::string bytes = read_file(std::string(DOCMODEL_DATA) + "/false_trailer.ps");
    Doc d = scan(bytes);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numpages, 2u);
    EXPECT_EQ(d->pages[0].end, d->pages[1].begin);
    EXPECT_EQ(d->pages[1].begin, static_cast<PS_OFFSET>(bytes.find("%%Page: 2")));
    // The last %%Trailer line is the real one; the earlier one lies inside a page, which is why
    // rfind is used here and find for the second page.
    EXPECT_EQ(d->trailer.begin, static_cast<PS_OFFSET>(bytes.rfind("%%Trailer")));
    EXPECT_EQ(d->trailer.end, static_cast<PS_OFFSET>(bytes.size()));
    EXPECT_EQ(d->pageorder, DESCEND);
    EXPECT_EQ(d->boundingbox[0], 1);

    // Without pages, a "trailer" followed by page 1 belongs to the section before it.
    std::string nopages = kHead + "%%EndComments\n/a 1 def\n%%Trailer\n%%Page: 1 1\n%%EOF\n";
    Doc n = scan(nopages);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->numpages, 1u);
    // The prolog holds both "/a 1 def" and the %%Trailer line after it, so it meets the page
    // without a gap.
    EXPECT_EQ(n->prolog.end, at(nopages, "%%Page:"));
    EXPECT_EQ(n->pages[0].begin, at(nopages, "%%Page:"));
}

// The section that takes in a false trailer must still describe exactly its own bytes: a
// prolog that starts at offset 0 would send the header to the interpreter a second time.
TEST(Scanner, FalseTrailerWithoutPagesExtendsTheSectionBeforeItConsistently)
{
    struct Case {
        const char *name;
        std::string body;     // after the header line
        // A pointer to member, so that each row names the section that must take in the false
        // trailer, and one loop body can check any of them.
        DOC_SPAN DOCUMENT::*section;
        const char *first;    // the text the extended section begins with
    };
    // The section extended is the last one open before the trailer. In the third case there is
    // none after the header, so a prolog is begun at the %%Trailer line itself.
    const Case cases[] = {
        {"after a prolog", "%%EndComments\n/a 1 def\n%%Trailer\n%%Page: 1 1\n%%EOF\n",
         &DOCUMENT::prolog, "/a 1 def"},
        {"after a setup",
         "%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Trailer\n"
         "%%Page: 1 1\n%%EOF\n",
         &DOCUMENT::setup, "%%BeginSetup"},
        {"straight after the header", "%%Title: t\n%%Trailer\n% note\n%%Page: 1 1\n%%EOF\n",
         &DOCUMENT::prolog, "%%Trailer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string doc = kHead + c.body;
        Doc d = scan(doc);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->numpages, 1u);
        const DOC_SPAN &s = (*d).*c.section;
        EXPECT_EQ(s.begin, at(doc, c.first));
        EXPECT_EQ(s.end, at(doc, "%%Page:"));
        // end moves when the section takes in more lines, so len must grow with it. These
        // documents have no CR LF, so the two must agree exactly.
        EXPECT_EQ(static_cast<PS_OFFSET>(s.len), s.end - s.begin);
        // Catches a section whose end was moved while its begin stayed at 0, and which would
        // therefore overlap the header.
        EXPECT_GE(s.begin, d->header.end);
        EXPECT_EQ(d->pages[0].begin, at(doc, "%%Page:"));
    }
}

TEST(Scanner, DocumentWithoutPagesStillCoversTheWholeFile)
{
    std::string doc = kHead + "%%EndComments\n%%BeginProlog\n/a 1 def\n%%EndProlog\n0 0 moveto\n"
                              "%%Trailer\n%%EOF\ntrailing junk\n";
    Doc d = scan(doc);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numpages, 0u);
    EXPECT_EQ(d->pages, nullptr);
    EXPECT_EQ(d->header.begin, 0);
    EXPECT_EQ(d->trailer.begin, at(doc, "%%Trailer"));
    // The trailer closes with the %%EOF line; the text after that line is not taken into it.
    EXPECT_EQ(d->trailer.end, at(doc, "trailing"));
}

TEST(Scanner, MediaLists)
{
    // Names and sizes in %%DocumentPaperSizes are taken from a table, so "a4" becomes "A4" with
    // width 595, and unknown names are dropped. In %%DocumentMedia an entry with a zero or
    // unreadable size is dropped, and 1190.4 is rounded to 1190. The first list wins only if it
    // gave an entry: after "Bad 0 0" the later a3 list is still used.
    struct Case {
        const char *name;
        std::string header;
        std::vector<std::string> names;
        std::vector<int> widths;
    } cases[] = {
        {"paper_sizes_table_spelling", "%%DocumentPaperSizes: a4 letter\n%%+ a5\n",
         {"A4", "Letter", "a5"}, {595, 612, 420}},
        {"paper_sizes_unknown_dropped", "%%DocumentPaperSizes: nosuch (B5)\n%%+ huge\n", {"B5"},
         {516}},
        {"media_with_continuations",
         "%%DocumentMedia: Plain 595 842 0 white ()\n%%+ Zero 0 842 0 () ()\n%%+ Bad x y\n"
         "%%+ (Big one) 1190.4 1683.6 80 () ()\n",
         {"Plain", "Big one"}, {595, 1190}},
        {"first_list_wins", "%%DocumentMedia: A 1 2 0 () ()\n%%DocumentPaperSizes: a4\n", {"A"},
         {1}},
        {"empty_list_lets_a_later_one_in", "%%DocumentMedia: Bad 0 0\n%%DocumentPaperSizes: a3\n",
         {"A3"}, {842}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc d = scan(kHead + c.header + "%%EndComments\n");
        ASSERT_NE(d, nullptr);
        std::vector<std::string> names;
        std::vector<int> widths;
        for (unsigned int i = 0; i < d->nummedia; i++) {
            names.push_back(d->media[i].name);
            widths.push_back(d->media[i].width);
            EXPECT_NE(d->media[i].height, 0);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(widths, c.widths);
        // Without a %%PageMedia or %%PaperSize line to choose one, the first entry is the default,
        // and an empty list leaves a null pointer.
        EXPECT_EQ(d->default_page_media, d->nummedia ? &d->media[0] : nullptr);
    }
}

// Qt sets the C library's locale from the desktop; a German one writes a decimal comma, but
// the reals of a document's comments keep their decimal point.
TEST(Scanner, RealNumbersAreReadTheSameUnderADecimalCommaLocale)
{
    // Tells the C library where to find the German locale, so that the test does not depend on
    // which locales the system has installed. It must come before the setlocale call that loads
    // the locale.
    setenv("LOCPATH", TEST_LOCPATH, 1);
    // Copied into a string, because a later setlocale call may overwrite the text that the
    // returned pointer refers to.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    Doc d = scan(kHead + "%%BoundingBox: 0.5 -0.5 611.2 791.9\n"
                         "%%DocumentMedia: (Big one) 1190.4 1683.6 80 () ()\n%%EndComments\n"
                         "%%Page: 1 1\n%%PageBoundingBox: 10.25 20.5 100.5 200.75\nshowpage\n"
                         "%%EOF\n");
    // Put back before the first check on the document, because an ASSERT that fails returns at
    // once and would leave later tests running under the German locale.
    std::setlocale(LC_ALL, old.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->boundingbox[0], 0);
    EXPECT_EQ(d->boundingbox[1], -1);
    // A reader that follows the locale would stop at the decimal point: 611.2 would be read as 611
    // and not be widened to 612. In the same way the height 1683.6 below would give 1683 and not
    // 1684.
    EXPECT_EQ(d->boundingbox[2], 612);
    EXPECT_EQ(d->boundingbox[3], 792);
    ASSERT_EQ(d->nummedia, 1u);
    EXPECT_EQ(d->media[0].width, 1190);
    EXPECT_EQ(d->media[0].height, 1684);
    ASSERT_EQ(d->numpages, 1u);
    EXPECT_EQ(d->pages[0].boundingbox[2], 101);
    EXPECT_EQ(d->pages[0].boundingbox[3], 201);
}

TEST(Scanner, ListEndsAtTheFirstLineThatIsNotAContinuation)
{
    // The line that ends the list has already been read when the scanner learns that it is no
    // continuation. The title shows that it is then still handled as a header line and not
    // swallowed.
    std::string doc = kHead + "%%DocumentMedia: A 1 2 0 () ()\n%%Title: after\n%%EndComments\n";
    Doc d = scan(doc);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->title, "after");
    EXPECT_EQ(d->header.end, static_cast<PS_OFFSET>(doc.size()));
}

TEST(Scanner, PageBoxesAndMedia)
{
    // On page 1 the first box wins, and %%PaperSize: BIG finds "big" and is not replaced by the
    // later %%PageMedia. On page 2 (atend) makes the last box win, and 8.5 widens to 9. On page 3
    // an unreadable box is passed over for the next one.
    std::string doc = kHead + "%%DocumentMedia: Small 100 100 0 () ()\n%%+ big 200 200 0 () ()\n"
                              "%%EndComments\n"
                              "%%Page: 1 1\n%%PageBoundingBox: 1 1 2 2\n%%PageBoundingBox: 3 3 4 4\n"
                              "%%PaperSize: BIG\n%%PageMedia: Small\n%%PageOrientation: Landscape\n"
                              "%%Page: 2 2\n%%PageBoundingBox: (atend)\n%%PageBoundingBox: 5 5 6 6\n"
                              "%%PageBoundingBox: 7 7 8.5 8\n%%PageMedia: BIG\n"
                              "%%Page: 3 3\n%%PageBoundingBox: none\n%%PageBoundingBox: 9 9 10 10\n";
    Doc d = scan(doc);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numpages, 3u);
    EXPECT_EQ(d->pages[0].boundingbox[0], 1);
    EXPECT_EQ(d->pages[0].media, &d->media[1]);
    EXPECT_EQ(d->pages[0].orientation, LANDSCAPE);
    EXPECT_EQ(d->pages[1].boundingbox[2], 9);
    // %%PageMedia compares names exactly, so BIG does not find "big", although %%PaperSize on page
    // 1 did.
    EXPECT_EQ(d->pages[1].media, nullptr);
    // Page 1 is Landscape, but its orientation does not carry over to the page after it.
    EXPECT_EQ(d->pages[1].orientation, 0);
    EXPECT_EQ(d->pages[2].boundingbox[0], 9);
}

TEST(Scanner, HugePageCountDoesNotExhaustMemory)
{
    std::string bytes = read_file(std::string(DOCMODEL_DATA) + "/absurd_counts.ps");
    Doc d = scan(bytes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numpages, 2u);

    // Many pages: the table grows as they come.
    std::string many = kHead + "%%Pages: 1\n";
    for (int i = 1; i <= 5000; i++)
        many += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\nshowpage\n";
    Doc m = scan(many);
    ASSERT_NE(m, nullptr);
    // The document declares a single page and has 5000, so numpages comes from the pages found and
    // not from %%Pages.
    ASSERT_EQ(m->numpages, 5000u);
    EXPECT_STREQ(m->pages[4999].label, "5000");
    EXPECT_EQ(m->pages[4999].end, static_cast<PS_OFFSET>(many.size()));
}

TEST(Scanner, DosEpsIsScannedOnlyWithinItsPostScriptSection)
{
    std::string bytes = read_file(std::string(DOCMODEL_DATA) + "/doseps_unterminated.eps");
    Doc d = scan(bytes);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->doseps, nullptr);
    EXPECT_EQ(d->epsf, 1);
    EXPECT_EQ(d->header.begin, static_cast<PS_OFFSET>(d->doseps->ps_begin));
    ASSERT_EQ(d->numpages, 1u);
    PS_OFFSET ps_end = static_cast<PS_OFFSET>(d->doseps->ps_begin + d->doseps->ps_length);
    EXPECT_EQ(d->pages[0].end, ps_end);
    EXPECT_EQ(d->trailer.end, ps_end);

    // A section that ends on a %%Page: line, and one behind a Ctrl-D.
    std::string ps = "\004%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n";
    // The bytes added after the section look like a second page line, so a scan that ran past
    // ps_length would report two pages.
    std::string wrapped = DosEpsHeader{.ps_length = ps.size(), .tiff_begin = 30 + ps.size(),
                                       .tiff_length = 9, .checksum = 0}
                              .bytes() +
                          ps + "\n%%Page: 2 2";
    Doc w = scan(wrapped);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->header.begin, 31);
    ASSERT_EQ(w->numpages, 1u);
    EXPECT_EQ(w->pages[0].end, static_cast<PS_OFFSET>(30 + ps.size()));
}

TEST(Scanner, SurvivesHostileInput)
{
    // Numbers out of range or not finite, negative counts, blocks that promise more data than
    // there is, a string cut off after a backslash, and very long lines. No values are checked:
    // each input must only come back as a document.
    std::vector<std::string> inputs = {
        kHead + "%%BoundingBox: 1e30 -1e30 nan inf\n%%DocumentMedia: X 1e40 -1e40\n%%EndComments\n",
        kHead + "%%Pages: 99999999999999999999 -1\n%%Page: 1 1\n%%BeginData: 2147483647\n",
        kHead + "%%BeginData: -5 Hex Lines\n%%BeginBinary: -1\n",
        kHead + "%%Title: (unterminated \\",
        kHead + std::string(100000, '%'),
        kHead + std::string(20000, '(') + "\n",
    };
    std::string nested = kHead + "%%Page: 1 1\n";
    // Opens 100000 blocks and closes none, so a scanner that called itself once for each level
    // could run out of stack.
    for (int i = 0; i < 100000; i++)
        nested += "%%BeginFeature: x\n";
    inputs.push_back(nested);
    for (const std::string &in : inputs) {
        Doc d = scan(in);
        EXPECT_NE(d, nullptr);
    }
}

} // namespace

// Exhausted memory while a document is indexed ends the program; on the window thread the
// user also sees why in a message box (the quiet shell echoes its boxes here).
TEST(ScannerDeathTest, ExhaustedMemoryIsShownAndEndsTheProgram)
{
    // In this style the child process runs the test program again from its start instead of going
    // on from a fork, which matters when the parent may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so neither the echo setting nor the exit touches the other
    // tests. The message must appear twice on standard error, once as the program's own output and
    // once as the echoed box, with any text or line breaks between. Ending by a signal would not
    // match, since an exit with code 255 is required.
    EXPECT_EXIT(
        {
            quiet_shell_set_echo(true);
            dm_fatal_memory();
        },
        ::testing::ExitedWithCode(255),
        "Fatal Error: Dynamic memory exhausted.\n(.|\n)*Fatal Error: Dynamic memory exhausted.");
}
