// The byte-level pieces of the EPS tools: the little-endian writers and the DOS EPS header,
// PackBits, one-bit rows and their colour rules, cropping shifts, portable bitmap headers,
// the box of marked pixels and its conversion to points.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "settings/options.h"
#include "tests/eps/eps_fixtures.h"
#include "interp/display.h"

namespace {

// Runs a writer on a stream in memory and returns its bytes. buf and size are settled only once
// the stream is flushed or closed, so the string is built after fclose. The buffer comes from
// malloc and is freed here.
std::string written(void (*fn)(FILE *)) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    fn(f);
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

std::string hex(const std::string &s) {
    std::string out;
    char b[4];
    // The unsigned type matters: a signed 0xC5 would be widened to a negative int and print as
    // FFFFFFC5, cut to fit b. The four bytes of b hold two digits, the space and the terminator.
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    // Drops the space after the last byte; the test is needed because pop_back on an empty string
    // is undefined.
    if (!out.empty()) out.pop_back();
    return out;
}

// An independent PackBits decoder (the TIFF 6 definition).
std::string unpack(const std::string &in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        // The code byte is signed. From 0 to 127 it announces n + 1 literal bytes, from -1 to -127
        // it repeats the next byte 1 - n times, and -128 does nothing. F9 is -7, so the byte after
        // it appears 8 times.
        int n = (signed char)in[i++];
        if (n >= 0) {
            out += in.substr(i, (size_t)n + 1);
            i += (size_t)n + 1;
        } else if (n != -128) {
            out.append((size_t)(1 - n), in[i++]);
        }
    }
    return out;
}

std::string pack(const std::string &in) {
    // Room for the worst case: one code byte for each started block of 128 literals, and a spare.
    // For 129 bytes that is 132, where 129 distinct bytes pack to 131.
    std::vector<unsigned char> out(in.size() + in.size() / 128 + 2);
    int n = packbits(out.data(), (const unsigned char *)in.data(), (int)in.size());
    return std::string((const char *)out.data(), (size_t)n);
}

}  // namespace

TEST(DosEpsHeader, IsThirtyLittleEndianBytesWithTheFixedChecksum) {
    std::string s = written([](FILE *f) {
        DOSEPS h = doseps_for_preview(1000, 500, 0);
        write_doseps_header(&h, f);
    });
    // 1E is 30, the header's own length, where the PostScript starts; E8 03 is its length, 1000.
    // The preview follows at 30 + 1000 = 1030, or 06 04, with length 500, or F4 01.
    EXPECT_EQ(hex(s), "C5 D0 D3 C6 1E 00 00 00 E8 03 00 00 00 00 00 00 00 00 00 00 "
                      "06 04 00 00 F4 01 00 00 FF FF");
    // With the last argument 1 the same offset and length move to the metafile fields at 12 and
    // 16, and the fields at 20 and 24 stay zero.
    s = written([](FILE *f) {
        DOSEPS h = doseps_for_preview(1000, 500, 1);
        write_doseps_header(&h, f);
    });
    EXPECT_EQ(le32(s, 12), 1030u) << "metafile offset";
    EXPECT_EQ(le32(s, 16), 500u);
    EXPECT_EQ(le32(s, 20), 0u);
    EXPECT_EQ(le32(s, 24), 0u);
    // A word written as a dword must be filled up with two zero bytes, low byte first like the
    // rest.
    EXPECT_EQ(hex(written([](FILE *f) {
                  write_word_as_dword(0x1234, f);
                  write_dword(0xA1B2C3D4UL, f);
              })),
              "34 12 00 00 D4 C3 B2 A1");
}

TEST(DosEpsHeader, PlaceableMetafileHeaderKeepsLowSixteenBitsAndChecksumsItsWords) {
    std::string s = written([](FILE *f) { write_placeable_header(70000, 200, f); });
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(hex(s.substr(0, 4)), "D7 CD C6 9A");
    // The field is 16 bits wide, so 70000 is stored as 70000 - 65536 = 4464.
    EXPECT_EQ(le16(s, 10), 70000u & 0xffff);
    EXPECT_EQ(le16(s, 12), 200u);
    EXPECT_EQ(le16(s, 14), 72u);
    unsigned x = 0;
    // The checksum is the XOR of the ten words before it, bytes 0 to 19, and is stored at byte 20.
    for (int i = 0; i < 10; i++) x ^= le16(s, 2 * (size_t)i);
    EXPECT_EQ(le16(s, 20), x);
}

TEST(PackBits, GivesTheCodesOfTheWorkedCases) {
    struct Case {
        std::string in;
        std::string codes;
    } cases[] = {
        {std::string(8, 'x'), "F9 78"},
        {"ABCCD", "04 41 42 43 43 44"},  // the run of two joins the literal before it
        {std::string(130, 'x'), "81 78 FF 78"},
        {"A", "00 41"},
        {"AAB", "FF 41 00 42"},
    };
    for (const Case &c : cases) EXPECT_EQ(hex(pack(c.in)), c.codes) << c.in;
    // A literal also stops at 128 bytes: code 127 and its bytes fill positions 0 to 128, then code
    // 0 and the value 128 follow, 131 bytes together.
    std::string distinct;
    for (int i = 0; i < 129; i++) distinct += (char)i;
    std::string p = pack(distinct);
    ASSERT_EQ(p.size(), 131u);
    EXPECT_EQ((unsigned char)p[0], 127);
    EXPECT_EQ((unsigned char)p[129], 0);
    EXPECT_EQ((unsigned char)p[130], 128);
}

TEST(PackBits, DecodesBackToItsInputWithinTheWorstCaseSize) {
    // The fixed seed makes the 2000 rounds the same in every run, so the round number in a failure
    // is enough to find it again.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; round++) {
        int len = 1 + (int)(rng() % 400);
        std::string in;
        // Runs and noise in every mix, over a small alphabet so that short runs are common.
        while ((int)in.size() < len) {
            char c = (char)('a' + rng() % 3);
            // The length may be 0, which adds nothing and leaves the loop to try again. It may
            // also exceed 128, so that runs have to be split.
            in.append(rng() % 4 == 0 ? (size_t)(rng() % 200) : 1, c);
        }
        // The last run can overshoot; this cuts the input to exactly len bytes.
        in.resize((size_t)len);
        std::string p = pack(in);
        ASSERT_EQ(unpack(p), in) << "round " << round;
        ASSERT_LE(p.size(), in.size() + in.size() / 128 + 1);
    }
}

// One-bit rows: 1 is white and 0 is black; only pure white counts as white.
TEST(OneBitRows, FollowTheColourRulesOfEachDepth) {
    struct Case {
        const char *what;
        int depth, width;
        std::vector<unsigned char> src;
        std::vector<unsigned char> black;  // isblack[0..]
        std::string expect;
    } cases[] = {
        {"1 bit, index 0 white: inverted", 1, 8, {0x0f}, {0, 1}, "F0"},
        {"1 bit, both non-white: index 0 alone decides", 1, 8, {0x0f}, {1, 1}, "0F"},
        {"1 bit, width 13: last three bits white", 1, 13, {0x00, 0x00}, {0, 1}, "FF FF"},
        {"1 bit, width 13 black", 1, 13, {0xff, 0xff}, {0, 1}, "00 07"},
        {"4 bits: nibbles by their flags", 4, 4, {0x12, 0x21}, {0, 0, 1}, "9F"},
        {"8 bits: by index", 8, 3, {5, 0, 5}, {0, 0, 0, 0, 0, 1}, "5F"},
    };
    for (const Case &c : cases) {
        // isblack is shared by the scanners and the row code, so flags from an earlier case would
        // colour this one.
        std::memset(isblack, 0, sizeof isblack);
        for (size_t i = 0; i < c.black.size(); i++) isblack[i] = c.black[i];
        // Rows are rounded up to whole bytes and the filler bits must be white. Width 13 in black
        // gives 00 07, with three filler bits. The nibbles 1 2 2 1 with index 2 black give 1001
        // and four filler bits, 9F.
        std::vector<unsigned char> dest((size_t)(c.width + 7) / 8);
        get_dib_line(c.src.data(), dest.data(), c.width, c.depth);
        EXPECT_EQ(hex(std::string(dest.begin(), dest.end())), c.expect) << c.what;
    }
    // 24 bits: any component below 255 is black.
    const unsigned char rgb[] = {255, 255, 255, 255, 255, 254, 0, 0, 0};
    unsigned char dest[1];
    // The second pixel is white but for one component of 254 and counts as black, so the bits are
    // 1 0 0 and five of filler: 9F.
    get_dib_line(rgb, dest, 3, 24);
    EXPECT_EQ(dest[0], 0x9F);
    get_dib_line(rgb, dest, 3, 16);  // no such depth: white
    EXPECT_EQ(dest[0], 0xFF);
}

TEST(OneBitRows, AlmostWhitePaletteEntryCountsAsBlack) {
    DibBlock d = make_dib(2, 1, 8, [](int x, int) { return (unsigned)x; },
                          [](int i) { return i == 0 ? 0xffffffu : 0xfffffeu; });
    PREVIEW_BITMAP pbm;
    // scan_dib sets the flags from the palette as well as filling the struct. Two pixels at 8 bits
    // are padded to a row of 4 bytes, and the pixels begin after the 40-byte header and 256
    // palette entries.
    ASSERT_EQ(scan_dib(&pbm, d.bytes.data()), 0);
    EXPECT_EQ(isblack[0], 0);
    EXPECT_EQ(isblack[1], 1);
    EXPECT_EQ(pbm.width, 2);
    EXPECT_EQ(pbm.row_bytes, 4);
    EXPECT_EQ(pbm.top_first, 0);
    EXPECT_EQ(pbm.bits, d.bytes.data() + 40 + 256 * 4);
}

TEST(OneBitRows, ShiftMovesLeftAndFillsWithWhite) {
    struct Case {
        std::vector<unsigned char> row;
        int shift;
        std::string expect;
    } cases[] = {
        {{0x0f, 0xf0}, 4, "FF 0F"},
        {{0x0f, 0xf0}, 12, "0F FF"},
        {{0x0f, 0xf0}, 0, "0F F0"},
        {{0x0f, 0xf0}, 16, "FF FF"},
        {{0x00, 0x00, 0x00}, 3, "00 00 07"},
    };
    for (Case &c : cases) {
        // The row is changed in place, hence the non-const loop variable. A shift may exceed a
        // byte: 12 moves 0F F0 by one byte and four bits, leaving 0 and then white, 0F FF. A shift
        // by the full 16 bits leaves only white.
        shift_preview(c.row.data(), (int)c.row.size(), c.shift);
        EXPECT_EQ(hex(std::string(c.row.begin(), c.row.end())), c.expect) << c.shift;
    }
}

TEST(PortableBitmaps, HeadersAreReadAndDamagedOnesRefused) {
    struct Case {
        std::string block;
        int depth, width, height;  // depth 0: refused
    } cases[] = {
        {"P4\n# comment\n9 2\n" + std::string(4, '\0'), 1, 9, 2},
        {"P5\n# c\n3\t2 255\n" + std::string(6, 'x'), 8, 3, 2},
        {"P6\n#\n 2 1\r\n255\n" + std::string(6, 'x'), 24, 2, 1},
        {"P7\n#\n2 1\n255\n" + std::string(6, 'x'), 0, 0, 0},
        {"BM", 0, 0, 0},
        // Without its comment line the size line is taken for the comment.
        {"P5\n3 2 255\n" + std::string(6, 'x'), 0, 0, 0},
        {"P6\n#\n2 2\n255\n" + std::string(11, 'x'), 0, 0, 0},  // one byte short
        {"P4\n#\n-3 2\n" + std::string(4, 'x'), 0, 0, 0},
    };
    for (Case &c : cases) {
        // Clears the message of the last case, so that a refused header must show exactly one box
        // of its own.
        quiet_shell_reset();
        PREVIEW_BITMAP pbm{};
        int rc = scan_pbmplus(&pbm, (unsigned char *)c.block.data(), c.block.size());
        if (!c.depth) {
            EXPECT_EQ(rc, 1) << c.block;
            EXPECT_EQ(quiet_shell_boxes(), std::vector<std::string>{"Unknown bitmap format"});
            continue;
        }
        ASSERT_EQ(rc, 0) << c.block;
        EXPECT_EQ(pbm.depth, c.depth);
        EXPECT_EQ(pbm.width, c.width);
        EXPECT_EQ(pbm.height, c.height);
        EXPECT_EQ(pbm.top_first, 1);
        // The pixels are not copied: bits points into the block, which must outlive the struct.
        // The rows have to end exactly where the block ends, which checks both the header length
        // and row_bytes; 9 pixels at 1 bit take 2 bytes a row.
        EXPECT_EQ(pbm.bits + (size_t)pbm.row_bytes * (size_t)pbm.height,
                  (unsigned char *)c.block.data() + c.block.size());
    }
    // A grey bitmap has no palette, yet the scan must still fill isblack: 254 is marked and 255
    // alone is white.
    std::string grey = "P5\n#\n2 1\n255\n\xfe\xff";
    PREVIEW_BITMAP pbm;
    ASSERT_EQ(scan_pbmplus(&pbm, (unsigned char *)grey.data(), grey.size()), 0);
    EXPECT_EQ(isblack[254], 1);
    EXPECT_EQ(isblack[255], 0);
}

TEST(MarkedPixels, BoxIsTheSmallestRectangleHoldingThem) {
    struct Case {
        int w, h;
        std::vector<std::pair<int, int>> marks;  // x, y from the bottom
        // The upper corner is exclusive: a mark at (0, 0) gives 0 0 1 1. With no mark the lower
        // corner stays at the width and height and the upper at 0, with valid 0. The mark in
        // column 36 of 37 must give urx 37, without counting the filler bits of its last byte.
        BBOX expect;
    } cases[] = {
        {20, 10, {{0, 0}}, {0, 0, 1, 1, 1}},
        {20, 10, {}, {20, 10, 0, 0, 0}},
        {200, 300, {{100, 200}}, {100, 200, 101, 201, 1}},
        {37, 9, {{36, 8}, {3, 2}}, {3, 2, 37, 9, 1}},
    };
    // The same picture is built at each depth and must give the same box; at 24 bits the mark is a
    // dark colour, which counts as black since it isn't pure white.
    for (int depth : {1, 4, 8, 24}) {
        for (const Case &c : cases) {
            DibBlock d = make_dib(c.w, c.h, depth, [&](int x, int y_top) -> unsigned {
                for (auto m : c.marks)
                    if (m.first == x && m.second == c.h - 1 - y_top) return depth == 24 ? 0x102030 : 1;
                return depth == 24 ? 0xffffff : 0;
            });
            PREVIEW_BITMAP pbm;
            ASSERT_EQ(scan_dib(&pbm, d.bytes.data()), 0);
            BBOX box;
            scan_bbox(&pbm, &box);
            SCOPED_TRACE(testing::Message() << "depth " << depth << " " << c.w << "x" << c.h);
            EXPECT_EQ(box.llx, c.expect.llx);
            EXPECT_EQ(box.lly, c.expect.lly);
            EXPECT_EQ(box.urx, c.expect.urx);
            EXPECT_EQ(box.ury, c.expect.ury);
            EXPECT_EQ(box.valid, c.expect.valid);
        }
    }
}

// The same marks found in a top-first portable bitmap give the same box.
TEST(MarkedPixels, TopFirstBitmapGivesTheSameBox) {
    std::string pbm = "P5\n#\n4 3\n255\n";
    pbm += std::string("\xff\xff\xff\xff", 4);
    // The explicit length is needed because the zero byte would otherwise end the string. Row 1 of
    // 3 from the top is also row 1 from the bottom, so the box is 1 1 2 2.
    pbm += std::string("\xff\x00\xff\xff", 4);  // the middle row, column 1
    pbm += std::string("\xff\xff\xff\xff", 4);
    PREVIEW_BITMAP d;
    ASSERT_EQ(scan_pbmplus(&d, (unsigned char *)pbm.data(), pbm.size()), 0);
    BBOX box;
    scan_bbox(&d, &box);
    EXPECT_EQ(box.llx, 1);
    EXPECT_EQ(box.lly, 1);
    EXPECT_EQ(box.urx, 2);
    EXPECT_EQ(box.ury, 2);
}

class PointBox : public EpsTest {};

TEST_F(PointBox, PixelBoxWidensToWholePointsInEveryOrientation) {
    // One pixel at column 100, row 200 of a 612 x 792 portrait page at 72 dpi.
    BBOX px{100, 200, 101, 201, 1};
    // The lower edges lose half a point and the upper ones gain one and a half, and then the
    // fraction is cut: 100 - 0.5 gives 99 and 101 + 1.5 gives 102. The box may grow this way but
    // never cut off a mark.
    BBOX b = pixel_box_to_points(px, 612, 792);
    EXPECT_EQ(b.llx, 99);
    EXPECT_EQ(b.lly, 199);
    EXPECT_EQ(b.urx, 102);
    EXPECT_EQ(b.ury, 202);
    // From column 0: -0.5 truncates to 0.
    b = pixel_box_to_points(BBOX{0, 0, 1, 1, 1}, 612, 792);
    EXPECT_EQ(b.llx, 0);
    EXPECT_EQ(b.lly, 0);

    // The page point (100, 200) seen on a turned page lands on other pixels; converted back
    // it is the same place on the page.
    struct Case {
        int orientation;
        BBOX pixels;
        int bw, bh;
    } cases[] = {
        {3, {200, 511, 201, 512, 1}, 792, 612},  // landscape: x = H - y, y = x
        {2, {511, 591, 512, 592, 1}, 612, 792},  // upside-down
        {1, {591, 100, 592, 101, 1}, 792, 612},  // seascape: x = y, y = H - x
    };
    // A quarter turn swaps the bitmap's width and height, and an axis that runs backwards swaps
    // its edges. For orientation 3 the page's left edge is 612 - 512 = 100 and its bottom edge is
    // pixel column 200.
    for (const Case &c : cases) {
        display.orientation = c.orientation;
        b = pixel_box_to_points(c.pixels, c.bw, c.bh);
        EXPECT_EQ(b.llx, 99) << c.orientation;
        EXPECT_EQ(b.lly, 199) << c.orientation;
        EXPECT_EQ(b.urx, 102) << c.orientation;
        EXPECT_EQ(b.ury, 202) << c.orientation;
    }
    display.orientation = 0;
    // At 300 dpi, and with the page shown clipped to a box whose corner is (50, 60).
    option.xdpi = option.ydpi = 300;
    // Pixels are scaled by 72 / 300 before the widening: 417 becomes 100.08 and 1250 becomes 300.
    b = pixel_box_to_points(BBOX{417, 834, 1250, 1667, 1}, 2550, 3300);
    EXPECT_EQ(b.llx, 99);   // 100.08 - 0.5
    EXPECT_EQ(b.urx, 301);  // 300 + 1.5
    option.xdpi = option.ydpi = 72;
    write_bytes(path("c.eps"), eps_text(50, 60, 300, 400));
    open_document(path("c.eps"));
    display.epsf_clip = 1;
    // The corner comes from the box of the open document: 100 + 50 - 0.5 gives 149 and 200 + 60 -
    // 0.5 gives 259. The resolution went back to 72 first, so that pixels equal points here.
    b = pixel_box_to_points(px, 250, 340);
    EXPECT_EQ(b.llx, 149);
    EXPECT_EQ(b.lly, 259);
}

TEST_F(PointBox, FourClicksGiveTruncatedCorners) {
    // The start and the first three clicks each return the number of the step now awaited, and 0
    // means the capture is over. The 99.0 values sit in the coordinate that the step must ignore.
    EXPECT_EQ(bbox_capture_start(), 750);
    EXPECT_EQ(bbox_click(1, 10.9f, 99.0f), 751);
    EXPECT_EQ(bbox_click(1, 99.0f, 20.9f), 752);
    EXPECT_EQ(bbox_click(1, 300.2f, 99.0f), 753);
    // The box may not count as valid until the fourth click, since a caller would otherwise use
    // one with edges still missing.
    EXPECT_EQ(bbox.valid, 0);
    EXPECT_EQ(bbox_click(1, 99.0f, 400.7f), 0);
    EXPECT_EQ(bbox.llx, 10);
    EXPECT_EQ(bbox.lly, 20);
    EXPECT_EQ(bbox.urx, 300);
    EXPECT_EQ(bbox.ury, 400);
    EXPECT_EQ(bbox.valid, 1);
    // A click off the page ends the capture with nothing recorded.
    bbox_capture_start();
    bbox_click(1, 5, 5);
    EXPECT_EQ(bbox_click(0, 0, 0), 0);
    EXPECT_EQ(bbox.valid, 0);
}
