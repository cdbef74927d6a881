#include "docmodel/linereader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t FIRST_BLOCK = 8192;
constexpr size_t PIECE = 256;  // 257-byte line buffers: the scanner's and the copier's
constexpr size_t STRIDE = 64;  // bytes looked at together when passing over lines
// Below this many unread bytes the buffer is topped up, so that passing over lines rarely
// falls back to taking them one by one at the end of a buffer.
constexpr size_t TOP_UP = 1024;
// A skip longer than this over a regular file seeks instead of reading.
constexpr uint64_t SEEK_OVER = 1 << 20;

inline unsigned popcount64(uint64_t x)
{
#if defined(__POPCNT__)
    return static_cast<unsigned>(__builtin_popcountll(x));
#else
    // Without the instruction the builtin becomes a library call, dearer than this.
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// Masks: one bit per byte of a 64-byte stride: line feeds, carriage returns, and the bytes
// that make a line worth stopping at when it begins with them.
struct Masks {
    uint64_t lf, cr, stop;
};

Masks masks_of(const char *p, char a, char b)
{
    Masks m{0, 0, 0};
#if defined(__SSE2__)
    const __m128i vlf = _mm_set1_epi8('\n'), vcr = _mm_set1_epi8('\r');
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    auto bits = [](__m128i eq) {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq)));
    };
    for (unsigned k = 0; k < 4; k++) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        m.lf |= bits(_mm_cmpeq_epi8(x, vlf)) << (16 * k);
        m.cr |= bits(_mm_cmpeq_epi8(x, vcr)) << (16 * k);
        m.stop |= bits(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb))) << (16 * k);
    }
#else
    for (unsigned i = 0; i < 64; i++) {
        uint64_t bit = uint64_t{1} << i;
        if (p[i] == '\n')
            m.lf |= bit;
        if (p[i] == '\r')
            m.cr |= bit;
        if (p[i] == a || p[i] == b)
            m.stop |= bit;
    }
#endif
    return m;
}

// QuietRun: what quiet_strides passed over.
struct QuietRun {
    size_t strides; // whole strides passed
    uint64_t lfs;   // line feeds in them
    uint64_t crlfs; // CR LF pairs in them
    uint64_t bound; // at most this many bytes of an unfinished line precede the next stride
};

// quiet_stride: the test that decides whether a stride, whose line feed, CR and stop-byte
// masks are given, can be passed over as a whole: each CR must be followed by LF within
// it, and no stop byte may begin a line (carry: the byte before the stride is LF).
inline bool quiet_stride(uint64_t lf, uint64_t cr, uint64_t stop, uint64_t carry)
{
    return (cr & ~(lf >> 1)) == 0 && (stop & ((lf << 1) | carry)) == 0;
}

// quiet_strides: passes over up to n strides from p (p[64 * n] must be readable) as long as
// each is quiet (above) and no line can be longer than one piece: `bound` bounds the bytes
// of the unfinished line before a stride, and a stride is taken only when even a line that
// ends at its last byte stays within a piece. In such strides every line ends in LF or CR
// LF, and none needs looking at: only the line ends are counted. carry: the byte before p
// is a LF that begins a line still to be looked at (0 when p itself has been looked at).
QuietRun quiet_strides_generic(const char *p, size_t n, char a, char b, uint64_t bound,
                               uint64_t carry)
{
    QuietRun r{0, 0, 0, bound};
#if defined(__SSE2__)
    const __m128i vlf = _mm_set1_epi8('\n'), vcr = _mm_set1_epi8('\r');
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), zero = _mm_setzero_si128();
    auto bits = [](__m128i eq) {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq)));
    };
    __m128i acc = zero; // per-lane LF counts, emptied before a lane can overflow
    unsigned in_acc = 0;
    for (; r.strides < n && r.bound + STRIDE <= PIECE; r.strides++) {
        const char *s = p + STRIDE * r.strides;
        const __m128i *q = reinterpret_cast<const __m128i *>(s);
        __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1);
        __m128i x2 = _mm_loadu_si128(q + 2), x3 = _mm_loadu_si128(q + 3);
        __m128i e0 = _mm_cmpeq_epi8(x0, vlf), e1 = _mm_cmpeq_epi8(x1, vlf);
        __m128i e2 = _mm_cmpeq_epi8(x2, vlf), e3 = _mm_cmpeq_epi8(x3, vlf);
        auto special = [&](__m128i x) {
            return _mm_or_si128(_mm_cmpeq_epi8(x, vcr),
                                _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
        };
        __m128i sp = _mm_or_si128(_mm_or_si128(special(x0), special(x1)),
                                  _mm_or_si128(special(x2), special(x3)));
        if (_mm_movemask_epi8(sp)) {
            // Rarer: a CR or a stop byte somewhere; the stride is still quiet when each CR
            // ends a line with the LF after it and no stop byte begins a line.
            uint64_t lf = bits(e0) | bits(e1) << 16 | bits(e2) << 32 | bits(e3) << 48;
            uint64_t cr = bits(_mm_cmpeq_epi8(x0, vcr)) | bits(_mm_cmpeq_epi8(x1, vcr)) << 16 |
                          bits(_mm_cmpeq_epi8(x2, vcr)) << 32 |
                          bits(_mm_cmpeq_epi8(x3, vcr)) << 48;
            uint64_t st = bits(_mm_or_si128(_mm_cmpeq_epi8(x0, va), _mm_cmpeq_epi8(x0, vb))) |
                          bits(_mm_or_si128(_mm_cmpeq_epi8(x1, va), _mm_cmpeq_epi8(x1, vb))) << 16 |
                          bits(_mm_or_si128(_mm_cmpeq_epi8(x2, va), _mm_cmpeq_epi8(x2, vb))) << 32 |
                          bits(_mm_or_si128(_mm_cmpeq_epi8(x3, va), _mm_cmpeq_epi8(x3, vb))) << 48;
            uint64_t in = r.strides ? (s[-1] == '\n' ? 1 : 0) : carry;
            if (!quiet_stride(lf, cr, st, in))
                break;
            r.crlfs += popcount64(cr);
        }
        bool any = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3)));
        acc = _mm_sub_epi8(_mm_sub_epi8(acc, e0), e1);
        acc = _mm_sub_epi8(_mm_sub_epi8(acc, e2), e3);
        if (++in_acc == 63) { // 4 a stride: 63 strides fill a lane to 252
            __m128i sums = _mm_sad_epu8(acc, zero);
            r.lfs += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                     static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
            acc = zero;
            in_acc = 0;
        }
        r.bound = any ? STRIDE - 1 : r.bound + STRIDE;
    }
    __m128i sums = _mm_sad_epu8(acc, zero);
    r.lfs += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#else
    for (; r.strides < n && r.bound + STRIDE <= PIECE; r.strides++) {
        const char *s = p + STRIDE * r.strides;
        Masks m = masks_of(s, a, b);
        uint64_t in = r.strides ? (s[-1] == '\n' ? 1 : 0) : carry;
        if (!quiet_stride(m.lf, m.cr, m.stop, in))
            break;
        r.lfs += popcount64(m.lf);
        r.crlfs += popcount64(m.cr);
        r.bound = m.lf ? STRIDE - 1 : r.bound + STRIDE;
    }
#endif
    return r;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with 32-byte compares, for processors that have them.
__attribute__((target("avx2"))) inline uint64_t bits32(__m256i eq)
{
    return static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(eq)));
}

__attribute__((target("avx2"))) inline uint64_t sum_lanes(__m256i acc)
{
    __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

__attribute__((target("avx2"))) QuietRun quiet_strides_avx2(const char *p, size_t n, char a,
                                                             char b, uint64_t bound,
                                                             uint64_t carry)
{
    QuietRun r{0, 0, 0, bound};
    const __m256i vlf = _mm256_set1_epi8('\n'), vcr = _mm256_set1_epi8('\r');
    const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b);
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    unsigned in_acc = 0;
    for (; r.strides < n && r.bound + STRIDE <= PIECE; r.strides++) {
        const char *s = p + STRIDE * r.strides;
        const __m256i *q = reinterpret_cast<const __m256i *>(s);
        __m256i x0 = _mm256_loadu_si256(q), x1 = _mm256_loadu_si256(q + 1);
        __m256i e0 = _mm256_cmpeq_epi8(x0, vlf), e1 = _mm256_cmpeq_epi8(x1, vlf);
        __m256i c0 = _mm256_cmpeq_epi8(x0, vcr), c1 = _mm256_cmpeq_epi8(x1, vcr);
        __m256i s0 = _mm256_or_si256(_mm256_cmpeq_epi8(x0, va), _mm256_cmpeq_epi8(x0, vb));
        __m256i s1 = _mm256_or_si256(_mm256_cmpeq_epi8(x1, va), _mm256_cmpeq_epi8(x1, vb));
        if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(c0, c1),
                                                 _mm256_or_si256(s0, s1)))) {
            uint64_t lf = bits32(e0) | bits32(e1) << 32;
            uint64_t cr = bits32(c0) | bits32(c1) << 32;
            uint64_t st = bits32(s0) | bits32(s1) << 32;
            uint64_t in = r.strides ? (s[-1] == '\n' ? 1 : 0) : carry;
            if (!quiet_stride(lf, cr, st, in))
                break;
            r.crlfs += popcount64(cr);
        }
        bool any = _mm256_movemask_epi8(_mm256_or_si256(e0, e1));
        acc = _mm256_sub_epi8(_mm256_sub_epi8(acc, e0), e1);
        if (++in_acc == 127) { // 2 a stride: 127 strides fill a lane to 254
            r.lfs += sum_lanes(acc);
            acc = zero;
            in_acc = 0;
        }
        r.bound = any ? STRIDE - 1 : r.bound + STRIDE;
    }
    r.lfs += sum_lanes(acc);
    return r;
}

bool has_avx2()
{
    // The choice is made while globals are initialised, possibly before the processor
    // model has been read.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
QuietRun quiet_strides_avx2(const char *p, size_t n, char a, char b, uint64_t bound,
                            uint64_t carry)
{
    return quiet_strides_generic(p, n, a, b, bound, carry);
}
bool has_avx2()
{
    return false;
}
#endif

typedef QuietRun (*QuietFn)(const char *, size_t, char, char, uint64_t, uint64_t);
QuietFn quiet_strides = has_avx2() ? quiet_strides_avx2 : quiet_strides_generic;

// regular_size: the size of the file behind `f` when it is a regular file, else -1.
PS_OFFSET regular_size(FILE *f)
{
    int fd = fileno(f);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<PS_OFFSET>(st.st_size);
}

} // namespace

int ps_stride_kernel(int wide)
{
    int before = quiet_strides == quiet_strides_avx2 ? 1 : 0;
    if (wide >= 0)
        quiet_strides = wide && has_avx2() ? quiet_strides_avx2 : quiet_strides_generic;
    return before;
}

// --- PsLineReader ------------------------------------------------------------------------

PsLineReader::PsLineReader(FILE *file, PS_OFFSET start, PS_OFFSET limit, size_t block)
    : file_(file), limit_(limit), max_(std::max<size_t>(block, 1024)), base_(start)
{
    // Every page of a buffer costs a fault the first time it is filled: a file of a few
    // megabytes is read in 32 blocks or more rather than through the largest buffer.
    PS_OFFSET total = regular_size(file);
    if (total > 0)
        max_ = std::min(max_, static_cast<size_t>(std::max<PS_OFFSET>(total / 32, 64 * 1024)));
    size_ = std::min(max_, FIRST_BLOCK);
    // A range of known length (a page to copy) is read at once.
    if (limit > start)
        size_ = static_cast<size_t>(std::clamp<PS_OFFSET>(limit - start + 1,
                                                          static_cast<PS_OFFSET>(size_),
                                                          static_cast<PS_OFFSET>(max_)));
    buf_.reset(new char[size_]);
}

void PsLineReader::set_progress(PS_PROGRESS fn, void *ctx, PS_OFFSET total, PS_OFFSET every)
{
    progress_ = fn;
    progress_ctx_ = ctx;
    progress_total_ = total;
    progress_every_ = std::max<PS_OFFSET>(every, 1);
    progress_next_ = base_ + lim_ + progress_every_;
}

void PsLineReader::report()
{
    PS_OFFSET done = base_ + static_cast<PS_OFFSET>(lim_);
    if (progress_ && done >= progress_next_) {
        progress_next_ = done + progress_every_;
        progress_(progress_ctx_, done, progress_total_);
    }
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
        size_t room = size_ - lim_;
        if (limit_ >= 0) {
            // Nothing past the limit is needed (a DOS EPS file's preview, the rest of the
            // document after a copied range); the limit may still be lifted later.
            PS_OFFSET left = limit_ - (base_ + static_cast<PS_OFFSET>(lim_));
            if (left <= 0)
                break;
            room = static_cast<size_t>(std::min<PS_OFFSET>(left, static_cast<PS_OFFSET>(room)));
        }
        size_t got = std::fread(buf_.get() + lim_, 1, room, file_);
        if (got == 0)
            end_ = true; // end of file or read error: both end the input
        lim_ += got;
    }
    report();
    return lim_ - pos_;
}

size_t PsLineReader::end_index() const
{
    size_t e = lim_;
    if (limit_ >= 0) {
        PS_OFFSET l = limit_ - base_;
        if (l < static_cast<PS_OFFSET>(e))
            e = l < 0 ? 0 : static_cast<size_t>(l);
    }
    return e;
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
        maxstore = static_cast<size_t>(std::min<PS_OFFSET>(static_cast<PS_OFFSET>(maxstore), left));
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

size_t PsLineReader::one_line(size_t avail, size_t maxstore)
{
    const char *p = buf_.get() + pos_;
    size_t scan = std::min(avail, maxstore);
    PS_OFFSET here = tell();
    if (cr_free_to_ <= here) {
        const void *cr = std::memchr(p, '\r', avail);
        cr_free_to_ = here + static_cast<PS_OFFSET>(cr ? static_cast<const char *>(cr) - p
                                                       : static_cast<ptrdiff_t>(avail));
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
    if (i == scan) {
        pos_ += scan;
        return scan;
    }
    size_t k = i + 1;
    size_t counts = k;
    if (p[i] == '\r' && k < maxstore && k < avail && p[k] == '\n')
        k++; // CR LF: both bytes pass, counted as one line end
    pos_ += k;
    return counts;
}

// pass: lines are passed over 64 bytes at a time while their lines end in LF or CR LF, fit
// in one piece and do not begin with a stop byte: their count is then the number of LFs,
// their counted length the bytes less the CR LF pairs. Around a lone CR, a line that may
// stop the pass or a line too long for one piece, lines are found one by one, exactly as
// getline cuts them.
template <class Sink>
void PsLineReader::pass(char a, char b, uint64_t *counted, long *lines, Sink &&sink)
{
    uint64_t total = 0;
    long count = 0;
    size_t mark = pos_; // first byte passed over and not yet given to the sink
    for (;;) {
        size_t maxstore = PIECE;
        if (limit_ >= 0) {
            PS_OFFSET left = limit_ - tell();
            if (left <= 0)
                break;
            maxstore = static_cast<size_t>(std::min<PS_OFFSET>(static_cast<PS_OFFSET>(maxstore), left));
        }
        size_t avail = lim_ - pos_;
        bool more = !end_ && (limit_ < 0 || base_ + static_cast<PS_OFFSET>(lim_) < limit_);
        if (avail <= maxstore || (avail < TOP_UP && more)) {
            sink(buf_.get() + mark, pos_ - mark);
            avail = fill(std::max(maxstore + 1, TOP_UP));
            mark = pos_;
            if (avail == 0)
                break;
        }
        const char *buf = buf_.get();
        if (buf[pos_] == a || buf[pos_] == b)
            break;

        if (tell() >= exact_to_) {
            size_t end = end_index();
            size_t start = pos_, last = pos_, at = pos_;
            uint64_t bound = 0; // see quiet_strides
            uint64_t nlines = 0, ncrlf = 0;
            bool stop = false, exact = false;
            // The byte after a stride must be valid too: it tells a CR at the stride's end
            // from a CR LF pair.
            while (at + STRIDE < end) {
                bool after_cr = at > start && buf[at - 1] == '\r';
                if (!after_cr) {
                    uint64_t carry = at > start && buf[at - 1] == '\n' ? 1 : 0;
                    QuietRun r =
                        quiet_strides(buf + at, (end - at - 1) / STRIDE, a, b, bound, carry);
                    if (r.strides) {
                        size_t from = at;
                        at += r.strides * STRIDE;
                        nlines += r.lfs;
                        ncrlf += r.crlfs;
                        bound = r.bound;
                        // The last LF passed lies in one of the last few strides.
                        for (size_t back = at; back > from;) {
                            back -= STRIDE;
                            uint64_t lf = masks_of(buf + back, a, b).lf;
                            if (lf) {
                                last = back + 64 - static_cast<size_t>(__builtin_clzll(lf));
                                break;
                            }
                        }
                        continue;
                    }
                }
                // A stride that holds a lone CR, a line that begins with a stop byte, or
                // the end of a long line: its lines are found one by one from its masks.
                const char *q = buf + at;
                Masks m = masks_of(q, a, b);
                uint64_t carry_lf = at > start && buf[at - 1] == '\n' ? 1 : 0;
                uint64_t carry_cr = after_cr ? 1 : 0;
                uint64_t next_lf = q[STRIDE] == '\n' ? 1 : 0;
                if (m.cr & ~((m.lf >> 1) | (next_lf << 63))) {
                    exact = true; // a lone CR
                    break;
                }
                uint64_t ends = m.lf;
                uint64_t crlf = m.lf & ((m.cr << 1) | carry_cr);
                uint64_t hit = m.stop & ((m.lf << 1) | carry_lf);
                if (hit) {
                    unsigned i = static_cast<unsigned>(__builtin_ctzll(hit));
                    uint64_t below = i ? ~uint64_t{0} >> (64 - i) : 0;
                    ends &= below;
                    crlf &= below;
                }
                if (ends) {
                    if ((at - last) + static_cast<size_t>(__builtin_ctzll(ends)) + 1 > PIECE) {
                        exact = true;
                        break;
                    }
                    last = at + 64 - static_cast<size_t>(__builtin_clzll(ends));
                    nlines += popcount64(ends);
                    ncrlf += popcount64(crlf);
                } else if (!hit && at + STRIDE - last >= PIECE) {
                    exact = true;
                    break;
                }
                if (hit) {
                    last = at + static_cast<size_t>(__builtin_ctzll(hit));
                    stop = true;
                    break;
                }
                at += STRIDE;
                bound = at - last;
            }
            total += (last - start) - ncrlf;
            count += static_cast<long>(nlines);
            pos_ = last;
            if (stop)
                break;
            if (exact)
                exact_to_ = base_ + static_cast<PS_OFFSET>(at + STRIDE);
            if (last != start)
                continue;
        }
        total += one_line(avail, maxstore);
        count++;
    }
    sink(buf_.get() + mark, pos_ - mark);
    *counted += total;
    *lines += count;
}

void PsLineReader::pass_lines(char first, uint64_t *counted, long *lines)
{
    pass(first, first, counted, lines, [](const char *, size_t) {});
}

void PsLineReader::copy_lines(char a, char b, FILE *to)
{
    uint64_t counted = 0;
    long lines = 0;
    pass(a, b, &counted, &lines, [to](const char *p, size_t n) {
        if (n)
            std::fwrite(p, 1, n, to);
    });
}

uint64_t PsLineReader::skip(uint64_t count)
{
    if (limit_ >= 0) {
        PS_OFFSET left = limit_ - tell();
        count = left <= 0 ? 0 : std::min(count, static_cast<uint64_t>(left));
    }
    uint64_t done = std::min<uint64_t>(count, lim_ - pos_);
    pos_ += static_cast<size_t>(done);
    if (done < count && !end_ && count - done > SEEK_OVER) {
        // Counted data is never looked at, so over a regular file it need not be read.
        PS_OFFSET size = regular_size(file_);
        PS_OFFSET here = tell();
        if (size > here) {
            PS_OFFSET target = std::min(size, here + static_cast<PS_OFFSET>(count - done));
            if (fseeko(file_, target, SEEK_SET) == 0) {
                done += static_cast<uint64_t>(target - here);
                base_ = target;
                pos_ = lim_ = 0;
                report();
            }
        }
    }
    while (done < count) {
        size_t avail = lim_ - pos_;
        if (avail == 0) {
            avail = fill(1);
            if (avail == 0)
                break;
        }
        size_t take = static_cast<size_t>(std::min<uint64_t>(avail, count - done));
        pos_ += take;
        done += take;
    }
    return done;
}

uint64_t PsLineReader::copy(uint64_t count, FILE *to)
{
    if (limit_ >= 0) {
        PS_OFFSET left = limit_ - tell();
        count = left <= 0 ? 0 : std::min(count, static_cast<uint64_t>(left));
    }
    uint64_t done = 0;
    while (done < count) {
        size_t avail = lim_ - pos_;
        if (avail == 0) {
            avail = fill(1);
            if (avail == 0)
                break;
        }
        size_t take = static_cast<size_t>(std::min<uint64_t>(avail, count - done));
        std::fwrite(buf_.get() + pos_, 1, take, to);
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

bool PsLineReader::sync_file()
{
    std::clearerr(file_);
    return fseeko(file_, tell(), SEEK_SET) == 0;
}
