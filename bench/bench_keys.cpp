// The viewer's key-to-page time: the real windows (Qt's offscreen platform) and the real
// interpreter on the 766-page groff document of bench_extract (made once as
// $TMPDIR/pevola_bench_groff.ps and reused). 50 moves, in turn a page key (N), a wheel turn
// past the bottom edge of the page and G to a page far away (the page dialog answered as
// soon as it shows); each is timed from the key or the turn to the first paint of the image
// window that shows the new page. Median and 95th percentile, against the interpreter's own
// time for each of those pages alone: a file holding the document's set-up, the page and its
// trailer, run through the interpreter library in this process at the viewer's resolution
// and smoothing (aim: the 95th percentile at most 1.3 times the reference's plus 20 ms).
// Usage: bench_keys [moves]
#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/groff_document.h"
#include "bench/whole_process.h"
#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/paths.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/settings.h"
#include "view/view.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PAGES = GROFF_PAGES;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The document's set-up, page `page` (from 1) and trailer, as a file of its own.
bool write_page_alone(const std::string &path, const DOCUMENT *d, int page,
                      const std::string &out) {
    FILE *in = std::fopen(path.c_str(), "rb");
    FILE *o = std::fopen(out.c_str(), "wb");
    bool ok = in && o;
    const DOC_SPAN spans[] = {d->header,
                              d->defaults,
                              d->prolog,
                              d->setup,
                              {d->pages[page - 1].begin, d->pages[page - 1].end, 1},
                              d->trailer};
    for (const DOC_SPAN &s : spans)
        if (ok && s.end > s.begin) pscopy(in, o, s.begin, s.end);
    if (in) std::fclose(in);
    if (o && std::fclose(o) != 0) ok = false;
    return ok;
}

// The last paint of the image window and what it showed.
struct Painted {
    Clock::time_point at;
    int page = 0;
    bool valid = false;
};
Painted last_paint;

class PaintWatch : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            last_paint = {Clock::now(), psfile.pagenum,
                          gsdll.state == ISTATE_PAGE && bitmap.valid && szWait.empty()};
        return false;
    }
};

void pump_once() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    gs_after_message();
}

// Waits for the first paint that shows `page` after `since`; its time from `since` in ms,
// or -1 after a minute.
double until_painted(int page, Clock::time_point since) {
    auto limit = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        pump_once();
        if (last_paint.valid && last_paint.page == page && last_paint.at > since)
            return std::chrono::duration<double, std::milli>(last_paint.at - since).count();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

void wheel_down() {
    QPoint at(100, 100);
    QWheelEvent e(at, hwnd_bmp->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(hwnd_bmp, &e);
}

// The interpreter library in this process, for the reference.
struct GsApi {
    void *lib = nullptr;
    int (*new_instance)(void **, void *) = nullptr;
    int (*init_with_args)(void *, int, char **) = nullptr;
    int (*run_file)(void *, const char *, int, int *) = nullptr;
    int (*exit)(void *) = nullptr;
    void (*delete_instance)(void *) = nullptr;
    bool load(const std::string &path) {
        lib = dlopen(path.c_str(), RTLD_NOW);
        if (!lib) return false;
        new_instance = (decltype(new_instance))dlsym(lib, "gsapi_new_instance");
        init_with_args = (decltype(init_with_args))dlsym(lib, "gsapi_init_with_args");
        run_file = (decltype(run_file))dlsym(lib, "gsapi_run_file");
        exit = (decltype(exit))dlsym(lib, "gsapi_exit");
        delete_instance = (decltype(delete_instance))dlsym(lib, "gsapi_delete_instance");
        return new_instance && init_with_args && run_file && exit && delete_instance;
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return -1;
    size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int moves = argc > 1 ? std::max(3, std::atoi(argv[1])) : 50;
    std::string tmp = pev_temp_dir();
    std::string doc = tmp + "/pevola_bench_groff.ps";
    if (!file_exists(doc)) {
        std::printf("making %s ...\n", doc.c_str());
        if (!make_groff_document(doc)) {
            std::fprintf(stderr, "bench_keys: groff could not make the document\n");
            return 1;
        }
    }
    std::string work = tmp + "/pevola_bench_keys_XXXXXX";
    if (!mkdtemp(work.data())) return 1;
    setenv("XDG_CONFIG_HOME", work.c_str(), 1);  // the user's settings stay untouched
    QApplication app(argc, argv);
    settings_init_paths();
    init_options();  // the viewer's built-in settings

    pm_create_windows();
    hwnd_frame->resize(900, 700);
    hwnd_frame->show();
    PaintWatch watch;
    hwnd_bmp->installEventFilter(&watch);
    if (gs_thread_start() != 1) {
        std::fprintf(stderr, "bench_keys: cannot start the interpreter thread\n");
        return 1;
    }
    pevola_displayfile(doc.c_str());
    if (until_painted(1, Clock::now() - std::chrono::hours(1)) < 0 || !psfile.doc ||
        (int)psfile.doc->numpages != PAGES) {
        std::fprintf(stderr, "bench_keys: the first page did not show (state %d, page %d, bitmap %d, "
                     "status \"%s\", last paint of page %d valid %d)\n",
                     (int)gsdll.state, psfile.pagenum, (int)bitmap.valid, szWait.c_str(),
                     last_paint.page, (int)last_paint.valid);
        return 1;
    }
    hwnd_bmp->setFocus();

    // The moves: N, a wheel turn past the bottom, G to a page half the document away.
    std::vector<double> taken;
    std::vector<int> targets;
    const char *kinds[] = {"N", "wheel", "G"};
    std::vector<double> by_kind[3];
    for (int m = 0; m < moves; m++) {
        int kind = m % 3;
        int from = psfile.pagenum;
        int target = kind == 2 ? (from + PAGES / 2 - 1) % PAGES + 1 : from % PAGES + 1;
        if (target == from) target = from % PAGES + 1;
        Clock::time_point t0;
        if (kind == 0) {
            t0 = Clock::now();
            QTest::keyClick(hwnd_bmp, Qt::Key_N);
        } else if (kind == 1) {
            // At the bottom of the page, the next turn goes on to the next page.
            hwnd_frame->vscroll()->setValue(hwnd_frame->vscroll()->maximum());
            pump_once();
            for (int i = 0; i < 50 && !pending.now && psfile.pagenum == from; i++) {
                t0 = Clock::now();
                wheel_down();
            }
        } else {
            auto *answer = new QTimer;
            answer->setInterval(0);
            QObject::connect(answer, &QTimer::timeout, [answer, target] {
                QWidget *w = QApplication::activeModalWidget();
                if (!w || !w->isVisible()) return;
                answer->stop();
                answer->deleteLater();
                if (auto *list = w->findChild<QListWidget *>("item 533"))
                    list->setCurrentRow(target - 1);
                static_cast<QDialog *>(w)->accept();
            });
            answer->start();
            t0 = Clock::now();
            QTest::keyClick(hwnd_bmp, Qt::Key_G);
        }
        double t = until_painted(target, t0);
        if (t < 0) {
            std::fprintf(stderr, "bench_keys: page %d (%s from %d) did not show\n", target,
                         kinds[kind], from);
            return 1;
        }
        taken.push_back(t);
        by_kind[kind].push_back(t);
        targets.push_back(target);
    }
    gsdll_close();
    gs_after_message();
    auto closing = Clock::now();
    while ((gsdll.state != ISTATE_CLOSED || pending.now) && ms_since(closing) < 30000) pump_once();
    gs_thread_stop();

    // The reference: each page alone, through the library in this process, with the
    // viewer's resolution, depth and smoothing, into a device that keeps no file.
    std::vector<double> alone;
    GsApi gs;
    void *inst = nullptr;
    if (!gs.load(option.gsdll) || gs.new_instance(&inst, nullptr) < 0) {
        std::fprintf(stderr, "bench_keys: cannot load %s\n", option.gsdll.c_str());
        return 1;
    }
    char r[32], ta[32], ga[32];
    std::snprintf(r, sizeof r, "-r%gx%g", option.xdpi, option.ydpi);
    std::snprintf(ta, sizeof ta, "-dTextAlphaBits=%d", option.alpha_text);
    std::snprintf(ga, sizeof ga, "-dGraphicsAlphaBits=%d", option.alpha_graphics);
    std::vector<std::string> args = {"gs", "-q", "-dNOPAUSE", "-dNOSAFER", "-sDEVICE=ppmraw",
                                     r, ta, ga, "-sOutputFile=/dev/null"};
    std::vector<char *> av;
    for (std::string &a : args) av.push_back(a.data());
    if (gs.init_with_args(inst, (int)av.size(), av.data()) < 0) {
        std::fprintf(stderr, "bench_keys: the interpreter did not start\n");
        return 1;
    }
    for (int target : targets) {
        std::string page = work + "/page.ps";
        if (!write_page_alone(doc, psfile.doc, target, page)) return 1;
        int code = 0;
        auto t0 = Clock::now();
        gs.run_file(inst, page.c_str(), 0, &code);
        alone.push_back(ms_since(t0));
    }
    gs.exit(inst);
    gs.delete_instance(inst);

    // Each move against its own page: how far it stays inside 1.3 times the page alone
    // plus 20 ms.
    std::vector<double> within;
    for (size_t i = 0; i < taken.size(); i++) within.push_back(taken[i] / (1.3 * alone[i] + 20));
    std::printf("document: %s, %d pages; %d moves at %g dpi; load average %.1f\n", doc.c_str(),
                PAGES, moves, option.xdpi, load_average());
    for (int k = 0; k < 3; k++)
        std::printf("  %-5s median %7.1f ms  95th percentile %7.1f ms  (%zu moves)\n", kinds[k],
                    percentile(by_kind[k], 0.5), percentile(by_kind[k], 0.95),
                    by_kind[k].size());
    std::printf("  the interpreter on each page alone: median %.1f ms, 95th percentile %.1f ms\n",
                percentile(alone, 0.5), percentile(alone, 0.95));
    std::printf("key to page: median %.1f ms, 95th percentile %.1f ms\n", percentile(taken, 0.5),
                percentile(taken, 0.95));
    std::printf("  a move / (1.3 x its page alone + 20 ms): median %.2f, 95th percentile %.2f"
                " (aim: at most 1)\n",
                percentile(within, 0.5), percentile(within, 0.95));
    psfile_free(&psfile);
    pm_destroy_windows();
    std::string clean = "rm -rf '" + work + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
