// Scan speed and the open of very long documents, each figure a ratio against references
// measured in the same run on the same cached files:
//  (a) the DSC scan of a 200 MB document of dense plots (many short lines, few comments)
//      and of a 200 MB groff text document (many comments on every page), against
//      `wc -l` and a memchr line count of the same file (aim: at least 0.5 of the speed of
//      `wc -l` on both), and `pevcli dsc` of it as a whole process against `wc -l`, the two
//      taking turns (aim: at least the speed of `wc -l`);
//  (b) the memory the index takes per page, kept and at its peak during the scan;
//  (c) open to first page of a 2 GB document through the viewer's path (scan, interpreter
//      start, page sent and drawn) against `wc -l` of the file plus the interpreter drawing
//      that page from a file of its own (aim: at most 1.5 times that sum).
// The documents are generated into a scratch directory, which is deleted at the end; the
// free space there is checked first (about 2.6 GB for everything; (c) is left out when
// only the 200 MB documents fit). groff, wc and gs must be on the PATH.
// Usage: bench_scan [scratch parent directory, default $TMPDIR or /tmp]

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/whole_process.h"
#include "docmodel/document.h"
#include "docmodel/linereader.h"
#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "interp/render.h"
#include "platform/paths.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "view/view.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long long MB = 1000 * 1000;
constexpr long long DOC_BYTES = 200 * MB;
constexpr long long BIG_BYTES = 2000 * MB;
constexpr int ROUNDS = 5;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

long long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// run: runs argv (no shell) with its output in `out_path`; returns the wall time in
// seconds, or -1 when it failed.
double run(const std::vector<std::string> &argv, const std::string &out_path)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    auto t = Clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return since(t);
}

// --- The documents -------------------------------------------------------------------------

// write_plots: a document of dense plots: pages of 4000 short drawing lines.
bool write_plots(const std::string &path, long long target)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("%!PS-Adobe-3.0\n%%Creator: bench_scan\n%%Pages: (atend)\n"
               "%%BoundingBox: 0 0 595 842\n%%DocumentMedia: A4 595 842 0 () ()\n"
               "%%EndComments\n%%BeginProlog\n/m {moveto} bind def /l {lineto} bind def\n"
               "%%EndProlog\n%%BeginSetup\n0.1 setlinewidth\n%%EndSetup\n",
               f);
    // A few different page bodies, written over and over: the file is made at the speed of
    // writing, and the scanner still meets ever-changing line lengths.
    std::mt19937 rng(12345);
    std::vector<std::string> bodies(16);
    for (std::string &b : bodies) {
        for (int i = 0; i < 4000; i++)
            b += std::to_string(rng() % 595) + " " + std::to_string(rng() % 842) +
                 (i % 8 == 0 ? " m\n" : " l\n");
        b += "stroke showpage\n";
    }
    long long written = 0;
    int pages = 0;
    while (written < target) {
        pages++;
        written += std::fprintf(f, "%%%%Page: %d %d\n", pages, pages);
        const std::string &b = bodies[static_cast<size_t>(pages) % bodies.size()];
        std::fwrite(b.data(), 1, b.size(), f);
        written += static_cast<long long>(b.size());
    }
    std::fprintf(f, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages);
    return std::fclose(f) == 0;
}

// write_groff: a text document from groff -ms, its pages repeated (renumbered) up to the
// target size: groff writes a few megabytes a second, far too slowly to make 200 MB.
bool write_groff(const std::string &dir, const std::string &path, long long target)
{
    std::mt19937 rng(1);
    const char *words[] = {"the", "document", "structuring", "conventions", "page",
                           "interpreter", "scanner", "offset", "comment", "viewer",
                           "PostScript", "line", "quick", "brown", "fox", "50%"};
    std::string ms;
    for (int para = 0; para < 1500; para++) {
        if (para % 25 == 0)
            ms += ".NH\nSection " + std::to_string(para / 25 + 1) + "\n";
        ms += ".PP\n";
        for (int w = 0; w < 110; w++)
            ms += std::string(words[rng() % 16]) + (w % 12 == 11 ? "\n" : " ");
        ms += "\n";
    }
    std::string in = dir + "/in.ms", out = dir + "/groff-one.ps";
    if (FILE *f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(ms.data(), 1, ms.size(), f);
        std::fclose(f);
    }
    if (run({"groff", "-ms", "-Tps", in}, out) < 0)
        return false;
    std::string one;
    if (FILE *f = std::fopen(out.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            one.append(buf, n);
        std::fclose(f);
    }
    size_t first = one.find("\n%%Page: ");
    size_t trailer = one.find("\n%%Trailer");
    if (first == std::string::npos || trailer == std::string::npos)
        return false;
    std::string head = one.substr(0, first + 1);
    std::vector<std::string> bodies; // each page without its %%Page: line
    for (size_t at = first + 1; at < trailer + 1;) {
        size_t eol = one.find('\n', at) + 1;
        size_t next = one.find("\n%%Page: ", eol);
        size_t end = next == std::string::npos || next > trailer ? trailer + 1 : next + 1;
        bodies.push_back(one.substr(eol, end - eol));
        at = end;
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(head.data(), 1, head.size(), f);
    long long written = static_cast<long long>(head.size());
    int pages = 0;
    while (written < target) {
        pages++;
        written += std::fprintf(f, "%%%%Page: %d %d\n", pages, pages);
        const std::string &b = bodies[static_cast<size_t>(pages - 1) % bodies.size()];
        std::fwrite(b.data(), 1, b.size(), f);
        written += static_cast<long long>(b.size());
    }
    std::fputs(one.substr(trailer + 1).c_str(), f);
    return std::fclose(f) == 0;
}

// --- (a) and (b): the scan ---------------------------------------------------------------

size_t heap_in_use()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

struct ScanFigures {
    double seconds = 1e30;
    unsigned pages = 0;
    size_t kept = 0; // heap the index holds after the scan
    size_t peak = 0; // highest heap growth seen during the scan (with the read buffer)
};

size_t peak_seen, heap_before;
void sample_heap(void *, PS_OFFSET, PS_OFFSET)
{
    size_t now = heap_in_use();
    if (now > heap_before && now - heap_before > peak_seen)
        peak_seen = now - heap_before;
}

void scan_once(const std::string &path, ScanFigures &fig)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    heap_before = heap_in_use();
    peak_seen = 0;
    auto t = Clock::now();
    DOCUMENT *d = psscan(f, sample_heap, nullptr);
    double s = since(t);
    size_t after = heap_in_use();
    std::fclose(f);
    if (s < fig.seconds)
        fig.seconds = s;
    fig.pages = d ? d->numpages : 0;
    fig.kept = after > heap_before ? after - heap_before : 0;
    fig.peak = std::max(peak_seen, fig.kept);
    psfree(d);
}

double memchr_count(const std::string &path, long long *lines)
{
    auto t = Clock::now();
    FILE *f = std::fopen(path.c_str(), "rb");
    static char block[256 * 1024];
    long long n = 0;
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
        const char *p = block, *end = block + got;
        while ((p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
            n++;
            p++;
        }
    }
    std::fclose(f);
    *lines = n;
    return since(t);
}

// scan_against_references: (a) and (b) for one document, the measurements of all kinds
// taken in turns so that a slow moment of the machine hits each of them alike.
bool scan_against_references(const char *what, const std::string &path, const std::string &dir)
{
    ScanFigures wide, narrow;
    double wc = 1e30, mc = 1e30;
    long long lines = 0;
    int kernel = ps_stride_kernel(-1);
    for (int r = 0; r < ROUNDS; r++) {
        scan_once(path, wide);
        ps_stride_kernel(0);
        scan_once(path, narrow);
        ps_stride_kernel(kernel);
        double w = run({"wc", "-l", path}, dir + "/wc.out");
        if (w < 0) {
            std::fprintf(stderr, "bench_scan: wc -l failed\n");
            return false;
        }
        wc = std::min(wc, w);
        mc = std::min(mc, memchr_count(path, &lines));
    }
    Pair cli = take_turns(
        [&] { return run_process({pev_exe_dir() + "pevcli", "dsc", path}); },
        [&] { return run_process({"wc", "-l", path}); }, ROUNDS * 2);
    if (!cli.ok()) {
        std::fprintf(stderr, "bench_scan: pevcli dsc or wc -l failed\n");
        return false;
    }
    double mb = static_cast<double>(file_size(path)) / MB;
    std::printf("%s: %.1f MB, %lld lines, %u pages; load average %.1f\n", what, mb, lines,
                wide.pages, load_average());
    std::printf("  scan %.3f s (%.0f MB/s)   wc -l %.3f s   memchr count %.3f s\n", wide.seconds,
                mb / wide.seconds, wc, mc);
    std::printf("  scan speed / wc -l speed          %.2f  (aim >= 0.5)\n", wc / wide.seconds);
    std::printf("  scan speed / memchr count speed   %.2f\n", mc / wide.seconds);
    std::printf("  pevcli dsc speed / wc -l speed    %.2f  (aim >= 1.0; whole processes in"
                " turns, %.3f s / %.3f s; processor time %.2f)\n",
                1 / cli.wall_ratio, cli.ours.wall, cli.reference.wall, 1 / cli.cpu_ratio);
    if (kernel == 1)
        std::printf("  without AVX2: scan %.3f s, speed / wc -l %.2f\n", narrow.seconds,
                    wc / narrow.seconds);
    std::printf("  index memory per page: %.0f bytes kept, %.0f at the peak of the scan "
                "(with the 256 KB read buffer)\n",
                wide.pages ? static_cast<double>(wide.kept) / wide.pages : 0.0,
                wide.pages ? static_cast<double>(wide.peak) / wide.pages : 0.0);
    return wide.pages > 0;
}

// --- (c): open to first page ------------------------------------------------------------

int pages_seen = 0;
void handle(const ShellMessage &m)
{
    if (m.msg == UM_PAGE)
        pages_seen++;
    if (m.msg == UM_PROGRESS)
        percent_pending = 0;
}

bool wait_pages(int n)
{
    auto limit = Clock::now() + std::chrono::seconds(300);
    while (pages_seen < n && Clock::now() < limit) {
        quiet_shell_wait_message(1);
        gs_after_message();
    }
    return pages_seen >= n;
}

void close_interpreter()
{
    gsdll_close();
    gs_after_message();
    while (gsdll.state != ISTATE_CLOSED || pending.now) {
        quiet_shell_wait_message(5);
        gs_after_message();
    }
}

// open_first_page: the viewer's path from nothing to page 1 shown; seconds, or -1.
double open_first_page(const std::string &path)
{
    auto t = Clock::now();
    PSFILE *p = pevola_openfile(path.c_str());
    if (!p)
        return -1;
    int before = pages_seen;
    if (request_mutex()) {
        pending.psfile = p;
        pending.pagenum = 1;
        pending.now = 1;
        release_mutex();
    }
    gs_after_message();
    if (!wait_pages(before + 1))
        return -1;
    double s = since(t);
    close_interpreter();
    return s;
}

// write_first_page: the document's set-up, page 1 and trailer as a file of its own.
bool write_first_page(const std::string &path, const std::string &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    DOCUMENT *d = f ? psscan(f) : nullptr;
    if (!d || d->numpages == 0) {
        if (f)
            std::fclose(f);
        psfree(d);
        return false;
    }
    FILE *o = std::fopen(out.c_str(), "wb");
    const DOC_SPAN spans[] = {d->header, d->defaults, d->prolog, d->setup,
                              {d->pages[0].begin, d->pages[0].end, 1}, d->trailer};
    for (const DOC_SPAN &s : spans)
        if (s.end > s.begin)
            pscopy(f, o, s.begin, s.end);
    psfree(d);
    std::fclose(f);
    return o && std::fclose(o) == 0;
}

void open_against_references(const std::string &path, const std::string &dir)
{
    init_options();
    option.depth = 24;
    option.xdpi = option.ydpi = 72;
    option.alpha_text = option.alpha_graphics = 1;
    option.quick_open = 1;
    option.epsf_warn = 0;
    option.auto_orientation = 0;
    std::snprintf(option.medianame, sizeof option.medianame, "A4");
    quiet_shell_set_handler(handle);
    multithread = 1;
    gs_thread_start();

    std::string alone = dir + "/first-page.ps";
    if (!write_first_page(path, alone)) {
        std::fprintf(stderr, "bench_scan: cannot write the first page alone\n");
        return;
    }
    double open = 1e30, wc = 1e30, gs = 1e30;
    for (int r = 0; r < 3; r++) {
        open = std::min(open, open_first_page(path));
        wc = std::min(wc, run({"wc", "-l", path}, dir + "/wc.out"));
        gs = std::min(gs, run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                               "-sDEVICE=ppmraw", "-r72", "-sPAPERSIZE=a4", "-dFIXEDMEDIA",
                               "-o", "/dev/null", alone},
                              dir + "/gs.out"));
    }
    gs_thread_stop();
    quiet_shell_set_handler(nullptr);
    psfile_free(&psfile);
    if (open < 0 || wc < 0 || gs < 0) {
        std::fprintf(stderr, "bench_scan: the open, wc -l or gs failed\n");
        return;
    }
    double mb = static_cast<double>(file_size(path)) / MB;
    std::printf("open to first page, %.0f MB of plots:\n", mb);
    std::printf("  viewer %.3f s   wc -l %.3f s + interpreter on the page alone %.3f s = %.3f s\n",
                open, wc, gs, wc + gs);
    std::printf("  open / (wc -l + page alone)       %.2f  (aim <= 1.5)\n", open / (wc + gs));
}

} // namespace

int main(int argc, char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string parent = argc > 1 ? argv[1] : std::string(tmp && *tmp ? tmp : "/tmp");
    std::string pattern = parent + "/pevola-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "bench_scan: cannot make a scratch directory in %s\n",
                     parent.c_str());
        return 1;
    }
    const std::string dir = pattern;
    struct Cleanup {
        std::string dir;
        ~Cleanup()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{dir};

    struct statvfs vfs;
    unsigned long long free_bytes =
        statvfs(dir.c_str(), &vfs) == 0
            ? static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize
            : 0;
    const unsigned long long margin = 200ULL * MB;
    if (free_bytes < 2 * DOC_BYTES + margin) {
        std::fprintf(stderr, "bench_scan: %.1f GB free in %s; 0.6 GB needed\n",
                     static_cast<double>(free_bytes) / 1e9, parent.c_str());
        return 1;
    }
    bool big = free_bytes >= 2 * DOC_BYTES + BIG_BYTES + margin;

    std::string plots = dir + "/plots.ps", text = dir + "/groff.ps", huge = dir + "/huge.ps";
    std::printf("making the documents in %s ...\n", dir.c_str());
    std::fflush(stdout);
    if (!write_plots(plots, DOC_BYTES) || !write_groff(dir, text, DOC_BYTES)) {
        std::fprintf(stderr, "bench_scan: cannot make the documents (groff?)\n");
        return 1;
    }
    if (big && !write_plots(huge, BIG_BYTES)) {
        std::fprintf(stderr, "bench_scan: cannot make the 2 GB document\n");
        return 1;
    }
    if (!scan_against_references("dense plots", plots, dir) ||
        !scan_against_references("groff text", text, dir))
        return 1;
    std::remove(plots.c_str());
    std::remove(text.c_str());
    if (big)
        open_against_references(huge, dir);
    else
        std::printf("open to first page: left out, %.1f GB free and 2.6 GB needed\n",
                    static_cast<double>(free_bytes) / 1e9);
    return 0;
}
