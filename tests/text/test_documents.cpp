// Documents made now by real producers, through pevcli as a user runs it: the words of
// `pevcli text` are those pdftotext finds in the same document's PDF, in the same order
// (a word that one of them joins across a hyphenated line end aside), and each box that
// `pevcli find` reports lies around the word's ink in `pevcli render` of its page, in every
// orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/text/text_fixtures.h"

namespace {

std::string pevcli(const std::vector<std::string> &args, int *status = nullptr) {
    std::vector<std::string> argv{PEVCLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int rc = run_capture(argv, &out);
    if (status) *status = rc;
    return out;
}

// Empty when the two agree; else where they part. A word ending in a hyphen followed by
// the rest of it on the next line counts as the joined word.
std::string compare_words(const std::vector<std::string> &ours,
                          const std::vector<std::string> &theirs) {
    size_t i = 0, j = 0;
    while (i < ours.size() && j < theirs.size()) {
        if (ours[i] == theirs[j]) {
            i++;
            j++;
            continue;
        }
        auto joined = [](const std::vector<std::string> &a, size_t k) {
            if (k + 1 >= a.size() || a[k].size() < 2 || a[k].back() != '-') return std::string();
            return a[k].substr(0, a[k].size() - 1) + a[k + 1];
        };
        if (joined(ours, i) == theirs[j]) {
            i += 2;
            j++;
        } else if (joined(theirs, j) == ours[i]) {
            i++;
            j += 2;
        } else {
            std::ostringstream why;
            why << "word " << i << ": ours \"" << ours[i] << "\", pdftotext's \"" << theirs[j]
                << "\" (after \"" << (i ? ours[i - 1] : "") << "\")";
            return why.str();
        }
    }
    if (i != ours.size() || j != theirs.size())
        return "lengths differ: " + std::to_string(ours.size()) + " and " +
               std::to_string(theirs.size());
    return "";
}

struct Producer {
    const char *name;
    std::string (*make)();
    const char *cork;       // extra pevcli argument, or ""
    std::string (*reference)();  // the PDF pdftotext reads; null: the document itself
};

std::string groff_small() { return groff_document(3); }
std::string cork_raw() { return dvips_cork(false); }
std::string cork_named() { return dvips_cork(true); }
std::string cork_named_pdf() { return ps2pdf(dvips_cork(true)); }

const Producer producers[] = {
    {"groff", groff_small, "", nullptr},
    {"enscript", enscript_document, "", nullptr},
    {"enscript-landscape", enscript_landscape, "", nullptr},
    {"dvips-cork-named", cork_named, "", nullptr},
    // Fonts without glyph names: their codes are read in the Cork encoding; pdftotext
    // reads the same text from the fonts that name their glyphs.
    {"dvips-cork-codes", cork_raw, "--cork", cork_named_pdf},
    {"cairo", cairo_pdf, "", nullptr},
    {"ps2pdf-rotate90", rotated_pdf, "", nullptr},
};

class Words : public ::testing::TestWithParam<Producer> {};

TEST_P(Words, AreThoseThatPdftotextFinds) {
    const Producer &p = GetParam();
    std::string doc = p.make();
    if (doc.empty()) GTEST_SKIP() << p.name << " is not installed";
    std::string pdf = p.reference ? p.reference() : doc;
    if (pdf.size() < 4 || pdf.compare(pdf.size() - 4, 4, ".pdf") != 0) pdf = ps2pdf(doc);
    ASSERT_FALSE(pdf.empty());
    std::vector<std::string> args{"text", doc};
    if (*p.cork) args.push_back(p.cork);
    int status = -1;
    std::string text = pevcli(args, &status);
    ASSERT_EQ(status, 0) << text;
    std::vector<std::string> ours = words_of(text), theirs = pdftotext_words(pdf);
    ASSERT_GT(theirs.size(), 5u);
    EXPECT_EQ(compare_words(ours, theirs), "") << text;
}

INSTANTIATE_TEST_SUITE_P(Producers, Words, ::testing::ValuesIn(producers),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(Text, AMissingFilterModuleIsReportedWithWhatToDo) {
    // A copy of pevcli in a directory without the module beside it.
    std::string dir = scratch_dir() + "/alone";
    std::filesystem::create_directories(dir);
    std::string copy = dir + "/pevcli";
    std::filesystem::copy_file(PEVCLI, copy, std::filesystem::copy_options::overwrite_existing);
    std::string doc = write_temp_file("plain.ps", "%!PS\n/Times-Roman findfont 12 scalefont "
                                                  "setfont 72 72 moveto (word) show showpage\n");
    std::string out;
    int status = run_capture({"sh", "-c", "'" + copy + "' text '" + doc + "' 2>&1"}, &out);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("Can't load " + dir + "/pstotxt2.so"), std::string::npos) << out;
    EXPECT_NE(out.find("Please select Options | PStoText | Disable"), std::string::npos) << out;
    // The quick way needs no module.
    status = run_capture({copy, "text", doc, "--quick"}, &out);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "word \n");
}

TEST(Text, PagesAreEndedByFormFeedsAndChosenByNumber) {
    std::string doc = groff_document(3);
    ASSERT_FALSE(doc.empty());
    int status = -1;
    std::string all = pevcli({"text", doc}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\f'), 3);
    std::string second = pevcli({"text", doc, "2"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::count(second.begin(), second.end(), '\f'), 1);
    EXPECT_NE(all.find(second.substr(0, second.size() - 2)), std::string::npos);
    std::string two = pevcli({"text", doc, "1,3"}, &status);
    EXPECT_EQ(std::count(two.begin(), two.end(), '\f'), 2);
    pevcli({"text", doc, "7"}, &status);
    EXPECT_EQ(status, 2);
    pevcli({"text", doc, "2-"}, &status);
    EXPECT_EQ(status, 2);
}

// --- Boxes on the ink ----------------------------------------------------------------------

struct Match {
    int page;
    int box[4];
};

std::vector<Match> find(const std::string &doc, const std::string &what, const char *extra = "") {
    std::vector<std::string> args{"find", doc, what};
    if (*extra) args.push_back(extra);
    std::istringstream in(pevcli(args));
    std::vector<Match> out;
    std::string word;
    Match m;
    while (in >> word >> m.page >> m.box[0] >> m.box[1] >> m.box[2] >> m.box[3]) out.push_back(m);
    return out;
}

constexpr int DPI = 144;

// The pixel (from the image's top left) of a page point, for a page shown in `orientation`
// whose bitmap is `png`.
void to_pixel(const Png &png, const std::string &orientation, float px, float py, float *x,
              float *y) {
    const float s = DPI / 72.0f;
    const bool turned = orientation == "landscape" || orientation == "seascape";
    const float W = (turned ? png.height : png.width) / s;  // the page in points
    const float H = (turned ? png.width : png.height) / s;
    float bx = px, by = py;  // points from the bitmap's lower left
    if (orientation == "landscape") {
        bx = py;
        by = W - px;
    } else if (orientation == "upside-down") {
        bx = W - px;
        by = H - py;
    } else if (orientation == "seascape") {
        bx = H - py;
        by = px;
    }
    *x = bx * s;
    *y = png.height - by * s;
}

// Dark pixels in the rectangle of the page box `b` grown by `along` points at its ends and
// `across` points above and below (where the lines next to it may come close).
int ink(const Png &png, const std::string &orientation, const int *b, float along,
        float across) {
    float x0, y0, x1, y1;
    to_pixel(png, orientation, b[0] - along, b[1] - across, &x0, &y0);
    to_pixel(png, orientation, b[2] + along, b[3] + across, &x1, &y1);
    int l = (int)std::floor(std::min(x0, x1)), r = (int)std::ceil(std::max(x0, x1));
    int t = (int)std::floor(std::min(y0, y1)), btm = (int)std::ceil(std::max(y0, y1));
    int n = 0;
    for (int y = std::max(t, 0); y < std::min(btm, png.height); y++)
        for (int x = std::max(l, 0); x < std::min(r, png.width); x++)
            if (png.dark(x, y)) n++;
    return n;
}

struct InkCase {
    const char *name;
    std::string (*make)();
    const char *word;
    const char *extra;  // pevcli find argument
};

std::string pdftops_cairo() { return converted(cairo_pdf(), "pdftops"); }
std::string pdftops_cairo_landscape() { return converted(cairo_pdf_landscape(), "pdftops"); }
std::string pdftops_landscape() { return converted(ps2pdf(enscript_landscape()), "pdftops"); }
std::string pdftocairo_groff() { return converted(ps2pdf(groff_small()), "pdftocairo"); }

const InkCase ink_cases[] = {
    {"groff", groff_small, "extraordinarily", ""},
    {"pdftops_of_cairo", pdftops_cairo, "quokka", ""},
    {"pdftops_of_cairo_landscape", pdftops_cairo_landscape, "quokka", ""},
    {"pdftops_of_landscape", pdftops_landscape, "plain", ""},
    {"pdftocairo_ps_of_groff", pdftocairo_groff, "extraordinarily", ""},
    {"enscript", enscript_document, "plain", ""},
    {"enscript_landscape", enscript_landscape, "plain", ""},
    {"dvips_cork", cork_raw, "Änderungen", "--cork"},
    {"cairo", cairo_pdf, "quokka", ""},
    {"rotate90", rotated_pdf, "kangaroo", ""},
};

class Boxes : public ::testing::TestWithParam<InkCase> {};

TEST_P(Boxes, CoverTheWordsInkInEveryOrientation) {
    const InkCase &c = GetParam();
    std::string doc = c.make();
    if (doc.empty()) GTEST_SKIP() << c.name << " is not installed";
    std::vector<Match> found = find(doc, c.word, c.extra);
    ASSERT_FALSE(found.empty()) << c.word;
    const Match &m = found.front();
    for (const char *orientation : {"portrait", "landscape", "upside-down", "seascape"}) {
        SCOPED_TRACE(orientation);
        std::string png_path = scratch_dir() + "/" + c.name + "-" + orientation + ".png";
        int status = -1;
        // Unsmoothed, so that the ink is the glyphs' own and not the grey of edge pixels
        // that lines next to the word only graze.
        std::string out = pevcli({"render", doc, std::to_string(m.page), png_path, "--dpi",
                                  std::to_string(DPI), "--depth", "24", "--alpha", "1",
                                  "--orientation", orientation},
                                 &status);
        ASSERT_EQ(status, 0) << out;
        Png png;
        ASSERT_TRUE(read_png(png_path, png));
        int inside = ink(png, orientation, m.box, 0, 0);
        int around = ink(png, orientation, m.box, 1.5f, 0.75f);
        // The word's ink is there, and none of it spills out of the box.
        EXPECT_GT(inside, 20);
        EXPECT_EQ(around, inside) << "box " << m.box[0] << " " << m.box[1] << " " << m.box[2]
                                  << " " << m.box[3];
    }
}

INSTANTIATE_TEST_SUITE_P(Producers, Boxes, ::testing::ValuesIn(ink_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Find ----------------------------------------------------------------------------------

TEST(Find, WildcardsPhrasesAndAccentsOnRealDocuments) {
    std::string doc = groff_document(3);
    ASSERT_FALSE(doc.empty());
    // Every paragraph has the words; "?" and "*" as Find builds its patterns.
    EXPECT_EQ(find(doc, "characteri?ation").size(), 12u);
    EXPECT_EQ(find(doc, "*ization").size(), 24u);
    EXPECT_TRUE(find(doc, "characterisation").empty());
    // groff breaks this word across lines in every paragraph: it is found whole.
    std::string text = pevcli({"text", doc});
    ASSERT_NE(text.find("internationaliza- \ntion"), std::string::npos) << text;
    EXPECT_EQ(find(doc, "internationalization").size(), 12u);
    EXPECT_EQ(find(doc, "describes internationalization, characterization").size(), 12u);
    // Two words in a row, wherever the line breaks between them.
    EXPECT_GE(find(doc, "fluffy unbelievably").size(), 10u);
    int status = -1;
    pevcli({"find", doc, "nowhere-to-be-seen"}, &status);
    EXPECT_EQ(status, 1);

    std::string cork = dvips_cork(false);
    if (cork.empty()) GTEST_SKIP() << "TeX is not installed";
    std::vector<Match> gruesse = find(cork, "GRÜSSE", "--cork");
    EXPECT_TRUE(gruesse.empty());  // ß is its own letter
    gruesse = find(cork, "grüße", "--cork");
    ASSERT_EQ(gruesse.size(), 1u);
    EXPECT_EQ(gruesse[0].page, 2);
    EXPECT_EQ(find(cork, "Straße", "--cork").size(), 1u);
    EXPECT_EQ(find(cork, "fluffy", "--cork").size(), 1u);
    // Read without Cork, the same codes are other characters.
    EXPECT_TRUE(find(cork, "fluffy").empty());
}

TEST(Find, ReachesTheLastPageOfALongDocument) {
    std::string doc = groff_document(40);
    ASSERT_FALSE(doc.empty());
    std::vector<Match> found = find(doc, "zebrafish");
    ASSERT_EQ(found.size(), 1u);
    std::string text = pevcli({"text", doc});
    int pages = (int)std::count(text.begin(), text.end(), '\f');
    EXPECT_GE(pages, 20);
    EXPECT_EQ(found[0].page, pages);
}

TEST(Find, QuickSearchesTheSourceStrings) {
    std::string doc = enscript_document();
    if (doc.empty()) GTEST_SKIP() << "enscript is not installed";
    std::istringstream in(pevcli({"find", doc, "Line 90:", "--quick"}));
    std::string word;
    int page = 0;
    ASSERT_TRUE(in >> word >> page);
    EXPECT_EQ(page, 2);
    int status = -1;
    pevcli({"find", rotated_pdf(), "kangaroo", "--quick"}, &status);
    EXPECT_EQ(status, 2);  // a PDF has no PostScript source
}

}  // namespace
