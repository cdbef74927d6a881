// A file manager's thumbnail of a long document: the first page of a 766-page groff
// document (made once as $TMPDIR/pevola_bench_groff.ps and reused; delete it to make it
// again) drawn by `pevola-thumbnailer -s 256` as a whole process, against `gs` drawing a
// file that holds only that page (the document's set-up, the page, its trailer) into a PNG
// of the same size, with the same smoothing (aim: at most 1.3). Also, against the same
// reference, `pevcli render --size 256` (what the thumbnailer adds to it) and the
// thumbnailer at 128 pixels. The commands take turns so that a busy machine slows them
// alike; medians of the rounds. Usage: bench_thumbnail [rounds]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/groff_document.h"
#include "bench/whole_process.h"
#include "docmodel/psfile.h"
#include "platform/cnum.h"
#include "platform/paths.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "view/view.h"

namespace {

constexpr int PAGES = GROFF_PAGES;

// Seconds that `argv` takes as a process of its own (output discarded); negative when it
// fails.
double run(const std::vector<std::string> &argv) { return run_process(argv).wall; }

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

// The document's set-up, its first page and its trailer, as a file of one page; and the
// longer side of the paper that page is shown on, in points.
bool first_page_alone(const std::string &path, const std::string &out, int *longest) {
    PSFILE *p = pevola_openfile(path.c_str());
    if (!p || !p->doc || p->doc->numpages < 1) return false;
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DOCUMENT *d = p->doc;
    auto span = [&](PS_OFFSET b, PS_OFFSET e) {
        return e > b ? all.substr((size_t)b, (size_t)(e - b)) : std::string();
    };
    std::string text = span(d->header.begin, d->header.end) +
                       span(d->defaults.begin, d->defaults.end) +
                       span(d->prolog.begin, d->prolog.end) + span(d->setup.begin, d->setup.end) +
                       span(d->pages[0].begin, d->pages[0].end) +
                       span(d->trailer.begin, d->trailer.end);
    int w = 0, h = 0;
    std::swap(psfile, *p);  // the paper of a page is that of the current document
    get_page_paper(1, &w, &h);
    std::swap(psfile, *p);
    *longest = std::max(w, h);
    e_free_psfile(p);
    std::ofstream(out, std::ios::binary) << text;
    return *longest > 0;
}

// Width and height of a PNG file, from its header.
std::pair<int, int> png_size(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    unsigned char h[24] = {};
    f.read(reinterpret_cast<char *>(h), sizeof h);
    if (f.gcount() < 24) return {0, 0};
    auto be = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
    return {be(16), be(20)};
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 11;
    if (rounds < 1) rounds = 1;
    std::string tmp = pev_temp_dir();
    std::string doc = tmp + "/pevola_bench_groff.ps";
    if (!file_exists(doc)) {
        printf("making %s (%d pages)...\n", doc.c_str(), PAGES);
        if (!make_groff_document(doc)) {
            fprintf(stderr, "bench_thumbnail: groff could not make the document\n");
            return 1;
        }
    }
    std::string thumbnailer = pev_exe_dir() + "pevola-thumbnailer";
    std::string pevcli = pev_exe_dir() + "pevcli";
    std::string work = tmp + "/pevola_bench_thumb_XXXXXX";
    if (!mkdtemp(work.data())) return 1;
    init_options();
    std::string single = work + "/page.ps";
    int longest = 0;
    if (!first_page_alone(doc, single, &longest)) {
        fprintf(stderr, "bench_thumbnail: cannot read the pages of %s\n", doc.c_str());
        return 1;
    }
    // The interpreter draws as the thumbnailer has it drawn: the resolution that makes the
    // paper's longer side 256 pixels, 24 bits, the same smoothing.
    auto gs_at = [&](int box, const std::string &out) {
        char dpi[32];
        c_snprintf(dpi, sizeof dpi, "-r%.4f", box * 72.0 / longest);
        return std::vector<std::string>{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                        "-sDEVICE=png16m", dpi,
                                        "-dTextAlphaBits=" + std::to_string(option.alpha_text),
                                        "-dGraphicsAlphaBits=" + std::to_string(option.alpha_graphics),
                                        "-o", out, single};
    };
    const std::string ours_png = work + "/thumb.png", gs_png = work + "/gs.png";
    auto ours = [&] { return run({thumbnailer, "-s", "256", doc, ours_png}); };
    auto reference = [&] { return run(gs_at(256, gs_png)); };
    auto cli = [&] {
        return run({pevcli, "render", doc, "1", work + "/cli.png", "--size", "256", "--epsf-clip"});
    };
    auto small = [&] { return run({thumbnailer, "-s", "128", doc, work + "/small.png"}); };

    printf("document: %s, %d pages; %d rounds, medians\n", doc.c_str(), PAGES, rounds);
    std::vector<double> t = take_turns({ours, reference, cli, small}, rounds);
    if (t.empty()) {
        fprintf(stderr, "bench_thumbnail: a run failed (is pevola-thumbnailer built?)\n");
        return 1;
    }
    auto a = png_size(ours_png), b = png_size(gs_png);
    printf("pictures: thumbnailer %dx%d, gs %dx%d\n", a.first, a.second, b.first, b.second);
    double ref = t[1];
    printf("(a) pevola-thumbnailer -s 256 of page 1 / gs on that page alone: %.3f / %.3f s ="
           " %.2f  (aim: at most 1.30)\n",
           t[0], ref, t[0] / ref);
    printf("(b) of the same reference: pevcli render --size 256 %.2f, the thumbnailer at 128"
           " pixels %.2f\n",
           t[2] / ref, t[3] / ref);
    std::string cleanup = "rm -rf '" + work + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
