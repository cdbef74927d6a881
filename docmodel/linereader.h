// PsLineReader: the DSC scanner's line source. It gives exactly the lines psfgets would give
// on the same bytes (pieces of at most n-1 bytes, LF, CR LF or a lone CR ending a line), but
// reads the file in large blocks, so that scanning a plotter's hundreds of megabytes of short
// lines costs little more than finding their line ends.
//
// Once a reader owns a FILE, nothing else may read or seek that FILE until the reader is
// gone: the file position runs ahead of tell(). One thread.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>

#include "docmodel/document.h"

class PsLineReader {
public:
    // file: open for binary reading and positioned at `start`, the offset tell() reports
    // for the first byte. limit: offset where the input counts as ended (the end of the
    // PostScript section of a DOS EPS file), or a negative value for none.
    PsLineReader(FILE *file, PS_OFFSET start, PS_OFFSET limit = -1,
                 size_t block = 256 * 1024);

    // getline: reads one line as psfgets(buf, n, file) would, never past the limit; returns
    // the number of bytes stored (the text may hold NUL bytes), 0 at the end of the input
    // or on a read error (buf is then left as it was).
    size_t getline(char *buf, int n);

    // pass_lines: passes over the lines that getline(buf, 257) would return next, as long
    // as they do not begin with `first`; stops before one that does, or at the end of the
    // input. Adds each line's length to *counted (a CR LF end counting as one byte) and the
    // number of lines to *lines. The scanner ignores such lines in most sections, and this
    // spares it copying each one out.
    void pass_lines(char first, unsigned long *counted, long *lines);

    // skip: passes over up to `count` bytes unread; returns how many there were.
    size_t skip(size_t count);

    // peek: the next byte without consuming it, or EOF.
    int peek();
    // tell: the offset of the next byte to be read.
    PS_OFFSET tell() const { return base_ + static_cast<PS_OFFSET>(pos_); }

private:
    // fill: tries to have at least `want` unread bytes in the buffer; returns how many
    // there are (fewer only at the end of the input).
    size_t fill(size_t want);

    FILE *file_;
    PS_OFFSET limit_;
    // The buffer starts small, since most documents are, and grows up to `block` as the
    // file turns out to be larger.
    std::unique_ptr<char[]> buf_;
    size_t size_;
    size_t max_;
    size_t pos_ = 0; // next unread byte in buf_
    size_t lim_ = 0; // end of the valid bytes in buf_
    PS_OFFSET base_; // file offset of buf_[0]
    bool end_ = false;
    // The bytes before this offset, from where it was last looked for, hold no CR: up to
    // there a line can only end at LF, which the library's search finds fastest.
    PS_OFFSET cr_free_to_ = 0;
};
