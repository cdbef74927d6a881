#include "cli/show_page.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/scratch.h"
#include "docmodel/psfile.h"
#include "view/view.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/cnum.h"
#include "platform/module.h"
#include "platform/msglog.h"
#include "interp/render.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/options.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    const PageShow *show = nullptr;
    bool paged = false;
    bool pdf = false;
    std::string file;               // as the user named it, for messages
    int result = -1;                // -1 running, 0 done, 2 failed
    std::string why;
    bool why_is_enough = false;     // the interpreter's messages would add nothing
    PageList pages;
    long long want = 1;             // the page asked for and not yet shown
    bool counted = false;           // a PDF's pages have been checked against its count
    int pages_seen = 0;
    bool after_due = false;
    Clock::time_point limit = Clock::time_point::max();
    std::vector<int> boxes;
};

Run run;

// The interpreter library, loaded while the document is scanned: both take about as long,
// and the interpreter thread then finds the library in place. Released after the run.
void *preloaded_library = nullptr;

void release_preloaded_library() {
    if (preloaded_library) pev_free_module(preloaded_library);
    preloaded_library = nullptr;
}

void finish(const std::string &why) {
    if (run.result >= 0) return;
    run.result = why.empty() ? 0 : 2;
    run.why = why;
    // The interpreter stays where it is when the process is about to end without it.
    if (run.result != 0 || !run.show->end_after_last_page) gsdll_close();
}

// A failure that comes after the interpreter was let go (a file that could not be written)
// still fails the run that otherwise ended well.
void fail(const std::string &why) {
    if (run.result < 0) {
        finish(why);
    } else if (run.result == 0) {
        run.result = 2;
        run.why = why;
    }
}

void restart_clock() {
    run.limit = run.show->timeout > 0
                    ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(run.show->timeout))
                    : Clock::time_point::max();
}

std::string no_such_page(long long page, long long count) {
    run.why_is_enough = true;
    return run.file + " has " + std::to_string(count) + (count == 1 ? " page" : " pages") +
           "; there is no page " + std::to_string(page);
}

// The page count of the current document, read under the request lock (the interpreter
// thread rebuilds a PDF's record while it runs the head); -1 when it has none.
long long current_page_count() {
    long long n = -1;
    if (request_mutex()) {
        if (psfile.doc) n = psfile.doc->numpages;
        release_mutex();
    }
    return n;
}

int current_page() {
    int n = 0;
    if (request_mutex()) {
        n = psfile.pagenum;
        release_mutex();
    }
    return n;
}

void request_page(long long page) {
    if (!request_mutex()) return;
    // A number beyond what the request can carry is beyond every document; it is asked for
    // as the largest one so that the answer is "no such page", never a page cut from it.
    pending.pagenum = page > INT_MAX ? INT_MAX : (int)page;
    pending.now = 1;
    release_mutex();
}

// Once a PDF's head has counted its pages: the whole list is checked against the count, or
// made from it. False when the run has been ended.
bool check_pdf_pages() {
    if (run.counted || !run.pdf) return true;
    long long n = current_page_count();
    if (n <= 0) return true;  // the interpreter's own report says why nothing can be shown
    run.counted = true;
    if (run.pages.all()) {
        run.pages.set_count(n);
    } else if (run.pages.highest() > n) {
        finish(no_such_page(run.pages.highest(), n));
        return false;
    }
    return true;
}

void page_shown(int page) {
    std::string why = run.show->on_page(page);
    if (!why.empty()) {
        finish(why);
        return;
    }
    run.after_due = (bool)run.show->after_page;
    restart_clock();
}

void handle(const ShellMessage &m) {
    switch (m.msg) {
    case UM_PROGRESS:
        percent_pending = 0;
        break;
    case UM_MESSAGE_BOX:
        run.boxes.push_back((int)m.p1);
        break;
    case UM_SHOW_LOG:
        if (run.result < 0 && run.pdf && !run.counted) {
            long long n = current_page_count();
            if (n > 0 && run.want > n) {
                finish(no_such_page(run.want, n));
                break;
            }
        }
        finish("the interpreter reported an error");
        break;
    case UM_PAGE: {
        if (run.result >= 0) break;
        run.pages_seen++;
        if (!run.paged) {
            // Without pages the interpreter runs on page by page, as Next Page does.
            page_shown(run.pages_seen);
            if (run.result >= 0) break;
            if (run.pages.all())
                gs_page_skip(1);
            else
                finish("");
            break;
        }
        if (!check_pdf_pages()) break;
        int shown = current_page();
        if (shown != run.want) {
            long long n = current_page_count();
            finish(n > 0 && run.want > n ? no_such_page(run.want, n)
                                         : "page " + std::to_string(run.want) + " was not shown");
            break;
        }
        page_shown(shown);
        if (run.result >= 0) break;
        run.want = run.pages.after(run.want);
        if (run.want)
            request_page(run.want);
        else
            finish("");
        break;
    }
    case UM_SYNC:
        // The request loop's own SYNC: the request is over without the page having shown.
        // A request still waiting (now) is the next page's, asked for before this one ended.
        if (m.target != SHELL_CLIENT || run.result >= 0 || pending.now ||
            gsdll.state != ISTATE_IDLE)
            break;
        if (!run.paged && run.pages.all() && run.pages_seen > 0) {
            finish("");
        } else if (run.show->on_no_page && run.pages_seen == 0 && gsdll.device) {
            finish(run.show->on_no_page());
        } else {
            finish("page " + std::to_string(run.want) + " was not shown (beyond the document?)");
        }
        break;
    default:
        break;
    }
}

// Runs the slow part of the page last shown, once the interpreter has been let go.
void write_due() {
    if (!run.after_due) return;
    run.after_due = false;
    std::string why = run.show->after_page();
    if (!why.empty()) {
        fail(why);
        run.why_is_enough = true;  // the file and the reason; the interpreter did its part
    }
}

// Tells the user on standard error why the run failed, with the interpreter's messages.
void report(const PageShow &show) {
    fprintf(stderr, "pevcli %s: %s\n", show.command, run.why.c_str());
    if (run.why_is_enough) return;
    for (int id : run.boxes) fprintf(stderr, "%s\n", load_string(id));
    std::string log = gs_showmess_text();
    if (!log.empty()) fprintf(stderr, "--- interpreter messages ---\n%s", log.c_str());
}

}  // namespace

PSFILE *show_page_open(const char *command, const char *file, unsigned long long highest,
                       bool *paged) {
    quiet_shell_reset();
    gs_clearmess();
    release_preloaded_library();
    std::thread preload([] {
        std::string ignored;  // a library that will not load is reported by the run
        preloaded_library = pev_load_module(option.gsdll, ignored);
    });
    PSFILE *p = pevola_openfile(file);
    preload.join();
    if (!p) {
        release_preloaded_library();
        fprintf(stderr, "pevcli %s: cannot open %s\n", command, file);
        for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
        return nullptr;
    }
    *paged = p->ispdf || (p->doc && p->doc->numpages > 0);
    if (p->doc && !p->ispdf) {
        unsigned long long pages = p->doc->numpages;
        if ((pages == 0 && highest > 1) || (pages > 0 && highest > pages)) {
            fprintf(stderr, "pevcli %s: %s has %llu page%s; there is no page %llu\n", command,
                    file, pages ? pages : 1, pages > 1 ? "s" : "", highest);
            e_free_psfile(p);
            release_preloaded_library();
            return nullptr;
        }
    } else if (!p->ispdf && highest > 1) {
        fprintf(stderr, "pevcli %s: %s has no pages to choose from; use page 1\n", command,
                file);
        e_free_psfile(p);
        release_preloaded_library();
        return nullptr;
    }
    return p;
}

int show_page(PSFILE *p, bool paged, const PageShow &show) {
    run = Run{};
    run.show = &show;
    run.paged = paged;
    run.file = p->name;
    run.pdf = p->ispdf;
    run.pages = show.pages;
    if (paged && !p->ispdf) run.pages.set_count(p->doc->numpages);
    // A PDF's "all" starts with its first page, whose head counts them.
    run.want = paged && run.pages.first() ? run.pages.first() : 1;
    quiet_shell_set_handler(handle);
    multithread = 1;
    if (!gs_thread_start()) {
        fprintf(stderr, "pevcli %s: cannot start the interpreter thread\n", show.command);
        e_free_psfile(p);
        quiet_shell_set_handler(nullptr);
        release_preloaded_library();
        return 2;
    }
    if (request_mutex()) {
        pending.psfile = p;
        pending.pagenum = paged ? (run.want > INT_MAX ? INT_MAX : (int)run.want) : 0;
        pending.now = 1;
        release_mutex();
    }
    restart_clock();
    gs_after_message();
    bool timed_out = false;
    while (run.result < 0 || gsdll.state != ISTATE_CLOSED || run.after_due) {
        write_due();  // while the interpreter draws the next page, or ends its run
        if (run.result == 0 && show.end_after_last_page) {
            // Every page is shown and written: the process ends here, the interpreter still
            // waiting at the last page; its output went nowhere but to our bitmap.
            if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
                std::fflush(stderr);
                scratch_end();
                _exit(0);
            }
            fail("cannot write to standard output");
        }
        if (run.result > 0 && show.end_after_last_page && gsdll.state != ISTATE_CLOSED &&
            !pending.unload)
            gsdll_close();  // a page that failed to be written after the interpreter was kept
        quiet_shell_wait_message(50);
        gs_after_message();
        if (run.result < 0 && gsdll.state == ISTATE_CLOSED && !pending.now && !pending.psfile)
            finish("the interpreter could not be started");
        if (run.result < 0 && Clock::now() > run.limit) {
            char buf[64];
            c_snprintf(buf, sizeof buf, "%g", show.timeout);
            finish("page " + std::to_string(run.want) + " did not finish within " + buf +
                   (show.timeout == 1 ? " second" : " seconds"));
            timed_out = true;
            break;
        }
    }
    if (timed_out) {
        // A page busy in a loop of its own may never look at the abort, and the interpreter
        // cannot be stopped from outside: after a moment's grace pevcli ends without it.
        auto grace = Clock::now() + std::chrono::seconds(2);
        while (gsdll.state != ISTATE_CLOSED && Clock::now() < grace) {
            quiet_shell_wait_message(50);
            gs_after_message();
        }
        if (gsdll.state != ISTATE_CLOSED) {
            write_due();
            report(show);
            fflush(nullptr);
            scratch_end();
            _exit(2);
        }
    }
    gs_thread_stop();
    while (quiet_shell_wait_message(0)) {}
    write_due();
    psfile_free(&psfile);
    quiet_shell_set_handler(nullptr);
    release_preloaded_library();
    if (run.result != 0) {
        report(show);
        return 2;
    }
    return 0;
}
