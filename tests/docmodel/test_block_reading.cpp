// The block reader against plain line reading: scanning and copying through PsLineReader
// must give exactly what psfgets lines give (docmodel/reference.h) on the fuzzing corpus
// and on generated documents that put CRs, long lines, counted data and comments wherever
// the reader's 64-byte strides and buffer refills could mistake them.

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "docmodel/document.h"
#include "docmodel/dscdump.h"
#include "docmodel/linereader.h"
#include "docmodel/reference.h"
#include "helpers.h"
#include "platform/msglog.h"
#include "tests/support/doseps.h"

namespace {

// Generated: a document built line by line from a seed, with the given line ends.
enum class Ends { LF, CRLF, CR, MIXED };

std::string line_end(std::mt19937 &rng, Ends ends)
{
    switch (ends) {
    case Ends::LF: return "\n";
    case Ends::CRLF: return "\r\n";
    case Ends::CR: return "\r";
    case Ends::MIXED: break;
    }
    static const char *const pick[] = {"\n", "\n", "\n", "\r\n", "\r"};
    return pick[rng() % 5];
}

std::string random_bytes(std::mt19937 &rng, size_t n)
{
    static const char alphabet[] = "\n\r%% \0xyz()\\";
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += alphabet[rng() % (sizeof alphabet - 1)];
    return s;
}

std::string generated(unsigned seed, Ends ends, size_t target)
{
    std::mt19937 rng(seed);
    auto nl = [&] { return line_end(rng, ends); };
    std::string d = "%!PS-Adobe-3.0" + nl();
    d += "%%Title: (generated " + std::to_string(seed) + ")" + nl();
    d += (seed % 3 ? "%%BoundingBox: atend" : "%%BoundingBox: 0 0 612 792") + nl();
    d += "%%Pages: (atend)" + nl() + "%%DocumentMedia: Plain 612 792 0 () ()" + nl();
    d += "%%EndComments" + nl() + "%%BeginProlog" + nl() + "/l {lineto} def" + nl();
    d += "%%EndProlog" + nl() + "%%BeginSetup" + nl() + "%%PaperSize: Plain" + nl();
    d += "%%EndSetup" + nl();
    int page = 0;
    while (d.size() < target) {
        unsigned kind = rng() % 100;
        if (kind < 60) {
            d += std::to_string(rng() % 612) + " " + std::to_string(rng() % 792) + " l" + nl();
        } else if (kind < 63) {
            page++;
            // Now and then an ordinal out of sequence, which does not start a page.
            int ordinal = rng() % 20 == 0 ? page + 5 : page;
            d += "%%Page: " + std::to_string(page) + " " + std::to_string(ordinal) + nl();
        } else if (kind < 66) {
            // Lines around the 256-byte piece, some with a comment where a piece begins.
            static const size_t lengths[] = {63, 64, 65, 127, 191, 192, 254, 255, 256, 257,
                                             300, 511, 512, 513, 1000};
            size_t n = lengths[rng() % (sizeof lengths / sizeof lengths[0])];
            std::string text(n, static_cast<char>('a' + rng() % 26));
            if (n > 256 && rng() % 2)
                text.replace(256, std::min<size_t>(n - 256, 11), "%%Page: 9 9", 0,
                             std::min<size_t>(n - 256, 11));
            d += text + nl();
        } else if (kind < 70) {
            d += "(50% of it) show %% not a comment" + nl();
        } else if (kind < 73) {
            d += "% a plain comment" + nl();
        } else if (kind < 75) {
            d += nl(); // empty line
        } else if (kind < 77) {
            size_t n = rng() % 300;
            d += "%%BeginBinary: " + std::to_string(n) + nl() + random_bytes(rng, n) + nl() +
                 "%%EndBinary" + nl();
        } else if (kind < 79) {
            int n = static_cast<int>(rng() % 6);
            d += "%%BeginData: " + std::to_string(n) + " Hex Lines" + nl();
            for (int i = 0; i < n; i++)
                d += std::string(rng() % 2 ? 40 : 300, 'f') + nl();
            d += "%%EndData" + nl();
        } else if (kind < 81) {
            d += "%%BeginDocument: inner.eps" + nl() + "%!PS-Adobe-3.0 EPSF-3.0" + nl() +
                 "%%Page: 1 1" + nl() + "%%Trailer" + nl() + "%%EndDocument" + nl();
        } else if (kind < 83) {
            d += "%%PageBoundingBox: " + std::string(rng() % 2 ? "atend" : "1 2 3 4") + nl();
        } else if (kind < 84) {
            d += "%%PageOrientation: Landscape" + nl() + "%%PageMedia: Plain" + nl();
        } else if (kind < 85) {
            d += "%%Trailer" + nl(); // false trailers, when pages follow
        } else if (kind < 87) {
            d += std::string("nul\0byte", 8) + nl();
        } else {
            d += "0 0 moveto (text) show " + std::to_string(rng()) + nl();
        }
    }
    d += "%%Trailer" + nl() + "%%BoundingBox: 0 0 100 100" + nl();
    d += "%%Pages: " + std::to_string(page) + nl() + "%%EOF" + nl();
    return d;
}

// corpus: the fuzzing seeds, and generated documents of every line-end kind, small and
// large (past the reader's first buffers), also behind a Ctrl-D and in a DOS EPS wrapper
// whose PostScript section ends anywhere.
std::vector<std::pair<std::string, std::string>> corpus()
{
    std::vector<std::pair<std::string, std::string>> docs;
    if (DIR *dir = opendir(DOCMODEL_DATA)) {
        while (dirent *e = readdir(dir)) {
            if (e->d_name[0] != '.')
                docs.emplace_back(e->d_name,
                                  read_file(std::string(DOCMODEL_DATA) + "/" + e->d_name));
        }
        closedir(dir);
    }
    const Ends kinds[] = {Ends::LF, Ends::CRLF, Ends::CR, Ends::MIXED};
    const char *const kind_names[] = {"lf", "crlf", "cr", "mixed"};
    for (unsigned seed = 1; seed <= 12; seed++) {
        size_t size = seed % 3 == 0 ? 700000 : 2000 + 9000 * seed;
        std::string name = std::string("generated-") + kind_names[seed % 4] + "-" +
                           std::to_string(seed);
        std::string d = generated(seed, kinds[seed % 4], size);
        docs.emplace_back(name, d);
        if (seed % 3 == 0)
            docs.emplace_back(name + "-ctrl-d", "\004" + d);
        if (seed % 4 == 1) {
            size_t ps_len = d.size() * (seed % 5 + 3) / 8;
            std::string w = DosEpsHeader{.ps_length = ps_len, .tiff_begin = 30 + d.size(),
                                         .tiff_length = 4, .checksum = 0}
                                .bytes() +
                            d + std::string("II*\0", 4);
            docs.emplace_back(name + "-doseps", w);
        }
    }
    return docs;
}

struct Scanned {
    bool found = false;
    std::string listing;  // every field of the index, lengths and offsets included
    std::string warnings; // what the scan left in the message log, line numbers included
};

Scanned scanned(const std::string &bytes, DOCUMENT *(*scan)(FILE *))
{
    MemFile f(bytes);
    gs_clearmess();
    DOCUMENT *d = scan(f.get());
    Scanned s;
    s.warnings = gs_copymess();
    gs_clearmess();
    if (d) {
        s.found = true;
        dsc_dump_rows(*d, "doc", [&](const char *row) { s.listing += row; });
        psfree(d);
    }
    return s;
}

DOCUMENT *block_scan(FILE *f)
{
    return psscan(f);
}

// each_kernel: runs `check` with each way of passing over lines that this processor has.
template <class F> void each_kernel(F check)
{
    int was = ps_stride_kernel(-1);
    for (int wide : {0, 1}) {
        ps_stride_kernel(wide);
        if (ps_stride_kernel(-1) != wide)
            continue; // no AVX2 here
        SCOPED_TRACE(wide ? "32-byte compares" : "16-byte compares");
        check();
    }
    ps_stride_kernel(was);
}

TEST(BlockReading, ScanGivesTheIndexAndWarningsOfPlainLines)
{
    auto docs = corpus();
    each_kernel([&] {
        int documents = 0;
        for (const auto &[name, bytes] : docs) {
            SCOPED_TRACE(name);
            Scanned fast = scanned(bytes, block_scan);
            Scanned plain = scanned(bytes, psscan_reference);
            EXPECT_EQ(fast.found, plain.found);
            EXPECT_EQ(fast.listing, plain.listing);
            EXPECT_EQ(fast.warnings, plain.warnings);
            documents += plain.found;
        }
        // The comparison is worth something only if most inputs were documents.
        EXPECT_GE(documents, 20);
    });
}

// Lines of one length put their line feeds in the same byte of every stride, where a
// counter per byte position fills fastest.
TEST(BlockReading, EveryLineOfOneLengthIsCounted)
{
    each_kernel([] {
        for (size_t len : {1, 2, 16, 32, 63, 64, 65, 256}) {
            SCOPED_TRACE("length " + std::to_string(len));
            size_t n = 2000000 / len;
            std::string line(len - 1, 'x');
            std::string bytes;
            for (size_t i = 0; i < n; i++)
                bytes += line + "\n";
            MemFile f(bytes);
            PsLineReader rd(f.get(), 0);
            uint64_t counted = 0;
            long lines = 0;
            rd.pass_lines('%', &counted, &lines);
            EXPECT_EQ(lines, static_cast<long>(n));
            EXPECT_EQ(counted, bytes.size());
            EXPECT_EQ(rd.tell(), static_cast<PS_OFFSET>(bytes.size()));
        }
    });
}

// Counted data over a regular file is passed by seeking; a count that runs past the end
// of the file ends the input there, as reading would.
TEST(BlockReading, LongCountedDataInAFileGivesTheIndexOfPlainLines)
{
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string head = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n";
    std::string blob(3 << 20, '\n');
    for (size_t i = 0; i < blob.size(); i += 97)
        blob[i] = '%';
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"whole", head + "%%BeginBinary: " + std::to_string(blob.size()) + "\n" + blob +
                      "%%EndBinary\n%%Page: 2 2\nshowpage\n%%Trailer\n%%EOF\n"},
        {"cut_off", head + "%%BeginData: " + std::to_string(blob.size() * 2) + " Binary Bytes\n" +
                        blob + "%%Page: 2 2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/doc.ps";
        write_file(path, c.bytes);
        auto from_file = [&](DOCUMENT *(*scan)(FILE *)) {
            FILE *f = std::fopen(path.c_str(), "rb");
            gs_clearmess();
            DOCUMENT *d = scan(f);
            std::string listing;
            if (d)
                dsc_dump_rows(*d, "doc", [&](const char *row) { listing += row; });
            psfree(d);
            std::fclose(f);
            return listing;
        };
        std::string fast = from_file(block_scan);
        EXPECT_NE(fast, "");
        EXPECT_EQ(fast, from_file(psscan_reference));
    }
    remove_tree(dir);
}

void copies_match(const std::vector<std::pair<std::string, std::string>> &docs);

struct Copied {
    std::string written;
    std::string returned;
    PS_OFFSET position = 0;
};

typedef char *(*CopyFn)(FILE *, FILE *, PS_OFFSET, PS_OFFSET, const char *);

Copied copied(FILE *from, CopyFn copy, PS_OFFSET begin, PS_OFFSET end, const char *comment)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *to = open_memstream(&buf, &size);
    char *line = copy(from, to, begin, end, comment);
    std::fclose(to);
    Copied c;
    c.written.assign(buf, size);
    std::free(buf);
    if (line) {
        c.returned = line;
        std::free(line);
    }
    c.position = ftello(from);
    return c;
}

void expect_same_copy(FILE *from, PS_OFFSET begin, PS_OFFSET end, const char *comment,
                      bool then_rest)
{
    Copied fast = copied(from, pscopyuntil, begin, end, comment);
    Copied fast_rest;
    if (then_rest)
        fast_rest = copied(from, pscopyuntil, -1, end, nullptr);
    Copied plain = copied(from, pscopyuntil_reference, begin, end, comment);
    Copied plain_rest;
    if (then_rest)
        plain_rest = copied(from, pscopyuntil_reference, -1, end, nullptr);
    EXPECT_EQ(fast.written, plain.written);
    EXPECT_EQ(fast.returned, plain.returned);
    EXPECT_EQ(fast.position, plain.position);
    EXPECT_EQ(fast_rest.written, plain_rest.written);
    EXPECT_EQ(fast_rest.position, plain_rest.position);
}

TEST(BlockReading, CopyWritesAndStopsAsPlainLines)
{
    auto docs = corpus();
    each_kernel([&] { copies_match(docs); });
}

void copies_match(const std::vector<std::pair<std::string, std::string>> &docs)
{
    std::mt19937 rng(7);
    for (const auto &[name, bytes] : docs) {
        SCOPED_TRACE(name);
        MemFile f(bytes);
        DOCUMENT *d = psscan(f.get());
        PS_OFFSET size = static_cast<PS_OFFSET>(bytes.size());
        if (d) {
            // Each page as the interpreter and the extraction take it: up to its
            // %%Page: line and then the rest; and the whole document in one copy.
            for (unsigned i = 0; i < d->numpages; i++) {
                SCOPED_TRACE("page " + std::to_string(i + 1));
                expect_same_copy(f.get(), d->pages[i].begin, d->pages[i].end, "%%Page:", true);
            }
            expect_same_copy(f.get(), d->header.begin, d->trailer.end, nullptr, false);
            psfree(d);
        }
        // Ranges that begin and end anywhere, with stop comments of every kind, one that
        // does not begin with "%" among them.
        const char *const comments[] = {nullptr, "%%Page:", "%%Trailer", "(50%", "", "%"};
        for (int k = 0; k < 12 && size > 0; k++) {
            PS_OFFSET begin = static_cast<PS_OFFSET>(rng() % static_cast<unsigned>(size));
            PS_OFFSET end = begin + static_cast<PS_OFFSET>(rng() % 400000);
            const char *comment = comments[rng() % 6];
            SCOPED_TRACE("range " + std::to_string(begin) + " " + std::to_string(end) + " " +
                         (comment ? comment : "-"));
            expect_same_copy(f.get(), begin, end, comment, comment != nullptr);
        }
    }
}

} // namespace
