// Where the user left each document: the store of places and the viewer's use of it.
#include "view/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/cnum.h"
#include "platform/msglog.h"
#include "platform/outfile.h"
#include "settings/options.h"

namespace {

// The column order must match the formats in read_line and places_write. Lines starting with "#"
// are skipped on reading.
const char heading[] = "# Pevola: where each document was left, newest first\n"
                       "# page xdpi ydpi scroll-x scroll-y size mtime-ns path\n";

// A path stands last on its line as it is, but for the bytes that would end or hide the
// line, and the escape itself: those become %XX.
std::string escape_name(const std::string &name) {
    std::string out;
    for (unsigned char c : name) {
        // Escaping "%" as well keeps reading back unambiguous: "a%b" is stored as "a%25b". Bytes
        // from 0x80 up pass unchanged, so UTF-8 names stay readable.
        if (c < 0x20 || c == 0x7f || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses escape_name, and returns false for a name that cannot be an absolute path.
bool unescape_name(const std::string &text, std::string *name) {
    name->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            *name += text[i];
            continue;
        }
        // Both digits must lie inside the text, so a line cut off after "%4" is refused.
        int hi = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        int lo = hi >= 0 ? hex_digit(text[i + 2]) : -1;
        // "%00" is refused too, since a path cannot hold a zero byte.
        if (lo < 0 || (hi == 0 && lo == 0)) return false;
        *name += char(hi * 16 + lo);
        i += 2;
    }
    return !name->empty() && (*name)[0] == '/';
}

// 0 stands for no resolution kept and must pass; place_open then leaves the options alone.
bool usable_resolution(float dpi) { return dpi == 0 || (std::isfinite(dpi) && dpi >= 10 && dpi <= 2400); }

// On false, *p may be partly filled, so the caller must drop it.
bool read_line(const std::string &line, PLACE *p) {
    int used = 0;
    // %n does not count towards the 7 conversions; it gives the offset where the path starts,
    // which may itself contain spaces.
    if (c_sscanf(line.c_str(), "%d %f %f %f %f %lld %lld %n", &p->page, &p->xdpi, &p->ydpi,
                 &p->scroll_x, &p->scroll_y, &p->size, &p->mtime_ns, &used) != 7 ||
        used <= 0)
        return false;
    // The scroll ranges are written as negated tests so that NaN, which fails every comparison, is
    // rejected as well.
    if (p->page < 1 || p->size < 0 || !usable_resolution(p->xdpi) ||
        !usable_resolution(p->ydpi) || !(p->scroll_x >= 0 && p->scroll_x <= 1) ||
        !(p->scroll_y >= 0 && p->scroll_y <= 1))
        return false;
    return unescape_name(line.substr((size_t)used), &p->name);
}

// Makes `dir` and the directories above it that are missing, private to the user.
bool make_dirs(const std::string &dir) {
    struct stat st;
    if (dir.empty()) return false;
    // Something that exists but is no directory ends the attempt.
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
    // EEXIST counts as success because another process may make the directory after the stat
    // above.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// --- The viewer's state --------------------------------------------------------------------

bool enabled = false;
int (*scroll_reader)(float *, float *) = nullptr;

// The document last opened through place_open, as its file was then: a place is written for
// what the user read, even when the file changes meanwhile.
struct Opened {
    // place_leave uses this record only when the name matches and size is not negative; -1 means
    // that no file state was taken.
    std::string name;
    long long size = -1, mtime_ns = 0;
} opened;

// The scroll position waiting for the first page of the document just opened.
struct Due {
    // An empty name means that no scroll position is waiting.
    std::string name;
    int page = 0;
    float x = 0, y = 0;
} due;

// Gives 0 for a PDF even when it has a document record, so callers test ispdf beside it.
int document_pages(const PSFILE *p) {
    return p->doc && !p->ispdf ? (int)p->doc->numpages : 0;
}

}  // namespace

std::string places_path() {
    const char *state = std::getenv("XDG_STATE_HOME");
    std::string dir;
    // A relative XDG_STATE_HOME is ignored, as the XDG rules ask, and HOME is used instead.
    if (state && *state == '/') {
        dir = state;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) return "";
        dir = std::string(home) + "/.local/state";
    }
    if (dir.back() != '/') dir += '/';
    return dir + "pevola/places";
}

int places_read(const std::string &path, std::vector<PLACE> *list) {
    list->clear();
    struct stat st;
    if (path.empty() || (stat(path.c_str(), &st) != 0 && errno == ENOENT)) return 1;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::string line;
    // Reading stops once PLACES_MAX places are held, so an overlong file costs only its oldest
    // entries.
    while ((int)list->size() < PLACES_MAX && std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        PLACE p;
        if (!read_line(line, &p)) continue;
        bool seen = false;
        // The file is newest first, so the first line for a path wins and later ones are dropped.
        for (const PLACE &q : *list) seen = seen || q.name == p.name;
        if (!seen) list->push_back(p);
    }
    // Reaching the end sets eof and fail but not bad, which marks a real read error.
    return in.bad() ? 0 : 1;
}

int places_write(const std::string &path, const std::vector<PLACE> &list) {
    size_t slash = path.rfind('/');
    if (path.empty() || (slash != std::string::npos && slash > 0 &&
                         !make_dirs(path.substr(0, slash))))
        return 0;
    OUTFILE out;
    // On failure errno is set from the OUTFILE, because place_leave puts it into its message.
    if (!outfile_open(&out, path)) {
        errno = out.error ? out.error : EIO;
        return 0;
    }
    // Write errors are noted in `out` and the work goes on; outfile_commit gives the final result.
    if (std::fputs(heading, out.f) < 0) outfile_failed(&out, errno);
    int n = 0;
    for (const PLACE &p : list) {
        if (n++ >= PLACES_MAX) break;
        char numbers[200];
        c_snprintf(numbers, sizeof numbers, "%d %.2f %.2f %.4f %.4f %lld %lld ", p.page,
                   (double)p.xdpi, (double)p.ydpi, (double)p.scroll_x, (double)p.scroll_y,
                   p.size, p.mtime_ns);
        std::string line = numbers + escape_name(p.name) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), out.f) != line.size())
            outfile_failed(&out, errno);
    }
    if (outfile_commit(&out)) return 1;
    errno = out.error ? out.error : EIO;
    return 0;
}

// On 0 the outputs are left untouched, so Opened keeps its size of -1.
int place_file_state(const std::string &name, long long *size, long long *mtime_ns) {
    struct stat st;
    if (name.empty() || stat(name.c_str(), &st) != 0) return 0;
    *size = (long long)st.st_size;
    *mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return 1;
}

void place_enable(int on) { enabled = on != 0; }

void place_set_scroll_reader(int (*reader)(float *, float *)) { scroll_reader = reader; }

int place_open(const PSFILE *p, int asked) {
    // Both records are cleared before any return, so nothing from the previous document can be
    // applied to this one.
    opened = Opened{};
    due = Due{};
    if (!p) return 1;
    const int pages = document_pages(p);
    // With 12 pages, 40 becomes 12 and 0 becomes 1. For a PDF the count is 0 here, so there is no
    // upper limit and 40 stays 40.
    auto within = [pages](int page) { return pages > 0 && page > pages ? pages : page < 1 ? 1 : page; };
    const bool paged = p->ispdf || pages > 0;
    if (!paged) return 1;
    if (asked > 0) return within(asked);
    if (!enabled) return 1;
    opened.name = p->name;
    // Taken before the store is searched, so a document without a stored place has its state
    // recorded too.
    if (!place_file_state(p->name, &opened.size, &opened.mtime_ns)) return 1;
    std::vector<PLACE> list;
    places_read(places_path(), &list);
    for (const PLACE &place : list) {
        if (place.name != p->name) continue;
        // A changed file starts at page 1 with the current resolution.
        if (place.size != opened.size || place.mtime_ns != opened.mtime_ns) return 1;
        if (place.xdpi > 0 && place.ydpi > 0) {
            option.xdpi = place.xdpi;
            option.ydpi = place.ydpi;
        }
        int page = within(place.page);
        // Keeps the page after clamping, since that is the one place_scroll_due will be asked
        // about.
        due = Due{place.name, page, place.scroll_x, place.scroll_y};
        return page;
    }
    return 1;
}

void place_leave() {
    if (!enabled || !request_mutex()) return;
    PLACE here;
    here.name = psfile.name;
    here.page = psfile.pagenum;
    const bool paged = !here.name.empty() && (psfile.ispdf || document_pages(&psfile) > 0);
    // The name and page are copies by now, so the lock is not held during the file work below.
    release_mutex();
    if (!paged || here.page < 1) return;
    if (here.name == opened.name && opened.size >= 0) {
        here.size = opened.size;
        here.mtime_ns = opened.mtime_ns;
    } else if (!place_file_state(here.name, &here.size, &here.mtime_ns)) {
        return;  // gone: there is nothing to come back to
    }
    here.xdpi = option.xdpi;
    here.ydpi = option.ydpi;
    float x = 0, y = 0;
    if (scroll_reader && scroll_reader(&x, &y)) {
        // Kept within 0 to 1, since read_line would reject the whole line otherwise.
        here.scroll_x = std::isfinite(x) ? std::fmin(std::fmax(x, 0.0f), 1.0f) : 0;
        here.scroll_y = std::isfinite(y) ? std::fmin(std::fmax(y, 0.0f), 1.0f) : 0;
    }
    const std::string path = places_path();
    std::vector<PLACE> list;
    places_read(path, &list);
    // The current document goes to the front and its older entry is left out: leaving a with b, a,
    // c stored gives a, b, c. With 100 others stored, the last one falls off.
    std::vector<PLACE> kept{here};
    for (const PLACE &p : list)
        if (p.name != here.name && (int)kept.size() < PLACES_MAX) kept.push_back(p);
    if (!places_write(path, kept))
        gs_addmess(("Cannot keep the place of the document in " + path + ": " +
                    std::strerror(errno) + "\n").c_str());
}

int place_scroll_due(const std::string &name, int page, float *x, float *y) {
    // Pages of the document before it may still come while the new one is on its way.
    if (due.name.empty() || due.name != name) return 0;
    bool match = due.page == page;
    if (match) {
        *x = due.x;
        *y = due.y;
    }
    // Used up even when the page differs, so returning to the stored page later does not make the
    // window jump.
    due = Due{};
    return match ? 1 : 0;
}
