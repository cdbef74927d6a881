// Text extraction speed, as whole processes taking turns in one run.
//
// On a 100-page groff document: `pevcli text` against the interpreter's own text run
// (`gs -sDEVICE=txtwrite -o - doc.ps`, aim: ours at least 0.8 of its speed) and against
// pdftotext of the document's PDF. On a 766-page groff document: `pevcli find` of a word of
// its last page against the interpreter's text run of the whole document (aim: under 1.5
// times its time). The documents are made once as $TMPDIR/pevola_bench_text.ps and
// pevola_bench_text766.ps (with the PDF of the first) and reused; delete them to make them
// again. Each round runs every command once, in turn; the figures are the medians over the
// rounds, with the ratio's spread over the rounds, which shows how steady the machine was.
// Where the time goes: the interpreter's own per-glyph report (TextFormat 4, the one our
// filter reads) against its plain text (TextFormat 3, what `gs -sDEVICE=txtwrite` writes),
// both as gs alone.
// Usage: bench_text [ROUNDS]
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A groff -ms document of `pages` pages of five paragraphs; the last one ends with the
// word "zebrafish".
bool make_document(const std::string &ps, int pages) {
    std::string ms = ps + ".ms";
    {
        std::ofstream f(ms);
        for (int page = 1; page <= pages; page++) {
            for (int i = 1; i <= 5; i++)
                f << ".PP\nParagraph " << i << " of page " << page
                  << ": text extraction reads every word that the interpreter draws, with "
                     "its position on the page, so that a reader can find a phrase in a long "
                     "document and see it marked where it stands, or copy the words of a "
                     "paragraph without retyping them.\n";
            if (page < pages) f << ".bp\n";
        }
        f << "The last word is zebrafish.\n";
    }
    std::string cmd = "groff -ms -Tps " + quoted(ms) + " > " + quoted(ps + ".part") +
                      " && mv " + quoted(ps + ".part") + " " + quoted(ps);
    bool ok = system(cmd.c_str()) == 0;
    remove(ms.c_str());
    return ok;
}

// Seconds that `cmd` took (its output discarded); negative on failure.
double timed(const std::string &cmd) {
    auto t = Clock::now();
    int rc = system((cmd + " > /dev/null 2>&1").c_str());
    double s = std::chrono::duration<double>(Clock::now() - t).count();
    if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return -1;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::string dir = pev_temp_dir();
    std::string ps = dir + "/pevola_bench_text.ps", pdf = dir + "/pevola_bench_text.pdf";
    std::string big = dir + "/pevola_bench_text766.ps";
    if (!exists(ps) || !exists(pdf)) {
        printf("making %s (100 pages) and its PDF...\n", ps.c_str());
        if (!make_document(ps, 100) ||
            system(("ps2pdf " + quoted(ps) + " " + quoted(pdf)).c_str()) != 0) {
            fprintf(stderr, "bench_text: could not make the document (groff, ps2pdf)\n");
            return 1;
        }
    }
    if (!exists(big)) {
        printf("making %s (766 pages)...\n", big.c_str());
        if (!make_document(big, 766)) {
            fprintf(stderr, "bench_text: could not make the document (groff)\n");
            return 1;
        }
    }
    std::string pevcli = quoted(pev_exe_dir() + "pevcli");
    const std::string gs = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -o - ";
    struct Command {
        const char *what;
        std::string cmd;
        std::vector<double> times;
    } commands[] = {
        {"pevcli text, 100 pages", pevcli + " text " + quoted(ps), {}},
        {"gs txtwrite, 100 pages", gs + quoted(ps), {}},
        {"pdftotext of its PDF", "pdftotext " + quoted(pdf) + " -", {}},
        {"pevcli find, last page of 766", pevcli + " find " + quoted(big) + " zebrafish", {}},
        {"gs txtwrite, 766 pages", gs + quoted(big), {}},
        {"gs txtwrite TextFormat 4, 100 pages", gs + "-dTextFormat=4 " + quoted(ps), {}},
        {"gs txtwrite TextFormat 4, 766 pages", gs + "-dTextFormat=4 " + quoted(big), {}},
    };
    constexpr int N = sizeof commands / sizeof commands[0];
    std::vector<double> text_ratio, find_ratio, format_ratio, format_ratio_big;
    for (int r = 0; r < rounds; r++) {
        double t[N];
        for (int i = 0; i < N; i++) {
            t[i] = timed(commands[i].cmd);
            if (t[i] < 0) {
                fprintf(stderr, "bench_text: failed: %s\n", commands[i].cmd.c_str());
                return 1;
            }
            commands[i].times.push_back(t[i]);
        }
        text_ratio.push_back(t[1] / t[0]);
        find_ratio.push_back(t[3] / t[4]);
        format_ratio.push_back(t[5] / t[1]);
        format_ratio_big.push_back(t[6] / t[4]);
    }
    printf("%d rounds, each command once a round in turn; medians:\n", rounds);
    for (const Command &c : commands) printf("  %-38s %.3f s\n", c.what, median(c.times));
    auto spread = [](const std::vector<double> &v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
    };
    auto [tlo, thi] = spread(text_ratio);
    auto [flo, fhi] = spread(find_ratio);
    printf("(a) pevcli text's speed / gs txtwrite's:   %.2f  (rounds %.2f to %.2f; aim: at "
           "least 0.80)\n",
           median(text_ratio), tlo, thi);
    printf("(b) pevcli text's speed / pdftotext's:     %.2f\n",
           median(commands[2].times) / median(commands[0].times));
    printf("(c) pevcli find on the last page of 766 pages / gs txtwrite of them: %.2f times "
           "(rounds %.2f to %.2f; aim: under 1.5)\n",
           median(find_ratio), flo, fhi);
    auto [plo, phi] = spread(format_ratio);
    auto [qlo, qhi] = spread(format_ratio_big);
    printf("(d) where the rest goes: gs txtwrite's per-glyph report (the one the filter reads) "
           "/ its plain text, gs alone: %.2f times on 100 pages (rounds %.2f to %.2f), %.2f on "
           "766 (rounds %.2f to %.2f)\n",
           median(format_ratio), plo, phi, median(format_ratio_big), qlo, qhi);
    return 0;
}
