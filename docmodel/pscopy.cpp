#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docmodel/document.h"
#include "docmodel/memfatal.h"

namespace {

constexpr int LINE_BUF = 257;     // 256 bytes of text and the terminating zero
constexpr size_t BLOCK = 5120;    // counted binary data moves in blocks of this size

// copy_bytes: moves `count` bytes from `from` to `to` untouched; stops early at the end
// of the source, writing only what was read.
void copy_bytes(FILE *from, FILE *to, long count)
{
    char block[BLOCK];
    while (count > 0) {
        size_t want = count > static_cast<long>(BLOCK) ? BLOCK : static_cast<size_t>(count);
        size_t got = std::fread(block, 1, want, from);
        if (got > 0)
            std::fwrite(block, 1, got, to);
        if (got < want)
            return;
        count -= static_cast<long>(got);
    }
}

// line_ended: true when a piece read by psfgets finishes its physical line.
bool line_ended(const char *line, size_t len)
{
    return len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r');
}

// piece_length: the bytes psfgets stored. A NUL byte in the text would hide the rest of the
// piece from strlen, so the length is found from the file position instead.
size_t piece_length(FILE *from, long before, const char *line)
{
    long after = std::ftell(from);
    if (before >= 0 && after >= before)
        return static_cast<size_t>(after - before);
    return std::strlen(line);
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
    std::fseek(file, static_cast<long>(doseps->ps_begin), SEEK_SET);
    return doseps->ps_begin + doseps->ps_length;
}

char *pscopyuntil(FILE *from, FILE *to, PS_OFFSET begin, PS_OFFSET end, const char *comment)
{
    char line[LINE_BUF];
    size_t comment_len = comment ? std::strlen(comment) : 0;
    if (begin >= 0)
        std::fseek(from, begin, SEEK_SET);
    while (std::ftell(from) < end && !std::feof(from)) {
        long before = std::ftell(from);
        // A line never runs past the end offset: offsets from the scanner fall on line
        // starts, except where a DOS EPS file's PostScript ends without a line end and the
        // binary preview follows at once; reading on would copy preview bytes as text.
        int room = LINE_BUF;
        if (before >= 0 && end - before < LINE_BUF - 1)
            room = static_cast<int>(end - before) + 1;
        if (!psfgets(line, room, from))
            break;
        size_t len = piece_length(from, before, line);
        if (comment && std::strncmp(line, comment, comment_len) == 0)
            return dm_strdup(line);
        std::fwrite(line, 1, len, to);
        if (std::strncmp(line, "%%BeginData:", 12) == 0) {
            int count = 0;
            char word[LINE_BUF] = "";
            int got = std::sscanf(line + 12, "%d %*s %256s", &count, word);
            if (got >= 1) {
                if (got == 2 && std::strcmp(word, "Lines") == 0) {
                    // A piece that fills the buffer without a line end continues the
                    // same line, so it does not use up one of the counted lines.
                    for (int i = 0; i < count;) {
                        long at = std::ftell(from);
                        if (!psfgets(line, LINE_BUF, from))
                            break;
                        size_t n = piece_length(from, at, line);
                        std::fwrite(line, 1, n, to);
                        if (n < LINE_BUF - 1 || line_ended(line, n))
                            i++;
                    }
                } else {
                    copy_bytes(from, to, count);
                }
            }
        } else if (std::strncmp(line, "%%BeginBinary:", 14) == 0) {
            int count = 0;
            if (std::sscanf(line + 14, "%d", &count) == 1)
                copy_bytes(from, to, count);
        }
    }
    return nullptr;
}

void pscopy(FILE *from, FILE *to, PS_OFFSET begin, PS_OFFSET end)
{
    pscopyuntil(from, to, begin, end, nullptr);
}
