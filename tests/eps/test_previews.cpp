// The previews made of a page image of the test's own: every file is read back by tools we
// did not write (libtiff's tiffdump and tiffinfo, ImageMagick, libwmf), its pixels compared
// with the image, and the DOS EPS header's offsets checked against the sections.
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "settings/options.h"
#include "tests/eps/eps_fixtures.h"
#include "interp/display.h"

namespace {

// A page image of 100 x 50 pixels with stripes of three colours, and an EPS document whose
// box crops it to columns 3..82 and rows 5..44 (from the bottom) at 72 dpi.
constexpr int PAGE_W = 100, PAGE_H = 50;
constexpr int CROP_L = 3, CROP_B = 5, CROP_R = 83, CROP_T = 45;

unsigned palette_rgb(int i) {
    static const unsigned colours[] = {0xffffff, 0x000000, 0xcc2211, 0x3355aa};
    return i < 4 ? colours[i] : 0x808080;
}

unsigned stripe(int x, int y_top) { return (unsigned)((x / 7 + y_top / 3) % 4); }

DibBlock page_image(int depth) {
    if (depth == 1) return make_dib(PAGE_W, PAGE_H, 1, [](int x, int y) { return stripe(x, y) & 1; });
    if (depth == 24)
        return make_dib(PAGE_W, PAGE_H, 24, [](int x, int y) { return palette_rgb((int)stripe(x, y)); });
    return make_dib(PAGE_W, PAGE_H, depth, [](int x, int y) { return stripe(x, y); }, palette_rgb);
}

// The colour the crop's pixel (cx, cy) from its top left shows, at `depth`, as one bit when
// `one_bit`.
unsigned expected(int depth, bool one_bit, int cx, int cy) {
    int x = CROP_L + cx, y_top = PAGE_H - CROP_T + cy;
    unsigned index = stripe(x, y_top);
    if (depth == 1) index &= 1;
    unsigned rgb = palette_rgb((int)index);
    if (one_bit) return rgb == 0xffffff ? 0xffffff : 0;
    return rgb;
}

// differing: how many pixels of a decoded crop differ from the expected ones; the first of
// them is reported.
int differing(const std::vector<unsigned char> &rgb, int w, int h, int depth, bool one_bit) {
    int bad = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &rgb[((size_t)y * w + x) * 3];
            unsigned got = (unsigned)(p[0] << 16 | p[1] << 8 | p[2]);
            unsigned want = expected(depth, one_bit, x, y);
            if (got != want && bad++ == 0)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got
                              << " in place of " << want;
        }
    return bad;
}

// tiff_tags: tiffdump's listing as tag -> "TYPE count<values>".
std::map<int, std::string> tiff_tags(const std::string &file) {
    std::string out;
    run_program({"tiffdump", file}, &out);
    std::map<int, std::string> tags;
    std::regex line(R"(\((\d+)\) (\w+) \(\d+\) (.*))");
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_search(l, m, line)) tags[std::stoi(m[1])] = m[2].str() + " " + m[3].str();
    }
    return tags;
}

class Previews : public EpsTest {
protected:
    void SetUp() override {
        EpsTest::SetUp();
        NEED_TOOL(have_program("tiffdump") && have_program("identify"),
                  "libtiff-tools (tiffdump) or ImageMagick (identify)");
        doc_bytes = eps_text(CROP_L, CROP_B, CROP_R, CROP_T);
        write_bytes(path("doc.eps"), doc_bytes);
        open_document(path("doc.eps"));
    }
    // make: runs EPS command `id` on the shown image, writing `name`.
    std::string make(int id, DibBlock &image, const std::string &name) {
        show_image(image);
        quiet_shell_queue_filename(path(name));
        EXPECT_EQ(eps_command(id), 1) << testing::PrintToString(boxes());
        EXPECT_EQ(display_locks(), 0) << "the device lock is given back";
        return read_bytes(path(name));
    }
    std::string doc_bytes;
};

struct TiffCase {
    int id;
    const char *compression;  // tiffinfo's name
};

TEST_F(Previews, TiffPreviewsReadBackAtEveryDepthWithTheirSizeAndPixels) {
    const TiffCase kinds[] = {{IDM_MAKEEPST4, "None"},
                              {IDM_MAKEEPST6U, "None"},
                              {IDM_MAKEEPST6P, "PackBits"}};
    for (int depth : {1, 4, 8, 24}) {
        for (const TiffCase &k : kinds) {
            SCOPED_TRACE(testing::Message() << "command " << k.id << ", depth " << depth);
            DibBlock image = page_image(depth);
            std::string eps = make(k.id, image, "out.eps");
            ASSERT_GT(eps.size(), 30u);
            // Header, PostScript, TIFF, and nothing else.
            EXPECT_EQ(le32(eps, 4), 30u);
            EXPECT_EQ(section(eps, 30, le32(eps, 8)), doc_bytes);
            EXPECT_EQ(le32(eps, 12), 0u);
            EXPECT_EQ(le32(eps, 20), 30u + doc_bytes.size());
            EXPECT_EQ(le32(eps, 20) + le32(eps, 24), eps.size());
            write_bytes(path("p.tif"), section(eps, le32(eps, 20), le32(eps, 24)));

            std::string info;
            ASSERT_EQ(run_program({"tiffinfo", path("p.tif")}, &info), 0);
            EXPECT_NE(info.find(std::string("Compression Scheme: ") + k.compression),
                      std::string::npos) << info;
            std::map<int, std::string> tags = tiff_tags(path("p.tif"));
            const bool tiff4 = k.id == IDM_MAKEEPST4;
            const bool one_bit = tiff4 || depth == 1;
            EXPECT_EQ(tags.size(), tiff4 ? 10u : depth == 1 ? 13u : 15u);
            if (tiff4) {
                EXPECT_EQ(tags[256], "SHORT 1<80>");
                EXPECT_EQ(tags[278], "LONG 1<1>");
                EXPECT_EQ(tags.count(258), 0u);
            } else {
                EXPECT_EQ(tags[256], "LONG 1<80>");
                EXPECT_EQ(tags[305], "ASCII 7<Pevola\\0>");
            }
            EXPECT_EQ(tags[257].substr(tags[257].find('<')), "<40>");
            EXPECT_EQ(tags[262], one_bit ? "SHORT 1<1>" : depth == 24 ? "SHORT 1<2>" : "SHORT 1<3>");
            if (!one_bit && depth != 24) {
                EXPECT_EQ(tags[258], "SHORT 1<" + std::to_string(depth) + ">");
            }
            if (depth == 24 && !tiff4) {
                EXPECT_EQ(tags[258], "SHORT 3<8 8 8>");
                EXPECT_EQ(tags[277], "SHORT 1<3>");
            }

            int w = 0, h = 0;
            std::vector<unsigned char> rgb = decode_rgb(path("p.tif"), &w, &h);
            ASSERT_FALSE(rgb.empty());
            ASSERT_EQ(w, 80);
            ASSERT_EQ(h, 40);
            EXPECT_EQ(differing(rgb, w, h, depth, one_bit), 0);
        }
    }
}

TEST_F(Previews, TiffStripsHoldAtMost7936BytesAndOneStripStatesItsDataDirectly) {
    display.epsf_clip = 1;  // the whole image is the preview
    struct Case {
        int height;
        const char *offsets_count, *rows, *counts;
    } cases[] = {
        {50, "LONG 1<", "LONG 1<50>", "LONG 1<5000>"},
        {200, "LONG 3<", "LONG 1<79>", "LONG 3<7900 7900 4200>"},
    };
    for (const Case &c : cases) {
        DibBlock image = make_dib(100, c.height, 8, [](int x, int y) { return (unsigned)((x + y) % 4); },
                                  palette_rgb);
        std::string eps = make(IDM_MAKEEPST6U, image, "strips.eps");
        write_bytes(path("s.tif"), section(eps, le32(eps, 20), le32(eps, 24)));
        std::map<int, std::string> tags = tiff_tags(path("s.tif"));
        EXPECT_EQ(tags[273].substr(0, 7), c.offsets_count) << c.height;
        EXPECT_EQ(tags[278], c.rows);
        EXPECT_EQ(tags[279], c.counts);
        std::string info;
        EXPECT_EQ(run_program({"tiffinfo", "-D", path("s.tif")}, &info), 0);
        std::string tiff = section(eps, le32(eps, 20), le32(eps, 24));
        // The date follows the software name on an even offset, and the strips end the file.
        EXPECT_EQ(tiff.size(), tiff.find("Pevola") + 8 + 20 + 3 * 2 * 256 + 100 * (size_t)c.height);
    }
}

// A TIFF 4 preview states its size as SHORT values, which end at 65535: a wider image (a large
// page at a high resolution) states its width as a LONG rather than the width's low 16 bits.
TEST_F(Previews, Tiff4WiderThanAShortHoldsItsWholeWidth) {
    display.epsf_clip = 1;  // the whole image is the preview
    const int wide = 70001;
    DibBlock image = make_dib(wide, 3, 1, [](int x, int) { return (unsigned)(x == wide - 1); },
                              palette_rgb);
    std::string eps = make(IDM_MAKEEPST4, image, "wide.eps");
    write_bytes(path("wide.tif"), section(eps, le32(eps, 20), le32(eps, 24)));
    std::map<int, std::string> tags = tiff_tags(path("wide.tif"));
    EXPECT_EQ(tags[256], "LONG 1<70001>");
    EXPECT_EQ(tags[257], "SHORT 1<3>");
    std::string info;
    EXPECT_EQ(run_program({"tiffinfo", "-D", path("wide.tif")}, &info), 0) << info;
    EXPECT_NE(info.find("Image Width: 70001 Image Length: 3"), std::string::npos) << info;
}

// A preview of a portable bitmap: a grey map and a pixel map made by the interpreter's own
// devices are read top row first, red-green-blue.
TEST_F(Previews, PortableBitmapsGiveTheSamePreviewAsTheDisplayImage) {
    std::string ppm = "P6\n# made here\n" + std::to_string(PAGE_W) + " " + std::to_string(PAGE_H) + "\n255\n";
    for (int y = 0; y < PAGE_H; y++)
        for (int x = 0; x < PAGE_W; x++) {
            unsigned rgb = palette_rgb((int)stripe(x, y));
            ppm += (char)(rgb >> 16);
            ppm += (char)(rgb >> 8);
            ppm += (char)rgb;
        }
    set_preview_bitmap((unsigned char *)ppm.data(), ppm.size());
    for (int id : {IDM_MAKEEPST6P, IDM_MAKEEPST4}) {
        quiet_shell_queue_filename(path("ppm.eps"));
        ASSERT_EQ(eps_command(id), 1);
        std::string eps = read_bytes(path("ppm.eps"));
        write_bytes(path("ppm.tif"), section(eps, le32(eps, 20), le32(eps, 24)));
        int w = 0, h = 0;
        std::vector<unsigned char> rgb = decode_rgb(path("ppm.tif"), &w, &h);
        ASSERT_EQ(w, 80);
        EXPECT_EQ(differing(rgb, w, h, 24, id == IDM_MAKEEPST4), 0) << id;
    }
    set_preview_bitmap(nullptr, 0);
}

TEST_F(Previews, InterchangePreviewDecodesToThePageAndReplacesAnOldOne) {
    DibBlock image = page_image(8);
    std::string epi = make(IDM_MAKEEPSI, image, "out.epi");
    // The header comments, the preview, then the rest of the document.
    size_t begin = epi.find("%%BeginPreview: 80 40 1 40\r\n");
    ASSERT_NE(begin, std::string::npos) << epi;
    const size_t header_end = doc_bytes.find("%%EndComments\n") + 14;
    EXPECT_EQ(epi.substr(0, begin), doc_bytes.substr(0, header_end));
    size_t end = epi.find("%%EndPreview\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(epi.substr(end + 14), doc_bytes.substr(header_end));
    // Each row: "% " and 20 digits (80 bits); 1 is black.
    std::istringstream rows(epi.substr(begin, end - begin));
    std::string line;
    std::getline(rows, line);
    int bad = 0, y = 0;
    while (std::getline(rows, line)) {
        ASSERT_EQ(line.size(), 2u + 20u + 1u) << line;
        ASSERT_EQ(line.substr(0, 2), "% ");
        for (int x = 0; x < 80; x++) {
            int nibble = std::stoi(line.substr(2 + (size_t)x / 4, 1), nullptr, 16);
            bool black = nibble & (8 >> (x % 4));
            if (black != (expected(8, true, x, y) == 0)) bad++;
        }
        y++;
    }
    EXPECT_EQ(y, 40);
    EXPECT_EQ(bad, 0);
    // Ghostscript reads the interchange file as EPS.
    EXPECT_EQ(run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                           path("out.epi")}),
              0);

    // Made again from the interchange file, the new preview takes the old one's place.
    open_document(path("out.epi"));
    std::string again = make(IDM_MAKEEPSI, image, "again.epi");
    EXPECT_EQ(again, epi);
}

TEST_F(Previews, InterchangeRowsOfMoreThan32BytesSplitAndUnusedBitsAreWhite) {
    display.epsf_clip = 1;
    // 300 pixels: 38 bytes a row, the last four bits after the image.
    DibBlock image = make_dib(300, 3, 1, [](int, int) { return 1u; });
    std::string epi = make(IDM_MAKEEPSI, image, "wide.epi");
    EXPECT_NE(epi.find("%%BeginPreview: 300 3 1 6\r\n"), std::string::npos);
    std::string row1 = "% " + std::string(64, 'F') + "\r\n";
    std::string row2 = "% " + std::string(11, 'F') + "0\r\n";
    EXPECT_NE(epi.find(row1 + row2 + row1 + row2 + row1 + row2 + "%%EndPreview"),
              std::string::npos);
    // An all-white page writes zeros only.
    DibBlock white = make_dib(100, 50, 8, [](int, int) { return 0u; }, palette_rgb);
    epi = make(IDM_MAKEEPSI, white, "white.epi");
    EXPECT_NE(epi.find("%%BeginPreview: 100 50 1 50\r\n% " + std::string(26, '0') + "\r\n"),
              std::string::npos);
}

// interior_misses: pixels inside areas of one colour (their neighbours share it) that a
// picture drawn by another program does not show in about that colour. The renderer may
// blend the edges between areas, which are left out.
int interior_misses(const std::vector<unsigned char> &rgb, int w, int h, int depth) {
    int bad = 0, checked = 0;
    for (int y = 1; y < h - 1; y++)
        for (int x = 1; x < w - 1; x++) {
            unsigned want = expected(depth, false, x, y);
            bool interior = true;
            for (int d = -1; d <= 1; d++)
                interior = interior && expected(depth, false, x + d, y) == want &&
                           expected(depth, false, x, y + d) == want;
            if (!interior) continue;
            checked++;
            const unsigned char *p = &rgb[((size_t)y * w + x) * 3];
            bool close = std::abs(p[0] - (int)(want >> 16)) < 32 &&
                         std::abs(p[1] - (int)((want >> 8) & 0xff)) < 32 &&
                         std::abs(p[2] - (int)(want & 0xff)) < 32;
            if (!close && bad++ == 0) ADD_FAILURE() << "pixel " << x << ", " << y;
        }
    EXPECT_GT(checked, w * h / 5);
    return bad;
}

TEST_F(Previews, MetafilePreviewConvertsWithLibwmfAtEveryDepth) {
    NEED_TOOL(have_program("wmf2gd"), "libwmf-bin (wmf2gd)");
    for (int depth : {1, 4, 8, 24}) {
        SCOPED_TRACE(depth);
        DibBlock image = page_image(depth);
        std::string eps = make(IDM_MAKEEPSW, image, "wmf.eps");
        EXPECT_EQ(le32(eps, 20), 0u);
        EXPECT_EQ(le32(eps, 12), 30u + doc_bytes.size());
        EXPECT_EQ(le32(eps, 12) + le32(eps, 16), eps.size());
        std::string wmf = section(eps, le32(eps, 12), le32(eps, 16));
        EXPECT_EQ(2 * (size_t)le32(wmf, 6), wmf.size()) << "the size field counts words";
        write_bytes(path("p.wmf"), wmf);
        ASSERT_EQ(run_program({"wmf2gd", "-t", "png", "-o", path("p.png"), path("p.wmf")}), 0);
        int w = 0, h = 0;
        std::vector<unsigned char> rgb = decode_rgb(path("p.png"), &w, &h);
        ASSERT_EQ(w, 80);
        ASSERT_EQ(h, 40);
        EXPECT_EQ(interior_misses(rgb, w, h, depth), 0);
    }
}

// The record layout of the worked cases: one band, and bands of 640 rows written bottom
// band first.
TEST_F(Previews, MetafileBandsAreSizedAndPlacedFromTheBottomUp) {
    display.epsf_clip = 1;
    struct Case {
        int height;
        std::vector<std::pair<unsigned, unsigned>> bands;  // rows, destination y
        unsigned words;
    } cases[] = {
        {50, {{50, 0}}, 3068},
        {1300, {{640, 660}, {640, 20}, {20, 0}}, 0},
    };
    for (const Case &c : cases) {
        DibBlock image = make_dib(100, c.height, 8, [](int x, int) { return (unsigned)(x % 3); },
                                  palette_rgb);
        std::string eps = make(IDM_MAKEEPSW, image, "bands.eps");
        std::string wmf = section(eps, le32(eps, 12), le32(eps, 16));
        if (c.words) {
            EXPECT_EQ(le32(wmf, 6), c.words);
            EXPECT_EQ(le32(eps, 16), 2 * c.words);
        }
        size_t at = 18 + 10 + 10;
        size_t largest = 0;
        for (auto band : c.bands) {
            unsigned size = le32(wmf, at);
            EXPECT_EQ(le16(wmf, at + 4), 0x0f43u);
            EXPECT_EQ(le16(wmf, at + 12), band.first);            // source height
            EXPECT_EQ(le16(wmf, at + 24), band.second);           // destination y
            EXPECT_EQ(le32(wmf, at + 28 + 8), band.first);         // bitmap height
            EXPECT_EQ(size, 14 + (band.first * 100 + 40 + 1024) / 2);
            largest = std::max<size_t>(largest, size);
            at += 2 * (size_t)size;
        }
        EXPECT_EQ(le32(wmf, 12), largest);
        EXPECT_EQ(le32(wmf, at), 3u) << "the end record";
        EXPECT_EQ(at + 6, wmf.size());
    }
}

}  // namespace
