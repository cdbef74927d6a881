// Text extraction speed on a 100-page groff document (made once as
// $TMPDIR/pevola_bench_text.ps with its PDF beside it, and reused; delete them to make them
// again). Each program runs as a user runs it, best of three; the figures are speeds
// relative to our text job (`pevcli text`, the viewer's text job and filter) in this run:
//  (a) the interpreter's own txtwrite device over the same document (aim: ours at least
//      0.8 of its speed, as we run the same interpreter with a prolog);
//  (b) pdftotext over the document's PDF.
// Usage: bench_text [file.ps]
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PAGES = 100;

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool make_document(const std::string &ps, const std::string &pdf) {
    std::string ms = ps + ".ms";
    {
        std::ofstream f(ms);
        for (int page = 1; page <= PAGES; page++) {
            for (int i = 1; i <= 5; i++)
                f << ".PP\nParagraph " << i << " of page " << page
                  << ": text extraction reads every word that the interpreter draws, with "
                     "its position on the page, so that a reader can find a phrase in a long "
                     "document and see it marked where it stands, or copy the words of a "
                     "paragraph without retyping them.\n";
            if (page < PAGES) f << ".bp\n";
        }
    }
    std::string cmd = "groff -ms -Tps " + quoted(ms) + " > " + quoted(ps + ".part") +
                      " && mv " + quoted(ps + ".part") + " " + quoted(ps) + " && ps2pdf " +
                      quoted(ps) + " " + quoted(pdf);
    bool ok = system(cmd.c_str()) == 0;
    remove(ms.c_str());
    return ok;
}

// Seconds of the best of three runs of `cmd` (its output discarded); negative on failure.
double best_of_three(const std::string &cmd) {
    double best = -1;
    for (int i = 0; i < 3; i++) {
        auto t = Clock::now();
        int rc = system((cmd + " > /dev/null 2>&1").c_str());
        double s = std::chrono::duration<double>(Clock::now() - t).count();
        if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return -1;
        if (best < 0 || s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    std::string ps = argc > 1 ? argv[1] : pev_temp_dir() + "/pevola_bench_text.ps";
    std::string pdf = ps.substr(0, ps.rfind('.')) + ".pdf";
    if (!exists(ps) || !exists(pdf)) {
        printf("making %s (%d pages) and its PDF...\n", ps.c_str(), PAGES);
        if (!make_document(ps, pdf)) {
            fprintf(stderr, "bench_text: could not make the document (groff, ps2pdf)\n");
            return 1;
        }
    }
    std::string pevcli = pev_exe_dir() + "pevcli";
    double ours = best_of_three(quoted(pevcli) + " text " + quoted(ps));
    double txtwrite = best_of_three("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -o - " +
                                    quoted(ps));
    double poppler = best_of_three("pdftotext " + quoted(pdf) + " -");
    if (ours <= 0 || txtwrite <= 0) {
        fprintf(stderr, "bench_text: a run failed\n");
        return 1;
    }
    printf("document: %s, %d pages\n", ps.c_str(), PAGES);
    printf("pevcli text (our text job):   %.3f s\n", ours);
    printf("gs -sDEVICE=txtwrite:         %.3f s\n", txtwrite);
    if (poppler > 0) printf("pdftotext on the PDF:         %.3f s\n", poppler);
    printf("(a) our speed / txtwrite's:   %.2f  (aim: at least 0.80)\n", txtwrite / ours);
    if (poppler > 0) printf("(b) our speed / pdftotext's:  %.2f\n", poppler / ours);
    return 0;
}
