// The command-line path as a whole process, on a 300-page document of dense gnuplot plots
// (made once as $TMPDIR/pevola_bench_plots300.ps and reused; delete it to make it again).
// Every figure is a ratio against a reference measured in the same run, the two commands
// taking turns so that a busy machine slows both alike; medians of the ratios of the pairs:
//  (a) `pevcli render DOC 300 OUT.png --alpha 1` at 72 and at 96 dpi against `gs` rendering
//      a file that holds only that page (the document's set-up, the page, its trailer) into
//      a PNG at the same resolution without smoothing (aim: at most 1.05);
//  (b) the cost of starting at all: the processor time of `pevcli --help` (aim: at most
//      5 ms), against `psselect -v`; and parts of a render: the scan of the document (done
//      while the interpreter library loads) and an interpreter start and end with nothing
//      to draw, against (a)'s reference at 72 dpi;
//  (c) 30 pages as one `pevcli render DOC 1-30 OUT-%d.png` against a pevcli process per page,
//      and against gs drawing those pages of the document into 30 PNG files (which has to
//      read the whole document to do so).
// Usage: bench_cli_render [rounds]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/whole_process.h"
#include "docmodel/psfile.h"
#include "platform/paths.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "view/view.h"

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

double run(const std::vector<std::string> &argv) { return run_process(argv).wall; }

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
    for (const auto &t : times) medians.push_back(median_of(t));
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
    printf("document: %s, %d pages; %d rounds, medians; load average %.1f\n", doc.c_str(),
           PAGES, rounds, load_average());

    // (a) Both draw 24-bit pixels without smoothing at the same resolution.
    double reference72 = -1;
    for (int dpi : {72, 96}) {
        std::string r = std::to_string(dpi);
        Pair p = take_turns(
            [&] {
                return run_process({pevcli, "render", doc, std::to_string(PAGES), png,
                                    "--alpha", "1", "--dpi", r});
            },
            [&] {
                return run_process({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                    "-sDEVICE=png16m", "-dTextAlphaBits=1",
                                    "-dGraphicsAlphaBits=1", "-r" + r, "-o", work + "/gs.png",
                                    single});
            },
            rounds);
        if (!p.ok()) {
            fprintf(stderr, "bench_cli_render: a run failed\n");
            return 1;
        }
        if (dpi == 72) reference72 = p.reference.wall;
        printf("(a) pevcli render of page %d / gs on that page alone, %d dpi: %.3f / %.3f s"
               " = %.2f\n    (aim: at most 1.05); processor time %.2f\n",
               PAGES, dpi, p.ours.wall, p.reference.wall, p.wall_ratio, p.cpu_ratio);
    }

    // (b) Starting at all, and parts of a render against the reference.
    Pair help = take_turns([&] { return run_process({pevcli, "--help"}); },
                           [&] { return run_process({"psselect", "-v"}, "/dev/null", true); }, rounds * 5);
    if (!help.ok()) {
        fprintf(stderr, "bench_cli_render: pevcli --help or psselect -v failed\n");
        return 1;
    }
    printf("(b) pevcli --help: %.1f ms of processor time (aim: at most 5), %.1f ms wall;\n"
           "    against psselect -v: processor time %.2f, wall %.2f\n",
           help.ours.cpu * 1e3, help.ours.wall * 1e3, help.cpu_ratio, help.wall_ratio);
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
    std::vector<double> t = take_turns({scan, empty_gs}, rounds);
    if (t.empty()) {
        fprintf(stderr, "bench_cli_render: a run failed\n");
        return 1;
    }
    printf("    of (a)'s reference at 72 dpi: the scan of the document %.2f, an interpreter\n"
           "    start and end with nothing to draw %.2f\n",
           t[0] / reference72, t[1] / reference72);

    // (c) With the viewer's smoothing, as pevcli renders without flags.
    init_options();
    std::string alpha_t = "-dTextAlphaBits=" + std::to_string(option.alpha_text);
    std::string alpha_g = "-dGraphicsAlphaBits=" + std::to_string(option.alpha_graphics);
    std::vector<std::string> gs_png = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                       "-sDEVICE=png16m", "-r72", alpha_t, alpha_g, "-o"};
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
