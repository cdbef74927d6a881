/*
 * Examines a document when it is opened, then guards access to its file. dsc_scan works on a
 * record whose name is set: it unpacks gzip data to a scratch copy, sorts out PDF and DOS EPS by
 * their first bytes, has the rest indexed and closes the file again. Later uses of the global
 * psfile are bracketed by dfreopen and dfclose, with the locked mark admitting one user at a time.
 * The size and time recorded at the open decide whether the file is still the one that was
 * indexed. psfile_free ends the life of a record and of its scratch files.
 */
#include "docmodel/psfile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "docmodel/dscdump.h"
#include "docmodel/openprogress.h"
#include "platform/msglog.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "resources/strings.h"
#include "settings/options.h"

PSFILE psfile;
const char szScratch[] = "pv";

enum { CMD_CLOSE = 106, CMD_REDISPLAY = 210 };

PSFILE psfile_empty() {
    // The empty braces matter: they zero each number and pointer, so a fresh record is unlocked
    // and owns nothing.
    PSFILE p{};
    return p;
}

// The result refers into the record, so it lasts only until the names there change; dfreopen takes
// a copy because it may clear them. The flag and the scratch name must both be set for the copy to
// be chosen.
const std::string &psfile_name(const PSFILE *p) {
    if (!p->tname.empty() && (p->gzip || p->bzip2)) return p->tname;
    return p->name;
}

// --- Scratch files -------------------------------------------------------------------------

FILE *gp_open_scratch_file(const char *prefix, std::string &fname, const char *mode) {
    std::string path = pev_temp_dir();
    if (!path.empty() && path.back() != '/') path += '/';
    path += prefix;
    path += "XXXXXX";
    fname.clear();
    // mkstemp fills in the six X characters in place, hence the writable data(), and creates the
    // file itself. With directory /tmp and prefix pv the template is /tmp/pvXXXXXX. From here on
    // the file exists, so a failing fdopen has to remove it.
    int fd = mkstemp(path.data());
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f) {
        close(fd);
        unlink(path.c_str());
        return nullptr;
    }
    fname = path;
    return f;
}

void psfile_ps_range(const PSFILE *p, FILE *f, PS_OFFSET *begin, PS_OFFSET *end) {
    if (p->ps_section) {
        *begin = p->ps_begin;
        *end = p->ps_end;
        return;
    }
    *begin = 0;
    // A null or unreadable file gives the empty range 0 to 0.
    struct stat st;
    *end = f && fstat(fileno(f), &st) == 0 ? static_cast<PS_OFFSET>(st.st_size) : 0;
}

// Copies in pieces of 4096 bytes. A failure after the scratch file was created leaves its name in
// tname, through which psfile_free can still delete it.
int dsc_gunzip(PSFILE *p) {
    if (!load_zlib()) return 0;
    char *buffer = new (std::nothrow) char[4096];
    if (!buffer) {
        play_sound(SND_ERROR);
        unload_zlib();
        return 0;
    }
    void *gz = zlib_gzopen(p->name.c_str(), "rb");
    if (!gz) {
        play_sound(SND_ERROR);
        unload_zlib();
        delete[] buffer;
        return 0;
    }
    FILE *out = gp_open_scratch_file(szScratch, p->tname, "wb");
    if (!out) {
        gserror(662, nullptr, MB_WARNING, SND_ERROR);
        zlib_gzclose(gz);
        unload_zlib();
        delete[] buffer;
        return 0;
    }
    std::string line = "Uncompressing " + p->name + " to " + p->tname + "\n";
    gs_addmess(line.c_str());
    int count;
    bool written = true;
    while ((count = zlib_gzread(gz, buffer, 4096)) > 0) {
        if (std::fwrite(buffer, 1, static_cast<size_t>(count), out) !=
            static_cast<size_t>(count)) {
            written = false;  // a full disk must not pass for a whole document
            break;
        }
    }
    delete[] buffer;
    // gzread ends a cut-off file as if it were complete; only gzclose tells.
    bool whole = zlib_gzclose(gz) == 0;
    // fwrite may only have filled the buffer, so a write error on the last bytes can first show
    // when fclose flushes them.
    if (std::fclose(out) != 0) written = false;
    return count < 0 || !written || !whole ? 0 : 1;
}

// --- Open ----------------------------------------------------------------------------------

// read_start: the first bytes of the file (enough for every signature), position restored.
static size_t read_start(FILE *f, unsigned char *buf, size_t size) {
    size_t n = std::fread(buf, 1, size, f);
    std::rewind(f);
    return n;
}

// is_directory: a directory opens for reading on Linux but holds no document; it is
// refused like a name that cannot be opened.
static bool is_directory(FILE *f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

static void box(const char *text) { message_box(text, MB_PLAIN); }

static void box_missing(const std::string &name) {
    std::string text = "File '" + name + "' does not exist";
    box(text.c_str());
}

// fail_open: the open as a whole failed: no document is left in `p`.
static int fail_open(PSFILE *p) {
    if (p->file) std::fclose(p->file);
    p->file = nullptr;
    // The empty name is how callers tell a failed open from a document that merely has no index,
    // since both give 0.
    p->name.clear();
    p->locked = 0;
    return 0;
}

int dsc_scan(PSFILE *p) {
    if (p->file) {
        box("dsc_scan: file is open but shouldn't be");
        std::fclose(p->file);
        p->file = nullptr;
    }
    if (p->locked) {
        box(load_string(780));
        return 0;
    }
    p->locked = 1;
    p->file = std::fopen(p->name.c_str(), "rb");
    if (!p->file || is_directory(p->file)) {
        box_missing(p->name);
        return fail_open(p);
    }
    // What an earlier scan left in this record is released before the new file is examined.
    std::free(p->page_select);
    p->page_select = nullptr;
    psfree(p->doc);
    p->doc = nullptr;
    p->preview = 0;
    unsigned char start[254];
    size_t n = read_start(p->file, start, sizeof start);
    p->gzip = 0;
    p->bzip2 = 0;

    if (n >= 2 && start[0] == 0x1f && start[1] == 0x8b) {
        // The flag must be set before psfile_name is used below, or it would return the compressed
        // original.
        p->gzip = 1;
        std::fclose(p->file);
        p->file = nullptr;
        if (!dsc_gunzip(p)) {
            box("Failed to gunzip file");
            return fail_open(p);
        }
        p->file = std::fopen(psfile_name(p).c_str(), "rb");
        if (!p->file) {
            box_missing(psfile_name(p));
            return fail_open(p);
        }
        // The signatures are read anew from the unpacked copy, so a gzipped PDF or DOS EPS file is
        // recognised like a plain one.
        n = read_start(p->file, start, sizeof start);
    }
    if (n >= 3 && std::memcmp(start, "BZh", 3) == 0) {
        box("This is a bzip2 file.  Please uncompress it first.");
        return fail_open(p);
    }
    // Recorded after unpacking: for a gzip document the size and time are those of the scratch
    // copy, the same file that dfreopen and reload_if_changed open through psfile_name.
    psfile_savestat(p);
    p->ispdf = 0;
    // A PDF gives 0 but is not a failure: the name stays and ispdf is set. It is never passed to
    // psscan.
    if (n >= 5 && std::memcmp(start, "%PDF-", 5) == 0) {
        std::fclose(p->file);
        p->file = nullptr;
        p->locked = 0;
        p->ispdf = 1;
        return 0;
    }
    p->ctrld = n >= 1 && start[0] == 4;
    p->pjl = n >= 9 && std::memcmp(start, "\033%-12345X", 9) == 0;

    fseeko(p->file, 0, SEEK_END);
    const unsigned long size = static_cast<unsigned long>(ftello(p->file));
    std::rewind(p->file);

    // A DOS EPS header is judged before anything is read through it: offsets past the end
    // would otherwise make a good file look empty, or its binary parts look like text.
    DOSEPS header{};
    // With a header the file is left at the first byte of the PostScript section, otherwise at its
    // start; psscan receives it at that position.
    p->ps_section = ps_read_doseps(p->file, &header) != 0;
    bool bad_header = false;
    if (p->ps_section) {
        // The metafile is tested second, so a header that names both previews ends with 628.
        if (header.tiff_begin) p->preview = 627;
        if (header.mf_begin) p->preview = 628;
        const DOSEPS &d = header;
        // Each part must start and end within the file. In a file of 1000 bytes, a section at 30
        // with length 2000 ends at 2030 and marks the header bad; the range kept below is then 30
        // to 1000.
        bad_header = d.ps_begin > size || d.ps_begin + d.ps_length > size ||
                     d.mf_begin > size || d.mf_begin + d.mf_length > size ||
                     d.tiff_begin > size || d.tiff_begin + d.tiff_length > size;
        // What is sent without an index is the PostScript section, as far as the file has it.
        p->ps_begin = static_cast<PS_OFFSET>(d.ps_begin < size ? d.ps_begin : size);
        unsigned long end = d.ps_begin + d.ps_length;
        p->ps_end = static_cast<PS_OFFSET>(end < size ? end : size);
        // Keeps the range from running backwards if the sum above wrapped round.
        if (p->ps_end < p->ps_begin) p->ps_end = p->ps_begin;
    }
    if (bad_header) {
        box(load_string(670));
    } else if (!option.ignore_dsc) {
        // The scan of a long document runs for seconds on the window thread: it shows how
        // far it has come.
        OPEN_PROGRESS progress{std::chrono::steady_clock::now(), OPEN_PROGRESS_DELAY, -1};
        p->doc = psscan(p->file, open_progress, &progress);
    }
    std::fclose(p->file);
    p->file = nullptr;
    p->locked = 0;
    DOCUMENT *doc = p->doc;
    // No index, whether through a bad header, ignored comments or an unsuccessful scan, still
    // leaves the name set and the document open.
    if (!doc) return 0;
    // A preview found in the comments counts only when the binary header named none.
    if (p->preview == 0 && doc->preview.begin != doc->preview.end) p->preview = 626;

    if (doc->numpages) {
        for (unsigned int i = 0; i < doc->numpages; i++) {
            char *label = doc->pages[i].label;
            // An empty label is replaced by the page's position in the file, so the third entry
            // becomes "3"; a null label is left alone.
            if (label && *label == '\0') {
                char num[16];
                std::snprintf(num, sizeof num, "%u", i + 1);
                std::free(label);
                doc->pages[i].label = strdup(num);
            }
        }
        // One flag per page, all 0 at first. Without pages the array stays null.
        p->page_select = static_cast<int *>(std::calloc(doc->numpages, sizeof(int)));
    }

    if (doc->epsf == 1) {
        int w = get_paper_width(), h = get_paper_height();
        const int *bb = doc->boundingbox;
        if (!option.epsf_clip) {
            // Warns only when the box lies wholly off the paper: on a paper 612 wide, a left edge
            // of 700 does, while one of 600 still overlaps.
            if (bb[0] > w || bb[1] > h || bb[2] < 0 || bb[3] < 0) box(load_string(760));
        } else if (bb[2] < bb[0] || bb[3] < bb[1]) {
            box(load_string(761));
        }
    }
    if (debug) dsc_dump(p);
    return 1;
}

// PSFILE has no destructor, so everything it owns is released by hand before the final assignment
// overwrites the pointers. The scratch names have to survive until their files are deleted.
void psfile_free(PSFILE *p) {
    if (!p) return;
    p->name.clear();
    if (p->file) std::fclose(p->file);
    p->file = nullptr;
    p->locked = 0;
    if (!p->tname.empty() && !debug) unlink(p->tname.c_str());
    p->tname.clear();
    std::free(p->page_select);
    p->page_select = nullptr;
    psfree(p->doc);
    p->doc = nullptr;
    if (!p->text_name.empty() && !debug) unlink(p->text_name.c_str());
    *p = psfile_empty();
}

// Null is allowed, as both steps ignore it.
void e_free_psfile(PSFILE *p) {
    psfile_free(p);
    delete p;
}

// --- Reopen and close around each use -----------------------------------------------------

static void set_locked(int value) {
    begin_crit_section();
    psfile.locked = value;
    end_crit_section();
}

// stat_differs: the file's size or modification time is not what was recorded.
static int stat_differs(FILE *f, time_t mtime, long length) {
    struct stat st;
    // A file that cannot be examined counts as changed, so dfreopen refuses it.
    if (fstat(fileno(f), &st) != 0) return 1;
    return st.st_size != static_cast<off_t>(length) || st.st_mtime != mtime;
}

int dfreopen() {
    begin_crit_section();
    // Test and set share one critical section; otherwise two threads could both find the mark
    // clear and use the file together. The section is left before a message is requested.
    if (psfile.locked) {
        end_crit_section();
        delayed_message_box(780, MB_WARNING);
        return 0;
    }
    psfile.locked = 1;
    end_crit_section();
    // The mark was clear, yet a file is still open: it is closed, and the call goes on with a
    // fresh one.
    if (psfile.file) {
        std::fclose(psfile.file);
        psfile.file = nullptr;
        delayed_message_box(781, MB_WARNING);
    }
    std::string name = psfile_name(&psfile);
    if (name.empty()) {
        set_locked(0);
        delayed_message_box(649, MB_WARNING);
        return 0;
    }
    psfile.file = std::fopen(name.c_str(), "rb");
    if (!psfile.file) {
        if (debug) delayed_message_box(782, MB_WARNING);
        // The document is gone: close it, also when its scratch copy was what vanished,
        // so that the compressed original is never read as PostScript.
        psfile.name.clear();
        psfile.tname.clear();
        set_locked(0);
        return 0;
    }
    // Unlike a missing file, a changed one keeps its name, so the document stays open and can be
    // read in again.
    if (psfile_changed(&psfile)) {
        dfclose();
        if (debug) delayed_message_box(783, MB_WARNING);
        return 0;
    }
    // psfile.file is null after this although the result is 1.
    if (psfile.ispdf) dfclose();  // the interpreter reads a PDF by name itself
    return 1;
}

void dfclose() {
    if (!psfile.file && debug) delayed_message_box(784, MB_WARNING);
    // The file is closed before the mark is cleared, since the next user may take psfile.file over
    // at once.
    if (psfile.file) std::fclose(psfile.file);
    psfile.file = nullptr;
    set_locked(0);
}

int psfile_changed(const PSFILE *p) {
    if (!p) p = &psfile;
    // A closed file cannot be compared and counts as unchanged.
    if (!p->file) return 0;
    return stat_differs(p->file, p->mtime, p->length);
}

void psfile_savestat(PSFILE *p) {
    struct stat st;
    // On failure the earlier values stay as they were.
    if (!p->file || fstat(fileno(p->file), &st) != 0) return;
    p->mtime = st.st_mtime;
    p->length = static_cast<long>(st.st_size);
}

void reload_if_changed() {
    begin_crit_section();
    if (psfile.locked) {
        end_crit_section();
        return;
    }
    psfile.locked = 1;
    end_crit_section();
    int changed = 0;
    const std::string &name = psfile_name(&psfile);
    if (!name.empty()) {
        // A file that cannot be opened leaves changed at 0: nothing is posted and the document is
        // not closed here.
        FILE *f = std::fopen(name.c_str(), "rb");
        if (f) {
            changed = stat_differs(f, psfile.mtime, psfile.length);
            std::fclose(f);
        }
    }
    // Cleared before the command is posted, so that its handling does not find the document in use
    // because of this check.
    set_locked(0);
    if (changed && option.redisplay) shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, CMD_REDISPLAY);
}

// Needs only the index and the name, so dsc_scan can call it after closing the file.
void dsc_dump(const PSFILE *p) {
    if (!p || !p->doc) return;
    dsc_dump_rows(*p->doc, p->name.c_str(), [](const char *row) { gs_addmess(row); });
}
