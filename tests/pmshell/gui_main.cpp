// The test program's start: a real QApplication on the offscreen platform, settings kept
// in a scratch directory, then the tests.
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <sys/stat.h>

#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/settings.h"
#include "tests/pmshell/gui_helpers.h"
#include "text/text.h"
#include "view/view.h"

FakeDevice fake;
static unsigned char fake_tag;

unsigned char *FakeDevice::row(int y_from_top) {
    int bpl = ((width * depth + 31) / 32) * 4;
    int colours = depth == 24 ? 0 : (1 << depth);
    return block.data() + 40 + colours * 4 + size_t(height - 1 - y_from_top) * bpl;
}

static void put32(unsigned char *p, unsigned v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
    p[2] = (v >> 16) & 0xff;
    p[3] = (v >> 24) & 0xff;
}

void fake_page(int w, int h, int depth, const std::function<unsigned(int, int)> &pixel,
               const std::function<unsigned(int)> &palette) {
    fake.width = w;
    fake.height = h;
    fake.depth = depth;
    int bpl = ((w * depth + 31) / 32) * 4;
    int colours = depth == 24 ? 0 : (1 << depth);
    fake.block.assign(40 + colours * 4 + size_t(bpl) * h, 0);
    unsigned char *hd = fake.block.data();
    put32(hd, 40);
    put32(hd + 4, w);
    put32(hd + 8, h);
    hd[12] = 1;
    hd[14] = depth;
    put32(hd + 20, bpl * h);
    put32(hd + 32, colours);
    put32(hd + 36, colours);
    for (int i = 0; i < colours; i++) {
        unsigned rgb = palette ? palette(i) : (i ? 0x000000 : 0xffffff);
        hd[40 + i * 4] = rgb & 0xff;
        hd[40 + i * 4 + 1] = (rgb >> 8) & 0xff;
        hd[40 + i * 4 + 2] = (rgb >> 16) & 0xff;
    }
    for (int y = 0; y < h; y++) {
        unsigned char *r = fake.row(y);
        for (int x = 0; x < w; x++) {
            unsigned v = pixel(x, y);
            switch (depth) {
            case 1: if (v) r[x / 8] |= 0x80 >> (x % 8); break;
            case 4: r[x / 2] |= (x & 1) ? (v & 0xf) : (v & 0xf) << 4; break;
            case 8: r[x] = v; break;
            default:
                r[x * 3] = v & 0xff;
                r[x * 3 + 1] = (v >> 8) & 0xff;
                r[x * 3 + 2] = (v >> 16) & 0xff;
            }
        }
    }
}

static int fake_get_bitmap(unsigned char *, unsigned char **p) {
    *p = fake.block.empty() ? nullptr : fake.block.data();
    return fake.block.empty() ? -1 : 0;
}
static int fake_lock(unsigned char *, int flag) {
    if (flag) {
        fake.locks++;
        fake.lock_calls++;
    } else {
        fake.locks--;
    }
    return 0;
}

void fake_attach() {
    gsdll.proc_get_bitmap = fake_get_bitmap;
    gsdll.proc_lock_device = fake_lock;
    gsdll.device = &fake_tag;
    pm_dispatch(SHELL_CLIENT, UM_DEVICE, reinterpret_cast<intptr_t>(&fake_tag), 0);
    settle();
}

void fake_detach() {
    gsdll.device = nullptr;
    if (hwnd_bmp)
        pm_dispatch(SHELL_CLIENT, UM_DEVICE, 0, 0);
    gsdll.proc_get_bitmap = nullptr;
    gsdll.proc_lock_device = nullptr;
    bitmap.valid = 0;
}

void on_next_modal(const std::function<void(QWidget *)> &fn) {
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        fn(w);
    });
    timer->start();
}

void close_next_message_box(std::string *text) {
    on_next_modal([text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (text)
            *text = box ? box->text().toStdString() : std::string("(not a message box)");
        if (box && box->button(QMessageBox::Ok))
            box->button(QMessageBox::Ok)->click();
        else if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    });
}

namespace {
// The last event of a settling round: posted at the lowest priority, it is delivered once
// every event posted before it, and every event of ordinary priority posted while those
// were handled, has been delivered.
class Sentinel : public QObject {
public:
    static QEvent::Type type() {
        static const int t = QEvent::registerEventType();
        return static_cast<QEvent::Type>(t);
    }
    bool arrived = false;
    bool event(QEvent *e) override {
        if (e->type() != type()) return QObject::event(e);
        arrived = true;
        return true;
    }
};
}  // namespace

namespace {
// Whether one of the viewer's own single-shot timers (the pause before a window resized by
// hand is fitted, and the like) is still to fire.
bool viewer_timer_due() {
    for (QTimer *t : qApp->findChildren<QTimer *>())
        if (t->isSingleShot() && t->isActive()) return true;
    return false;
}

// One round: every event posted so far handled, and the ordinary ones they post in turn.
void drain(std::chrono::steady_clock::time_point end) {
    Sentinel sentinel;
    QCoreApplication::postEvent(&sentinel, new QEvent(Sentinel::type()), Qt::LowEventPriority);
    while (!sentinel.arrived && std::chrono::steady_clock::now() < end) {
        gs_after_message();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    gs_after_message();
}
}  // namespace

void settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Twice: an event handled in the first round may start work (a layout, a close) that
    // posts in its turn. Then what the viewer put off until a timer fires, and its events.
    drain(end);
    drain(end);
    if (!viewer_timer_due()) return;
    while (viewer_timer_due() && std::chrono::steady_clock::now() < end) {
        QTimer wake;  // the longest the loop sleeps without an event of its own
        wake.setSingleShot(true);
        wake.start(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        gs_after_message();
    }
    drain(end);
    drain(end);
}

bool wait_for(const std::function<bool()> &cond, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        gs_after_message();
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

void open_viewer(int width, int height) {
    init_options();
    option.fit_page = 0;
    // The resolution the test sets is kept: no fitting unless a test asks for it.
    option.fit_mode = 0;
    fit_mode = 0;
    option.button_bar = 1;
    option.xdpi = option.ydpi = 72;
    option.zoom_xdpi = option.zoom_ydpi = 144;
    scroll_x = scroll_y = 0;
    szWait.clear();
    pm_create_windows();
    hwnd_frame->resize(width, height);
    hwnd_frame->show();
    settle();
}

void close_viewer() {
    fake_detach();
    pm_destroy_help();
    pm_destroy_windows();
    settle();
}

QImage image_window_picture() { return hwnd_bmp->grab().toImage(); }

std::vector<std::string> unexpected_boxes;

void ViewerWithInterpreter::SetUp() {
    open_viewer(700, 560);
    options();
    unexpected_boxes.clear();
    ASSERT_EQ(gs_thread_start(), 1);
}

void ViewerWithInterpreter::TearDown() {
    gs_thread_stop();
    settle();
    psfile_free(&psfile);
    free_text_index();
    close_viewer();
    for (const std::string &text : unexpected_boxes) ADD_FAILURE() << "the viewer showed: " << text;
}

bool ViewerWithInterpreter::shown(int n, int ms) {
    return wait_for(
        [n] {
            return gsdll.state == ISTATE_PAGE && psfile.pagenum == n && bitmap.valid &&
                   bitmap.pbmi && szWait.empty();
        },
        ms);
}

// A message box that no test waits for would hold the test up for good: it is answered
// after a while and its text kept, so that the test can show it.
static void watch_for_stray_boxes() {
    auto *timer = new QTimer(qApp);
    timer->setInterval(100);
    auto seen = std::make_shared<std::pair<QWidget *, int>>(nullptr, 0);
    QObject::connect(timer, &QTimer::timeout, [seen] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box) {
            *seen = {nullptr, 0};
            return;
        }
        if (seen->first != box) {
            *seen = {box, 0};
            return;
        }
        if (++seen->second < 5)
            return;
        QString text = box->windowTitle();
        if (auto *mb = qobject_cast<QMessageBox *>(box))
            text += ": " + mb->text();
        if (auto *log = box->findChild<QPlainTextEdit *>("item 571"))
            text += ":\n" + log->toPlainText().right(1500);
        unexpected_boxes.push_back(text.toStdString());
        std::fprintf(stderr, "closed a window no test waited for: %s\n", text.toUtf8().constData());
        if (auto *d = qobject_cast<QDialog *>(box))
            d->reject();
        else
            box->close();
    });
    timer->start();
}

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char scratch[] = "/tmp/pvguiXXXXXX";
    if (mkdtemp(scratch)) {
        setenv("XDG_CONFIG_HOME", scratch, 1);
        setenv("HOME", scratch, 1);
    }
    QApplication app(argc, argv);
    settings_init_paths();
    // Not the preconfigured settings file a set-up may have put beside the test program.
    settings_callouts.shipped_dir = std::string(scratch) + "/shipped";
    mkdir(settings_callouts.shipped_dir.c_str(), 0700);
    // The shipped printer list, as an installation has it beside the program.
    (void)std::system(("cp " + pev_exe_dir() + "printer.ini " + settings_callouts.shipped_dir +
                       "/ 2>/dev/null").c_str());
    watch_for_stray_boxes();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::string cleanup = std::string("rm -rf ") + scratch;
    if (std::strncmp(scratch, "/tmp/pvgui", 10) == 0)
        (void)std::system(cleanup.c_str());
    return rc;
}
