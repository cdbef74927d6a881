// The interpreter thread, its request loops and the interpreter's callback.
#include "interp/gsthread.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "interp/gsdll.h"
#include "interp/display.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "interp/textfilter.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "settings/options.h"

GSDLL gsdll;
PENDING pending;
std::atomic<int> multithread{1};
std::atomic<int> quitnow{0};
std::atomic<int> fit_page_enabled{0};

// Said when a page's bitmap was refused.
enum { IDS_PAGE_TOO_LARGE = 794 };

// The request lock: recursive, and a wait for it gives up after two minutes. Built on a
// plain mutex and a condition variable rather than std::recursive_timed_mutex, whose timed
// wait the thread sanitizer cannot follow (it would see every unlock as a stray one).
class RequestLock {
public:
    bool lock_for(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> l(m_);
        std::thread::id self = std::this_thread::get_id();
        if (depth_ && owner_ == self) {
            depth_++;
            return true;
        }
        if (!free_.wait_for(l, limit, [&] { return depth_ == 0; })) return false;
        owner_ = self;
        depth_ = 1;
        return true;
    }

    void unlock() {
        std::lock_guard<std::mutex> l(m_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            free_.notify_one();
        }
    }

private:
    std::mutex m_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
};

static RequestLock hmutex_ps;
static PevEvent default_event;
static pthread_t thread_handle;
static std::atomic<bool> thread_running{false};
// Lets gs_thread_stop wake the moment the thread ends rather than at its next poll.
static std::mutex thread_end_mutex;
static std::condition_variable thread_ended;

int request_mutex() {
    if (!multithread) return 1;
    return hmutex_ps.lock_for(std::chrono::milliseconds(120000)) ? 1 : 0;
}

void release_mutex() {
    if (!multithread) return;
    hmutex_ps.unlock();
}

// A document without an index counts its pages as they come; a run that ends starts it
// again at one. The window thread reads the number, hence the lock.
static void reset_page_of_unindexed() {
    if (psfile.doc || !request_mutex()) return;
    psfile.pagenum = 1;
    release_mutex();
}

void wait_event() {
    // No reset before the wait: a post that arrived since the flags were tested is kept,
    // so a request made in that gap wakes us at once instead of waiting for the next one.
    if (display.event) display.event->wait();
}

int get_message() { return shell_get_message(); }

void peek_message() { shell_peek_messages(); }

// Waits for the window side once: the event, or in single-thread mode one window message.
// A window queue that has ended means the program is closing.
static void wait_once() {
    if (multithread) {
        wait_event();
    } else if (!get_message()) {
        pending.unload = 1;
    }
}

// Installs a new document handed over in pending.psfile. Request lock held.
static void switch_to_pending_document() {
    PSFILE *p = pending.psfile.load();
    if (!p) return;
    psfile_free(&psfile);
    psfile = *p;  // a flat copy moves the ownership of doc, page_select and scratch files
    delete p;
    pending.psfile = nullptr;
}

static void log_code(const char *format, int code) {
    char buf[128];
    snprintf(buf, sizeof buf, format, code);
    gs_addmess(buf);
}

// --- the window side -----------------------------------------------------------------------

int gsdll_close() {
    if (request_mutex()) {
        pending.unload = 1;
        pending.abort = 1;
        pending.now = 1;
        pending.next = 1;
        release_mutex();
    } else {
        // Without the lock only the flags that end the run are safe to raise.
        pending.unload = 1;
        pending.abort = 1;
    }
    return 1;
}

void gs_after_message() {
    static bool inside = false;
    if (multithread) {
        if ((pending.unload || pending.now || pending.next) && display.event) display.event->post();
    } else if (pending.now && !inside) {
        // Messages dispatched from inside the interpreter (poll, page wait) come back here;
        // they must not start the interpreter a second time.
        inside = true;
        gs_sig_process();
        inside = false;
    }
}

// --- the thread ------------------------------------------------------------------------------

static void *thread_main(void *) {
    gs_thread();
    {
        std::lock_guard<std::mutex> lock(thread_end_mutex);
        thread_running = false;
    }
    thread_ended.notify_all();
    return nullptr;
}

int gs_thread_start() {
    if (thread_running) return 1;
    if (!display.event) display.event = &default_event;
    quitnow = 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, GS_THREAD_STACK);
    thread_running = true;
    display.thread_id = 1;
    if (pthread_create(&thread_handle, &attr, thread_main, nullptr) != 0) {
        thread_running = false;
        display.thread_id = 0;
        pthread_attr_destroy(&attr);
        return 0;
    }
    pthread_attr_destroy(&attr);
    return 1;
}

int gs_thread_stop() {
    if (!thread_running && display.thread_id == 0) {
        return 1;
    }
    pending.unload = 1;
    pending.abort = 1;
    quitnow = 1;
    if (display.event) display.event->post();
    // A thread that has already ended costs no wait at all; one that is still drawing gets
    // the same ten seconds as before, woken again every 100 ms.
    for (int i = 0; i < 100 && thread_running; i++) {
        peek_message();
        std::unique_lock<std::mutex> lock(thread_end_mutex);
        if (thread_ended.wait_for(lock, std::chrono::milliseconds(100),
                                  [] { return !thread_running; }))
            break;
        lock.unlock();
        if (display.event) display.event->post();
    }
    if (thread_running) {
        pthread_detach(thread_handle);
        return 0;
    }
    pthread_join(thread_handle, nullptr);
    // The stop has been served. A thread that was idle ends at quitnow without going through
    // the run that clears these, and a thread started later must not find them still set:
    // it would take them for a close and drop its first request unheard.
    pending.unload = 0;
    pending.abort = 0;
    quitnow = 0;
    return 1;
}

void gs_thread() {
    static int next_id = 1;
    display.thread_id = next_id++;
    while (!quitnow) {
        if (!pending.now) wait_event();
        // The event remembers posts, so a wake-up may be left over from a request that has
        // been served; only a waiting request is worth loading the library for.
        if (!quitnow && pending.now) gs_sig_process();
    }
    display.thread_id = 0;
}

// --- fault recovery --------------------------------------------------------------------------

static thread_local sigjmp_buf *sig_env = nullptr;

static void fault_handler(int sig) {
    if (sig_env) {
        sigjmp_buf *env = sig_env;
        sig_env = nullptr;
        siglongjmp(*env, sig);
    }
    // A fault on another thread while ours are installed: die as the fault would have.
    signal(sig, SIG_DFL);
    raise(sig);
}

void gs_sig_process() {
    // The handlers are process-wide but act only for the thread that installed its recovery
    // point; they run on an alternate stack so that a stack overflow is caught too.
    const size_t alt_size = 64 * 1024;
    char *alt_stack = (char *)malloc(alt_size);
    stack_t ss{}, old_ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = alt_size;
    bool have_alt = alt_stack && sigaltstack(&ss, &old_ss) == 0;

    struct sigaction sa{}, old_segv{}, old_fpe{};
    sa.sa_handler = fault_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigjmp_buf env;
    if (sigsetjmp(env, 1) == 0) {
        sig_env = &env;
        sigaction(SIGSEGV, &sa, &old_segv);
        sigaction(SIGFPE, &sa, &old_fpe);
        gs_process();
        sig_env = nullptr;
    } else {
        pending.now = 0;
        delayed_message_box(605, MB_CRITICAL);
    }
    // Back to what was there before (a debugger's or sanitizer's handler stays intact).
    sigaction(SIGSEGV, &old_segv, nullptr);
    sigaction(SIGFPE, &old_fpe, nullptr);
    if (have_alt) sigaltstack(&old_ss, nullptr);
    free(alt_stack);
}

// --- one load of the library -------------------------------------------------------------------

// Drops every waiting request without a run, keeping a document opened meanwhile.
static void close_without_run() {
    gsdll.state = ISTATE_CLOSED;
    if (request_mutex()) {
        pending.now = 0;
        pending.next = 0;
        pending.unload = 0;
        pending.abort = 0;
        pending.reopen = 0;
        pending.text = 0;
        bool switched = pending.psfile.load() != nullptr;
        switch_to_pending_document();
        release_mutex();
        if (switched) post_img_message(UM_TITLE, 0);
    }
    post_img_message(UM_STATUS, 0);
}

void gs_process() {
    if (pending.unload && !gsdll.hmodule) {
        // A close while nothing is loaded: loading the library only to free it again would
        // show "Opening Ghostscript...", or report a library that cannot be found.
        close_without_run();
        return;
    }
    gsdll.state = ISTATE_BUSY;
    if (!gs_load_dll()) {
        close_without_run();
        return;
    }

    while (!pending.unload) {
        display.device_ready = 0;
        display.saved = 0;
        display.need_header = 1;
        display.need_trailer = 0;
        pending.restart = 0;
        if (!pending.now) {
            post_img_message(UM_STATUS, 0);
            wait_once();
            if (pending.unload) break;
        }
        if (gs_dll_init(gsdll.callback, pending.text) != 0) {
            delayed_message_box(786, 0);
            post_img_message(UM_SHOW_LOG, 0);
            pending.unload = 1;
            break;
        }
        execute_code = 0;
        int code = gsdll.proc_execute_begin();
        if (code) {
            log_code("gsdll.execute_begin returns %d\n", code);
            pending.unload = 1;
            post_img_message(UM_SHOW_LOG, 0);
        } else {
            code = gs_process_loop1();
            if (code && !pending.abort) {
                pending.now = 0;
                pending.resize = 0;
                pending.next = 0;
                post_img_message(UM_SHOW_LOG, 0);
                post_img_message(UM_STATUS, 0);
            }
        }
        if (execute_code >= 0) gsdll.proc_execute_end();
        code = gsdll.proc_exit();
        gsdll.ready = 0;
        if (debug || code) log_code("gsdll_exit returns %d\n", code);
        gs_addmess("\n\n");
        if (pending.reopen) {
            pending.reopen = 0;
            post_img_message(UM_REOPEN, 0);
        }
        pending.abort = 0;
    }

    post_img_message(UM_STATUS, 776);
    gs_free_dll();
    gsdll.state = ISTATE_CLOSED;
    display.need_header = 1;
    display.need_trailer = 0;
    display.saved = 0;
    pending.now = 0;
    pending.next = 0;
    pending.unload = 0;
    pending.abort = 0;
    if (request_mutex()) {
        switch_to_pending_document();
        zoom = 0;
        release_mutex();
    }
    post_img_message(UM_STATUS, 0);
    post_img_message(UM_TITLE, 0);
}

int gs_process_loop1() {
    while (!pending.unload && !pending.abort) {
        if (!pending.now) {
            post_img_message(UM_STATUS, 0);
            wait_once();
            if (!pending.now) continue;
        }
        if (pending.unload) return 0;
        if (pending.abort) continue;
        gsdll.state = ISTATE_BUSY;
        post_img_message(UM_STATUS, 770);

        REQUEST req{};
        if (!request_mutex()) continue;  // the window side holds the lock; try again later
        req.unload = pending.unload;
        req.abort = pending.abort;
        req.restart = pending.restart;
        req.reopen = pending.reopen;
        req.next = pending.next;
        req.now = pending.now;
        req.pagenum = pending.pagenum;
        req.psfile = pending.psfile;
        req.resize = pending.resize;
        req.text = pending.text;
        pending.now = 0;
        pending.next = 0;
        pending.abort = 0;
        pending.psfile = nullptr;
        pending.pagenum = 0;
        pending.resize = 0;
        pending.text = 0;
        pending.restart = 0;
        release_mutex();

        if (option.auto_orientation && !req.psfile && req.pagenum) {
            int page = req.pagenum > 0 ? req.pagenum : psfile.pagenum;
            if (d_orientation(page) != display.orientation) req.resize = 1;
        }
        bool restart = false;
        if ((req.psfile || req.text || (req.resize && !option.quick_open)) && display.device_ready)
            restart = true;
        if (req.restart) restart = true;

        if (req.restart || (req.resize && !psfile.ispdf) || req.psfile) {
            if (display.need_trailer) gs_process_trailer();
            display.need_header = 1;
            if (display.saved && d_restore() != 0) restart = true;
            if (req.psfile) {
                if (!request_mutex()) {
                    // Never drop a document: hand it back for the next round.
                    pending.psfile = req.psfile;
                    pending.now = 1;
                    return 0;
                }
                zoom = 0;
                psfile_free(&psfile);
                psfile = *req.psfile;
                delete req.psfile;
                req.psfile = nullptr;
                post_img_message(UM_TITLE, 0);
                gs_add_document_read_access(&psfile);
                if (psfile.name.empty()) {
                    gsdll.state = ISTATE_IDLE;
                    post_img_message(UM_STATUS, 0);
                    shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, 107);
                    release_mutex();
                    return 0;
                }
                release_mutex();
            }
        }

        if (restart && display.device_ready) {
            // The text job's run takes the page away; it asks for it again when done.
            if (req.text && psfile.pagenum > 0) pstotext_page_shown = psfile.pagenum;
            if (request_mutex()) {
                if (!pending.pagenum) pending.pagenum = req.pagenum;
                pending.text = req.text;
                pending.abort = 1;
                pending.now = 1;
                release_mutex();
            } else {
                pending.abort = 1;
            }
            return 0;
        }

        if (req.text) {
            int code = gs_process_pstotext();
            gsdll.state = ISTATE_IDLE;
            return code;
        }

        int code = gs_process_loop2(&req);
        if (code) {
            gsdll.state = ISTATE_IDLE;
            reset_page_of_unindexed();
            post_img_message(UM_STATUS, 0);
            return code;
        }
        if (pending.abort) return 0;
        if (pending.unload) {
            post_img_message(UM_STATUS, 776);
        } else {
            gsdll.state = ISTATE_IDLE;
            reset_page_of_unindexed();
            post_img_message(UM_STATUS, 0);
        }
        post_img_message(UM_SYNC, 0);
    }
    return 0;
}

// --- the interpreter's callback -------------------------------------------------------------------

int gsdll_callback(int message, char *str, unsigned long count) {
    char buf[256];
    unsigned char *device = gsdll.device;
    switch (message) {
    case GSDLL_STDIN:
        snprintf(buf, sizeof buf, "Callback: STDIN %p %ld - stdin not supported\n", (void *)str,
                 (long)count);
        gs_addmess(buf);
        return 0;
    case GSDLL_STDOUT:
        if (callback_pstotext(str, count)) return (int)count;
        if (str) {
            pdf_checktag(str, (int)count);
            // The log drops a piece of 1024 bytes or more whole; hand it over in parts.
            for (unsigned long done = 0; done < count;) {
                int n = count - done > 1000 ? 1000 : (int)(count - done);
                gs_addmess_count(str + done, n);
                done += (unsigned long)n;
            }
        }
        return (int)count;
    case GSDLL_DEVICE:
        if (debug) {
            snprintf(buf, sizeof buf, "Callback: DEVICE %p %s\n", (void *)str,
                     count ? "open" : "close");
            gs_addmess(buf);
        }
        if (device) {
            if (count) {
                gs_addmess("GSDLL_CALLBACK: multiple display devices not supported");
                return 0;
            }
            if ((unsigned char *)str != device) {
                gs_addmess("GSDLL_CALLBACK: not using that device");
                return 0;
            }
        }
        gsdll.device = count ? (unsigned char *)str : nullptr;
        if (gsdll.device.load()) fit_page_enabled = option.fit_page;
        shell_post(SHELL_FRAME, UM_DEVICE, (intptr_t)gsdll.device.load());
        return 0;
    case GSDLL_SYNC:
        if (debug) {
            snprintf(buf, sizeof buf, "Callback: SYNC %p%s\n", (void *)str,
                     ignore_sync ? " ignored" : "");
            gs_addmess(buf);
        }
        if ((unsigned char *)str != device) return 0;
        if (ignore_sync) {
            ignore_sync = 0;
            return 0;
        }
        shell_post(SHELL_FRAME, UM_SYNC);
        return 0;
    case GSDLL_PAGE:
        if (debug) {
            snprintf(buf, sizeof buf, "Callback: PAGE %p\n", (void *)str);
            gs_addmess(buf);
        }
        if ((unsigned char *)str != device) return 0;
        if (gs_binding_bitmap_refused()) {
            // The page has no bitmap: say why rather than show an empty window.
            gs_addmess("The bitmap of this page was refused: too large to show.\n");
            delayed_message_box(IDS_PAGE_TOO_LARGE, MB_WARNING);
        }
        gsdll.state = ISTATE_PAGE;
        post_img_message(UM_STATUS, 0);
        shell_post(SHELL_FRAME, UM_PAGE);
        if (!psfile.ispdf) {
            dfclose();
            if (gsdll.section_index < gsdll.section_count && gsdll.sections)
                ((input_section *)gsdll.sections)[gsdll.section_index].reseek = 1;
        }
        while (!pending.next && !pending.now && !pending.unload) {
            if (multithread) {
                wait_event();
            } else if (!get_message()) {
                break;
            }
        }
        if (!psfile.ispdf && !dfreopen()) {
            gs_addmess("Callback: PAGE Can't reopen input file.  File has changed or is missing.\n");
            if (request_mutex()) {
                pending.abort = 1;
                pending.reopen = 1;
                // A new document already asked for (the same file read anew) still goes.
                if (!pending.psfile.load()) pending.now = 0;
                release_mutex();
            } else {
                pending.abort = 1;
                pending.reopen = 1;
            }
        }
        pending.next = 0;
        if (!psfile.doc && request_mutex()) {
            // The status bar reads the page number from the window thread.
            psfile.pagenum = pending.abort ? 1 : psfile.pagenum + 1;
            release_mutex();
        }
        gsdll.state = ISTATE_BUSY;
        post_img_message(UM_STATUS, 773);
        return 0;
    case GSDLL_SIZE:
        fit_page_enabled = option.fit_page;
        if (debug) {
            snprintf(buf, sizeof buf, "Callback: SIZE %p width=%d height=%d\n", (void *)str,
                     (int)(count & 0xffff), (int)((count >> 16) & 0xffff));
            gs_addmess(buf);
        }
        return 0;
    case GSDLL_POLL:
        if (!multithread) peek_message();
        return pending.abort ? -100 : 0;
    default:
        snprintf(buf, sizeof buf, "Callback: Unknown message=%d\n", message);
        gs_addmess(buf);
        return 0;
    }
}
