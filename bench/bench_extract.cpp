// Extract on a long document: 100 scattered pages of a 766-page groff document (made once
// as $TMPDIR/pevola_bench_groff.ps and reused; delete it to make it again), written by the
// viewer's Extract and by psselect, a C program that also copies only the pages' byte
// ranges. The figures are ratios of psselect's time, measured in the same run, the commands
// taking turns: Extract inside this process (aim: at most 2), and `pevcli extract` as a
// whole process as psselect is, both started without a shell (aim: at most 1.2).
// Usage: bench_extract [rounds]
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/groff_document.h"
#include "bench/whole_process.h"
#include "docmodel/psfile.h"
#include "view/view.h"
#include "platform/paths.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PAGES = GROFF_PAGES;
constexpr int PICKED = 100;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    std::string doc = dir + "/pevola_bench_groff.ps";
    if (!file_exists(doc)) {
        std::printf("making %s ...\n", doc.c_str());
        if (!make_groff_document(doc)) {
            std::fprintf(stderr, "bench_extract: groff could not make the document\n");
            return 1;
        }
    }

    init_options();
    PSFILE *p = pevola_openfile(doc.c_str());
    if (!p || !p->doc) {
        std::fprintf(stderr, "bench_extract: cannot open %s\n", doc.c_str());
        return 1;
    }
    psfile = *p;
    delete p;
    const int pages = int(psfile.doc->numpages);
    if (pages < PICKED) {
        std::fprintf(stderr, "bench_extract: only %d pages\n", pages);
        return 1;
    }

    // 100 pages spread over the whole document in no order of their own.
    std::vector<int> picked;
    for (int i = 0; int(picked.size()) < PICKED; i++) {
        int page = 1 + int((long(i) * 7919) % pages);
        if (std::find(picked.begin(), picked.end(), page) == picked.end()) picked.push_back(page);
    }
    std::sort(picked.begin(), picked.end());
    std::string list;
    for (int page : picked) list += (list.empty() ? "" : ",") + std::to_string(page);

    const std::string ours = dir + "/pevola_bench_extract_ours.ps";
    const std::string theirs = dir + "/pevola_bench_extract_psselect.ps";
    const std::string cli_out = dir + "/pevola_bench_extract_cli.ps";
    const std::vector<std::string> psselect = {"psselect", "-q", "-p" + list, doc, theirs};
    const std::vector<std::string> pevcli = {pev_exe_dir() + "pevcli", "extract", doc, list,
                                             cli_out};

    std::vector<double> t_ours, t_theirs;
    for (int r = 0; r < rounds; r++) {
        auto t0 = Clock::now();
        std::string error;
        if (!psfile_extract_pages(ours.c_str(), list, 0, error)) {
            std::fprintf(stderr, "bench_extract: %s\n", error.c_str());
            return 1;
        }
        t_ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        double t = run_process(psselect).wall;
        if (t < 0) {
            std::fprintf(stderr, "bench_extract: psselect failed (is psutils installed?)\n");
            return 1;
        }
        t_theirs.push_back(t);
    }
    Pair cli = take_turns([&] { return run_process(pevcli); },
                          [&] { return run_process(psselect); }, rounds * 3);
    if (!cli.ok()) {
        std::fprintf(stderr, "bench_extract: pevcli extract or psselect failed\n");
        return 1;
    }

    struct stat a, b, d;
    stat(ours.c_str(), &a);
    stat(theirs.c_str(), &b);
    stat(doc.c_str(), &d);
    double mo = median(t_ours), mt = median(t_theirs);
    std::printf("document: %d pages, %.1f MB; extracting %d scattered pages, medians of %d"
                " runs; load average %.1f\n",
                pages, d.st_size / 1e6, PICKED, rounds, load_average());
    std::printf("  Extract   %8.2f ms  %9ld bytes\n", mo * 1e3, long(a.st_size));
    std::printf("  psselect  %8.2f ms  %9ld bytes (a process of its own)\n", mt * 1e3,
                long(b.st_size));
    std::printf("  pevcli    %8.2f ms  (extract, a process of its own; psselect %.2f ms in"
                " the same turns)\n", cli.ours.wall * 1e3, cli.reference.wall * 1e3);
    std::printf("ratio Extract / psselect: %.2f (aim: at most 2)\n", mo / mt);
    std::printf("ratio pevcli extract / psselect: %.2f (aim: at most 1.2); processor time"
                " %.2f\n", cli.wall_ratio, cli.cpu_ratio);
    std::remove(cli_out.c_str());
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    psfile_free(&psfile);
    return 0;
}
