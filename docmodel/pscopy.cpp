#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docmodel/document.h"
#include "docmodel/linereader.h"
#include "docmodel/memfatal.h"

namespace {

constexpr int LINE_BUF = 257; // 256 bytes of text and the terminating zero

// line_ended: true when a piece read by psfgets finishes its physical line.
bool line_ended(const char *line, size_t len)
{
    return len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r');
}

} // namespace

char *psfgets(char *buf, int n, FILE *file)
{
    if (n < 2)
        return nullptr;
    int stored = 0;
    flockfile(file);
    while (stored < n - 1) {
        int c = getc_unlocked(file);
        if (c == EOF)
            break;
        buf[stored++] = static_cast<char>(c);
        if (c == '\n')
            break;
        if (c == '\r') {
            if (stored < n - 1) {
                c = getc_unlocked(file);
                if (c == '\n')
                    buf[stored++] = '\n';
                else if (c != EOF)
                    ungetc(c, file);
            }
            break;
        }
    }
    bool failed = ferror_unlocked(file) != 0;
    funlockfile(file);
    if (stored == 0 || failed)
        return nullptr;
    buf[stored] = '\0';
    return buf;
}

unsigned long reorder_dword(unsigned long val)
{
    const unsigned int one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    if (first == 1)
        return val & 0xffffffffUL;
    return ((val & 0xff) << 24) | ((val & 0xff00) << 8) | ((val >> 8) & 0xff00) |
           ((val >> 24) & 0xff);
}

unsigned int reorder_word(unsigned int val)
{
    const unsigned int one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    if (first == 1)
        return val & 0xffff;
    return ((val & 0xff) << 8) | ((val >> 8) & 0xff);
}

namespace {

// read_le: one little-endian field as the bytes lie in the file; 0 when the file is short.
unsigned long read_le(FILE *file, int size)
{
    unsigned char b[4] = {0, 0, 0, 0};
    if (std::fread(b, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size))
        return 0;
    // The bytes are assembled in host order and then put right by the reorder functions,
    // the same path a value read straight into a host integer would take.
    unsigned long raw = 0;
    if (size == 4) {
        uint32_t v;
        std::memcpy(&v, b, 4);
        raw = reorder_dword(v);
    } else {
        uint16_t v;
        std::memcpy(&v, b, 2);
        raw = reorder_word(v);
    }
    return raw;
}

} // namespace

unsigned long ps_read_doseps(FILE *file, DOSEPS *doseps)
{
    unsigned char id[4];
    if (std::fread(id, 1, 4, file) != 4 || id[0] != 0xc5 || id[1] != 0xd0 || id[2] != 0xd3 ||
        id[3] != 0xc6) {
        std::rewind(file);
        return 0;
    }
    std::memcpy(doseps->id, id, 4);
    doseps->ps_begin = read_le(file, 4);
    doseps->ps_length = read_le(file, 4);
    doseps->mf_begin = read_le(file, 4);
    doseps->mf_length = read_le(file, 4);
    doseps->tiff_begin = read_le(file, 4);
    doseps->tiff_length = read_le(file, 4);
    doseps->checksum = static_cast<unsigned int>(read_le(file, 2));
    std::clearerr(file);
    fseeko(file, static_cast<PS_OFFSET>(doseps->ps_begin), SEEK_SET);
    return doseps->ps_begin + doseps->ps_length;
}

char *pscopyuntil(FILE *from, FILE *to, PS_OFFSET begin, PS_OFFSET end, const char *comment)
{
    if (begin >= 0)
        fseeko(from, begin, SEEK_SET);
    PS_OFFSET at = ftello(from);
    if (at < 0 || at >= end)
        return nullptr;
    // A line never runs past the end offset: offsets from the scanner fall on line starts,
    // except where a DOS EPS file's PostScript ends without a line end and the binary
    // preview follows at once; reading on would copy preview bytes as text. Counted data
    // is the exception: it is copied whole, even past the end.
    PsLineReader rd(from, at, end);
    size_t comment_len = comment ? std::strlen(comment) : 0;
    // Only lines that begin with these can be ones the copier must look at: counted data
    // and the stop comment.
    char stop_a = '%';
    char stop_b = comment_len ? comment[0] : '%';
    char line[LINE_BUF];
    char *result = nullptr;
    while (rd.tell() < end) {
        if (!comment || comment_len > 0)
            rd.copy_lines(stop_a, stop_b, to);
        size_t len = rd.getline(line, LINE_BUF);
        if (len == 0)
            break;
        if (comment && std::strncmp(line, comment, comment_len) == 0) {
            result = dm_strdup(line);
            break;
        }
        std::fwrite(line, 1, len, to);
        if (std::strncmp(line, "%%BeginData:", 12) == 0) {
            int count = 0;
            char word[LINE_BUF] = "";
            int got = std::sscanf(line + 12, "%d %*s %256s", &count, word);
            if (got >= 1) {
                rd.set_limit(-1);
                if (got == 2 && std::strcmp(word, "Lines") == 0) {
                    // A piece that fills the buffer without a line end continues the
                    // same line, so it does not use up one of the counted lines.
                    for (int i = 0; i < count;) {
                        size_t n = rd.getline(line, LINE_BUF);
                        if (n == 0)
                            break;
                        std::fwrite(line, 1, n, to);
                        if (n < LINE_BUF - 1 || line_ended(line, n))
                            i++;
                    }
                } else if (count > 0) {
                    rd.copy(static_cast<uint64_t>(count), to);
                }
                rd.set_limit(end);
            }
        } else if (std::strncmp(line, "%%BeginBinary:", 14) == 0) {
            int count = 0;
            if (std::sscanf(line + 14, "%d", &count) == 1 && count > 0) {
                rd.set_limit(-1);
                rd.copy(static_cast<uint64_t>(count), to);
                rd.set_limit(end);
            }
        }
    }
    // The caller may read on from where the copy stopped (the rest of a page after its
    // %%Page: line).
    rd.sync_file();
    return result;
}

void pscopy(FILE *from, FILE *to, PS_OFFSET begin, PS_OFFSET end)
{
    pscopyuntil(from, to, begin, end, nullptr);
}
