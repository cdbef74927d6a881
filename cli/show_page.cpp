#include "cli/show_page.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "view/view.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/render.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"

namespace {

struct Run {
    const PageShow *show = nullptr;
    bool paged = false;
    int result = -1;  // -1 running, 0 done, 2 failed
    std::string why;
    int pages_seen = 0;
    std::vector<int> boxes;
};

Run run;

void finish(const std::string &why) {
    if (run.result >= 0) return;
    run.result = why.empty() ? 0 : 2;
    run.why = why;
    gsdll_close();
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
        finish("the interpreter reported an error");
        break;
    case UM_PAGE:
        if (run.result >= 0) break;
        run.pages_seen++;
        // Without pages the interpreter runs on page by page, as Next Page does.
        if (!run.paged && run.pages_seen < run.show->page) {
            gs_page_skip(1);
            break;
        }
        // A PDF tells its page count only once its head has run; the interpreter then shows
        // its last page in place of one beyond it.
        if (psfile.ispdf && psfile.doc && run.show->page > (long)psfile.doc->numpages) {
            finish("the document has " + std::to_string(psfile.doc->numpages) +
                   " pages; there is no page " + std::to_string(run.show->page));
            break;
        }
        finish(run.show->on_page());
        break;
    case UM_SYNC:
        // The request loop's own SYNC: the request is over without the page having shown.
        if (m.target != SHELL_CLIENT || gsdll.state != ISTATE_IDLE || run.result >= 0) break;
        if (run.show->on_no_page && run.show->page == 1 && run.pages_seen == 0 &&
            gsdll.device)
            finish(run.show->on_no_page());
        else
            finish("page " + std::to_string(run.show->page) +
                   " was not shown (beyond the document?)");
        break;
    default:
        break;
    }
}

}  // namespace

PSFILE *show_page_open(const char *command, const char *file, long page, bool *paged) {
    quiet_shell_reset();
    gs_clearmess();
    PSFILE *p = pevola_openfile(file);
    if (!p) {
        fprintf(stderr, "pevcli %s: cannot open %s\n", command, file);
        for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
        return nullptr;
    }
    *paged = p->ispdf || (p->doc && p->doc->numpages > 0);
    if (p->doc && !p->ispdf) {
        long pages = (long)p->doc->numpages;
        if ((pages == 0 && page != 1) || (pages > 0 && page > pages)) {
            fprintf(stderr, "pevcli %s: %s has %ld page%s; there is no page %ld\n", command,
                    file, pages ? pages : 1, pages > 1 ? "s" : "", page);
            e_free_psfile(p);
            return nullptr;
        }
    } else if (!p->ispdf && page != 1) {
        fprintf(stderr, "pevcli %s: %s has no pages to choose from; use page 1\n", command,
                file);
        e_free_psfile(p);
        return nullptr;
    }
    return p;
}

int show_page(PSFILE *p, bool paged, const PageShow &show) {
    run = Run{};
    run.show = &show;
    run.paged = paged;
    quiet_shell_set_handler(handle);
    multithread = 1;
    if (!gs_thread_start()) {
        fprintf(stderr, "pevcli %s: cannot start the interpreter thread\n", show.command);
        e_free_psfile(p);
        quiet_shell_set_handler(nullptr);
        return 2;
    }
    if (request_mutex()) {
        pending.psfile = p;
        pending.pagenum = paged ? show.page : 0;
        pending.now = 1;
        release_mutex();
    }
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    gs_after_message();
    while (run.result < 0 || gsdll.state != ISTATE_CLOSED) {
        quiet_shell_wait_message(50);
        gs_after_message();
        if (run.result < 0 && gsdll.state == ISTATE_CLOSED && !pending.now && !pending.psfile)
            finish("the interpreter could not be started");
        if (std::chrono::steady_clock::now() > limit) {
            finish("the interpreter did not show the page in time");
            break;
        }
    }
    gs_thread_stop();
    while (quiet_shell_wait_message(0)) {}
    psfile_free(&psfile);
    quiet_shell_set_handler(nullptr);

    if (run.result != 0) {
        fprintf(stderr, "pevcli %s: %s\n", show.command, run.why.c_str());
        for (int id : run.boxes) fprintf(stderr, "%s\n", load_string(id));
        std::string log = gs_showmess_text();
        if (!log.empty()) fprintf(stderr, "--- interpreter messages ---\n%s", log.c_str());
        return 2;
    }
    return 0;
}
