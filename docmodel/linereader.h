// The scanner's and the copier's line sources. Both give exactly the lines psfgets would give
// on the same bytes (pieces of at most n-1 bytes, LF, CR LF or a lone CR ending a line).
//
// PsLineReader reads the file in large blocks and passes over the lines that no rule looks
// at (those that do not begin with "%") 64 bytes at a time, so that scanning a plotter's
// hundreds of megabytes of short drawing lines costs little more than reading them.
//
// Once a reader owns a FILE, nothing else may read or seek that FILE until the reader is
// gone (or has given it back with sync_file): the file position runs ahead of tell().
// One thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "docmodel/document.h"

// PsLineSource: what the DSC scanner reads through. Offsets are file offsets.
class PsLineSource {
public:
    virtual ~PsLineSource() = default;
    // getline: reads one line as psfgets(buf, n, file) would, never past the limit; returns
    // the number of bytes stored (the text may hold NUL bytes), 0 at the end of the input
    // or on a read error (buf is then left as it was).
    virtual size_t getline(char *buf, int n) = 0;
    // pass_lines: passes over the lines that getline(buf, 257) would return next, as long
    // as they do not begin with `first`; stops before one that does, or at the end of the
    // input. Adds each line's length to *counted (a CR LF end counting as one byte) and the
    // number of lines to *lines. A source may also pass over none and leave every line to
    // getline: the scanner treats the lines the same either way.
    virtual void pass_lines(char first, uint64_t *counted, long *lines) = 0;
    // skip: passes over up to `count` bytes unread, never past the limit; returns how many
    // there were.
    virtual uint64_t skip(uint64_t count) = 0;
    // peek: the next byte without consuming it, or EOF.
    virtual int peek() = 0;
    // tell: the offset of the next byte to be read.
    virtual PS_OFFSET tell() const = 0;
};

class PsLineReader final : public PsLineSource {
public:
    // file: open for binary reading and positioned at `start`, the offset tell() reports
    // for the first byte. limit: offset where the input counts as ended (the end of the
    // PostScript section of a DOS EPS file, the end of a range to copy), or a negative
    // value for none. block: the most read at once.
    PsLineReader(FILE *file, PS_OFFSET start, PS_OFFSET limit = -1,
                 size_t block = 256 * 1024);

    size_t getline(char *buf, int n) override;
    void pass_lines(char first, uint64_t *counted, long *lines) override;
    // skip: over a regular file a long skip seeks rather than reads; it stops at the end of
    // the file either way.
    uint64_t skip(uint64_t count) override;
    int peek() override;
    PS_OFFSET tell() const override { return base_ + static_cast<PS_OFFSET>(pos_); }

    // copy_lines: pass_lines for the copier: stops before a line that begins with `a` or
    // `b`, and writes every byte passed over to `to` unchanged.
    void copy_lines(char a, char b, FILE *to);
    // copy: moves up to `count` bytes to `to` unread, never past the limit; returns how many.
    uint64_t copy(uint64_t count, FILE *to);

    // set_limit: moves the limit (negative: none), for counted data that may run past the
    // end of a range.
    void set_limit(PS_OFFSET limit) { limit_ = limit; }
    // set_progress: calls `fn` each time about `every` more bytes have been read (seeking
    // past data counts as reading it), with `total` as the size to report against.
    void set_progress(PS_PROGRESS fn, void *ctx, PS_OFFSET total, PS_OFFSET every);
    // sync_file: leaves the FILE positioned at tell(), for a caller that reads on by
    // itself; false when it cannot be positioned.
    bool sync_file();

private:
    // fill: tries to have at least `want` unread bytes in the buffer; returns how many
    // there are (fewer only at the end of the input). Moves the unread bytes to the front.
    size_t fill(size_t want);
    // end_index: index in buf_ where the usable input ends (the limit or the valid bytes).
    size_t end_index() const;
    // pass: the loop behind pass_lines and copy_lines; gives `sink` each run of bytes
    // passed over before the buffer moves.
    template <class Sink>
    void pass(char a, char b, uint64_t *counted, long *lines, Sink &&sink);
    // one_line: passes over the single line at pos_ (avail bytes valid, at most maxstore
    // stored); returns its counted length.
    size_t one_line(size_t avail, size_t maxstore);
    void report();

    FILE *file_;
    PS_OFFSET limit_;
    // The buffer starts small, since most documents are, and grows up to `max_` as the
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
    // Lines before this offset are taken one by one: the last stride there held a line
    // the 64-byte passage cannot take whole (a lone CR, a piece of a long line).
    PS_OFFSET exact_to_ = 0;

    PS_PROGRESS progress_ = nullptr;
    void *progress_ctx_ = nullptr;
    PS_OFFSET progress_total_ = 0;
    PS_OFFSET progress_every_ = 0;
    PS_OFFSET progress_next_ = 0;
};

// ps_stride_kernel: chooses how lines are passed over: 1 with the 32-byte compares of AVX2
// (the default where the processor has them), 0 with the 16-byte compares every x86-64
// processor has (or plain code elsewhere), -1 leaves the choice. Returns the kernel in use
// before. For the tests and the benchmark, which check and time both; not thread-safe.
int ps_stride_kernel(int wide);

// psscan_lines: the scanner's classification over any line source positioned at the start
// of the PostScript (after a DOS EPS header, which `doseps` then holds). psscan runs it
// over a PsLineReader; docmodel/reference.h runs it over plain psfgets lines.
DOCUMENT *psscan_lines(PsLineSource &source, const DOSEPS *doseps);
