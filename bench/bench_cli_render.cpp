// The command-line path as a whole process, on a 300-page document of dense gnuplot plots
// (made once as $TMPDIR/pevola_bench_plots300.ps and reused; delete it to make it again).
// Every figure is a ratio against a reference measured in the same run, the two commands
// taking turns so that a busy machine slows both alike; medians of the rounds:
//  (a) `pevcli render DOC 300 OUT.png` against `gs` rendering a file that holds only that
//      page (the document's set-up, the page, its trailer) into a PNG at the same
//      resolution and smoothing (aim: at most 1.2);
//  (b) where the time goes: a pevcli run that does nothing, the scan of the document, and
//      an interpreter start and end with nothing to draw, each against the same reference;
//  (c) 30 pages as one `pevcli render DOC 1-30 OUT-%d.png` against a pevcli process per page,
//      and against gs drawing those pages of the document into 30 PNG files (which has to
//      read the whole document to do so).
// Usage: bench_cli_render [rounds]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "platform/paths.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "view/view.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PAGES = 300;
constexpr int BATCH = 30;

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
    if (system(("gnuplot '" + gp + "'").c_str()) != 0) return false;
    remove(gp.c_str());
    return rename((path + ".part").c_str(), path.c_str()) == 0;
}

// Seconds that `argv` takes as a process of its own (output discarded); negative when it
// fails.
double run(const std::vector<std::string> &argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    auto t = Clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int ws = 0;
    if (waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Runs each command once per round, in turn; the median seconds of each.
std::vector<double> take_turns(const std::vector<std::function<double()>> &commands,
                               int rounds) {
    std::vector<std::vector<double>> times(commands.size());
    for (int r = 0; r < rounds; r++) {
        for (size_t i = 0; i < commands.size(); i++) {
            double t = commands[i]();
            if (t < 0) return {};
            times[i].push_back(t);
        }
    }
    std::vector<double> medians;
    for (const auto &t : times) medians.push_back(median(t));
    return medians;
}

// The document's set-up, page `page` and trailer, as a file of one page.
bool extract_page(const std::string &path, int page, const std::string &out) {
    PSFILE *p = pevola_openfile(path.c_str());
    if (!p || !p->doc || (int)p->doc->numpages < page) return false;
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DOCUMENT *d = p->doc;
    auto span = [&](PS_OFFSET b, PS_OFFSET e) {
        return e > b ? all.substr((size_t)b, (size_t)(e - b)) : std::string();
    };
    std::string text = span(d->header.begin, d->header.end) +
                       span(d->defaults.begin, d->defaults.end) +
                       span(d->prolog.begin, d->prolog.end) + span(d->setup.begin, d->setup.end) +
                       span(d->pages[page - 1].begin, d->pages[page - 1].end) +
                       span(d->trailer.begin, d->trailer.end);
    e_free_psfile(p);
    std::ofstream(out, std::ios::binary) << text;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 11;
    if (rounds < 1) rounds = 1;
    std::string tmp = pev_temp_dir();
    std::string doc = tmp + "/pevola_bench_plots300.ps";
    if (!exists(doc)) {
        printf("making %s (%d pages)...\n", doc.c_str(), PAGES);
        if (!make_document(doc)) {
            fprintf(stderr, "bench_cli_render: cannot make the document (gnuplot?)\n");
            return 1;
        }
    }
    std::string pevcli = pev_exe_dir() + "pevcli";
    std::string work = tmp + "/pevola_bench_cli_XXXXXX";
    if (!mkdtemp(work.data())) return 1;
    std::string single = work + "/page.ps", png = work + "/page.png";
    if (!extract_page(doc, PAGES, single)) {
        fprintf(stderr, "bench_cli_render: %s has fewer than %d pages\n", doc.c_str(), PAGES);
        return 1;
    }
    // The interpreter draws as pevcli does: its resolution, 24 bits, the same smoothing.
    init_options();
    std::string alpha_t = "-dTextAlphaBits=" + std::to_string(option.alpha_text);
    std::string alpha_g = "-dGraphicsAlphaBits=" + std::to_string(option.alpha_graphics);
    std::vector<std::string> gs_png = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                       "-sDEVICE=png16m", "-r72", alpha_t, alpha_g, "-o"};

    auto ours = [&] { return run({pevcli, "render", doc, std::to_string(PAGES), png}); };
    auto reference = [&] {
        std::vector<std::string> a = gs_png;
        a.push_back(work + "/gs.png");
        a.push_back(single);
        return run(a);
    };
    auto idle = [&] { return run({pevcli, "dsc", single}); };
    auto scan = [&] {
        auto t = Clock::now();
        PSFILE *p = pevola_openfile(doc.c_str());
        double s = std::chrono::duration<double>(Clock::now() - t).count();
        if (!p) return -1.0;
        e_free_psfile(p);
        return s;
    };
    auto empty_gs = [&] {
        return run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNODISPLAY", "-c", "quit"});
    };

    printf("document: %s, %d pages; %d rounds, medians\n", doc.c_str(), PAGES, rounds);
    std::vector<double> t = take_turns({ours, reference, idle, scan, empty_gs}, rounds);
    if (t.empty()) {
        fprintf(stderr, "bench_cli_render: a run failed\n");
        return 1;
    }
    double ref = t[1];
    printf("(a) pevcli render of page %d / gs on that page alone: %.3f / %.3f s = %.2f"
           "  (aim: at most 1.20)\n",
           PAGES, t[0], ref, t[0] / ref);
    printf("(b) of the same reference: a pevcli run that does nothing %.2f, the scan of the\n"
           "    document %.2f, an interpreter start and end with nothing to draw %.2f\n",
           t[2] / ref, t[3] / ref, t[4] / ref);

    std::string pages = "1-" + std::to_string(BATCH);
    auto one_run = [&] { return run({pevcli, "render", doc, pages, work + "/b-%d.png"}); };
    auto per_page = [&] {
        double sum = 0;
        for (int i = 1; i <= BATCH; i++) {
            double s = run({pevcli, "render", doc, std::to_string(i), png});
            if (s < 0) return -1.0;
            sum += s;
        }
        return sum;
    };
    auto gs_pages = [&] {
        std::vector<std::string> a = gs_png;
        a.insert(a.begin() + 1, {"-dFirstPage=1", "-dLastPage=" + std::to_string(BATCH)});
        a.push_back(work + "/g-%d.png");
        a.push_back(doc);
        return run(a);
    };
    int batch_rounds = rounds / 3 > 0 ? rounds / 3 : 1;
    t = take_turns({one_run, per_page, gs_pages}, batch_rounds);
    if (t.empty()) {
        fprintf(stderr, "bench_cli_render: a run failed\n");
        return 1;
    }
    printf("(c) pages %s in one pevcli run / a pevcli process a page: %.3f / %.3f s = %.2f\n",
           pages.c_str(), t[0], t[1], t[0] / t[1]);
    printf("    pages %s in one pevcli run / gs -dFirstPage -dLastPage: %.3f / %.3f s = %.2f\n",
           pages.c_str(), t[0], t[2], t[0] / t[2]);

    std::string clean = "rm -rf '" + work + "'";
    if (system(clean.c_str()) != 0) return 1;
    return 0;
}
