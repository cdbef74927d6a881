// The helpers of text extraction and search on small fixtures: wildcard words, the quick
// search in string literals, the string literals of a line, the text file's extraction and
// search, and the word index of one page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "tests/text/text_fixtures.h"
#include "text/text.h"

namespace {

TEST(Wildcards, MatchAsFindBuildsItsPatterns) {
    struct Case {
        const char *pattern, *word;
        int match;
    } cases[] = {
        // A find text gets a * on each side it has none: "form" finds these.
        {"*form*", "Form", 1},
        {"*form*", "informal", 1},
        {"*form*", "format", 1},
        {"*form*", "from", 0},
        // ? stands for exactly one character, and a leading one keeps its place.
        {"?orm*", "form", 1},
        {"?orm*", "norms", 1},
        {"?orm*", "worm", 1},
        {"?orm*", "storm", 0},
        {"?orm*", "orm", 0},
        // A star backtracks to a later start of what follows it.
        {"*aab*", "aaab", 1},
        {"*ab", "abxab", 1},
        {"*ab", "abxa", 0},
        {"a*b*c", "aXXbYYc", 1},
        {"a*b*c", "aXXcYYb", 0},
        {"***", "", 1},
        {"*", "anything", 1},
        {"", "", 1},
        {"x", "", 0},
        // Case is ignored for the letters of ISO 8859-1, also in UTF-8 words.
        {"*ÄRGER*", "ärger", 1},
        {"*straße*", "STRAßE", 1},
        {"caf?", "café", 1},   // ? is one character, though é is two bytes
        {"caf??", "café", 0},
        {"*ÿ*", "Ÿ", 0},       // outside ISO 8859-1 no case is folded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.word);
        EXPECT_EQ(wildmatch(c.pattern, c.word), c.match);
    }
}

TEST(Wildcards, FindTextsGetStarsWhereTheyHaveNone) {
    EXPECT_EQ(text_find_pattern("form"), "*form*");
    EXPECT_EQ(text_find_pattern("?orm"), "?orm*");
    EXPECT_EQ(text_find_pattern("the cat"), "*the cat*");
    EXPECT_EQ(text_find_pattern("*x?"), "*x?");
    EXPECT_EQ(text_find_pattern(""), "");
}

TEST(Latin1Case, MapsLettersAndTheirAccentedForms) {
    EXPECT_EQ(toupper_latin1('a'), 'A');
    EXPECT_EQ(toupper_latin1(0xE4), 0xC4);
    EXPECT_EQ(toupper_latin1(0xF7), 0xD7);  // as the table has it, the sign included
    EXPECT_EQ(toupper_latin1(0xFF), 0xDF);
    EXPECT_EQ(toupper_latin1('1'), '1');
    EXPECT_EQ(tolower_latin1('Z'), 'z');
    EXPECT_EQ(tolower_latin1(0xC9), 0xE9);
    EXPECT_EQ(tolower_latin1(0xB5), 0xB5);
}

TEST(QuickSearch, SkipsSpacesAndRestartsAfterAPartialMatch) {
    struct Case {
        const char *text, *pattern;
        int at;  // offset of the match, -1 for none
    } cases[] = {
        {"con tent", "CONTENT", 0},
        {"a Con tent b", "CONTENT", 2},
        {"AAAB", "AAB", 1},
        {"x aab", "AAB", 2},
        {"ab", "ABC", -1},
        {"", "A", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const char *hit = text_find_string(c.text, c.pattern, (int)strlen(c.pattern));
        EXPECT_EQ(hit ? (int)(hit - c.text) : -1, c.at);
    }
}

TEST(StringLiterals, OfOneLine) {
    struct Case {
        const char *line, *text;
    } cases[] = {
        {"(Hello) show (World) show % (ignored)\n", "Hello World "},
        {"(a \\(b\\) c\\\\d \\101) show\n", "a (b) c\\d \\101 "},
        {"(outer (inner) text) show\n", "outer (inner) text "},
        {"100 200 moveto\n", ""},
        {"(open string\n", "open string\n"},
        {"(ends in a backslash\\\n", "ends in a backslash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        FILE *f = file_of(c.line);
        char out[2 * TEXT_LINE_MAX + 2];
        int n = text_extract_line(out, f);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(n, (int)strlen(c.text));
        fclose(f);
    }
}

TEST(StringLiterals, SkipCountedBinaryAndDataSections) {
    FILE *f = file_of("%%BeginBinary: 5\n(xyz)(after) show\n");
    char out[2 * TEXT_LINE_MAX + 2];
    // The five bytes "(xyz)" are skipped unread; the rest of that line is the next line.
    EXPECT_GT(text_extract_line(out, f), 0);
    EXPECT_STREQ(out, "after ");
    fclose(f);

    f = file_of("%%BeginData: 2 ASCII Lines\n(one) show\n(two) show\n(three) show\n");
    EXPECT_GT(text_extract_line(out, f), 0);
    EXPECT_STREQ(out, "three ");
    fclose(f);

    f = file_of("%%BeginData: 10 Binary Bytes\n(skipped) (kept) show\n");
    EXPECT_GT(text_extract_line(out, f), 0);
    EXPECT_STREQ(out, "kept ");
    fclose(f);

    f = file_of("%%BeginBinary: 100\nshort");
    EXPECT_EQ(text_extract_line(out, f), 0);  // the file ends inside the binary section
    fclose(f);
}

TEST(QuickSearch, FindsAcrossLinesAndPieceBoundaries) {
    std::string ps = "(con) show\n(tent) show\n";
    for (int i = 0; i < 40; i++) ps += "(filler words to fill the buffer) show\n";
    ps += "(needle in the) show\n(hay stack) show\n";
    FILE *f = file_of(ps);
    char *hit = text_find_section(f, (PS_OFFSET)ps.size(), "CONTENT");
    ASSERT_NE(hit, nullptr);
    free(hit);
    rewind(f);
    hit = text_find_section(f, (PS_OFFSET)ps.size(), "the hay");
    ASSERT_NE(hit, nullptr);
    free(hit);
    rewind(f);
    EXPECT_EQ(text_find_section(f, (PS_OFFSET)ps.size(), "absent"), nullptr);
    rewind(f);
    // Only up to the end offset: the second line lies beyond it.
    EXPECT_EQ(text_find_section(f, 11, "tent"), nullptr);
    rewind(f);
    EXPECT_EQ(text_find_section(f, (PS_OFFSET)ps.size(), ""), nullptr);
    rewind(f);
    EXPECT_EQ(text_find_section(f, (PS_OFFSET)ps.size(), std::string(65, 'a').c_str()),
              nullptr);
    fclose(f);
}

TEST(QuickSearch, FindsAccentedTextTypedInUtf8InLatin1Strings) {
    std::string ps = "(Gr\xf6\xdf" "e) show\n";  // "Größe" in ISO 8859-1
    FILE *f = file_of(ps);
    char *hit = text_find_section(f, (PS_OFFSET)ps.size(), "GRÖSSE");
    EXPECT_EQ(hit, nullptr);  // ß is no SS
    rewind(f);
    hit = text_find_section(f, (PS_OFFSET)ps.size(), "größe");
    ASSERT_NE(hit, nullptr);
    free(hit);
    fclose(f);
}

// A text file of three pages: words on lines, a blank page, a multi-word phrase across a
// line break and one across a page end.
const char three_pages[] =
    "10 10 20 20 The\n"
    "22 10 40 20 cat\n"
    "\n"
    "10 0 20 8 sat.\n"
    "\f\n"
    "\f\n"
    "10 50 30 60 Another\n"
    "32 50 50 60 the\n"
    "\f\n"
    "10 50 30 60 catalogue\n"
    "32 50 50 60 informal\n"
    "52 50 70 60 hyphen-\n"
    "\n"
    "10 40 30 50 ated\n"
    "32 40 50 50 word-\n"
    "52 40 70 50 break\n"
    "\f\n";

class TextFile : public ::testing::Test {
protected:
    FILE *f = nullptr;
    void SetUp() override {
        psfile_free(&psfile);
        f = file_of(three_pages);
        psfile.text_offset = 0;
        psfile.text_page = 0;
    }
    void TearDown() override {
        if (f) fclose(f);
        psfile_free(&psfile);
    }
    // Every match from the start: display page and the first word's llx.
    std::vector<std::pair<int, int>> all(const char *find) {
        std::vector<std::pair<int, int>> out;
        rewind(f);
        psfile.text_offset = 0;
        psfile.text_page = 0;
        std::string pattern = text_find_pattern(find);
        while (text_find_slow(f, pattern.c_str(), 1)) {
            out.push_back({psfile.text_page + 1, psfile.text_box[0]});
            fseek(f, psfile.text_offset, SEEK_SET);
        }
        return out;
    }
};

TEST_F(TextFile, FindsPhrasesAcrossLineBreaksAndPageEnds) {
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(all("cat"), (V{{1, 22}, {4, 10}}));
    EXPECT_EQ(all("the cat"), (V{{1, 10}, {3, 32}}));  // the second runs into page 4
    EXPECT_EQ(all("cat sat"), (V{{1, 22}}));            // across the line break
    EXPECT_EQ(all("form"), (V{{4, 32}}));
    EXPECT_EQ(all("dog"), V{});
    // A word hyphenated at a line end is found whole; a hyphen within a line joins nothing.
    EXPECT_EQ(all("hyphenated"), (V{{4, 52}}));
    EXPECT_EQ(all("hyphenated word-"), (V{{4, 52}}));
    EXPECT_EQ(all("wordbreak"), V{});
    EXPECT_EQ(psfile.text_page, 4);  // the search counted every page end to the file's end
}

TEST_F(TextFile, SearchesOnlySelectedPagesInTheirDisplayOrder) {
    psfile.doc = new_document(4, ASCEND);
    psfile.page_select = (int *)calloc(4, sizeof(int));
    psfile.page_select[3] = 1;
    psfile.text_offset = 0;
    psfile.text_page = 0;
    ASSERT_EQ(text_find_slow(f, "*cat*", 0), 1);
    EXPECT_EQ(text_display_page(psfile.text_page), 4);

    // Pages shown last to first: file page 4 is display page 1.
    psfile.doc->pageorder = DESCEND;
    psfile.page_select[3] = 0;
    psfile.page_select[0] = 1;
    rewind(f);
    psfile.text_page = 0;
    ASSERT_EQ(text_find_slow(f, "*cat*", 0), 1);
    EXPECT_EQ(psfile.text_page, 3);
    EXPECT_EQ(text_display_page(psfile.text_page), 1);
}

TEST_F(TextFile, ExtractsTakenPagesWithTheirBreaks) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    text_extract_slow(out, f, 1);
    fclose(out);
    EXPECT_EQ(std::string(buf, len),
              "The cat \nsat. \f\n\f\nAnother the \f\ncatalogue informal hyphen- \nated "
              "word- break \f\n");
    free(buf);

    psfile.doc = new_document(4, ASCEND);
    psfile.page_select = (int *)calloc(4, sizeof(int));
    psfile.page_select[2] = 1;
    rewind(f);
    out = open_memstream(&buf, &len);
    text_extract_slow(out, f, 0);
    fclose(out);
    EXPECT_EQ(std::string(buf, len), "Another the \f\n");
    free(buf);
}

TEST_F(TextFile, IndexHoldsThePageOnDisplay) {
    std::string name = write_temp_file("index.txt", three_pages);
    psfile.text_name = name;
    psfile.name = name;  // any existing file stands for the document here
    psfile_stat_now(&psfile);
    psfile.pagenum = 3;
    ASSERT_EQ(make_text_index(), 1);
    ASSERT_EQ(text_index_count, 2);
    EXPECT_STREQ(text_words + text_index[0].word, "Another");
    EXPECT_STREQ(text_words + text_index[1].word, "the");
    EXPECT_EQ(word_find(15, 55), 0);
    EXPECT_EQ(word_find(32, 60), 1);  // the edges belong to the word
    EXPECT_EQ(word_find(5, 5), -1);

    psfile.pagenum = 1;
    ASSERT_EQ(make_text_index(), 1);
    ASSERT_EQ(text_index_count, 3);
    EXPECT_EQ(text_index[1].line, 0);
    EXPECT_EQ(text_index[2].line, 1);
    EXPECT_EQ(text_selection(0, 2, "\n"), "The cat \nsat. ");
    EXPECT_EQ(text_selection(2, 1, "\n"), "cat \nsat. ");
    EXPECT_EQ(text_selection(0, 3, "\n"), "");

    psfile.pagenum = 2;  // the blank page
    ASSERT_EQ(make_text_index(), 1);
    EXPECT_EQ(text_index_count, 0);

    psfile.pagenum = 9;
    EXPECT_EQ(make_text_index(), 0);
    EXPECT_EQ(text_index, nullptr);
    psfile.name.clear();
}

TEST_F(TextFile, IndexGrowsPastItsFirstAllocation) {
    std::string many;
    for (int i = 0; i < 2500; i++)
        many += "1 2 3 4 word" + std::to_string(i) + std::string(i % 7, 'x') + "\n";
    std::string name = write_temp_file("many.txt", many);
    psfile.text_name = name;
    psfile.name = name;
    psfile_stat_now(&psfile);
    psfile.pagenum = 1;
    ASSERT_EQ(make_text_index(), 1);
    ASSERT_EQ(text_index_count, 2500);
    EXPECT_STREQ(text_words + text_index[2498].word, "word2498xxxxxx");
    free_text_index();
    psfile.name.clear();
}

}  // namespace
