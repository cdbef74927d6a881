/*
 * Runs one text job on the interpreter thread and blocks until there is a result and the
 * interpreter has closed. run_text_job puts the request into pending and then pumps messages;
 * handle receives them, asks for the text once a PDF's page has been shown, and turns the job's
 * closing command into an exit status through finish. They share the file-level job, so only one
 * job can run at a time. The page lists that users type are parsed and queried here too.
 */
#include "cli/text_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/render.h"
#include "interp/textfilter.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "view/command.h"
#include "view/view.h"

namespace {

struct Job {
    const TextJob *job = nullptr;
    int result = -1;  // -1 running, else the exit status
    // Empty when there is nothing for run_text_job to print: after on_text has given its status,
    // or when before_text has already told the user.
    std::string why;
    std::vector<int> boxes;
};

Job job;

// The first call decides: a later one returns at once, so a timeout after a result changes neither
// status nor reason. Closing the interpreter here is what lets the loop in run_text_job end.
void finish(int status, const std::string &why) {
    if (job.result >= 0) return;
    job.result = status;
    job.why = why;
    gsdll_close();
}

void ask_for_text() {
    if (!request_mutex()) return;
    psfile.text_extract = job.job->extract;
    pending.text = 1;
    pending.now = 1;
    release_mutex();
}

void handle(const ShellMessage &m) {
    switch (m.msg) {
    case UM_PROGRESS:
        percent_pending = 0;
        break;
    case UM_MESSAGE_BOX:
        job.boxes.push_back((int)m.p1);
        break;
    case UM_SHOW_LOG:
        finish(2, "the interpreter reported an error");
        break;
    case UM_PAGE:
        // A PDF has been shown once, so that its pages are counted: now its text.
        if (job.result < 0 && !pending.text) {
            if (job.job->before_text && !job.job->before_text())
                finish(2, "");
            else
                ask_for_text();
        }
        break;
    case SHELL_WM_COMMAND:
        // on_text must not return a negative status, because a result below 0 counts as still
        // running.
        if ((m.p1 == 165 || m.p1 == 167) && job.result < 0) finish(job.job->on_text(), "");
        break;
    default:
        break;
    }
}

}  // namespace

bool PageList::has(int page) const {
    for (const auto &[first, last] : ranges)
        if (page >= first && page <= last) return true;
    return false;
}

int PageList::highest() const {
    int top = 0;
    for (const auto &r : ranges) top = std::max(top, r.second);
    return top;
}

// For "1-3,5" the first round stores (1,3) and steps over the comma, the second stores (5,5).
// "3-1", "1," and an empty text give 0. Ranges read before an error stay in pages, so use it only
// after a 1. The upper limit also keeps the casts to int in range.
int parse_page_list(const char *text, PageList &pages) {
    pages.ranges.clear();
    const char *p = text;
    while (*p) {
        char *end;
        long a = strtol(p, &end, 10);
        if (end == p || a < 1 || a > 10000000) return 0;
        long b = a;
        p = end;
        if (*p == '-') {
            b = strtol(p + 1, &end, 10);
            if (end == p + 1 || b < a || b > 10000000) return 0;
            p = end;
        }
        pages.ranges.emplace_back((int)a, (int)b);
        if (*p == ',') {
            p++;
            if (!*p) return 0;
        } else if (*p) {
            return 0;
        }
    }
    return pages.empty() ? 0 : 1;
}

PSFILE *text_job_open(const char *command, const char *file) {
    quiet_shell_reset();
    gs_clearmess();
    PSFILE *p = pevola_openfile(file);
    if (!p) {
        fprintf(stderr, "pevcli %s: cannot open %s\n", command, file);
        for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
    }
    return p;
}

int run_text_job(PSFILE *p, const TextJob &t) {
    job = Job{};
    job.job = &t;
    quiet_shell_set_handler(handle);
    multithread = 1;
    // No page is on display here to be shown again after the job.
    pstotext_set_reshow(0);
    if (!gs_thread_start()) {
        fprintf(stderr, "pevcli %s: cannot start the interpreter thread\n", t.command);
        e_free_psfile(p);
        quiet_shell_set_handler(nullptr);
        return 2;
    }
    bool pdf = p->ispdf;
    if (request_mutex()) {
        p->text_extract = t.extract;
        pending.psfile = p;
        if (pdf) {
            pending.pagenum = 1;
        } else {
            pending.text = 1;
        }
        pending.now = 1;
        release_mutex();
    }
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    gs_after_message();
    // A result alone does not end the wait, since the interpreter must also have closed before its
    // thread is stopped and the document freed. Only the time limit, which covers the whole job,
    // breaks out earlier.
    while (job.result < 0 || gsdll.state != ISTATE_CLOSED) {
        quiet_shell_wait_message(50);
        gs_after_message();
        if (job.result < 0 && gsdll.state == ISTATE_CLOSED && !pending.now && !pending.psfile)
            finish(2, "the interpreter could not be started");
        if (std::chrono::steady_clock::now() > limit) {
            finish(2, "the text job did not end in time");
            break;
        }
    }
    gs_thread_stop();
    while (quiet_shell_wait_message(0)) {}
    psfile_free(&psfile);
    quiet_shell_set_handler(nullptr);
    if (!job.why.empty()) {
        fprintf(stderr, "pevcli %s: %s\n", t.command, job.why.c_str());
        for (int id : job.boxes) fprintf(stderr, "%s\n", load_string(id));
        std::string log = gs_showmess_text();
        if (!log.empty()) fprintf(stderr, "--- interpreter messages ---\n%s", log.c_str());
    }
    return job.result;
}
