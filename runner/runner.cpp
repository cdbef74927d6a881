#include "runner/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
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
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "interp/gsdll.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/module.h"
#include "platform/outfile.h"
#include "platform/paths.h"
#include "print/print.h"

RUNNER_JOB job;
const char runner_usage[] =
    "Usage: pevgs [/d] dllpath optionfile inputfile\n"
    "optionfile and inputfile will be deleted on exit\n"
    "It is intended that pevgs be called with temporary files\n"
    "Callers without a window put /b [/t seconds] before dllpath; a job printed to a file\n"
    "gives /o link target [/p pages] there, a job that reads a document through a link\n"
    "of its own /i link\n";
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

// The window shows new text at most this often: a talkative job sends thousands of pieces
// a second, and each repaint sets the whole text again.
constexpr int TEXT_UPDATE_MS = 200;
// How long a stopped interpreter gets to come back before the program ends without it.
constexpr int STOP_GRACE_MS = 1000;
// The interpreter's result when the document ran "quit".
constexpr int GS_ERROR_QUIT = -101;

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
// The job has ended and the window stays for the user to read it.
std::atomic<bool> end_handled{false};
// The window placed the job's output when the job ended (window thread only).
bool output_finished = false, output_complete = false;
// The job's outcome once job_done: 1 when the interpreter took all of it without an error.
std::atomic<int> job_ok{0};
// SIGTERM, SIGINT and SIGHUP end the program the orderly way (the job files go), as Exit.
volatile sig_atomic_t stop_signal = 0;
// SIGUSR1: the command the output goes to (lp) failed.
volatile sig_atomic_t output_command_failed = 0;
// Set when the job is to be given up: the interpreter's poll then reports an interrupt.
std::atomic<bool> stop_requested{false};
// When the interpreter began on the piece of input it is working on (steady clock, in
// milliseconds); 0 while it is not inside a call.
std::atomic<long long> busy_since{0};
// A note for the window that the text changed is on its way (only one at a time).
std::atomic<bool> text_posted{false};
std::atomic<int> text_updates{0};
std::mutex done_lock;
std::condition_variable done_cv;

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void post(int type, int value = 0, std::string text = {}) {
    if (QObject *t = target.load())
        QCoreApplication::postEvent(t, new RunnerEvent(type, value, std::move(text)));
}

void note_text() {
    if (!text_posted.exchange(true)) post(EV_TEXT);
}

// gs_addmess_count, gs_addmess: the message text, with the log's limits, and a note to the
// window that it changed.
void gs_addmess_count(const char *str, int count) {
    ::gs_addmess_count(str, count);
    note_text();
}

void gs_addmess(const char *str) {
    ::gs_addmess(str);
    note_text();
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

// Message boxes are the window's; a batch run has the log on standard error instead.
void message_box(const std::string &text) {
    if (job.batch)
        logf("%s\n", text.c_str());
    else
        post(EV_MESSAGE, 0, text);
}

// --- The job's files ---------------------------------------------------------------------------

std::string real_dir(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char *real = ::realpath(dir.c_str(), nullptr);
    if (!real) return "";
    std::string out = real;
    std::free(real);
    return out;
}

std::string base_name(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ours: a scratch file that the viewer or pevcli made for the job: named "pv..." in the
// scratch directory, a file or a link (never what a link points to). Only such files are
// deleted; a name given on the command line for anything else stays untouched.
bool ours(const std::string &path) {
    if (path.empty() || base_name(path).compare(0, 2, "pv") != 0) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return false;
    std::string scratch = real_dir(pev_temp_dir() + "/x");
    return !scratch.empty() && real_dir(path) == scratch;
}

void remove_if_ours(const std::string &path) {
    if (ours(path)) ::unlink(path.c_str());
}

// output_dir: the hidden directory the job's output link points to; "" when the link
// points elsewhere (a device written in place) or is not there.
std::string output_dir() {
    if (job.outlink.empty()) return "";
    char buf[PATH_MAX];
    ssize_t n = ::readlink(job.outlink.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string dir(buf, size_t(n));
    struct stat st;
    if (job.target.empty() || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    if (base_name(dir).compare(0, 1, ".") != 0 || dir.find(".pv") == std::string::npos) return "";
    return dir;
}

// The page files the interpreter wrote into the output directory: "out", or "p1", "p2" ...
struct Written {
    bool single = false;
    std::vector<int> pages;  // the numbers N of the files pN, ascending
};

Written written_files(const std::string &dir) {
    Written w;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "out") w.single = true;
            else if (n.size() > 1 && n[0] == 'p' && n.find_first_not_of("0123456789", 1) == std::string::npos)
                w.pages.push_back(std::atoi(n.c_str() + 1));
        }
        ::closedir(d);
    }
    std::sort(w.pages.begin(), w.pages.end());
    return w;
}

void empty_dir(const std::string &dir) {
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                ::unlinkat(dirfd(d), e->d_name, 0);
        ::closedir(d);
    }
}

// place: renames the finished file `from` to `name`; a file that was there keeps its
// permissions, and a symbolic link the file it points to.
bool place(const std::string &from, const std::string &name) {
    std::string to = name;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (char *real = ::realpath(name.c_str(), nullptr)) {
            to = real;
            std::free(real);
        }
        (void)::chmod(from.c_str(), st.st_mode & 07777);
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    logf("Can't write the output file %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
}

// at_size_limit: whether a file in `dir` has reached the file size limit, so that its
// last write was cut.
bool at_size_limit(const std::string &dir) {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_FSIZE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return false;
    bool at_limit = false;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            struct stat st;
            if (::fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode) &&
                (rlim_t)st.st_size >= rl.rlim_cur)
                at_limit = true;
        }
        ::closedir(d);
    }
    return at_limit;
}

// why_not_written: the likely reason an output in `dir` could not be written, which the
// interpreter reports only as an ioerror: the file size limit reached, or a full disk.
std::string why_not_written(const std::string &dir) {
    if (at_size_limit(dir)) return std::strerror(EFBIG);
    struct statvfs vfs;
    if (::statvfs(dir.c_str(), &vfs) == 0 && vfs.f_bavail == 0) return std::strerror(ENOSPC);
    return "";
}

// finish_output: ends the job's output. After a successful job the files the interpreter
// wrote replace the target (one file, or one per page when the target names one file per
// page); otherwise, or when that cannot be done, they go and the target stays as it was.
// Returns whether the output is complete.
bool finish_output(bool success) {
    if (job.outlink.empty()) return success;
    std::string dir = output_dir();
    bool ok = success;
    // Some devices (ps2write) assemble their file as they close and report a write that
    // failed there only in words, with a success (see closing_failed): a file that reached
    // the size limit is taken as cut all the same.
    if (ok && !dir.empty() && at_size_limit(dir)) ok = success = false;
    if (ok && !dir.empty()) {
        Written w = written_files(dir);
        if (w.single) {
            ok = place(dir + "/out", job.target);
        } else if (output_page_pattern(job.target)) {
            for (size_t i = 0; ok && i < w.pages.size(); i++) {
                int n = w.pages[i];
                int page = n >= 1 && size_t(n) <= job.pages.size() ? job.pages[size_t(n - 1)] : n;
                ok = place(dir + "/p" + std::to_string(n), output_page_name(job.target, page));
            }
        } else if (w.pages.size() == 1) {
            ok = place(dir + "/p" + std::to_string(w.pages[0]), job.target);
        } else if (w.pages.empty()) {
            logf("The interpreter printed no page, so %s was not written.\n", job.target.c_str());
            ok = false;
        } else {
            logf("The device writes one file per page, and the job printed %zu pages: %s "
                 "was not written. Give the output a name with one page number conversion, "
                 "as page-%%d.png.\n",
                 w.pages.size(), job.target.c_str());
            ok = false;
        }
    }
    if (!dir.empty()) {
        if (!success) {
            std::string why = why_not_written(dir);
            logf("The output file %s was not written%s%s%s; it stays as it was.\n",
                 job.target.c_str(), why.empty() ? "" : " (", why.c_str(), why.empty() ? "" : ")");
        }
        empty_dir(dir);
        ::rmdir(dir.c_str());
    }
    remove_if_ours(job.outlink);
    job.outlink.clear();
    return ok;
}

// closing_failed: whether the interpreter's log reports that a device failed to close
// ("ERROR: ioerror (-12) on closing ps2write device."), which it does not count as an error.
bool closing_failed(const std::string &log) {
    for (size_t pos = 0; (pos = log.find("ERROR: ", pos)) != std::string::npos; pos++) {
        size_t end = log.find('\n', pos);
        std::string line = log.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (line.find(" on closing ") != std::string::npos) return true;
    }
    return false;
}

void remove_job_files() {
    if (job.debug) return;
    remove_if_ours(job.option);
    remove_if_ours(job.filename);
    remove_if_ours(job.doclink);
}

// end_children: the output pipe's command (lp) and anything else the interpreter started
// share the runner's process group when the runner leads one; an abandoned job takes them
// along, so that no half-sent job is printed.
void end_children() {
    if (::getpgrp() != ::getpid()) return;
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTERM, &ignore, &old);
    ::kill(0, SIGTERM);
    ::sigaction(SIGTERM, &old, nullptr);
}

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
            ::gs_addmess_count(str + done, n);
            done += static_cast<unsigned long>(n);
        }
        note_text();
        return int(count);
    case GSDLL_DEVICE:
    case GSDLL_SYNC:
    case GSDLL_PAGE:
    case GSDLL_SIZE:
        message_box("GSDLL_CALLBACK: os2dll device not supported");
        return 0;
    case GSDLL_POLL:
        // Asked between every few operations of a job: a job given up stops here.
        return stop_requested ? -1 : 0;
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
        busy_since = now_ms();
        code = dll.proc_init(gsdll_callback, nullptr, 2, argv);
        busy_since = 0;
        if (job.debug) logf("gsdll_init returns %d\n", code);
        if (code == 0) {
            code = dll.proc_execute_begin();
            if (code == 0) {
                char buf[256];
                size_t n;
                bool accepted = true;
                while (!stop_requested && (n = std::fread(buf, 1, sizeof buf, infile)) > 0) {
                    busy_since = now_ms();
                    code = dll.proc_execute_cont(buf, int(n));
                    busy_since = 0;
                    ldone += long(n);
                    if (ldone / lsize != pcdone) {
                        pcdone = int(ldone / lsize);
                        post(EV_PROGRESS, pcdone);
                    }
                    if (code != 0) {
                        logf("gsdll_execute_cont returns %d\n", code);
                        if (code == GS_ERROR_QUIT)
                            gs_addmess("The document ended the interpreter (quit) before the "
                                       "end of the job.\n");
                        accepted = false;
                        break;
                    }
                }
                if (stop_requested && code == 0) code = -1;
                // The job is closed once; a second close of a job that is no longer open
                // only earns an error that says nothing about the job. The close is where
                // the device writes its last page and closes its output.
                if (accepted) {
                    busy_since = now_ms();
                    int end = dll.proc_execute_end();
                    busy_since = 0;
                    if (code == 0) code = end;
                }
            }
        }
        std::fclose(infile);
        infile = nullptr;
        // The device closes its output here; a pipe whose command failed says so now.
        int exit_code = dll.proc_exit ? dll.proc_exit() : 0;
        dll.proc_exit = nullptr;
        if (exit_code != 0) logf("gsdll_exit returns %d\n", exit_code);
        else if (job.debug) logf("gsdll_exit returns %d\n", exit_code);
        if (code == 0) code = exit_code;
        // A device that cannot finish its output as it closes says so in words alone.
        if (code == 0 && closing_failed(gs_copymess())) code = -1;
        gs_free_dll();
        if (output_command_failed) {
            gs_addmess("The command the output went to reported a failure: the job was not "
                       "printed.\n");
            if (code == 0) code = -1;
        }
    }
    job_ok = code == 0 ? 1 : 0;
    // Done before the window hears of it: a window closed at once then finds the thread
    // finished, not stuck.
    {
        std::lock_guard<std::mutex> hold(done_lock);
        job_done = true;
        thread_running = false;
    }
    done_cv.notify_all();
    post(EV_DONE, code == 0 && !job.debug ? 1 : 0);
    return nullptr;
}

void on_signal(int sig) { stop_signal = sig; }
void on_output_failed(int) { output_command_failed = 1; }

// install_signals: the orderly end on SIGTERM, SIGINT and SIGHUP; a pipe whose reader has
// gone, or a file at the size limit, is a failed write that the interpreter reports, not
// the end of the program.
void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    struct sigaction failed {};
    failed.sa_handler = on_output_failed;
    sigemptyset(&failed.sa_mask);
    sigaction(SIGUSR1, &failed, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGPIPE, SIGXFSZ}) sigaction(sig, &ignore, nullptr);
}

void reset_state() {
    gs_clearmess();
    ldone = 0;
    pcdone = 0;
    job_done = false;
    end_handled = false;
    output_finished = output_complete = false;
    job_ok = 0;
    stop_signal = 0;
    output_command_failed = 0;
    stop_requested = false;
    busy_since = 0;
    text_posted = false;
    text_updates = 0;
    thread_started = false;
}

bool start_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, GS_THREAD_STACK);
    thread_running = true;
    thread_started = pthread_create(&gstid, &attr, gs_thread, nullptr) == 0;
    pthread_attr_destroy(&attr);
    if (!thread_started) {
        thread_running = false;
        job_done = true;
        gs_addmess("Can't start the interpreter thread\n");
    }
    return thread_started;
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
        update_timer_.setSingleShot(true);
        QObject::connect(&update_timer_, &QTimer::timeout, [this] { text_update(); });
        since_update_.start();
        target = this;
    }
    ~RunnerWindow() override { target = nullptr; }

    void text_update() {
        text_posted = false;
        update_timer_.stop();
        since_update_.restart();
        text_updates++;
        text_->setPlainText(QString::fromLocal8Bit(gs_showmess_text().c_str()));
        text_->moveCursor(QTextCursor::End);
    }
    std::string shown_text() const { return text_->toPlainText().toStdString(); }

protected:
    bool event(QEvent *e) override {
        switch (int(e->type())) {
        case EV_TEXT: {
            // At most a few repaints a second; the last text is always shown.
            qint64 waited = since_update_.elapsed();
            if (waited >= TEXT_UPDATE_MS)
                text_update();
            else if (!update_timer_.isActive())
                update_timer_.start(int(TEXT_UPDATE_MS - waited));
            return true;
        }
        case EV_PROGRESS: {
            int pc = std::min(static_cast<RunnerEvent *>(e)->value, 100);
            setWindowTitle(QString("%1% - %2").arg(pc).arg(runner_title));
            return true;
        }
        case EV_MESSAGE:
            box(static_cast<RunnerEvent *>(e)->text);
            return true;
        case EV_DONE:
            // The output is placed (or dropped) as soon as the job ends, so that the
            // window can say what became of it.
            output_complete = finish_output(job_ok);
            output_finished = true;
            text_update();
            if (static_cast<RunnerEvent *>(e)->value) {
                QCoreApplication::quit();
            } else {
                end_handled = true;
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
        // Beside the file chosen and renamed over it when complete: a full disk leaves an
        // older log there whole.
        OUTFILE out;
        std::string target = name.toLocal8Bit().constData();
        if (outfile_open(&out, target)) {
            if (std::fwrite(text.data(), 1, text.size(), out.f) != text.size())
                outfile_failed(&out, errno);
            if (outfile_commit(&out)) return;
        }
        box("Can't create file " + target + ": " + outfile_reason(&out));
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
    QTimer update_timer_;
    QElapsedTimer since_update_;
};

RunnerWindow *window = nullptr;

// error_lines: what a batch caller is shown of a failed job: the log from the interpreter's
// last error report on ("Error: ...", "Unrecoverable error: ...", "**** Error ..."), or
// when it made none and `fallback` is set, the log's last lines.
std::string error_lines(const std::string &log, bool fallback) {
    size_t at = std::string::npos;
    for (const char *mark : {"Error: ", "Unrecoverable error", "**** Error"}) {
        for (size_t pos = 0; (pos = log.find(mark, pos)) != std::string::npos; pos++)
            if ((pos == 0 || log[pos - 1] == '\n') && (at == std::string::npos || pos > at))
                at = pos;
    }
    // "GPL Ghostscript 10.00.0: ERROR: ioerror (-12) on closing ps2write device."
    for (size_t pos = 0; (pos = log.find(": ERROR: ", pos)) != std::string::npos; pos++) {
        size_t line = log.rfind('\n', pos);
        line = line == std::string::npos ? 0 : line + 1;
        if (at == std::string::npos || line > at) at = line;
    }
    if (at != std::string::npos) return log.substr(at);
    if (!fallback) return "";
    // No report: what the runner said of the failure, or the last lines.
    for (const char *mark : {"gsdll_", "Can't ", "The command the output went to"}) {
        for (size_t pos = 0; (pos = log.find(mark, pos)) != std::string::npos; pos++)
            if ((pos == 0 || log[pos - 1] == '\n') && (at == std::string::npos || pos < at))
                at = pos;
    }
    if (at != std::string::npos) return log.substr(at);
    size_t start = log.size();
    for (int lines = 0; lines < 20 && start > 0; lines++) {
        size_t nl = log.rfind('\n', start - 1);
        if (nl == std::string::npos) {
            start = 0;
            break;
        }
        start = nl;
    }
    if (start < log.size() && log[start] == '\n') start++;
    return log.substr(start);
}

}  // namespace pevgs


namespace {

// read_switches: the switches before the three names into `into`; false for a switch that
// is unknown or lacks its values. *names: where the three names begin.
bool read_switches(int argc, char **argv, RUNNER_JOB &into, int *names) {
    int i = 1;
    // Switches stand before the three names: the Part's /d, and the batch caller's.
    while (argc - i > 3) {
        const char *s = argv[i];
        char c = (s[0] == '/' || s[0] == '-') && s[1] ? char(std::tolower((unsigned char)s[1])) : 0;
        int take = c == 't' || c == 'p' || c == 'i' ? 2 : c == 'o' ? 3 : 1;
        if (argc - i - take < 3) return false;
        const char *v1 = take > 1 ? argv[i + 1] : nullptr;
        switch (c) {
        case 'd':
            into.debug = 1;
            break;
        case 'b':
            into.batch = 1;
            break;
        case 't': {
            char *end = nullptr;
            into.timeout = std::strtod(v1, &end);
            if (!end || *end || !(into.timeout >= 0)) return false;
            break;
        }
        case 'i':
            into.doclink = v1;
            break;
        case 'o':
            into.outlink = v1;
            into.target = argv[i + 2];
            break;
        case 'p':
            for (const char *p = v1; *p;) {
                char *end = nullptr;
                long v = std::strtol(p, &end, 10);
                if (end == p || v < 1 || v > INT_MAX || (*end && *end != ',')) return false;
                into.pages.push_back(int(v));
                p = *end ? end + 1 : end;
            }
            break;
        default:
            return false;
        }
        i += take;
    }
    *names = i;
    return argc - i == 3;
}

}  // namespace

bool runner_batch_requested(int argc, char **argv) {
    RUNNER_JOB probe;
    int names = 0;
    read_switches(argc, argv, probe, &names);
    return probe.batch != 0;
}

int parse_arg(int argc, char **argv) {
    using namespace pevgs;
    using pevgs::gs_addmess;
    job = RUNNER_JOB{};
    int names = 0;
    if (!read_switches(argc, argv, job, &names)) {
        gs_addmess(runner_usage);
        return 0;
    }
    char **a = argv + names;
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
    reset_state();
    install_signals();

    RunnerWindow win;
    window = &win;
    win.show();
    win.activateWindow();

    QTimer stop_watch;
    QObject::connect(&stop_watch, &QTimer::timeout, [&win] {
        if (stop_signal) win.close();
    });
    stop_watch.start(100);

    bool valid = parse_arg(argc, argv);
    if (!valid || !start_thread()) {
        job_done = true;
        end_handled = true;
        win.showNormal();
    }
    win.text_update();
    QApplication::exec();

    stop_watch.stop();
    bool complete = output_finished ? output_complete : finish_output(false);
    remove_job_files();
    if (thread_running) {
        // The interpreter cannot be stopped half-way through a job; the process ends here,
        // with its files already gone and the job counted as failed.
        end_children();
        std::fflush(nullptr);
        _exit(1);
    }
    if (thread_started) pthread_join(gstid, nullptr);
    thread_started = false;
    window = nullptr;
    return complete ? 0 : 1;
}

int runner_batch_main(int argc, char **argv) {
    using pevgs::gs_addmess;
    using namespace pevgs;
    reset_state();
    install_signals();
    // The caller waits for this run; when it is gone (killed), so is the reason to go on.
    pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) stop_signal = SIGTERM;

    bool valid = parse_arg(argc, argv);
    job.batch = 1;
    if (!valid) {
        std::fputs(gs_copymess().c_str(), stderr);
        finish_output(false);
        remove_job_files();
        return 2;
    }
    start_thread();

    // Wait for the job, watching for a stop and for a piece of the job that takes too long.
    std::string why_stopped;
    long long stopped_at = 0;
    std::unique_lock<std::mutex> lk(done_lock);
    while (!job_done) {
        done_cv.wait_for(lk, std::chrono::milliseconds(100));
        if (job_done) break;
        long long busy = busy_since;
        if (!stopped_at && stop_signal) {
            why_stopped = "pevgs: stopped by signal " + std::to_string(int(stop_signal)) + "\n";
        } else if (!stopped_at && job.timeout > 0 && busy &&
                   now_ms() - busy > (long long)(job.timeout * 1000)) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "pevgs: the interpreter took longer than %g s over one piece of the "
                          "job; the job was stopped\n",
                          job.timeout);
            why_stopped = text;
        }
        if (!why_stopped.empty() && !stopped_at) {
            gs_addmess(why_stopped.c_str());
            stop_requested = true;
            stopped_at = now_ms();
        }
        if (stopped_at && now_ms() - stopped_at > STOP_GRACE_MS) break;
    }
    bool ended = job_done;
    lk.unlock();

    bool ok = ended && job_ok && why_stopped.empty();
    if (!ended) end_children();
    bool complete = finish_output(ok);
    remove_job_files();
    if (!complete) {
        std::string log = gs_copymess();
        // A job that was stopped says why; a failed one shows the interpreter's report.
        std::string lines = error_lines(log, why_stopped.empty());
        if (!why_stopped.empty() && lines.find(why_stopped) == std::string::npos)
            lines += why_stopped;
        std::fputs(lines.c_str(), stderr);
        if (!lines.empty() && lines.back() != '\n') std::fputc('\n', stderr);
    }
    std::fflush(nullptr);
    if (!ended) _exit(1);  // the interpreter thread is stuck inside the library
    if (thread_started) pthread_join(gstid, nullptr);
    thread_started = false;
    return complete ? 0 : 1;
}

QMainWindow *runner_window() { return pevgs::window; }
int runner_window_stays() { return pevgs::end_handled ? 1 : 0; }
std::string runner_log_text() { return pevgs::window ? pevgs::window->shown_text() : ""; }
int runner_text_updates() { return pevgs::text_updates; }
