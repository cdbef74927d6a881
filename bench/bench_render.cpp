// Page display speed on a long document of dense plots (1000 pages from gnuplot's
// postscript terminal, made once as $TMPDIR/pevola_bench_plots.ps and reused; delete it to
// make it again). Each figure is a ratio against a reference measured in the same run:
//  (a) last page vs first page through the viewer's path (aim: close to 1), beside the same
//      ratio for the interpreter's own page selection (-dFirstPage/-dLastPage), which has to
//      run every page before the one asked for;
//  (b) the next page in a running interpreter vs the same page in a fresh run;
//  (c) the viewer's whole path for one page (open, scan, load, set up, send, draw) vs the
//      interpreter rendering a file that holds only that page (aim: at most 1.2).
// Usage: bench_render [file]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "docmodel/psfile.h"
#include "view/view.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/render.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PAGES = 1000;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

bool make_document(const std::string &path) {
    std::string gp = path + ".gp";
    {
        std::ofstream f(gp);
        f << "set terminal postscript color\nset output '" << path << ".part'\n"
          << "set samples 4000\n";
        for (int i = 1; i <= PAGES; i++)
            f << "plot sin(" << i << "*x)*cos(x*" << (i % 17 + 1) << ") title 'page " << i
              << "', cos(x/" << (i % 5 + 1) << ") with points\n";
    }
    std::string cmd = "gnuplot " + gp;
    if (system(cmd.c_str()) != 0) return false;
    remove(gp.c_str());
    return rename((path + ".part").c_str(), path.c_str()) == 0;
}

int pages_seen = 0;
void handle(const ShellMessage &m) {
    if (m.msg == UM_PAGE) pages_seen++;
    if (m.msg == UM_PROGRESS) percent_pending = 0;
}

// Waits (running the window side) until `n` pages have been shown in all.
bool wait_pages(int n) {
    auto limit = Clock::now() + std::chrono::seconds(300);
    while (pages_seen < n && Clock::now() < limit) {
        quiet_shell_wait_message(1);
        gs_after_message();
    }
    return pages_seen >= n;
}

void close_interpreter() {
    gsdll_close();
    gs_after_message();
    while (gsdll.state != ISTATE_CLOSED || pending.now) {
        quiet_shell_wait_message(5);
        gs_after_message();
    }
}

// The viewer's path for `page` of `path` from nothing: open and scan the file, start a
// run, show the page. Returns seconds until the page is shown.
double fresh_page(const std::string &path, int page) {
    auto t = Clock::now();
    PSFILE *p = pevola_openfile(path.c_str());
    if (!p) return -1;
    int before = pages_seen;
    if (request_mutex()) {
        pending.psfile = p;
        pending.pagenum = page;
        pending.now = 1;
        release_mutex();
    }
    gs_after_message();
    if (!wait_pages(before + 1)) return -1;
    return seconds_since(t);
}

double next_page(int page) {
    auto t = Clock::now();
    int before = pages_seen;
    if (request_mutex()) {
        pending.pagenum = page;
        pending.now = 1;
        release_mutex();
    }
    gs_after_message();
    if (!wait_pages(before + 1)) return -1;
    return seconds_since(t);
}

double gs_command(const std::string &args) {
    std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -sPAPERSIZE=a4 "
                      "-dFIXEDMEDIA -o /dev/null " + args + " >/dev/null 2>&1";
    auto t = Clock::now();
    if (system(cmd.c_str()) != 0) return -1;
    return seconds_since(t);
}

// Writes the document's set-up, page `page` and trailer as a file of one page.
bool extract_page(const std::string &path, int page, const std::string &out) {
    PSFILE *p = pevola_openfile(path.c_str());
    if (!p || !p->doc || (int)p->doc->numpages < page) return false;
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DOCUMENT *d = p->doc;
    auto span = [&](long b, long e) { return e > b ? all.substr(b, e - b) : std::string(); };
    std::string text = span(d->header.begin, d->header.end) + span(d->defaults.begin, d->defaults.end) +
                       span(d->prolog.begin, d->prolog.end) + span(d->setup.begin, d->setup.end) +
                       span(d->pages[page - 1].begin, d->pages[page - 1].end) +
                       span(d->trailer.begin, d->trailer.end);
    e_free_psfile(p);
    std::ofstream(out, std::ios::binary) << text;
    return true;
}

template <typename F>
double best_of(int n, F f) {
    double best = 1e9;
    for (int i = 0; i < n; i++) {
        double t = f();
        if (t < 0) return -1;
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    const char *tmp = getenv("TMPDIR");
    std::string path = argc > 1 ? argv[1] : std::string(tmp ? tmp : "/tmp") + "/pevola_bench_plots.ps";
    if (!exists(path)) {
        fprintf(stderr, "making %s ...\n", path.c_str());
        if (!make_document(path)) {
            fprintf(stderr, "bench_render: cannot make the document (gnuplot?)\n");
            return 1;
        }
    }
    init_options();
    option.depth = 24;
    option.xdpi = option.ydpi = 72;
    option.alpha_text = option.alpha_graphics = 1;
    option.quick_open = 1;
    option.epsf_warn = 0;
    option.auto_orientation = 0;
    snprintf(option.medianame, sizeof option.medianame, "A4");
    quiet_shell_set_handler(handle);
    multithread = 1;
    gs_thread_start();

    PSFILE *probe = pevola_openfile(path.c_str());
    int pages = probe && probe->doc ? (int)probe->doc->numpages : 0;
    if (probe) e_free_psfile(probe);
    if (pages < 2) {
        fprintf(stderr, "bench_render: %s has no pages\n", path.c_str());
        return 1;
    }
    const int runs = 3;

    // (a) first and last page, each from a fresh run.
    double first = best_of(runs, [&] { double t = fresh_page(path, 1); close_interpreter(); return t; });
    double last = best_of(runs, [&] { double t = fresh_page(path, pages); close_interpreter(); return t; });
    double gs_first = best_of(runs, [&] { return gs_command("-dFirstPage=1 -dLastPage=1 " + path); });
    double gs_last = best_of(1, [&] {
        return gs_command("-dFirstPage=" + std::to_string(pages) + " -dLastPage=" +
                          std::to_string(pages) + " " + path);
    });
    printf("(a) last page / first page, viewer:       %.3f / %.3f s = %.2f\n", last, first, last / first);
    printf("    last page / first page, -dFirstPage:  %.3f / %.3f s = %.2f\n", gs_last, gs_first,
           gs_last / gs_first);
    printf("    last page, -dFirstPage / viewer:      %.3f / %.3f s = %.1f\n", gs_last, last,
           gs_last / last);

    // (b) the next page in a running interpreter vs the same page in a fresh run.
    int k = pages / 2;
    double running = best_of(runs, [&] {
        if (fresh_page(path, k) < 0) return -1.0;
        double t = next_page(k + 1);
        close_interpreter();
        return t;
    });
    double fresh = best_of(runs, [&] { double t = fresh_page(path, k + 1); close_interpreter(); return t; });
    printf("(b) next page running / same page fresh:  %.4f / %.4f s = %.2f\n", running, fresh,
           running / fresh);

    // (c) the viewer's whole path vs the interpreter on a file of that page alone.
    std::string single = path + ".page.ps";
    if (!extract_page(path, k, single)) return 1;
    double alone = best_of(runs, [&] { return gs_command(single); });
    double viewer = best_of(runs, [&] { double t = fresh_page(path, k); close_interpreter(); return t; });
    printf("(c) viewer path / gs on the page alone:   %.4f / %.4f s = %.2f\n", viewer, alone,
           viewer / alone);
    remove(single.c_str());

    gs_thread_stop();
    quiet_shell_set_handler(nullptr);
    psfile_free(&psfile);
    return 0;
}
