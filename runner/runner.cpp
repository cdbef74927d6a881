#include "runner/runner.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "interp/gsdll.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/module.h"

RUNNER_JOB job;
const char runner_usage[] =
    "Usage: pevgs [/d] dllpath optionfile inputfile\n"
    "optionfile and inputfile will be deleted on exit\n"
    "It is intended that pevgs be called with temporary files\n";
const char runner_title[] = "Pevola Print";

// The runner's procedures carry the names of the viewer's interpreter driver, which is linked
// into this program too; they live apart in a namespace of their own.
namespace pevgs {

// Events the interpreter thread posts to the window.
enum {
    EV_TEXT = 4097,      // the message text changed
    EV_PROGRESS = 4098,  // percentage done
    EV_MESSAGE = 4099,   // a message box to show (text in the event)
    EV_DONE = 4100       // the job ended: value 1 quits, 0 brings the window to the front
};

class RunnerEvent : public QEvent {
public:
    RunnerEvent(int type, int value, std::string text)
        : QEvent(QEvent::Type(type)), value(value), text(std::move(text)) {}
    int value;
    std::string text;
};

// The window's address for the interpreter thread: posting is safe from any thread, and the
// window clears it before it goes.
std::atomic<QObject *> target{nullptr};
GSDLL dll{};
FILE *infile = nullptr;
long lsize = 1, ldone = 0;
int pcdone = 0;
pthread_t gstid{};
bool thread_started = false;
std::atomic<bool> thread_running{false};
std::atomic<bool> job_done{false};
// SIGTERM, SIGINT and SIGHUP end the program the orderly way (the job files go), as Exit.
std::atomic<bool> stop_requested{false};

void post(int type, int value = 0, std::string text = {}) {
    if (QObject *t = target.load())
        QCoreApplication::postEvent(t, new RunnerEvent(type, value, std::move(text)));
}

// gs_addmess_count, gs_addmess: the message text, with the log's limits, and a note to the
// window that it changed.
void gs_addmess_count(const char *str, int count) {
    ::gs_addmess_count(str, count);
    post(EV_TEXT);
}

void gs_addmess(const char *str) {
    ::gs_addmess(str);
    post(EV_TEXT);
}

void logf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    gs_addmess(buf);
}

void message_box(const std::string &text) { post(EV_MESSAGE, 0, text); }

// --- The interpreter library ---------------------------------------------------------------

int gs_free_dll() {
    if (!dll.hmodule) return 1;
    if (dll.proc_exit) logf("gsdll_exit returns %d\n", dll.proc_exit());
    int rc = pev_free_module(dll.hmodule);
    logf("DosFreeModule returns %d\n", rc);
    dll.hmodule = nullptr;
    dll.proc_revision = nullptr;
    dll.proc_init = nullptr;
    dll.proc_exit = nullptr;
    dll.proc_execute_begin = nullptr;
    dll.proc_execute_cont = nullptr;
    dll.proc_execute_end = nullptr;
    return rc == 0;
}

void gs_load_dll_cleanup() {
    gs_free_dll();
    message_box("Can't load DLL " + job.gsdllname);
}

int gs_load_dll() {
    if (dll.hmodule) return 1;
    std::string err;
    if (job.debug) logf("Trying to load %s\n", job.gsdllname.c_str());
    void *module = pev_load_module(job.gsdllname, err);
    if (!module) {
        size_t slash = job.gsdllname.rfind('/');
        std::string base =
            slash == std::string::npos ? job.gsdllname : job.gsdllname.substr(slash + 1);
        if (job.debug) logf("Trying to load %s\n", base.c_str());
        module = pev_load_module(base, err);
    }
    if (!module) {
        logf("Can't load Ghostscript DLL %s \nDosLoadModule rc = %s\n", job.gsdllname.c_str(),
             err.c_str());
        gs_load_dll_cleanup();
        return 0;
    }
    dll.hmodule = module;
    gs_addmess("Loaded Ghostscript DLL\n");
    std::string missing = gs_bind_entries(module, &dll, 0);
    if (!missing.empty()) {
        logf("Can't find %s, rc = %ld\n", missing.c_str(), 0L);
        gs_load_dll_cleanup();
        return 0;
    }
    long revision = 0;
    if (dll.proc_revision(nullptr, nullptr, &revision, nullptr) != 0) revision = 0;
    if (revision < 950 || revision > 10999) {
        logf("Wrong version of DLL found.\n  Found version %ld\n  Need version  %ld - %ld\n",
             revision, 950L, 10999L);
        gs_load_dll_cleanup();
        return 0;
    }
    return 1;
}

int gsdll_callback(int message, char *str, unsigned long count) {
    switch (message) {
    case GSDLL_STDIN:
        logf("Callback: STDIN %p %lu   stdin not supported\n", (void *)str, count);
        message_box("GSDLL_CALLBACK: stdin not supported\n");
        return 0;
    case GSDLL_STDOUT:
        // The interpreter's pieces may be long; the log takes less than 1024 bytes at a time.
        for (unsigned long done = 0; str && done < count;) {
            int n = int(std::min<unsigned long>(count - done, 512));
            gs_addmess_count(str + done, n);
            done += static_cast<unsigned long>(n);
        }
        return int(count);
    case GSDLL_DEVICE:
    case GSDLL_SYNC:
    case GSDLL_PAGE:
    case GSDLL_SIZE:
        message_box("GSDLL_CALLBACK: os2dll device not supported");
        return 0;
    case GSDLL_POLL:
        // Asked between every few operations of a job; nothing to say.
        return 0;
    default:
        logf("Callback: Unknown message=%d\n", message);
        return 0;
    }
}

void *gs_thread(void *) {
    int code = 1;
    if (gs_load_dll()) {
        std::string gsarg = "@" + job.option;
        char *argv[] = {const_cast<char *>(job.gsdllname.c_str()), gsarg.data(), nullptr};
        code = dll.proc_init(gsdll_callback, nullptr, 2, argv);
        if (job.debug) logf("gsdll_init returns %d\n", code);
        if (code == 0) {
            code = dll.proc_execute_begin();
            if (code == 0) {
                char buf[256];
                size_t n;
                bool accepted = true;
                while (!stop_requested && (n = std::fread(buf, 1, sizeof buf, infile)) > 0) {
                    code = dll.proc_execute_cont(buf, int(n));
                    ldone += long(n);
                    if (ldone / lsize != pcdone) {
                        pcdone = int(ldone / lsize);
                        post(EV_PROGRESS, pcdone);
                    }
                    if (code != 0) {
                        logf("gsdll_execute_cont returns %d\n", code);
                        accepted = false;
                        break;
                    }
                }
                // The job is closed once; a second close of a job that is no longer open
                // only earns an error that says nothing about the job.
                if (accepted) code = dll.proc_execute_end();
            }
        }
        std::fclose(infile);
        infile = nullptr;
        gs_free_dll();
    }
    post(EV_DONE, code == 0 && !job.debug ? 1 : 0);
    job_done = true;
    thread_running = false;
    return nullptr;
}

// --- The window ------------------------------------------------------------------------------

class RunnerWindow : public QMainWindow {
public:
    RunnerWindow() {
        setWindowTitle(runner_title);
        text_ = new QPlainTextEdit(this);
        text_->setObjectName("item 571");
        text_->setReadOnly(true);
        text_->setLineWrapMode(QPlainTextEdit::NoWrap);
        setCentralWidget(text_);

        QMenu *file = menuBar()->addMenu("&File");
        add(file, 103, "Save &As...", {}, [this] { saveas(); });
        add(file, 118, "E&xit", {}, [this] { close(); });
        QMenu *edit = menuBar()->addMenu("&Edit");
        add(edit, 151, "&Copy", QKeySequence("Ctrl+C"), [this] { copy(); });
        QMenu *help = menuBar()->addMenu("&Help");
        add(help, 354, "&About...", {}, [this] { show_about(); });

        // 70 average characters by 15 lines of the window's font.
        QFontMetrics fm(text_->font());
        resize(fm.averageCharWidth() * 70, (fm.height() + fm.leading() + 2) * 15);
        target = this;
    }
    ~RunnerWindow() override { target = nullptr; }

    void text_update() {
        text_->setPlainText(QString::fromLocal8Bit(gs_showmess_text().c_str()));
        text_->moveCursor(QTextCursor::End);
    }
    std::string shown_text() const { return text_->toPlainText().toStdString(); }

protected:
    bool event(QEvent *e) override {
        switch (int(e->type())) {
        case EV_TEXT:
            text_update();
            return true;
        case EV_PROGRESS: {
            int pc = std::min(static_cast<RunnerEvent *>(e)->value, 100);
            setWindowTitle(QString("%1% - %2").arg(pc).arg(runner_title));
            return true;
        }
        case EV_MESSAGE:
            box(static_cast<RunnerEvent *>(e)->text);
            return true;
        case EV_DONE:
            if (static_cast<RunnerEvent *>(e)->value) {
                QCoreApplication::quit();
            } else {
                showNormal();
                raise();
                activateWindow();
            }
            return true;
        default:
            return QMainWindow::event(e);
        }
    }

    void closeEvent(QCloseEvent *e) override {
        QCoreApplication::quit();
        QMainWindow::closeEvent(e);
    }

private:
    template <typename F>
    void add(QMenu *menu, int id, const char *caption, QKeySequence keys, F f) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString("item %1").arg(id));
        if (!keys.isEmpty()) a->setShortcut(keys);
        connect(a, &QAction::triggered, this, f);
    }

    void box(const std::string &text) {
        QMessageBox mb(QMessageBox::NoIcon, "PEVGS", QString::fromLocal8Bit(text.c_str()),
                       QMessageBox::Ok, this);
        mb.exec();
    }

    void saveas() {
        QString name = QFileDialog::getSaveFileName(this, "Save As");
        if (name.isEmpty()) return;
        std::string text = gs_copymess();
        FILE *f = std::fopen(name.toLocal8Bit().constData(), "wb");
        if (!f) {
            box("Can't create file");
            return;
        }
        std::fwrite(text.data(), 1, text.size(), f);
        if (std::fclose(f) != 0) box("Can't create file");
    }

    void copy() {
        if (!text_->textCursor().hasSelection()) text_->selectAll();
        text_->copy();
        text_->moveCursor(QTextCursor::End);
    }

    void show_about() {
        QDialog dlg(this);
        dlg.setObjectName("dialog 50");
        dlg.setWindowTitle("About Pevola Print");
        auto *layout = new QVBoxLayout(&dlg);
        layout->addWidget(new QLabel("PEVGS", &dlg));
        auto *version = new QLabel("Version: 2.9", &dlg);
        version->setObjectName("item 452");
        layout->addWidget(version);
        layout->addWidget(new QLabel("A Ghostscript DLL interface.", &dlg));
        auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
        connect(ok, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        layout->addWidget(ok);
        dlg.exec();
    }

    QPlainTextEdit *text_;
};

RunnerWindow *window = nullptr;

void on_signal(int) { stop_requested = true; }

}  // namespace pevgs


int parse_arg(int argc, char **argv) {
    using namespace pevgs;
    using pevgs::gs_addmess;
    job = RUNNER_JOB{0, "", "", ""};
    int n = argc - 1;
    char **a = argv + 1;
    if (n == 4) {
        const char *s = a[0];
        if ((s[0] == '/' || s[0] == '-') && (s[1] == 'd' || s[1] == 'D')) {
            job.debug = 1;
            n--;
            a++;
        }
    }
    if (n != 3) {
        gs_addmess(runner_usage);
        return 0;
    }
    job.gsdllname = a[0];
    job.option = a[1];
    job.filename = a[2];
    if (job.debug) {
        logf("gsdllname=%s\n", job.gsdllname.c_str());
        logf("option file=%s\n", job.option.c_str());
        logf("input file=%s\n", job.filename.c_str());
    }
    infile = std::fopen(job.filename.c_str(), "rb");
    if (!infile) {
        gs_addmess(runner_usage);
        logf("Can't find file '%s'\n", job.filename.c_str());
        return 0;
    }
    std::fseek(infile, 0, SEEK_END);
    long length = std::ftell(infile);
    std::rewind(infile);
    lsize = std::max(length / 100, 1L);
    return 1;
}

int runner_main(int argc, char **argv) {
    using pevgs::gs_addmess;
    using namespace pevgs;
    gs_clearmess();
    ldone = 0;
    pcdone = 0;
    job_done = false;
    stop_requested = false;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);

    RunnerWindow win;
    window = &win;
    win.show();
    win.activateWindow();

    QTimer stop_watch;
    QObject::connect(&stop_watch, &QTimer::timeout, [&win] {
        if (stop_requested) win.close();
    });
    stop_watch.start(100);

    if (parse_arg(argc, argv)) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, GS_THREAD_STACK);
        thread_running = true;
        thread_started = pthread_create(&gstid, &attr, gs_thread, nullptr) == 0;
        if (!thread_started) {
            thread_running = false;
            job_done = true;
            gs_addmess("Can't start the interpreter thread\n");
        }
        pthread_attr_destroy(&attr);
    } else {
        job_done = true;
    }
    win.text_update();
    QApplication::exec();

    stop_watch.stop();
    if (!job.debug) {
        if (!job.option.empty()) std::remove(job.option.c_str());
        if (!job.filename.empty()) std::remove(job.filename.c_str());
    }
    if (thread_running) {
        // The interpreter cannot be stopped half-way through a job; the process ends here,
        // with its files already gone.
        std::fflush(nullptr);
        _exit(0);
    }
    if (thread_started) pthread_join(gstid, nullptr);
    thread_started = false;
    window = nullptr;
    return 0;
}

QMainWindow *runner_window() { return pevgs::window; }
int runner_job_done() { return pevgs::job_done ? 1 : 0; }
std::string runner_log_text() { return pevgs::window ? pevgs::window->shown_text() : ""; }
