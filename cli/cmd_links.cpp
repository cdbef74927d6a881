// pevcli links: shows one page through the interpreter thread, as the viewer does, and
// lists the links that page reported.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/pevcli.h"
#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "interp/msglog.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/settings.h"

namespace {

const char links_usage[] = "usage: pevcli links FILE PAGE\n";

struct LinksRun {
    int result = -1;  // -1 running, 0 listed, 2 failed
    std::string why;
    std::vector<PDFLINK> links;  // in the order the page reported them
    std::vector<int> boxes;
};

LinksRun links_run;

void finish(int result, const std::string &why) {
    if (links_run.result >= 0) return;
    links_run.result = result;
    links_run.why = why;
    gsdll_close();
}

void handle(const ShellMessage &m) {
    switch (m.msg) {
    case UM_PROGRESS:
        percent_pending = 0;
        break;
    case UM_MESSAGE_BOX:
        links_run.boxes.push_back((int)m.p1);
        break;
    case UM_SHOW_LOG:
        finish(2, "the interpreter reported an error");
        break;
    case UM_PAGE: {
        if (links_run.result >= 0) break;
        PDFLINK l;
        std::vector<PDFLINK> newest_first;
        for (int i = 0; pdf_get_link(i, &l); i++) newest_first.push_back(l);
        links_run.links.assign(newest_first.rbegin(), newest_first.rend());
        finish(0, "");
        break;
    }
    case UM_SYNC:
        if (m.target == SHELL_CLIENT && gsdll.state == ISTATE_IDLE && links_run.result < 0)
            finish(2, "the page was not shown (beyond the document?)");
        break;
    default:
        break;
    }
}

}  // namespace

int cmd_links(int argc, char **argv) {
    if (argc != 2) {
        fputs(links_usage, stderr);
        return 2;
    }
    char *end = nullptr;
    long page = strtol(argv[1], &end, 10);
    if (!end || *end || page < 1 || page > 1000000) {
        fprintf(stderr, "pevcli links: bad page number '%s'\n", argv[1]);
        return 2;
    }
    init_options();
    option.depth = 24;
    option.xdpi = option.ydpi = 18;  // the links do not depend on the bitmap
    option.auto_orientation = 1;
    links_run = LinksRun{};

    quiet_shell_reset();
    quiet_shell_set_handler(handle);
    gs_clearmess();
    PSFILE *p = pevola_openfile(argv[0]);
    if (!p) {
        fprintf(stderr, "pevcli links: cannot open %s\n", argv[0]);
        for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
        quiet_shell_set_handler(nullptr);
        return 2;
    }
    bool paged = p->ispdf || (p->doc && p->doc->numpages > 0);
    if (p->doc && !p->ispdf && p->doc->numpages > 0 && page > (long)p->doc->numpages) {
        fprintf(stderr, "pevcli links: %s has %u pages; there is no page %ld\n", argv[0],
                p->doc->numpages, page);
        e_free_psfile(p);
        quiet_shell_set_handler(nullptr);
        return 2;
    }
    if (!paged && page != 1) {
        fprintf(stderr, "pevcli links: %s has no pages to choose from; use page 1\n", argv[0]);
        e_free_psfile(p);
        quiet_shell_set_handler(nullptr);
        return 2;
    }

    multithread = 1;
    if (!gs_thread_start()) {
        fprintf(stderr, "pevcli links: cannot start the interpreter thread\n");
        e_free_psfile(p);
        quiet_shell_set_handler(nullptr);
        return 2;
    }
    if (request_mutex()) {
        pending.psfile = p;
        pending.pagenum = paged ? (int)page : 0;
        pending.now = 1;
        release_mutex();
    }
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    gs_after_message();
    while (links_run.result < 0 || gsdll.state != ISTATE_CLOSED) {
        quiet_shell_wait_message(50);
        gs_after_message();
        if (links_run.result < 0 && gsdll.state == ISTATE_CLOSED && !pending.now &&
            !pending.psfile)
            finish(2, "the interpreter could not be started");
        if (std::chrono::steady_clock::now() > limit) {
            finish(2, "the interpreter did not show the page in time");
            break;
        }
    }
    gs_thread_stop();
    while (quiet_shell_wait_message(0)) {}
    psfile_free(&psfile);
    quiet_shell_set_handler(nullptr);

    if (links_run.result != 0) {
        fprintf(stderr, "pevcli links: %s\n", links_run.why.c_str());
        for (int id : links_run.boxes) fprintf(stderr, "%s\n", load_string(id));
        fputs(gs_copymess().c_str(), stderr);
        return 2;
    }
    // One line a link: rectangle in points, target page (0: unknown), border, colour.
    for (const PDFLINK &l : links_run.links) {
        printf("rect %d %d %d %d page %d border %g %g %g", l.rect[0], l.rect[1], l.rect[2],
               l.rect[3], l.page, l.border[0], l.border[1], l.border[2]);
        if (l.color_valid) printf(" color %g %g %g", l.color[0], l.color[1], l.color[2]);
        printf("\n");
    }
    return 0;
}
