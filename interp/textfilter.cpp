// The text filter hookup: binding the filter module and the text-extraction job.
#include "interp/textfilter.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <dlfcn.h>
#include <unistd.h>

#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "settings/options.h"
#include "interp/display.h"

const char pstotext_module_name[] = "pstotxt2.so";

namespace {

void *pstotextModule = nullptr;
PFN_pstotextInit pstotextInit = nullptr;
PFN_pstotextFilter pstotextFilter = nullptr;
PFN_pstotextExit pstotextExit = nullptr;
PFN_pstotextSetCork pstotextSetCork = nullptr;
PFN_pstotextProlog pstotextProlog = nullptr;
void *pstotextInstance = nullptr;
FILE *pstotextOutfile = nullptr;
std::atomic<int> running{0};

enum { LINE_MAX_BYTES = 2048 };
char pstotextLine[LINE_MAX_BYTES];
int pstotextCount = 0;
// A line longer than the buffer is being skipped up to its line feed.
bool skipping_line = false;

// The files the text device writes its pages into: the text file's name, this, and the
// page number.
const char page_file_suffix[] = "-pXXXXXX";
std::string page_prefix;

// PostScript goes to the interpreter in pieces of this many bytes.
enum { CHUNK = 256 };

void log_printf(const char *fmt, const char *a, const char *b = "") {
    char buf[1024];
    snprintf(buf, sizeof buf, fmt, a, b);
    gs_addmess(buf);
}

// Writes the filter's results for one completed word.
void write_word(const char *pre, const char *word, const char *post, int llx, int lly, int urx,
                int ury) {
    if (pre) {
        if (*pre == ' ') pre++;
        fputs(pre, pstotextOutfile);
    }
    fprintf(pstotextOutfile, "%d %d %d %d %s\n", llx, lly, urx, ury, word);
    if (post) fputs(post, pstotextOutfile);
}

// The page reports the text device has written, and the pages it has ended so far.
int pages_marked = 0;
const char page_marker[] = "%!PevolaPage";

// Hands one line to the filter and writes what it completes; false after a filter error.
bool filter_one(char *line) {
    char *pre = nullptr, *word = nullptr, *post = nullptr;
    int llx = 0, lly = 0, urx = 0, ury = 0;
    int code = pstotextFilter(pstotextInstance, line, &pre, &word, &post, &llx, &lly, &urx, &ury);
    if (code) {
        char buf[64];
        snprintf(buf, sizeof buf, "\npstotextFilter error %d\n", code);
        gs_addmess(buf);
        return false;
    }
    if (word) write_word(pre, word, post, llx, lly, urx, ury);
    return true;
}

// The report of page `page` (from 1) goes to the filter line by line, as if the device
// had written it to standard output, and its file goes.
bool feed_page_file(int page) {
    if (page < 1 || page_prefix.empty()) return true;
    std::string name = page_prefix + std::to_string(page);
    FILE *f = fopen(name.c_str(), "r");
    if (!f) return true;
    char line[LINE_MAX_BYTES];
    bool ok = true, skipping = false;
    while (ok && fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        bool whole = n && line[n - 1] == '\n';
        // A line too long for the buffer is lost, as on standard output.
        if (skipping || !whole) {
            skipping = !whole;
            continue;
        }
        if (debug) gs_addmess(line);
        ok = filter_one(line);
    }
    fclose(f);
    unlink(name.c_str());
    return ok;
}

// Hands the complete lines in the buffer to the filter; false after a filter error.
bool filter_lines() {
    char *start = pstotextLine;
    char *nl;
    while ((nl = (char *)memchr(start, '\n', (size_t)(pstotextCount - (start - pstotextLine))))) {
        char keep = nl[1];
        nl[1] = '\0';
        // A page has ended: the page before it is complete in its file.
        bool ok = true;
        if (strncmp(start, page_marker, sizeof page_marker - 1) == 0)
            ok = feed_page_file(pages_marked++);
        ok = ok && filter_one(start);
        nl[1] = keep;
        start = nl + 1;
        if (!ok) {
            pstotextCount = 0;
            return false;
        }
    }
    int rest = pstotextCount - (int)(start - pstotextLine);
    memmove(pstotextLine, start, (size_t)rest);
    pstotextCount = rest;
    pstotextLine[pstotextCount] = '\0';
    return true;
}

// Ends the job's use of the text file: closed, and deleted when what it holds cannot be
// trusted. The name is cleared under the request lock, as the window side reads it.
void drop_text_file() {
    if (pstotextOutfile) {
        fclose(pstotextOutfile);
        pstotextOutfile = nullptr;
    }
    int locked = request_mutex();
    if (!psfile.text_name.empty()) {
        unlink(psfile.text_name.c_str());
        psfile.text_name.clear();
    }
    if (locked) release_mutex();
}

// Deletes what is left of the device's page files (an aborted job leaves its last page)
// and their directory.
void remove_page_files() {
    if (page_prefix.empty()) return;
    size_t slash = page_prefix.rfind('/');
    std::string dir = page_prefix.substr(0, slash);
    std::string base = page_prefix.substr(slash + 1);
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const char *n = e->d_name;
            if (strncmp(n, base.c_str(), base.size()) != 0) continue;
            const char *p = n + base.size();
            if (!*p || strspn(p, "0123456789") != strlen(p)) continue;
            unlink((dir + "/" + n).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
    page_prefix.clear();
}

// A PostScript string of `s`, every byte that could end or escape it written in octal.
std::string ps_string(const std::string &s) {
    std::string out = "(";
    for (unsigned char c : s) {
        if (c == '(' || c == ')' || c == '\\' || c < 32 || c >= 127) {
            char oct[8];
            snprintf(oct, sizeof oct, "\\%03o", c);
            out += oct;
        } else {
            out += (char)c;
        }
    }
    return out + ")";
}

void post_progress(int percent) {
    if (percent != percent_done && !percent_pending) {
        percent_done = percent;
        percent_pending = 1;
        post_img_message(UM_PROGRESS, 0);
    }
    if (!multithread) shell_peek_messages();
    // Another request (a page, a document) ends the job: it would block the window.
    if (pending.now) pending.abort = 1;
}

// The rotation the job reads the pages in: that of the page on display.
int job_rotation() {
    if (psfile.ispdf) {
        switch (pdf_orientation()) {
        case 222: return 270;
        case 223: return 180;
        case 224: return 90;
        default: return 0;
        }
    }
    switch (d_orientation(psfile.pagenum > 0 ? psfile.pagenum : 1)) {
    case 3: return 270;
    case 2: return 180;
    case 1: return 90;
    default: return 0;
    }
}

int send_pdf_pages() {
    int code = pdf_head();
    if (code) {
        gs_addmess("PDF prolog failed\n");
        return code;
    }
    if (!psfile.doc) {
        gs_addmess("Couldn't get PDF page count\n");
        return 1;
    }
    if (d_init1() != 0) {
        gs_addmess("Error creating Pevola dictionary\n");
        return 1;
    }
    int numpages = (int)psfile.doc->numpages;
    for (int page = 1; page <= numpages && !pending.abort && !pending.unload; page++) {
        if ((code = d_pdf_page(page)) != 0) return code;
        post_progress(page * 100 / numpages);
    }
    if ((code = pdf_trailer()) != 0) {
        gs_addmess("Error in PDF trailer\n");
        return code;
    }
    return 0;
}

// The PostScript of the document, whole, in chunks. 0, 1 when the file could not be read
// as it was opened, or the interpreter's error (after which the text file is gone).
int send_postscript() {
    if (!dfreopen()) {
        // What a stale text file would say no longer matches the document.
        gs_addmess("File changed or missing\n");
        unload_pstotext();
        drop_text_file();
        return 1;
    }
    // A DOS EPS file holds its PostScript between binary sections that are no PostScript.
    long begin = 0, end;
    fseek(psfile.file, 0, SEEK_END);
    end = ftell(psfile.file);
    if (psfile.doc && psfile.doc->doseps) {
        begin = (long)psfile.doc->doseps->ps_begin;
        end = begin + (long)psfile.doc->doseps->ps_length;
    }
    long length = end - begin;
    if (length <= 0) length = 1;
    fseek(psfile.file, begin, SEEK_SET);
    char chunk[CHUNK];
    long sent = 0;
    while (!pending.abort && !pending.unload && begin + sent < end) {
        long want = end - begin - sent;
        size_t n = fread(chunk, 1, want < CHUNK ? (size_t)want : (size_t)CHUNK, psfile.file);
        if (n == 0) break;
        int code = gs_execute(chunk, (int)n);
        if (code) {
            dfclose();
            unload_pstotext();
            drop_text_file();
            if (pending.abort) {
                gs_addmess("\n--- Aborted ---\n");
                return 0;
            }
            gs_addmess("\n--- Begin offending input ---\n");
            gs_addmess_count(chunk, (int)n);
            gs_addmess("\n--- End offending input ---\n");
            char buf[64];
            snprintf(buf, sizeof buf, "gsdll_execute_cont returns %d\n", code);
            gs_addmess(buf);
            return code;
        }
        sent += (long)n;
        post_progress((int)(100.0 * sent / length));
    }
    // The file changed while it was read: what was extracted mixes two documents.
    bool changed = psfile_changed(&psfile);
    dfclose();
    if (changed) {
        gs_addmess("File changed or missing\n");
        unload_pstotext();
        drop_text_file();
        return 1;
    }
    return 0;
}

}  // namespace

int pstotext_running() { return running.load(); }

int load_pstotext() {
    std::string path = pev_exe_dir() + pstotext_module_name;
    std::string err;
    pstotextModule = pev_load_module(path, err);
    if (!pstotextModule) {
        log_printf("Can't load %s\n", path.c_str());
        gs_addmess("Please select Options | PStoText | Disable\n");
        return 1;
    }
    struct Entry {
        const char *name;
        void **slot;
    } entries[] = {
        {"pstotextInit", (void **)&pstotextInit},
        {"pstotextFilter", (void **)&pstotextFilter},
        {"pstotextExit", (void **)&pstotextExit},
        {"pstotextSetCork", (void **)&pstotextSetCork},
        {"pstotextProlog", (void **)&pstotextProlog},
    };
    for (const Entry &e : entries) {
        *e.slot = pev_module_proc(pstotextModule, e.name);
        if (!*e.slot) {
            const char *why = dlerror();
            if (!why) why = "not found";
            char buf[1024];
            snprintf(buf, sizeof buf, "Can't find %s in %s, rc = %s\n", e.name, path.c_str(), why);
            gs_addmess(buf);
            pev_free_module(pstotextModule);
            pstotextModule = nullptr;
            return 1;
        }
    }
    pstotextInstance = nullptr;
    if (pstotextInit(&pstotextInstance) != 0 || !pstotextInstance) {
        log_printf("Can't load %s\n", path.c_str());
        pev_free_module(pstotextModule);
        pstotextModule = nullptr;
        return 1;
    }
    pstotextCount = 0;
    skipping_line = false;
    return 0;
}

int unload_pstotext() {
    if (pstotextOutfile) {
        fclose(pstotextOutfile);
        pstotextOutfile = nullptr;
    }
    if (pstotextInstance && pstotextExit) pstotextExit(pstotextInstance);
    pstotextInstance = nullptr;
    if (pstotextModule) pev_free_module(pstotextModule);
    pstotextModule = nullptr;
    pstotextInit = nullptr;
    pstotextFilter = nullptr;
    pstotextExit = nullptr;
    pstotextSetCork = nullptr;
    pstotextProlog = nullptr;
    pstotextCount = 0;
    pstotextLine[0] = '\0';
    remove_page_files();
    running = 0;
    return 0;
}

int send_pstotext_prolog(int id) {
    const char *text = pstotextProlog ? pstotextProlog(id) : nullptr;
    if (!text || !*text) {
        gs_addmess("error: failed to load pstotext resource\n");
        return -1;
    }
    int code = 0;
    for (const char *line = text; *line; line += strlen(line) + 1) {
        if (code) continue;
        std::string piece = std::string(line) + "\n";
        if (debug) gs_addmess(piece.c_str());
        code = gs_execute(piece.c_str(), (int)piece.size());
    }
    return code;
}

int callback_pstotext(const char *text, unsigned long count) {
    if (!pstotextInstance) return 0;
    if (debug && text) {
        for (unsigned long done = 0; done < count;) {
            int n = count - done > 1000 ? 1000 : (int)(count - done);
            gs_addmess_count(text + done, n);
            done += (unsigned long)n;
        }
    }
    if (!pstotextOutfile || !text) return 1;
    // The interpreter hands its output over in pieces of any size: whole lines are taken
    // from them one by one, and only a single line too long for the buffer is lost.
    unsigned long done = 0;
    while (done < count) {
        const char *p = text + done;
        unsigned long left = count - done;
        const char *nl = (const char *)memchr(p, '\n', left);
        unsigned long take = nl ? (unsigned long)(nl - p) + 1 : left;
        done += take;
        if (skipping_line) {
            if (nl) skipping_line = false;
            continue;
        }
        if (pstotextCount + take > LINE_MAX_BYTES - 1) {
            pstotextCount = 0;
            skipping_line = nl == nullptr;
            continue;
        }
        memcpy(pstotextLine + pstotextCount, p, take);
        pstotextCount += (int)take;
        pstotextLine[pstotextCount] = '\0';
        if (nl && !filter_lines()) return 1;
    }
    return 1;
}

int gs_process_pstotext() {
    if (load_pstotext()) return 1;
    running = 1;
    if (option.pstotext == 2) pstotextSetCork(pstotextInstance, 1);
    gs_addmess("Extracting text using pstotext...\n");
    std::string name;
    FILE *out = gp_open_scratch_file(szScratch, name, "w");
    if (!out) {
        gs_addmess("Can't open temporary file for text extraction\n");
        unload_pstotext();
        return 1;
    }
    if (request_mutex()) {
        if (!psfile.text_name.empty()) unlink(psfile.text_name.c_str());
        psfile.text_name = name;
        release_mutex();
    } else {
        psfile.text_name = name;
    }
    pstotextOutfile = out;
    percent_done = 0;
    percent_pending = 0;
    post_img_message(UM_STATUS, 779);

    // The text device writes each page into a file of its own beside the text file; the
    // prolog copies them to standard output. A Safer interpreter may touch only these.
    // In a directory of its own: in a shared scratch directory another user could put a
    // link where the device is about to write a page.
    std::string dir = name + page_file_suffix;
    if (!mkdtemp(dir.data()) || chmod(dir.c_str(), 0700) != 0) {
        gs_addmess("Can't open temporary file for text extraction\n");
        unload_pstotext();
        drop_text_file();
        return 1;
    }
    page_prefix = dir + "/p";
    pages_marked = 0;
    gs_binding_permit(1, page_prefix + "*");
    int code = gs_printf("userdict /PevolaTextPages %s put\n", ps_string(page_prefix).c_str());
    if (code) {
        gs_addmess("Error processing ocr prolog\n");
        unload_pstotext();
        return code;
    }

    int rotation = job_rotation();
    if (rotation == 270 && (code = send_pstotext_prolog(PSTOTEXT_ROT270)) != 0)
        gs_addmess("Error processing rot270 prolog\n");
    if (!code && rotation == 90 && (code = send_pstotext_prolog(PSTOTEXT_ROT90)) != 0)
        gs_addmess("Error processing rot90 prolog\n");
    if (!code && (code = send_pstotext_prolog(PSTOTEXT_OCR)) != 0)
        gs_addmess("Error processing ocr prolog\n");
    if (code) {
        unload_pstotext();
        return code;
    }
    gs_printf("/setpagedevice { pop } def\n");

    if (psfile.ispdf) {
        code = send_pdf_pages();
        if (code) {
            unload_pstotext();
            return code;
        }
    } else {
        code = send_postscript();
        if (code || !pstotextInstance) return code;
    }
    // The last page, which no later page end has handed on.
    if (!pending.abort && !pending.unload) {
        gs_execute("flush\n", 6);
        feed_page_file(pages_marked);
    }

    unload_pstotext();
    if (!pending.unload && !pending.abort) {
        gs_addmess("\npstotext successful\n");
        shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, psfile.text_extract ? 165 : 167);
    } else {
        gs_addmess("\npstotext aborted\n");
        drop_text_file();
    }
    pending.abort = 1;
    return 0;
}
