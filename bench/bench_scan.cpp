// Scan speed on a plotter-style document of over 200 MB (thousands of pages of short
// drawing lines). The scanner is timed against two references on the same cached file in
// the same run: a plain fgets loop (what a getc-per-character reader would not even reach)
// and a memchr line count (about the least any line-by-line pass can cost).
// Aim: scan at least twice the fgets rate and within four times the memchr time.
//
// The file is made once as $TMPDIR/pevola_bench_scan.ps (or /tmp) and reused; delete it to
// make it again. Usage: bench_scan [file]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "docmodel/document.h"

// The scanner reports warnings to the message log; none are expected here.
void gs_addmess(const char *str)
{
    std::fputs(str, stderr);
}
void gs_addmess_count(const char *str, int count)
{
    std::fwrite(str, 1, static_cast<size_t>(count), stderr);
}

namespace {

constexpr long long TARGET_BYTES = 210LL * 1000 * 1000;
constexpr int LINES_PER_PAGE = 4000;

long long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// make_document: writes the test document; returns the number of pages.
bool make_document(const std::string &path)
{
    std::string tmp = path + ".part";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("%!PS-Adobe-3.0\n%%Creator: bench_scan\n%%Pages: (atend)\n%%BoundingBox: 0 0 612 792\n"
               "%%DocumentMedia: Letter 612 792 0 () ()\n%%EndComments\n%%BeginProlog\n"
               "/m {moveto} bind def /l {lineto} bind def\n%%EndProlog\n%%BeginSetup\n"
               "0.1 setlinewidth\n%%EndSetup\n",
               f);
    long long written = 0;
    int pages = 0;
    unsigned int seed = 12345;
    char line[64];
    while (written < TARGET_BYTES) {
        pages++;
        written += std::fprintf(f, "%%%%Page: %d %d\n", pages, pages);
        for (int i = 0; i < LINES_PER_PAGE; i++) {
            seed = seed * 1103515245u + 12345u;
            int x = static_cast<int>((seed >> 8) % 612), y = static_cast<int>((seed >> 4) % 792);
            int n = std::snprintf(line, sizeof line, "%d %d %c\n", x, y, i % 8 == 0 ? 'm' : 'l');
            std::fwrite(line, 1, static_cast<size_t>(n), f);
            written += n;
        }
        written += std::fprintf(f, "stroke showpage\n");
    }
    std::fprintf(f, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages);
    bool ok = std::fclose(f) == 0;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

template <class F> double best_of_3(F run)
{
    double best = 1e30;
    for (int i = 0; i < 3; i++) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best)
            best = s;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        const char *t = std::getenv("TMPDIR");
        path = std::string(t && *t ? t : "/tmp") + "/pevola_bench_scan.ps";
        if (file_size(path) < TARGET_BYTES) {
            std::printf("making %s ...\n", path.c_str());
            if (!make_document(path)) {
                std::fprintf(stderr, "bench_scan: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    long long size = file_size(path);
    if (size <= 0) {
        std::fprintf(stderr, "bench_scan: cannot read %s\n", path.c_str());
        return 1;
    }

    unsigned int pages = 0;
    double t_scan = best_of_3([&] {
        FILE *f = std::fopen(path.c_str(), "rb");
        DOCUMENT *d = psscan(f);
        pages = d ? d->numpages : 0;
        psfree(d);
        std::fclose(f);
    });
    long long fgets_lines = 0;
    double t_fgets = best_of_3([&] {
        FILE *f = std::fopen(path.c_str(), "rb");
        char buf[257];
        long long n = 0;
        while (std::fgets(buf, sizeof buf, f))
            n++;
        fgets_lines = n;
        std::fclose(f);
    });
    long long memchr_lines = 0;
    double t_memchr = best_of_3([&] {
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
        memchr_lines = n;
        std::fclose(f);
    });

    double mb = static_cast<double>(size) / 1e6;
    std::printf("file    %s: %.1f MB, %u pages scanned, %lld lines (fgets), %lld (memchr)\n",
                path.c_str(), mb, pages, fgets_lines, memchr_lines);
    std::printf("psscan  %8.1f MB/s  (%.3f s)\n", mb / t_scan, t_scan);
    std::printf("fgets   %8.1f MB/s  (%.3f s)\n", mb / t_fgets, t_fgets);
    std::printf("memchr  %8.1f MB/s  (%.3f s)\n", mb / t_memchr, t_memchr);
    std::printf("scan/fgets  speed ratio %.2f  (aim >= 2)\n", t_fgets / t_scan);
    std::printf("scan/memchr time ratio  %.2f  (aim <= 4)\n", t_scan / t_memchr);
    return 0;
}
