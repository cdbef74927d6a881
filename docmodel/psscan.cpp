// The DSC scanner: one pass over a PostScript file, classifying lines by their structuring
// comments into the byte ranges and properties of a DOCUMENT. It never interprets PostScript.

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "docmodel/document.h"
#include "platform/cnum.h"
#include "docmodel/linereader.h"
#include "docmodel/memfatal.h"
#include "platform/msglog.h"
#include "resources/strings.h"

namespace {

constexpr int LINE_BUF = 257; // 256 bytes of text and the terminating zero
enum { NONE = 0, SET = 1, ATEND = -1 };

// Trusting %%Pages: further than this would let one comment claim gigabytes; the table
// grows as pages are actually found.
constexpr unsigned int PAGE_PREALLOC_MAX = 1024;

// How often a long scan reports its progress: often enough for a smooth bar, rarely enough
// to cost nothing.
constexpr PS_OFFSET PROGRESS_EVERY = 4 << 20;

// starts: the text begins with the prefix. Most comparisons fail at the first byte, which
// is tested before the library is called.
template <size_t N> inline bool starts(const char *s, const char (&prefix)[N])
{
    static_assert(N > 1);
    return s[0] == prefix[0] && std::strncmp(s, prefix, N - 1) == 0;
}

struct BlockKind {
    const char *begin; // after "%%Begin"
    size_t begin_len;
    const char *end;   // the whole end line prefix
};

const BlockKind block_kinds[] = {
    {"Document:", 9, "%%EndDocument"}, {"Feature:", 8, "%%EndFeature"},
    {"File:", 5, "%%EndFile"},         {"Font:", 5, "%%EndFont"},
    {"ProcSet:", 8, "%%EndProcSet"},   {"Resource:", 9, "%%EndResource"},
    {"Data:", 5, "%%EndData"},         {"Binary:", 7, "%%EndBinary"},
};

const BlockKind *block_kind(const char *line)
{
    if (!starts(line, "%%Begin"))
        return nullptr;
    for (const BlockKind &k : block_kinds)
        if (line[7] == k.begin[0] && std::strncmp(line + 7, k.begin, k.begin_len) == 0)
            return &k;
    return nullptr;
}

// fix_line_end: a CR LF pair counts as the single LF the rest of the scanner expects.
size_t fix_line_end(char *buf, size_t n)
{
    if (n > 1 && buf[n - 2] == '\r' && buf[n - 1] == '\n') {
        buf[n - 2] = '\n';
        buf[n - 1] = '\0';
        n--;
    }
    return n;
}

// to_int: a parsed real as an int; values no int can hold are clamped rather than left to
// an undefined conversion (a bounding box of 1e30 is nonsense, not a reason to crash).
int to_int(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// gettext: one value token: a PostScript string (its content, escapes resolved) or a word.
// *after receives the position just past the token. Null for an empty word.
char *gettext(const char *text, const char **after)
{
    char out[LINE_BUF];
    size_t o = 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '(') {
        p++;
        int depth = 0;
        while (*p && o < sizeof out - 1) {
            char c = *p;
            if (c == '\\') {
                p++;
                char e = *p;
                if (!e)
                    break;
                if (e >= '0' && e <= '9') {
                    // Octal in form; 8 and 9 are taken as if they were octal digits.
                    unsigned int v = 0;
                    for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; i++, p++)
                        v = v * 8 + static_cast<unsigned int>(*p - '0');
                    out[o++] = static_cast<char>(v & 0xff);
                    continue;
                }
                switch (e) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                default: c = e; break;
                }
                out[o++] = c;
                p++;
            } else if (c == '(') {
                depth++;
                out[o++] = c;
                p++;
            } else if (c == ')') {
                p++;
                if (depth == 0)
                    break;
                depth--;
                out[o++] = c;
            } else {
                out[o++] = c;
                p++;
            }
        }
        out[o] = '\0';
        if (after)
            *after = p;
        return dm_strdup(out);
    }
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && o < sizeof out - 1)
        out[o++] = *p++;
    if (after)
        *after = p;
    if (o == 0)
        return nullptr;
    out[o] = '\0';
    return dm_strdup(out);
}

// gettextline: the rest of a comment line as a value, without its line end.
char *gettextline(const char *text)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '(')
        return gettext(p, nullptr);
    size_t len = std::strlen(p);
    if (len == 0)
        return nullptr;
    char *s = dm_strdup(p);
    s[len - 1] = '\0';
    return s;
}

// blank: white space only, or a comment that is not a structuring comment. Such lines
// between sections belong to the section that follows them.
bool blank(const char *line)
{
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '\n' || *p == '\r' || *p == '\0')
        return true;
    return p[0] == '%' && p[1] != '%';
}

// first_word: the first white-space separated word of a value, for keyword comparison.
bool first_word(const char *value, char (&word)[LINE_BUF])
{
    return std::sscanf(value, "%256s", word) == 1;
}

// parse_bbox: four integers, or else four reals widened outward to the enclosing integer
// box. Integers stored by a failed first attempt stay. True when four values were read.
bool parse_bbox(const char *value, int box[4])
{
    if (std::sscanf(value, "%d %d %d %d", &box[0], &box[1], &box[2], &box[3]) == 4)
        return true;
    float f[4];
    if (c_sscanf(value, "%f %f %f %f", &f[0], &f[1], &f[2], &f[3]) != 4)
        return false;
    box[0] = to_int(std::floor(f[0]));
    box[1] = to_int(std::floor(f[1]));
    box[2] = to_int(std::ceil(f[2]));
    box[3] = to_int(std::ceil(f[3]));
    return true;
}

int word_orientation(const char *word)
{
    if (std::strcmp(word, "Portrait") == 0)
        return PORTRAIT;
    if (std::strcmp(word, "Landscape") == 0)
        return LANDSCAPE;
    return ORIENT_NONE;
}

int word_order(const char *word)
{
    if (std::strcmp(word, "Ascend") == 0)
        return ASCEND;
    if (std::strcmp(word, "Descend") == 0)
        return DESCEND;
    if (std::strcmp(word, "Special") == 0)
        return SPECIAL;
    return ORDER_NONE;
}

int order_from_pages(int o)
{
    switch (o) {
    case -1: return DESCEND;
    case 0: return SPECIAL;
    case 1: return ASCEND;
    default: return ORDER_NONE;
    }
}

class Scanner {
public:
    explicit Scanner(PsLineSource &source) : rd_(source) {}
    DOCUMENT *run(const DOSEPS *doseps);

private:
    bool readline();
    bool next_line();
    void fold(const BlockKind *kind, bool mseps);
    void skip_counted(const char *line, const BlockKind *kind);

    void warn_invalid(const char *format);
    bool deferred(const char *value, int &state, const char *invalid_format);
    void header();
    void media_list(const char *value);
    void paper_list(const char *value);
    void add_media(const char *text);
    void add_papers(const char *text, bool table_spelling);
    DOC_MEDIA *find_media(const char *name, bool any_case);
    void between();
    void preview();
    void defaults();
    void prolog();
    void setup();
    bool default_page_comment(const char *kw, bool in_setup);
    bool page_starts(const char *line, char **label);
    bool page(char *label, char **next);
    bool trailer();

    PsLineSource &rd_;
    DOCUMENT *doc_ = nullptr;

    char line_[LINE_BUF] = "";
    PS_OFFSET position_ = 0;
    uint64_t linelen_ = 0;
    long lineno_ = 0; // long: a document beyond 2 GB may hold more lines than an int counts
    bool eof_ = false;

    bool pending_ = false; // a section start is waiting for the next section
    PS_OFFSET start_ = 0;
    uint64_t seclen_ = 0;

    int bbox_state_ = NONE, orient_state_ = NONE, order_state_ = NONE, pages_state_ = NONE;
    int pagebox_state_ = NONE;
    bool default_media_ = false;
    unsigned int media_cap_ = 0;
    unsigned int page_cap_ = 0;
    int next_ordinal_ = 1;
    bool ignore_ordinals_ = false;
};

// readline: the next logical line into line_, its offset into position_ and its counted
// length into linelen_ (added to the section length). Embedded blocks fold into one line.
bool Scanner::readline()
{
    position_ = rd_.tell();
    size_t n = rd_.getline(line_, LINE_BUF);
    lineno_++;
    if (n == 0) {
        line_[0] = '\0';
        linelen_ = 0;
        eof_ = true;
        return false;
    }
    eof_ = false;
    linelen_ = fix_line_end(line_, n);
    if (line_[0] == '%') {
        if (const BlockKind *kind = block_kind(line_))
            fold(kind, false);
        else if (starts(line_, "%MSEPS Preamble"))
            fold(nullptr, true);
    }
    seclen_ += linelen_;
    return true;
}

// next_line: readline for sections where only "%" lines matter: the lines before the next
// one are passed over uncopied, counted as readline would count them.
bool Scanner::next_line()
{
    rd_.pass_lines('%', &seclen_, &lineno_);
    return readline();
}

void Scanner::skip_counted(const char *line, const BlockKind *kind)
{
    int count = 0;
    if (std::strcmp(kind->begin, "Data:") == 0) {
        char word[LINE_BUF] = "";
        int got = std::sscanf(line + 12, "%d %*s %256s", &count, word);
        if (got < 1)
            return;
        if (got == 2 && std::strcmp(word, "Lines") == 0) {
            char buf[LINE_BUF];
            for (int i = 0; i < count;) {
                size_t n = rd_.getline(buf, LINE_BUF);
                if (n == 0)
                    return;
                linelen_ += n;
                // A full piece without a line end is the same line continuing.
                if (n < LINE_BUF - 1 || buf[n - 1] == '\n' || buf[n - 1] == '\r') {
                    i++;
                    lineno_++;
                }
            }
            return;
        }
    } else if (std::strcmp(kind->begin, "Binary:") == 0) {
        if (std::sscanf(line + 14, "%d", &count) != 1)
            return;
    } else {
        return;
    }
    if (count > 0)
        linelen_ += rd_.skip(static_cast<uint64_t>(count));
}

// fold: consumes an embedded block up to its end line, so that its comments never reach
// the classification. Blocks nest; an explicit stack keeps deep nesting off the C stack.
void Scanner::fold(const BlockKind *kind, bool mseps)
{
    char kept[LINE_BUF];
    std::strcpy(kept, mseps ? line_ : line_ + 7);
    std::vector<const char *> ends;
    if (mseps) {
        ends.push_back("%MSEPS Trailer");
    } else {
        skip_counted(line_, kind);
        ends.push_back(kind->end);
    }
    char buf[LINE_BUF];
    while (!ends.empty()) {
        // Every line that opens or closes a block begins with "%"; the others are only
        // counted.
        rd_.pass_lines('%', &linelen_, &lineno_);
        size_t n = rd_.getline(buf, LINE_BUF);
        lineno_++;
        if (n == 0)
            break;
        n = fix_line_end(buf, n);
        linelen_ += n;
        if (const BlockKind *inner = block_kind(buf)) {
            skip_counted(buf, inner);
            ends.push_back(inner->end);
            continue;
        }
        if (std::strncmp(buf, ends.back(), std::strlen(ends.back())) == 0)
            ends.pop_back();
    }
    std::strcpy(line_, kept);
}

// A warning about the document is shown to the user and kept in the log.
static void scan_warning(const char *msg)
{
    gs_addmess(msg);
    pserror(msg);
}

void Scanner::warn_invalid(const char *format)
{
    char msg[96];
    std::snprintf(msg, sizeof msg, format, static_cast<int>(lineno_));
    scan_warning(msg);
}

// deferred: handles "(atend)" and the common misspelling "atend" in a header comment;
// true when the value is to come from the trailer.
bool Scanner::deferred(const char *value, int &state, const char *invalid_format)
{
    char word[LINE_BUF];
    if (!first_word(value, word))
        return false;
    if (std::strcmp(word, "(atend)") == 0) {
        state = ATEND;
        return true;
    }
    if (std::strcmp(word, "atend") == 0) {
        warn_invalid(invalid_format);
        state = ATEND;
        return true;
    }
    return false;
}

DOC_MEDIA *Scanner::find_media(const char *name, bool any_case)
{
    if (!name)
        return nullptr;
    for (unsigned int i = 0; i < doc_->nummedia; i++) {
        const char *m = doc_->media[i].name;
        if (any_case ? strcasecmp(m, name) == 0 : std::strcmp(m, name) == 0)
            return &doc_->media[i];
    }
    return nullptr;
}

void Scanner::add_media(const char *text)
{
    if (doc_->nummedia >= media_cap_) {
        media_cap_ = media_cap_ ? media_cap_ * 2 : 1;
        doc_->media = static_cast<DOC_MEDIA *>(
            dm_realloc(doc_->media, media_cap_ * sizeof(DOC_MEDIA)));
    }
    const char *after = nullptr;
    char *name = gettext(text, &after);
    if (!name)
        return;
    float w, h;
    if (c_sscanf(after, "%f %f", &w, &h) == 2) {
        int iw = to_int(static_cast<double>(w) + 0.5);
        int ih = to_int(static_cast<double>(h) + 0.5);
        if (iw != 0 && ih != 0) {
            doc_->media[doc_->nummedia++] = DOC_MEDIA{name, iw, ih};
            return;
        }
    }
    std::free(name);
}

void Scanner::add_papers(const char *text, bool table_spelling)
{
    const char *p = text;
    for (;;) {
        const char *after = p;
        char *name = gettext(p, &after);
        if (!name)
            return;
        p = after;
        const DOC_MEDIA *known = nullptr;
        for (const DOC_MEDIA *m = papersizes; m->name; m++) {
            if (strcasecmp(m->name, name) == 0) {
                known = m;
                break;
            }
        }
        if (!known) {
            std::free(name);
            continue;
        }
        if (table_spelling) {
            std::free(name);
            name = dm_strdup(known->name);
        }
        if (doc_->nummedia >= media_cap_) {
            media_cap_ = media_cap_ ? media_cap_ * 2 : 1;
            doc_->media = static_cast<DOC_MEDIA *>(
                dm_realloc(doc_->media, media_cap_ * sizeof(DOC_MEDIA)));
        }
        doc_->media[doc_->nummedia++] = DOC_MEDIA{name, known->width, known->height};
    }
}

// media_list: "%%DocumentMedia:" and its "%%+" lines. The line after the list is left in
// line_ for the header to classify.
void Scanner::media_list(const char *value)
{
    add_media(value);
    while (readline() && starts(line_, "%%+"))
        add_media(line_ + 3);
    if (doc_->nummedia > 0)
        doc_->default_page_media = &doc_->media[0];
}

void Scanner::paper_list(const char *value)
{
    add_papers(value, true);
    while (readline() && starts(line_, "%%+"))
        add_papers(line_ + 3, false);
    if (doc_->nummedia > 0)
        doc_->default_page_media = &doc_->media[0];
}

void Scanner::header()
{
    bool reread = false;
    bool end_comments = false;
    for (;;) {
        if (!reread && !readline())
            break;
        if (reread && eof_)
            break;
        reread = false;
        if (line_[0] != '%')
            break;
        unsigned char c1 = static_cast<unsigned char>(line_[1]);
        if (c1 == ' ' || c1 == '\t' || c1 == '\n' || c1 == '\r' || c1 < 0x20 || c1 > 0x7e)
            break;
        if (c1 != '%')
            continue;
        const char *kw = line_ + 2;
        if (starts(kw, "EndComments")) {
            end_comments = true;
            break;
        }
        if (starts(kw, "Begin") || starts(kw, "End") || starts(kw, "Page:") ||
            starts(kw, "Trailer") || starts(kw, "EOF"))
            break;
        char word[LINE_BUF];
        if (!doc_->title && starts(kw, "Title:")) {
            doc_->title = gettextline(kw + 6);
        } else if (!doc_->date && starts(kw, "CreationDate:")) {
            doc_->date = gettextline(kw + 13);
        } else if (bbox_state_ == NONE && starts(kw, "BoundingBox:")) {
            const char *v = kw + 12;
            if (!deferred(v, bbox_state_, "Invalid %%%%BoundingBox on line %d\n") &&
                parse_bbox(v, doc_->boundingbox))
                bbox_state_ = SET;
        } else if (orient_state_ == NONE && starts(kw, "Orientation:")) {
            const char *v = kw + 12;
            if (!deferred(v, orient_state_, "Invalid %%%%Orientation on line %d\n") &&
                first_word(v, word)) {
                if (int o = word_orientation(word)) {
                    doc_->orientation = o;
                    orient_state_ = SET;
                }
            }
        } else if (order_state_ == NONE && starts(kw, "PageOrder:")) {
            const char *v = kw + 10;
            if (!deferred(v, order_state_, "Invalid %%%%PageOrder on line %d\n") &&
                first_word(v, word)) {
                if (int o = word_order(word)) {
                    doc_->pageorder = o;
                    order_state_ = SET;
                }
            }
        } else if (pages_state_ == NONE && starts(kw, "Pages:")) {
            const char *v = kw + 6;
            if (!deferred(v, pages_state_, "Invalid %%%%Pages on line %d\n")) {
                int n = 0, o = 0;
                int got = std::sscanf(v, "%d %d", &n, &o);
                if (got == 2 && order_state_ == NONE) {
                    if (int order = order_from_pages(o)) {
                        doc_->pageorder = order;
                        order_state_ = SET;
                    }
                }
                if (got >= 1 && n > 0) {
                    std::free(doc_->pages);
                    page_cap_ = n < static_cast<int>(PAGE_PREALLOC_MAX)
                                    ? static_cast<unsigned int>(n)
                                    : PAGE_PREALLOC_MAX;
                    doc_->pages = static_cast<DOC_PAGE *>(dm_calloc(page_cap_, sizeof(DOC_PAGE)));
                }
            }
        } else if (doc_->nummedia == 0 && starts(kw, "DocumentMedia:")) {
            media_list(kw + 14);
            reread = true;
        } else if (doc_->nummedia == 0 && starts(kw, "DocumentPaperSizes:")) {
            paper_list(kw + 19);
            reread = true;
        }
    }
    if (end_comments)
        readline();
    doc_->header.end = position_;
    doc_->header.len = seclen_ - linelen_;
}

// between: the current line opens the next section, and blank or plain comment lines are
// taken into that section rather than left between two.
void Scanner::between()
{
    if (!pending_) {
        pending_ = true;
        start_ = position_;
        seclen_ = linelen_;
    }
    while (!eof_ && blank(line_))
        readline();
}

void Scanner::preview()
{
    if (!doc_->epsf || !starts(line_, "%%BeginPreview"))
        return;
    doc_->preview.begin = start_;
    pending_ = false;
    while (next_line() && !starts(line_, "%%EndPreview")) {
    }
    readline();
    doc_->preview.end = position_;
    doc_->preview.len = seclen_ - linelen_;
}

// default_page_comment: the page defaults that the defaults and setup sections may give;
// the setup names its media by "%%PaperSize:" (any case), the defaults by "%%PageMedia:".
bool Scanner::default_page_comment(const char *kw, bool in_setup)
{
    char word[LINE_BUF];
    if (doc_->default_page_orientation == 0 && starts(kw, "PageOrientation:")) {
        if (first_word(kw + 16, word))
            doc_->default_page_orientation = word_orientation(word);
        return true;
    }
    if (!default_media_ && !in_setup && starts(kw, "PageMedia:")) {
        char *name = gettext(kw + 10, nullptr);
        if (DOC_MEDIA *m = find_media(name, false)) {
            doc_->default_page_media = m;
            default_media_ = true;
        }
        std::free(name);
        return true;
    }
    if (!default_media_ && in_setup && starts(kw, "PaperSize:")) {
        char *name = gettext(kw + 10, nullptr);
        if (DOC_MEDIA *m = find_media(name, true)) {
            doc_->default_page_media = m;
            default_media_ = true;
        }
        std::free(name);
        return true;
    }
    if (pagebox_state_ == NONE && starts(kw, "PageBoundingBox:")) {
        if (parse_bbox(kw + 16, doc_->default_page_boundingbox))
            pagebox_state_ = SET;
        return true;
    }
    return false;
}

void Scanner::defaults()
{
    if (!starts(line_, "%%BeginDefaults"))
        return;
    doc_->defaults.begin = start_;
    pending_ = false;
    while (next_line() && !starts(line_, "%%EndDefaults")) {
        if (line_[0] == '%' && line_[1] == '%')
            default_page_comment(line_ + 2, false);
    }
    readline();
    doc_->defaults.end = position_;
    doc_->defaults.len = seclen_ - linelen_;
}

void Scanner::prolog()
{
    if (starts(line_, "%%BeginSetup") || starts(line_, "%%Page:") ||
        starts(line_, "%%Trailer") || starts(line_, "%%EOF"))
        return;
    doc_->prolog.begin = start_;
    pending_ = false;
    while (!eof_) {
        if (line_[0] == '%' &&
            (starts(line_, "%%EndProlog") || starts(line_, "%%BeginSetup") ||
             starts(line_, "%%Page:") || starts(line_, "%%Trailer") || starts(line_, "%%EOF")))
            break;
        next_line();
    }
    if (starts(line_, "%%EndProlog"))
        readline();
    doc_->prolog.end = position_;
    doc_->prolog.len = seclen_ - linelen_;
}

void Scanner::setup()
{
    if (starts(line_, "%%Page:") || starts(line_, "%%Trailer") || starts(line_, "%%EOF"))
        return;
    doc_->setup.begin = start_;
    pending_ = false;
    while (!eof_) {
        if (line_[0] == '%' && line_[1] == '%') {
            if (starts(line_, "%%EndSetup") || starts(line_, "%%Page:") ||
                starts(line_, "%%Trailer") || starts(line_, "%%EOF"))
                break;
            default_page_comment(line_ + 2, true);
        }
        next_line();
    }
    if (starts(line_, "%%EndSetup"))
        readline();
    doc_->setup.end = position_;
    doc_->setup.len = seclen_ - linelen_;
}

// page_starts: whether a "%%Page:" line opens a new page. While ordinals are checked, one
// out of sequence (an included page's comment that escaped folding) is ordinary content.
bool Scanner::page_starts(const char *line, char **label)
{
    const char *after = line + 7;
    char *l = gettext(line + 7, &after);
    int ordinal = 0;
    if (std::sscanf(after, "%d", &ordinal) != 1)
        ordinal = 0;
    if (next_ordinal_ == 1)
        ignore_ordinals_ = ordinal != 1;
    if (!ignore_ordinals_ && ordinal != next_ordinal_) {
        std::free(l);
        return false;
    }
    *label = l;
    return true;
}

// page: one page from its "%%Page:" line (label already taken) up to the line that ends
// it, which is left in line_. True when that line opens another page, whose label then
// comes back in *next.
bool Scanner::page(char *label, char **next)
{
    next_ordinal_++;
    if (doc_->numpages >= page_cap_) {
        unsigned int cap = page_cap_ ? page_cap_ * 2 : 1;
        if (cap <= page_cap_)
            dm_fatal_memory();
        doc_->pages = static_cast<DOC_PAGE *>(dm_realloc(doc_->pages, cap * sizeof(DOC_PAGE)));
        std::memset(doc_->pages + page_cap_, 0, (cap - page_cap_) * sizeof(DOC_PAGE));
        page_cap_ = cap;
    }
    DOC_PAGE *pg = &doc_->pages[doc_->numpages];
    std::memset(pg, 0, sizeof *pg);
    pagebox_state_ = NONE;
    pg->label = label;
    if (pending_) {
        // Only the first page: the blank and comment lines before it are part of it.
        pg->begin = start_;
        pending_ = false;
    } else {
        pg->begin = position_;
        seclen_ = linelen_;
    }
    char word[LINE_BUF];
    bool another = false;
    while (next_line()) {
        if (line_[0] != '%' || line_[1] != '%')
            continue;
        const char *kw = line_ + 2;
        if (starts(kw, "Page:")) {
            if (page_starts(line_, next)) {
                another = true;
                break;
            }
            continue;
        }
        if (starts(kw, "Trailer") || starts(kw, "EOF"))
            break;
        if (pg->orientation == 0 && starts(kw, "PageOrientation:")) {
            if (first_word(kw + 16, word))
                pg->orientation = word_orientation(word);
        } else if (!pg->media && starts(kw, "PageMedia:")) {
            char *name = gettext(kw + 10, nullptr);
            pg->media = find_media(name, false);
            std::free(name);
        } else if (!pg->media && starts(kw, "PaperSize:")) {
            char *name = gettext(kw + 10, nullptr);
            pg->media = find_media(name, true);
            std::free(name);
        } else if ((pagebox_state_ == NONE || pagebox_state_ == ATEND) &&
                   starts(kw, "PageBoundingBox:")) {
            const char *v = kw + 16;
            if (first_word(v, word) && std::strcmp(word, "(atend)") == 0) {
                pagebox_state_ = ATEND;
            } else if (first_word(v, word) && std::strcmp(word, "atend") == 0) {
                warn_invalid("Invalid %%%%PageBoundingBox on line %d\n");
                pagebox_state_ = ATEND;
            } else if (parse_bbox(v, pg->boundingbox) && pagebox_state_ == NONE) {
                pagebox_state_ = SET;
            }
        }
    }
    pg->end = position_;
    pg->len = seclen_ - linelen_;
    doc_->numpages++;
    return another;
}

// trailer: from the current line to "%%EOF" or the end of the input. Returns true when a
// "%%Page:" with the expected ordinal showed the "trailer" to be a false one (documents
// that concatenate jobs have those): page scanning then resumes at that line.
bool Scanner::trailer()
{
    if (pending_) {
        doc_->trailer.begin = start_;
        pending_ = false;
    } else {
        doc_->trailer.begin = position_;
        seclen_ = linelen_;
    }
    char word[LINE_BUF];
    while (!eof_ && !starts(line_, "%%EOF")) {
        if (line_[0] == '%' && line_[1] == '%') {
            const char *kw = line_ + 2;
            if (starts(kw, "Page:")) {
                const char *after = kw + 5;
                std::free(gettext(kw + 5, &after));
                int ordinal = 0;
                if (std::sscanf(after, "%d", &ordinal) != 1)
                    ordinal = 0;
                if (!ignore_ordinals_ && ordinal == next_ordinal_) {
                    if (doc_->numpages > 0) {
                        DOC_PAGE *last = &doc_->pages[doc_->numpages - 1];
                        last->end = position_;
                        last->len += seclen_ - linelen_;
                    } else {
                        // The section grows over the false trailer as a page would, so
                        // that its length still matches its range; a prolog that never
                        // started begins where the false trailer did, not at offset 0
                        // (that would repeat the header).
                        DOC_SPAN &s = doc_->setup.len ? doc_->setup : doc_->prolog;
                        if (s.begin == 0 && s.end == 0)
                            s.begin = doc_->trailer.begin;
                        s.end = position_;
                        s.len += seclen_ - linelen_;
                    }
                    doc_->trailer = DOC_SPAN{0, 0, 0};
                    return true;
                }
            } else if (bbox_state_ == ATEND && starts(kw, "BoundingBox:")) {
                parse_bbox(kw + 12, doc_->boundingbox);
            } else if (orient_state_ == ATEND && starts(kw, "Orientation:")) {
                if (first_word(kw + 12, word))
                    if (int o = word_orientation(word))
                        doc_->orientation = o;
            } else if (order_state_ == ATEND && starts(kw, "PageOrder:")) {
                if (first_word(kw + 10, word))
                    if (int o = word_order(word))
                        doc_->pageorder = o;
            } else if (pages_state_ == ATEND && starts(kw, "Pages:")) {
                int o = 0;
                if (std::sscanf(kw + 6, "%*u %d", &o) == 1 && order_state_ == NONE)
                    if (int order = order_from_pages(o))
                        doc_->pageorder = order;
            }
        }
        next_line();
    }
    if (starts(line_, "%%EOF"))
        readline();
    doc_->trailer.end = position_;
    doc_->trailer.len = seclen_ - linelen_;
    return false;
}

DOCUMENT *Scanner::run(const DOSEPS *doseps)
{
    if (rd_.peek() == 4)
        rd_.skip(1); // a Ctrl-D left from a job sent to a printer
    if (!readline()) {
        scan_warning("Warning: empty file.\n");
        return nullptr;
    }
    if (starts(line_, "\033%-12345X")) {
        do {
            if (!readline()) {
                scan_warning("Warning: error skipping PJL prologue.\n");
                return nullptr;
            }
        } while (line_[0] != '%');
    }
    if (!starts(line_, "%!PS-Adobe"))
        return nullptr;

    doc_ = static_cast<DOCUMENT *>(dm_calloc(1, sizeof(DOCUMENT)));
    char word[LINE_BUF];
    doc_->epsf = std::sscanf(line_, "%*s %256s", word) == 1 && starts(word, "EPSF-");
    doc_->header.begin = position_;
    seclen_ = linelen_;
    if (doseps) {
        doc_->doseps = static_cast<DOSEPS *>(dm_calloc(1, sizeof(DOSEPS)));
        *doc_->doseps = *doseps;
    }

    header();
    between();
    preview();
    between();
    defaults();
    between();
    prolog();
    between();
    setup();
    between();
    for (;;) {
        char *label = nullptr;
        if (starts(line_, "%%Page:") && page_starts(line_, &label)) {
            while (page(label, &label)) {
            }
        }
        if (!trailer())
            break;
    }
    return doc_;
}

} // namespace

DOCUMENT *psscan_lines(PsLineSource &source, const DOSEPS *doseps)
{
    Scanner scanner(source);
    return scanner.run(doseps);
}

DOCUMENT *psscan(FILE *file, PS_PROGRESS progress, void *progress_ctx)
{
    if (!file)
        return nullptr;
    std::rewind(file);
    DOSEPS doseps{};
    unsigned long ps_end = ps_read_doseps(file, &doseps);
    PS_OFFSET start = ftello(file);
    if (start < 0)
        start = 0;
    PS_OFFSET limit = ps_end ? static_cast<PS_OFFSET>(ps_end) : -1;
    PsLineReader reader(file, start, limit);
    if (progress) {
        PS_OFFSET total = limit;
        if (total < 0) {
            struct stat st;
            int fd = fileno(file);
            total = fd >= 0 && fstat(fd, &st) == 0 ? static_cast<PS_OFFSET>(st.st_size) : 0;
        }
        reader.set_progress(progress, progress_ctx, total, PROGRESS_EVERY);
    }
    return psscan_lines(reader, ps_end ? &doseps : nullptr);
}
