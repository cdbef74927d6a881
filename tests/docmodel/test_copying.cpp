// Range copying (pscopyuntil / pscopy) and the DOS EPS header reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "docmodel/document.h"
#include "helpers.h"
#include "tests/support/doseps.h"

namespace {

// The result of one pscopyuntil() call, held in C++ strings so that tests have nothing to free.
// The stopped flag tells a copy that met the stop comment from one that ran to its end.
struct Copy {
    std::string written;
    std::string returned; // the stop line, when there was one
    bool stopped = false;
    long position = 0;    // source position afterwards
};

// Tests pass -1 as begin to go on from the file's current position, and a null comment to copy
// without a stop line.
Copy copy_of(FILE *from, PS_OFFSET begin, PS_OFFSET end, const char *comment)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *to = open_memstream(&buf, &size);
    char *line = pscopyuntil(from, to, begin, end, comment);
    // open_memstream() makes buf and size valid only on a flush or close, so they may be read only
    // after this. The buffer is then the caller's to free, and the explicit size keeps NUL bytes
    // in the copy.
    std::fclose(to);
    Copy c;
    c.written.assign(buf, size);
    std::free(buf);
    if (line) {
        c.stopped = true;
        c.returned = line;
        std::free(line);
    }
    c.position = std::ftell(from);
    return c;
}

std::string doseps_header(unsigned long ps_begin, unsigned long ps_len, unsigned long tiff_begin,
                          unsigned long tiff_len)
{
    return DosEpsHeader{.ps_begin = ps_begin, .ps_length = ps_len, .tiff_begin = tiff_begin,
                        .tiff_length = tiff_len}
        .bytes();
}

TEST(Copying, CountedDataPassesThroughUntouched)
{
    std::string binary(100, '\0');
    for (size_t i = 0; i < binary.size(); i++)
        binary[i] = static_cast<char>(i % 7 == 0 ? '\n' : i % 5 == 0 ? '\r' : '%');
    // The replacement is exactly 8 bytes long, so the block stays at 100. It puts the stop comment
    // at the start of a line inside the data, where it must not end the copy.
    binary.replace(10, 8, "\n%%Page:");
    // In data_lines the three counted lines end in CR LF, LF and a lone CR, and the 300-character
    // one must still count as a single line.
    struct Case {
        const char *name;
        std::string doc;
    } cases[] = {
        {"binary", "%%BeginBinary: 100\n" + binary + "%%EndBinary\nafter\n"},
        {"data_bytes", "%%BeginData: 100 Hex Bytes\n" + binary + "%%EndData\nafter\n"},
        {"data_lines", "%%BeginData: 3 ASCII Lines\n%%Page: 9 9\r\n" + std::string(300, 'z') +
                           "\n\r%%EndData\nafter\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemFile f(c.doc);
        // End just after the Begin line: the counted block still goes whole.
        PS_OFFSET end = static_cast<PS_OFFSET>(c.doc.find('\n') + 1);
        // For the binary case the end is 19, yet 119 bytes must come out: the Begin line and its
        // 100 counted bytes.
        Copy out = copy_of(f.get(), 0, end, "%%Page:");
        EXPECT_FALSE(out.stopped);
        EXPECT_EQ(out.written, c.doc.substr(0, c.doc.find("%%End")));
        // Copying on from there continues with the lines after the block.
        Copy rest = copy_of(f.get(), -1, static_cast<PS_OFFSET>(c.doc.size()), nullptr);
        EXPECT_EQ(out.written + rest.written, c.doc);
    }
}

TEST(Copying, StopsAtTheCommentWithoutWritingItAndContinuesAfterIt)
{
    std::string doc = "%!PS-Adobe-3.0\n%%Page: 1 1\r\nshowpage\n%%Page: 2 2\nx\n";
    MemFile f(doc);
    PS_OFFSET page1 = static_cast<PS_OFFSET>(doc.find("%%Page: 1"));
    PS_OFFSET page2 = static_cast<PS_OFFSET>(doc.find("%%Page: 2"));
    Copy head = copy_of(f.get(), page1, page2, "%%Page:");
    EXPECT_TRUE(head.stopped);
    EXPECT_EQ(head.returned, "%%Page: 1 1\r\n");
    EXPECT_EQ(head.written, "");
    // The stop line is consumed although it is not written: it is 13 bytes long with its CR LF, so
    // the source now stands at 15 + 13 = 28, where the next copy picks up.
    EXPECT_EQ(head.position, page1 + 13);
    Copy body = copy_of(f.get(), -1, page2, nullptr);
    EXPECT_EQ(body.written, "showpage\n");
}

TEST(Copying, StopsAtEndOfFileWhenTheEndLiesBeyondIt)
{
    std::string doc = "line one\nline two";
    MemFile f(doc);
    Copy out = copy_of(f.get(), 5, 1000000, nullptr);
    EXPECT_EQ(out.written, "one\nline two");
}

// A DOS EPS file's PostScript often ends without a line end, right before the binary
// preview: the copy of its last page or of the whole document must not drag preview bytes
// into the PostScript (showpage followed by TIFF bytes is one undefined name).
TEST(Copying, LastLineOfADosEpsSectionStopsAtTheSectionEnd)
{
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
                     "%%Page: 1 1\nshowpage";
    std::string tiff = std::string("II*\0\x08\0\0\0", 8) + "more preview\n";
    // The header takes 30 bytes, so the PostScript begins at 30 and the preview follows its last
    // byte directly.
    std::string file = doseps_header(30, ps.size(), 30 + ps.size(), tiff.size()) + ps + tiff;
    DOCUMENT *d = scan_bytes(file);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->numpages, 1u);
    MemFile f(file);
    EXPECT_EQ(copy_of(f.get(), d->header.begin, d->trailer.end, nullptr).written, ps);
    Copy page = copy_of(f.get(), d->pages[0].begin, d->pages[0].end, nullptr);
    EXPECT_EQ(page.written, "%%Page: 1 1\nshowpage");
    // In the file, the line with showpage runs on into the preview up to the next line feed. The
    // position shows that reading, not just writing, stopped at the page's end.
    EXPECT_EQ(page.position, d->pages[0].end);
    psfree(d);
}

TEST(Copying, CopiesNulBytesAndLongLinesExactly)
{
    std::string doc = std::string("a\0b\n", 4) + std::string(700, 'w') + "\r\n" +
                      std::string("%%BeginBinary: 2\n\0\0", 19) + "tail";
    MemFile f(doc);
    EXPECT_EQ(copy_of(f.get(), 0, static_cast<PS_OFFSET>(doc.size()), nullptr).written, doc);
}

TEST(DosEps, RecognisesTheHeaderAndPositionsAtThePostScript)
{
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n";
    std::string doc = doseps_header(30, ps.size(), 30 + ps.size(), 4) + ps + "TIFF";
    MemFile f(doc);
    DOSEPS d{};
    // The return value is the offset where the PostScript ends, here 30 + 24 = 54, which is also
    // where the preview begins.
    EXPECT_EQ(ps_read_doseps(f.get(), &d), 30 + ps.size());
    EXPECT_EQ(d.ps_begin, 30u);
    EXPECT_EQ(d.ps_length, ps.size());
    EXPECT_EQ(d.tiff_begin, 30 + ps.size());
    EXPECT_EQ(d.tiff_length, 4u);
    EXPECT_EQ(d.mf_begin, 0u);
    EXPECT_EQ(d.checksum, 0xffffu);
    EXPECT_EQ(std::memcmp(d.id, "\xc5\xd0\xd3\xc6", 4), 0);
    EXPECT_EQ(std::ftell(f.get()), 30);
}

TEST(DosEps, OtherFilesAreLeftAtTheStart)
{
    // The second input holds only half of the four-byte id, and the third is empty. A caller can
    // scan such files from offset 0 without seeking.
    for (std::string doc : {std::string("%!PS-Adobe-3.0\n"), std::string("\xc5\xd0", 2),
                            std::string()}) {
        MemFile f(doc);
        DOSEPS d{};
        EXPECT_EQ(ps_read_doseps(f.get(), &d), 0u);
        EXPECT_EQ(std::ftell(f.get()), 0);
    }
}

TEST(DosEps, ShortHeaderReadsMissingFieldsAsZero)
{
    // The file ends after one byte of ps_length. That field must read as 0, not 16, and must
    // replace the 99 set beforehand, so the returned end is 6 + 0.
    std::string doc = std::string("\xc5\xd0\xd3\xc6", 4) + le32(6) + std::string("\x10", 1);
    MemFile f(doc);
    DOSEPS d{};
    d.ps_length = 99;
    EXPECT_EQ(ps_read_doseps(f.get(), &d), 6u);
    EXPECT_EQ(d.ps_length, 0u);
    EXPECT_EQ(d.tiff_length, 0u);
}

TEST(DosEps, ReorderKeepsLittleEndianValuesOnThisHost)
{
    // Neither value reads the same with its bytes reversed, so an unwanted swap would show.
    EXPECT_EQ(reorder_dword(0x12345678UL), 0x12345678UL);
    EXPECT_EQ(reorder_word(0xbeefU), 0xbeefU);
}

} // namespace
