/*
 * Feeds the DSC scanner from a stdio file through psfgets, and copies a byte range of such a file
 * up to a given comment line. The line source keeps no position of its own: reading, skipping,
 * peeking and telling all work from the file's current offset, so outside code must not move the
 * file during a scan. A limit that is not negative is an absolute offset that acts as the end of
 * input.
 */
#include "docmodel/reference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "docmodel/memfatal.h"

namespace {

constexpr int LINE_BUF = 257;
constexpr size_t BLOCK = 5120;

// copy_bytes: moves `count` bytes untouched; stops early at the end of the source, writing
// only what was read.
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

// A lone CR ends a line here just as LF does.
bool line_ended(const char *line, size_t len)
{
    return len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r');
}

// piece_length: the bytes psfgets stored, NUL bytes included, from the file position.
size_t piece_length(FILE *from, PS_OFFSET before, const char *line)
{
    PS_OFFSET after = ftello(from);
    if (before >= 0 && after >= before)
        return static_cast<size_t>(after - before);
    // Reached only when the offsets are unusable; strlen stops at the first NUL byte.
    return std::strlen(line);
}

} // namespace

size_t PsfgetsLines::getline(char *buf, int n)
{
    if (n < 2)
        return 0;
    PS_OFFSET before = ftello(file_);
    int room = n;
    if (limit_ >= 0) {
        PS_OFFSET left = limit_ - before;
        if (left <= 0)
            return 0;
        // One extra place holds the terminator: with 10 bytes left and n at 257, room becomes 11,
        // so the read cannot cross the limit.
        if (left < n - 1)
            room = static_cast<int>(left) + 1;
    }
    if (!psfgets(buf, room, file_))
        return 0;
    // The offset difference also counts NUL bytes within the line, which strlen would miss.
    return static_cast<size_t>(ftello(file_) - before);
}

// Reads and discards instead of seeking, so the result is the number of bytes really passed, less
// than count at the limit or the end of the file.
uint64_t PsfgetsLines::skip(uint64_t count)
{
    if (limit_ >= 0) {
        PS_OFFSET left = limit_ - ftello(file_);
        count = left <= 0 ? 0 : std::min(count, static_cast<uint64_t>(left));
    }
    char block[BLOCK];
    uint64_t done = 0;
    while (done < count) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(BLOCK, count - done));
        size_t got = std::fread(block, 1, want, file_);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

int PsfgetsLines::peek()
{
    if (limit_ >= 0 && ftello(file_) >= limit_)
        return EOF;
    int c = std::getc(file_);
    if (c != EOF)
        std::ungetc(c, file_);
    return c;
}

PS_OFFSET PsfgetsLines::tell() const
{
    return ftello(file_);
}

DOCUMENT *psscan_reference(FILE *file)
{
    if (!file)
        return nullptr;
    std::rewind(file);
    DOSEPS doseps{};
    unsigned long ps_end = ps_read_doseps(file, &doseps);
    // A zero ps_end means no limit, and the scanner then gets no DOSEPS record.
    PsfgetsLines lines(file, ps_end ? static_cast<PS_OFFSET>(ps_end) : -1);
    return psscan_lines(lines, ps_end ? &doseps : nullptr);
}

// Returns the first line that begins with comment as a new string the caller must free; that line
// is consumed but not written. Null means the copy ended without a match. A negative begin
// continues from the current position.
char *pscopyuntil_reference(FILE *from, FILE *to, PS_OFFSET begin, PS_OFFSET end,
                            const char *comment)
{
    char line[LINE_BUF];
    size_t comment_len = comment ? std::strlen(comment) : 0;
    if (begin >= 0)
        fseeko(from, begin, SEEK_SET);
    while (ftello(from) < end && !std::feof(from)) {
        PS_OFFSET before = ftello(from);
        int room = LINE_BUF;
        if (before >= 0 && end - before < LINE_BUF - 1)
            room = static_cast<int>(end - before) + 1;
        if (!psfgets(line, room, from))
            break;
        size_t len = piece_length(from, before, line);
        if (comment && std::strncmp(line, comment, comment_len) == 0)
            return dm_strdup(line);
        std::fwrite(line, 1, len, to);
        // Counted data is copied without being compared with comment, so a lookalike inside it
        // cannot end the copy.
        if (std::strncmp(line, "%%BeginData:", 12) == 0) {
            int count = 0;
            char word[LINE_BUF] = "";
            int got = std::sscanf(line + 12, "%d %*s %256s", &count, word);
            if (got >= 1) {
                if (got == 2 && std::strcmp(word, "Lines") == 0) {
                    for (int i = 0; i < count;) {
                        PS_OFFSET at = ftello(from);
                        if (!psfgets(line, LINE_BUF, from))
                            break;
                        size_t n = piece_length(from, at, line);
                        std::fwrite(line, 1, n, to);
                        // A 600-byte line arrives as pieces of 256, 256 and 88 bytes and counts
                        // once, at the last.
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
