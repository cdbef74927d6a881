#include "docmodel/linereader.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t FIRST_BLOCK = 8192;
}

PsLineReader::PsLineReader(FILE *file, PS_OFFSET start, PS_OFFSET limit, size_t block)
    : file_(file), limit_(limit), max_(std::max<size_t>(block, 1024)), base_(start)
{
    size_ = std::min(max_, FIRST_BLOCK);
    buf_.reset(new char[size_]);
}

size_t PsLineReader::fill(size_t want)
{
    size_t avail = lim_ - pos_;
    if (avail >= want || end_)
        return avail;
    // A buffer that the last read filled completely is too small for this file.
    bool outgrown = lim_ == size_ && size_ < max_;
    size_t grown = outgrown ? std::min(max_, size_ * 4) : size_;
    grown = std::max(grown, want);
    if (grown != size_) {
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), buf_.get() + pos_, avail);
        buf_ = std::move(bigger);
        size_ = grown;
    } else if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, avail);
    }
    base_ += static_cast<PS_OFFSET>(pos_);
    pos_ = 0;
    lim_ = avail;
    while (lim_ < want && !end_) {
        size_t got = std::fread(buf_.get() + lim_, 1, size_ - lim_, file_);
        if (got == 0)
            end_ = true; // end of file or read error: both end the input
        lim_ += got;
    }
    return lim_ - pos_;
}

size_t PsLineReader::getline(char *buf, int n)
{
    if (n < 2)
        return 0;
    size_t maxstore = static_cast<size_t>(n - 1);
    if (limit_ >= 0) {
        PS_OFFSET left = limit_ - tell();
        if (left <= 0)
            return 0;
        maxstore = std::min(maxstore, static_cast<size_t>(left));
    }
    // One byte beyond the piece, so that a CR LF pair is seen whole.
    size_t avail = fill(maxstore + 1);
    if (avail == 0)
        return 0;
    const char *p = buf_.get() + pos_;
    size_t scan = std::min(avail, maxstore);
    // Lines of PostScript are mostly short: a plain loop finds the end sooner than a
    // library search started twice (once per line end character).
    size_t i = 0;
    while (i < scan && p[i] != '\n' && p[i] != '\r')
        i++;
    size_t k;
    if (i == scan) {
        k = scan;
    } else {
        k = i + 1;
        if (p[i] == '\r' && k < maxstore && k < avail && p[k] == '\n')
            k++;
    }
    std::memcpy(buf, p, k);
    buf[k] = '\0';
    pos_ += k;
    return k;
}

void PsLineReader::pass_lines(char first, unsigned long *counted, long *lines)
{
    constexpr size_t PIECE = 256;
    unsigned long total = 0;
    long count = 0;
    for (;;) {
        size_t maxstore = PIECE;
        if (limit_ >= 0) {
            PS_OFFSET left = limit_ - tell();
            if (left <= 0)
                break;
            maxstore = std::min(maxstore, static_cast<size_t>(left));
        }
        size_t avail = lim_ - pos_;
        if (avail <= maxstore) {
            avail = fill(maxstore + 1);
            if (avail == 0)
                break;
        }
        const char *p = buf_.get() + pos_;
        if (p[0] == first)
            break;
        size_t scan = std::min(avail, maxstore);
        PS_OFFSET here = tell();
        if (cr_free_to_ <= here) {
            const void *cr = std::memchr(p, '\r', avail);
            cr_free_to_ = cr ? here + (static_cast<const char *>(cr) - p) : here + static_cast<PS_OFFSET>(avail);
        }
        size_t i;
        if (here + static_cast<PS_OFFSET>(scan) <= cr_free_to_) {
            const void *lf = std::memchr(p, '\n', scan);
            i = lf ? static_cast<size_t>(static_cast<const char *>(lf) - p) : scan;
        } else {
            i = 0;
            while (i < scan && p[i] != '\n' && p[i] != '\r')
                i++;
        }
        size_t k;
        size_t counts;
        if (i == scan) {
            k = counts = scan;
        } else {
            k = counts = i + 1;
            if (p[i] == '\r' && k < maxstore && k < avail && p[k] == '\n')
                k++; // CR LF: both bytes pass, counted as one line end
        }
        pos_ += k;
        total += counts;
        count++;
    }
    *counted += total;
    *lines += count;
}

size_t PsLineReader::skip(size_t count)
{
    if (limit_ >= 0) {
        PS_OFFSET left = limit_ - tell();
        count = left <= 0 ? 0 : std::min(count, static_cast<size_t>(left));
    }
    size_t done = 0;
    while (done < count) {
        size_t avail = lim_ - pos_;
        if (avail == 0) {
            if (end_)
                break;
            base_ += static_cast<PS_OFFSET>(lim_);
            pos_ = lim_ = 0;
            avail = fill(1);
            if (avail == 0)
                break;
        }
        size_t take = std::min(avail, count - done);
        pos_ += take;
        done += take;
    }
    return done;
}

int PsLineReader::peek()
{
    if (limit_ >= 0 && tell() >= limit_)
        return EOF;
    if (fill(1) == 0)
        return EOF;
    return static_cast<unsigned char>(buf_[pos_]);
}
