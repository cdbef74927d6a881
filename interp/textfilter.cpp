// The text filter hookup: binding the filter module and the text-extraction job.
#include "interp/textfilter.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <pthread.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <dlfcn.h>
#include <unistd.h>

#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/outfile.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "interp/display.h"

const char pstotext_module_name[] = "pstotxt2.so";
std::atomic<int> pstotext_page_shown{0};

namespace {

// The page texts of the status bar while a job runs.
enum { IDS_TEXT_PAGE_OF = 4400, IDS_TEXT_PAGE = 4401 };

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
// Standard output collected until a line feed: the job reads its page markers from it.
char pstotextLine[LINE_MAX_BYTES];
int pstotextCount = 0;
// A line longer than the buffer is being skipped up to its line feed.
bool skipping_line = false;

// PostScript goes to the interpreter in pieces of this many bytes.
enum { CHUNK = 256 };

// How long the end of the job waits for the rest of the device's report to be filtered.
constexpr auto STREAM_END_WAIT = std::chrono::seconds(60);

void log_printf(const char *fmt, const char *a, const char *b = "") {
    char buf[1024];
    snprintf(buf, sizeof buf, fmt, a, b);
    gs_addmess(buf);
}

const char page_marker[] = "%!PevolaPage";

// The device's report: the text device writes the whole document into one pipe, and a
// reader thread hands its lines to the filter as they come, so that filtering goes on
// beside the interpreter and no page waits in a file. The page markers reach the job
// through standard output before the device writes the page they belong to; the reader
// gives each page's marker to the filter ahead of the page.
struct Stream {
    int rfd = -1;
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;    // the reader has met the end of the report and stopped
    bool discard = false;  // the job is over: read on to the end, filter nothing more
    std::deque<std::string> markers;
    std::string last_marker;
    int pages = 0;         // pages the filter has been given
    int page_ends = 0;     // page ends written to the text file
    int filter_error = 0;  // the filter's error number, 0 while all is well
    int write_errno = 0;   // the text file's first failed write
    FILE *out = nullptr;
    bool pdf = false;      // the document is a PDF
};

std::shared_ptr<Stream> stream;  // of the job being run
int stream_wfd = -1;             // the job's own write end of the pipe
std::atomic<int> pages_marked{0};
std::atomic<int> pages_total{0};
std::atomic<int> reshow{1};
std::atomic<int> page_taken{0};

int count_page_ends(const char *s) {
    int n = 0;
    for (; s && *s; s++)
        if (*s == '\f') n++;
    return n;
}

// Hands one line to the filter and writes every word it completes. Stream lock held. Once
// the job has let go of the stream, the module and the text file may be gone: nothing is
// handed on then.
void filter_line(Stream &s, char *line) {
    if (s.discard) return;
    char empty[1] = {0};
    for (char *give = line;; give = empty) {
        char *pre = nullptr, *word = nullptr, *post = nullptr;
        int llx = 0, lly = 0, urx = 0, ury = 0;
        int code = pstotextFilter(pstotextInstance, give, &pre, &word, &post, &llx, &lly, &urx,
                                  &ury);
        if (code) {
            if (!s.filter_error) s.filter_error = code;
            return;
        }
        if (!word) return;
        if (s.write_errno) continue;
        bool ok = true;
        if (pre) {
            if (*pre == ' ') pre++;
            ok = fputs(pre, s.out) >= 0;
            s.page_ends += count_page_ends(pre);
        }
        ok = ok && fprintf(s.out, "%d %d %d %d %s\n", llx, lly, urx, ury, word) >= 0;
        if (post) {
            ok = ok && fputs(post, s.out) >= 0;
            s.page_ends += count_page_ends(post);
        }
        if (!ok) s.write_errno = errno ? errno : EIO;
    }
}

const char stream_end[] = "%!PevolaEnd\n";

// One line of the report. Stream lock held.
void take_report_line(Stream &s, char *line) {
    if (strcmp(line, stream_end) == 0) {
        // The job's own last line: the device's report is all in. (A program the viewer
        // started meanwhile may hold the pipe open, so the end of the pipe may come later.)
        s.ended = true;
        s.discard = true;
        s.cv.notify_all();
        return;
    }
    if (debug) gs_addmess(line);
    if (strncmp(line, "<page>", 6) == 0) {
        // The page's marker: the next one that standard output gave, or the last one again
        // when the document printed none of its own (a page end without EndPage).
        if (!s.markers.empty()) {
            s.last_marker = std::move(s.markers.front());
            s.markers.pop_front();
        }
        if (!s.last_marker.empty()) {
            std::string m = s.last_marker;
            filter_line(s, m.data());
        }
    } else if (strncmp(line, "</page>", 7) == 0) {
        s.pages++;
    }
    filter_line(s, line);
}

void *reader_main(void *arg) {
    std::shared_ptr<Stream> s(*static_cast<std::shared_ptr<Stream> *>(arg));
    delete static_cast<std::shared_ptr<Stream> *>(arg);
    std::vector<char> buf(1 << 16);
    std::string partial;
    bool skipping = false;
    if (s->pdf) {
        // The filter hears first what kind of document the report is of.
        std::lock_guard<std::mutex> lock(s->m);
        char source[] = "%!PevolaSource PDF\n";
        filter_line(*s, source);
    }
    for (;;) {
        ssize_t n = read(s->rfd, buf.data(), buf.size() - 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(s->m);
        char *p = buf.data(), *end = p + n;
        while (p < end && !s->discard) {
            char *nl = (char *)memchr(p, '\n', (size_t)(end - p));
            if (!nl) {
                // A stretch without its line feed waits for the next read; one longer than a
                // line may be is lost whole, as before.
                if (!skipping && partial.size() + (size_t)(end - p) < LINE_MAX_BYTES)
                    partial.append(p, (size_t)(end - p));
                else {
                    partial.clear();
                    skipping = true;
                }
                break;
            }
            if (skipping) {
                skipping = false;
            } else if (!partial.empty()) {
                if (partial.size() + (size_t)(nl - p) + 1 < LINE_MAX_BYTES) {
                    partial.append(p, (size_t)(nl - p) + 1);
                    take_report_line(*s, partial.data());
                }
                partial.clear();
            } else {
                char keep = nl[1];
                nl[1] = '\0';
                take_report_line(*s, p);
                if (nl + 1 < end) nl[1] = keep;
            }
            p = nl + 1;
        }
    }
    close(s->rfd);
    {
        std::lock_guard<std::mutex> lock(s->m);
        s->rfd = -1;
        s->ended = true;
    }
    s->cv.notify_all();
    return nullptr;
}

// Starts the report stream: the pipe and its reader. False when either cannot be had.
bool open_stream(FILE *out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Room for a few pages, so that the interpreter seldom waits for the reader.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    auto s = std::make_shared<Stream>();
    s->rfd = fds[0];
    s->out = out;
    s->pdf = psfile.ispdf != 0;
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto *arg = new std::shared_ptr<Stream>(s);
    int rc = pthread_create(&thread, &attr, reader_main, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    stream = s;
    stream_wfd = fds[1];
    return true;
}

// Ends the job's part in the stream. With `wait`, the device has closed its end and the
// job has written its last line: waits (bounded) until the reader has filtered up to it;
// true when it did. Without, the reader is told to read on to the end (which comes when the
// interpreter's run ends and the device lets go of the pipe) and to filter nothing more, so
// that the module and the text file can go at once.
bool close_stream(bool wait) {
    if (stream_wfd >= 0) {
        close(stream_wfd);
        stream_wfd = -1;
    }
    std::shared_ptr<Stream> s = std::move(stream);
    if (!s) return false;
    std::unique_lock<std::mutex> lock(s->m);
    bool ended = wait && s->cv.wait_for(lock, STREAM_END_WAIT, [&] { return s->ended; });
    s->discard = true;
    s->out = nullptr;
    return ended;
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

// A page has ended: the status bar says so.
void page_marked() {
    pages_marked++;
    if (!percent_pending) {
        percent_pending = 1;
        post_img_message(UM_PROGRESS, 0);
    }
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
    // The reader lets go of the filter and the text file before either goes.
    close_stream(false);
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

// A line of standard output: a page marker in it (wherever it stands, as a page may have
// printed text of its own without a line feed) goes to the reader for its page.
static void take_output_line(const char *line) {
    const char *marker = strstr(line, page_marker);
    if (!marker) return;
    if (stream) {
        std::lock_guard<std::mutex> lock(stream->m);
        stream->markers.emplace_back(marker);
    }
    page_marked();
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
    // from them one by one.
    unsigned long done = 0;
    while (done < count) {
        const char *p = text + done;
        unsigned long left = count - done;
        const char *nl = (const char *)memchr(p, '\n', left);
        unsigned long take = nl ? (unsigned long)(nl - p) + 1 : left;
        done += take;
        if (pstotextCount + take > LINE_MAX_BYTES - 1) {
            // Only the end of an overlong line is kept: a page marker after a long stretch
            // of the page's own output still counts.
            pstotextCount = 0;
            if (take > LINE_MAX_BYTES - 1) {
                p += take - (LINE_MAX_BYTES - 1);
                take = LINE_MAX_BYTES - 1;
            }
        }
        memcpy(pstotextLine + pstotextCount, p, take);
        pstotextCount += (int)take;
        pstotextLine[pstotextCount] = '\0';
        if (nl) {
            take_output_line(pstotextLine);
            pstotextCount = 0;
        }
    }
    return 1;
}

void pstotext_set_reshow(int on) { reshow = on; }

int pstotext_page_taken() { return page_taken.exchange(0); }

std::string pstotext_status_text() {
    if (!running) return "";
    int page = pages_marked, pages = pages_total;
    char buf[256];
    if (pages > 0)
        snprintf(buf, sizeof buf, load_string(IDS_TEXT_PAGE_OF), page < pages ? page + 1 : pages,
                 pages);
    else
        snprintf(buf, sizeof buf, load_string(IDS_TEXT_PAGE), page + 1);
    return buf;
}

// Asks for the page that was on display before the job to be shown again, unless the user
// has asked for something else meanwhile: the job's run took the page's bitmap with it.
static void show_page_again(int page) {
    if (!reshow || page <= 0 || pending.unload || quitnow) return;
    if (!request_mutex()) return;
    if (!pending.now && !pending.psfile.load()) {
        pending.pagenum = page;
        pending.now = 1;
    }
    release_mutex();
}

int gs_process_pstotext() {
    running = 1;
    int page_to_show = pstotext_page_shown.exchange(0);
    if (page_to_show > 0) page_taken = page_to_show;
    if (load_pstotext()) {
        running = 0;
        show_page_again(page_to_show);
        return 1;
    }
    if (option.pstotext == 2) pstotextSetCork(pstotextInstance, 1);
    gs_addmess("Extracting text using pstotext...\n");
    std::string name;
    FILE *out = gp_open_scratch_file(szScratch, name, "w");
    if (!out) {
        gs_addmess("Can't open temporary file for text extraction\n");
        unload_pstotext();
        show_page_again(page_to_show);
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
    pages_marked = 0;
    pages_total = psfile.doc ? (int)psfile.doc->numpages : 0;
    post_img_message(UM_STATUS, 779);

    auto fail = [&](int code) {
        unload_pstotext();
        show_page_again(page_to_show);
        return code;
    };
    if (!open_stream(out)) {
        gs_addmess("Can't open temporary file for text extraction\n");
        unload_pstotext();
        drop_text_file();
        show_page_again(page_to_show);
        return 1;
    }
    // The device writes into the job's pipe; a Safer interpreter may write there and to the
    // null device that ends the stream, nowhere else.
    std::string pipe_name = "/dev/fd/" + std::to_string(stream_wfd);
    gs_binding_permit(1, pipe_name);
    gs_binding_permit(1, "/dev/null");
    int code = gs_printf("userdict /PevolaTextOutput %s put\n", ps_string(pipe_name).c_str());
    if (code) {
        gs_addmess("Error processing ocr prolog\n");
        return fail(code);
    }

    int rotation = job_rotation();
    if (rotation == 270 && (code = send_pstotext_prolog(PSTOTEXT_ROT270)) != 0)
        gs_addmess("Error processing rot270 prolog\n");
    if (!code && rotation == 90 && (code = send_pstotext_prolog(PSTOTEXT_ROT90)) != 0)
        gs_addmess("Error processing rot90 prolog\n");
    if (!code && (code = send_pstotext_prolog(PSTOTEXT_OCR)) != 0)
        gs_addmess("Error processing ocr prolog\n");
    if (code) return fail(code);
    gs_printf("/setpagedevice { pop } def\n");

    if (psfile.ispdf) {
        code = send_pdf_pages();
        if (code) return fail(code);
    } else {
        code = send_postscript();
        if (code || !pstotextInstance) {
            show_page_again(page_to_show);
            return code;
        }
    }

    bool complete = !pending.abort && !pending.unload;
    if (complete) {
        // The device lets go of the pipe; what it still held comes through, and the reader
        // filters it.
        code = gs_execute("PevolaTextEnd\n", 14);
        std::shared_ptr<Stream> s = stream;
        bool ended = !code && write_all(stream_wfd, stream_end, sizeof stream_end - 1) &&
                     close_stream(true);
        if (code || !ended) {
            gs_addmess(code ? "Error processing ocr prolog\n"
                            : "The text filter did not finish in time\n");
            if (!code) code = 1;
            complete = false;
        } else if (s->filter_error) {
            char buf[64];
            snprintf(buf, sizeof buf, "\npstotextFilter error %d\n", s->filter_error);
            gs_addmess(buf);
        }
        if (complete) {
            // Pages at the end without words still end in the file.
            int err = s->write_errno;
            for (int i = s->page_ends; i < s->pages && !err; i++)
                if (fputs("\f\n", pstotextOutfile) < 0) err = errno ? errno : EIO;
            if (!err && fflush(pstotextOutfile) != 0) err = errno ? errno : EIO;
            if (err) {
                char buf[512];
                snprintf(buf, sizeof buf, "Can't write the text file %s: %s\n", name.c_str(),
                         strerror(err));
                gs_addmess(buf);
                complete = false;
                code = 1;
            }
        }
    }

    unload_pstotext();
    if (complete) {
        gs_addmess("\npstotext successful\n");
        shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, psfile.text_extract ? 165 : 167);
    } else {
        gs_addmess("\npstotext aborted\n");
        drop_text_file();
    }
    pending.abort = 1;
    show_page_again(page_to_show);
    return code;
}
