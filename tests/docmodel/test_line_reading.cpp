// Line reading: psfgets on a FILE and the scanner's block reader must cut the same bytes into
// the same lines, including at the 256-byte piece limit and at the reader's buffer edges.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "docmodel/document.h"
#include "docmodel/linereader.h"
#include "helpers.h"

namespace {

// Cuts the bytes into pieces with psfgets(), the reference that the block reader is compared with.
// As with fgets(), n includes the terminating NUL, so a piece holds at most n - 1 bytes.
std::vector<std::string> lines_by_psfgets(const std::string &bytes, int n)
{
    MemFile f(bytes);
    std::vector<std::string> out;
    std::vector<char> buf(static_cast<size_t>(n));
    for (;;) {
        long before = std::ftell(f.get());
        if (!psfgets(buf.data(), n, f.get()))
            break;
        // The file position says how many bytes were stored, NUL bytes included.
        out.emplace_back(buf.data(), static_cast<size_t>(std::ftell(f.get()) - before));
    }
    return out;
}

// The same cutting done by PsLineReader, whose limit of -1 lets it read to the end of the file.
// The block size must not change the result.
std::vector<std::string> lines_by_reader(const std::string &bytes, int n, size_t block)
{
    MemFile f(bytes);
    PsLineReader rd(f.get(), 0, -1, block);
    std::vector<std::string> out;
    std::vector<char> buf(static_cast<size_t>(n));
    for (;;) {
        PS_OFFSET before = rd.tell();
        size_t got = rd.getline(buf.data(), n);
        if (got == 0)
            break;
        // tell() must count the bytes handed out, not those the reader has already fetched into
        // its block.
        EXPECT_EQ(rd.tell() - before, static_cast<PS_OFFSET>(got));
        out.emplace_back(buf.data(), got);
    }
    return out;
}

struct Tricky {
    const char *name;
    std::string bytes;
};

std::vector<Tricky> tricky_inputs()
{
    std::vector<Tricky> t;
    t.push_back({"cr_only", "%!PS\r%%Page: 1 1\rx\r\r"});
    t.push_back({"crlf_and_mixed", "a\r\nb\n\rc\r\r\nd"});
    // With n = 257 a piece holds 256 bytes, so the CR takes the last place and its LF becomes a
    // line of its own. In the next input the LF just fits.
    t.push_back({"cr_at_piece_end", std::string(255, 'x') + "\r\nnext\n"});
    t.push_back({"lf_at_piece_end", std::string(255, 'x') + "\nnext\n"});
    t.push_back({"crlf_straddling_piece", std::string(256, 'y') + "\r\n"});
    t.push_back({"nul_bytes", std::string("ab\0cd\n\0\n", 8) + "z"});
    // The first line falls into pieces of 256, 256, 256 and 233 bytes, the rest into 256, 256 and
    // 1.
    t.push_back({"long_line", std::string(1000, 'q') + "\n" + std::string(513, 'r')});
    t.push_back({"no_final_line_end", "one\ntwo"});
    t.push_back({"lone_cr_at_end", "end\r"});
    // Lines placed so that CR, CR LF and piece ends meet the 1024-byte block edge.
    for (int shift = -2; shift <= 1; shift++) {
        // The CR lands at offsets 1021 to 1024 in turn. At 1023 it is the last byte of a 1024-byte
        // block, so the reader must look into the next block to find its LF.
        std::string s(static_cast<size_t>(1023 + shift), 'b');
        for (size_t i = 100; i < s.size(); i += 100)
            s[i] = '\n';
        t.push_back({"cr_at_block_edge", s + "\r\nafter\rmore\n" + std::string(2000, 'c')});
    }
    // The second piece starts with '%' although it is the middle of a line. Passing over lines
    // must stop there too, because it works on the same pieces as reading.
    t.push_back({"percent_continues_long_line", std::string(256, 'p') + "%%Page: 1 1\n%x\r\n\r\n%"});
    std::string mixed;
    // Lengths run from 0 to 299, so some lines exceed one piece. The text comes to 452500 bytes,
    // so even the 256 KB block has to be refilled.
    for (int i = 0; i < 3000; i++)
        mixed += std::string(static_cast<size_t>(i % 300), 'm') + (i % 3 == 0 ? "\r" : i % 3 == 1 ? "\n" : "\r\n");
    t.push_back({"many_lengths", mixed});
    return t;
}

TEST(LineReading, BlockReaderCutsTheSameLinesAsPsfgets)
{
    for (const Tricky &t : tricky_inputs()) {
        // n = 2 gives one byte per piece, which splits every CR LF, while 3 is the smallest size
        // that can hold the pair.
        for (int n : {257, 3, 2, 64}) {
            for (size_t block : {size_t{1024}, size_t{4096}, size_t{256 * 1024}}) {
                SCOPED_TRACE(std::string(t.name) + " n=" + std::to_string(n) +
                             " block=" + std::to_string(block));
                EXPECT_EQ(lines_by_reader(t.bytes, n, block), lines_by_psfgets(t.bytes, n));
            }
        }
    }
}

// counted: the length the scanner counts for a line (a CR LF end counts as one byte).
size_t counted(const std::string &line)
{
    size_t n = line.size();
    // The test for n > 1 keeps line[n - 2] in range for a one-byte line. For example, "ab\r\n"
    // counts as 3 and a lone "\n" as 1.
    return n > 1 && line[n - 2] == '\r' && line[n - 1] == '\n' ? n - 1 : n;
}

TEST(LineReading, PassingOverLinesCountsWhatReadingThemWould)
{
    for (const Tricky &t : tricky_inputs()) {
        for (size_t block : {size_t{1024}, size_t{256 * 1024}}) {
            SCOPED_TRACE(std::string(t.name) + " block=" + std::to_string(block));
            // Expected: every line from psfgets; those that begin with '%' are read, the
            // others only counted.
            std::vector<std::pair<long, std::string>> want_read;
            unsigned long want_counted = 0;
            long want_lines = 0;
            long offset = 0;
            for (const std::string &line : lines_by_psfgets(t.bytes, 257)) {
                if (line[0] == '%') {
                    want_read.emplace_back(offset, line);
                } else {
                    want_counted += counted(line);
                    want_lines++;
                }
                // Offsets advance by the full size, with both bytes of a CR LF, because they are
                // compared with tell(). Only the count for passed lines leaves one out.
                offset += static_cast<long>(line.size());
            }
            MemFile f(t.bytes);
            PsLineReader rd(f.get(), 0, -1, block);
            std::vector<std::pair<long, std::string>> got_read;
            unsigned long got_counted = 0;
            long got_lines = 0;
            char buf[257];
            for (;;) {
                // Stops before the next line that begins with '%', or at the end of the file. It
                // adds to both counters, so they hold totals over the whole loop.
                rd.pass_lines('%', &got_counted, &got_lines);
                long at = rd.tell();
                // Reads the '%' line that stopped the pass. A result of 0 means that the pass ran
                // to the end, and is the only way out of the loop.
                size_t n = rd.getline(buf, 257);
                if (n == 0)
                    break;
                got_read.emplace_back(at, std::string(buf, n));
            }
            EXPECT_EQ(got_read, want_read);
            EXPECT_EQ(got_counted, want_counted);
            EXPECT_EQ(got_lines, want_lines);
            EXPECT_EQ(rd.tell(), static_cast<long>(t.bytes.size()));
        }
    }
}

TEST(LineReading, PsfgetsEndsLinesAtLfCrLfAndLoneCr)
{
    // In no_room_for_lf, n = 3 leaves two bytes for text: "a\r" fills them, and the LF comes back
    // as a separate line.
    struct Case {
        const char *name;
        std::string bytes;
        int n;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf_is_one_end", "ab\r\ncd", 257, {"ab\r\n", "cd"}},
        {"lone_cr", "a\rb\rc", 257, {"a\r", "b\r", "c"}},
        {"no_room_for_lf", "a\r\nb", 3, {"a\r", "\n", "b"}},
        {"long_line_in_pieces", std::string(300, 'L') + "\n", 257,
         {std::string(256, 'L'), std::string(44, 'L') + "\n"}},
        {"empty_file", "", 257, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines_by_psfgets(c.bytes, c.n), c.lines);
    }
}

TEST(LineReading, PsfgetsLeavesTheBufferAloneAtEndOfFile)
{
    MemFile f("x");
    char buf[8] = "keep";
    ASSERT_NE(psfgets(buf, sizeof buf, f.get()), nullptr);
    // The first call has overwritten the buffer with the file's only byte, so the marker text is
    // put back before the call that meets the end of the file.
    std::strcpy(buf, "keep");
    EXPECT_EQ(psfgets(buf, sizeof buf, f.get()), nullptr);
    EXPECT_STREQ(buf, "keep");
}

TEST(LineReading, ReaderStopsAtItsLimitAndSkipsCountedBytes)
{
    MemFile f("0123456789\nabc\n");
    PsLineReader rd(f.get(), 0, 8, 1024);
    char buf[257];
    EXPECT_EQ(rd.skip(3), 3u);
    EXPECT_EQ(rd.getline(buf, 257), 5u); // "34567": the limit cuts the line
    EXPECT_STREQ(buf, "34567");
    // The file has more bytes, but at the limit both getline() and skip() return 0, and the
    // position stays at 8.
    EXPECT_EQ(rd.getline(buf, 257), 0u);
    EXPECT_EQ(rd.skip(100), 0u);
    EXPECT_EQ(rd.tell(), 8);
}

} // namespace
