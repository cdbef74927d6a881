// Start-up and exit of the viewer with its real (offscreen) windows: the command line taken
// after the windows exist, the language fall-back, and the orderly exit on SIGTERM that
// stops the interpreter thread and writes the settings.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <sstream>
#include <string>
#include <thread>

#include "docmodel/psfile.h"
#include "view/view.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/paths.h"
#include "tests/support/wait.h"
#include "platform/shell.h"
#include "pmshell/pm_windows.h"
#include "pmshell/conf.h"
#include "pmshell/pmshell.h"
#include "pmshell/startup.h"
#include "settings/settings.h"
#include "view/command.h"
#include "interp/display.h"
#include "tests/support/files.h"

namespace {

// What a person sees during a whole run of pevpm_main: every modal window is recorded and
// closed as soon as it is up, and between them `step` drives the run; it returns true once
// the run may end, which then closes the frame as the user would. A run that never gets
// there is closed after 20 s, so a wrong start-up fails the test instead of hanging it.
// What a step does that may open a modal window must be queued: a modal loop inside the
// step would hold up the watching itself.
struct Watcher {
    std::vector<std::string> seen;  // message box texts, or a window's title and text
    std::function<bool()> step;
    std::chrono::steady_clock::time_point start;
    bool gave_up = false;
};
Watcher *watcher = nullptr;

void watch_the_run() {
    if (!watcher) return;
    watcher->start = std::chrono::steady_clock::now();
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (!watcher || pm_quitting()) return;
        if (QWidget *w = QApplication::activeModalWidget()) {
            if (!w->isVisible()) return;
            std::string text;
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                text = box->text().toStdString();
            } else {
                text = w->windowTitle().toStdString();
                if (auto *edit = w->findChild<QPlainTextEdit *>())
                    text += "\n" + edit->toPlainText().toStdString();
            }
            watcher->seen.push_back(text);
            if (auto *d = qobject_cast<QDialog *>(w)) d->reject(); else w->close();
            return;
        }
        bool done = watcher->step && watcher->step();
        if (!done && std::chrono::steady_clock::now() - watcher->start > std::chrono::seconds(20)) {
            watcher->gave_up = done = true;
        }
        if (done) {
            timer->stop();
            shell_post(SHELL_FRAME, SHELL_WM_CLOSE);
        }
    });
    timer->start(10);
}
// Runs for every QApplication made in this program, so also the one pevpm_main makes.
Q_COREAPP_STARTUP_FUNCTION(watch_the_run)

int count_of(const std::vector<std::string> &texts, const std::string &part) {
    int n = 0;
    for (const std::string &t : texts) n += t.find(part) != std::string::npos;
    return n;
}

const char one_page[] = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                        "72 72 moveto 200 200 lineto stroke\nshowpage\n%%EOF\n";

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pvsuXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        unsetenv("SYSTEM_INI");
        szIniFile.clear();
        ini = dir + "/config/pevola/pevpm.ini";
        std::filesystem::create_directories(dir + "/config/pevola");
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        debug = 0;
        gs_clearmess();
        // Not the preconfigured file a set-up may have put beside the test program.
        settings_callouts.shipped_dir = dir + "/shipped";
        std::filesystem::create_directories(settings_callouts.shipped_dir);
        std::error_code copy_error;
        std::filesystem::copy_file(pev_exe_dir() + "printer.ini",
                                   settings_callouts.shipped_dir + "/printer.ini", copy_error);
        // A run before this one in the same process left its closing requests behind.
        pending.unload = pending.abort = pending.now = pending.next = 0;
    }
    void TearDown() override {
        watcher = nullptr;
        std::filesystem::current_path(old_cwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        debug = 0;
        multithread = 1;
    }
    std::string dir, ini;
    std::filesystem::path old_cwd;
};

TEST_F(Startup, CommandLineIsTakenAfterTheWindowsExistAndMadeAbsolute) {
    int argc = 1;
    char name[] = "pevpm";
    char *qargv[] = {name, nullptr};
    QApplication app(argc, qargv);
    char *argv[] = {name, const_cast<char *>("-d"), const_cast<char *>("/T0"),
                    const_cast<char *>("rel.ps"), nullptr};
    ASSERT_EQ(pevola_init(4, argv), 0);
    EXPECT_EQ(debug, 1);
    EXPECT_EQ(multithread.load(), 0);
    EXPECT_EQ(command_line, dir + "/rel.ps");
    ASSERT_NE(hwnd_frame, nullptr);
    EXPECT_TRUE(hwnd_frame->isVisible());
    // Never placed before: the whole frame on the screen, in its middle.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = hwnd_frame->geometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width()
                                        << "x" << frame.height();
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 2);
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 2);
    EXPECT_GE(frame.height(), screen.height() * 3 / 4);
    std::string log = gs_copymess();
    EXPECT_NE(log.find("Debugging ON\n"), std::string::npos);
    EXPECT_NE(log.find("Single Threaded\n"), std::string::npos);
    EXPECT_NE(log.find("Command line: " + dir + "/rel.ps\n"), std::string::npos);
    command_line.clear();
    pm_destroy_windows();
}

TEST_F(Startup, LanguageWithoutItsResourcesFallsBackToEnglish) {
    std::ofstream(ini) << "[Options]\nVersion=2.9\nConfigured=1\nLanguage=de\n";
    // A program directory without its language modules.
    language_module_dir = dir + "/";
    struct Restore {
        ~Restore() { language_module_dir.clear(); }
    } restore;
    int argc = 1;
    char name[] = "pevpm";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    std::string shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) shown += box->text().toStdString();
            w->close();
        }
    });
    closer.start(10);
    ASSERT_EQ(pevola_init(1, argv), 0);
    EXPECT_EQ(option.language, 361);
    EXPECT_EQ(shown, "Couldn't load language specific resources.  Resetting to English.");
    pm_destroy_windows();
}

TEST_F(Startup, SigtermEndsTheRunInOrderAndWritesTheSettings) {
    std::ofstream(ini) << "[Options]\nVersion=2.9\nConfigured=1\nSaveSettings=0\n"
                          "LastFile1=/nowhere/old.ps\n";
    char name[] = "pevpm";
    char *argv[] = {name, nullptr};
    std::atomic<bool> sent{false};
    std::thread killer([&] {
        // The interpreter thread starts once the frame is shown and the handler is in place;
        // from then on the signal is heard, whether the message loop runs yet or not.
        wait_until([] { return display.thread_id != 0; }, std::chrono::seconds(30));
        sent = true;
        kill(getpid(), SIGTERM);
    });
    int rc = pevpm_main(1, argv);
    killer.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(display.thread_id, 0);  // the interpreter thread has ended
    EXPECT_EQ(hwnd_frame, nullptr);
    // Save Settings on Exit is off: only the recent files are written.
    std::string text = read_file(ini);
    EXPECT_NE(text.find("LastFile1=/nowhere/old.ps"), std::string::npos);
    EXPECT_EQ(text.find("ButtonBar="), std::string::npos);
}

TEST_F(Startup, AFileSizeLimitIsAFailedWriteThatIsReported) {
    std::ofstream(ini) << "[Options]\nVersion=2.9\nConfigured=1\nSaveSettings=0\n";
    auto old_handler = std::signal(SIGXFSZ, SIG_DFL);  // as a program starts
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    Watcher w;
    watcher = &w;
    int stage = 0;
    w.step = [&] {
        if (!hwnd_frame || !hwnd_frame->isVisible()) return false;
        if (stage == 0) {
            // Save Settings writes every setting: more than the limit lets through.
            struct rlimit small = old_limit;
            small.rlim_cur = 256;
            setrlimit(RLIMIT_FSIZE, &small);
            QTimer::singleShot(0, hwnd_frame, [] { pevola_command(178); });
            stage = 1;
        } else if (stage == 1 && !w.seen.empty()) {
            setrlimit(RLIMIT_FSIZE, &old_limit);
            return true;
        }
        return false;
    };
    char name[] = "pevpm";
    char *argv[] = {name, nullptr};
    int rc = pevpm_main(1, argv);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(w.gave_up) << "stage " << stage;
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.seen[0], "The settings could not be saved in " + ini + ": " + std::strerror(EFBIG));
    EXPECT_NE(read_file(ini).find("Configured=1"), std::string::npos);
}

// Whether this process has a handler of its own for SIGTERM in place.
bool catching_sigterm() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "SigCgt:") == 0)
            return std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1));
    return false;
}

// A SIGTERM that comes while the start-up's usage message is open (too many arguments,
// before the frame exists) still ends the run: one signal is enough.
TEST_F(Startup, SigtermDuringAStartUpMessageEndsTheRun) {
    std::ofstream(ini) << "[Options]\nVersion=2.9\nConfigured=1\n";
    char name[] = "pevpm";
    char a[] = "a", b[] = "b", c[] = "c", d[] = "d";
    char *argv[] = {name, a, b, c, d, nullptr};
    std::atomic<int> sent{0};
    std::atomic<bool> ended{false};
    // An earlier run in this process left its handler behind: the signal waits for this one's.
    signal(SIGTERM, SIG_DFL);
    std::thread killer([&] {
        for (int i = 0; i < 2000 && !catching_sigterm(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sent++;
        kill(getpid(), SIGTERM);
        // A run that did not hear it would go on for good: a second signal, sent only
        // after a generous wait, lets the test end and report it.
        for (int i = 0; i < 3000 && !ended; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!ended) {
            sent++;
            kill(getpid(), SIGTERM);
            for (int i = 0; i < 500 && !ended; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    pevpm_main(5, argv);
    ended = true;
    killer.join();
    EXPECT_EQ(sent, 1) << "signals it took to end the run";
    EXPECT_EQ(display.thread_id, 0);
    EXPECT_EQ(hwnd_frame, nullptr);
}

// Clicks button `id` of the wizard page that is shown; false when there is none.
bool click_wizard(int id) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() != "dialog 380" || !w->isVisible()) continue;
        for (QPushButton *b : w->findChildren<QPushButton *>(QString("item %1").arg(id))) {
            if (b->isVisible() && b->isEnabled()) {
                b->click();
                return true;
            }
        }
    }
    return false;
}

TEST_F(Startup, UnconfiguredStartShowsTheFileAfterTheWizardAndStopsTheInterpreterAtAPage) {
    // No settings file yet: the wizard opens and the command line waits for it; cancelled,
    // the built-in interpreter location is used and the file is shown. The interpreter
    // thread is then stopped while it waits at the shown page.
    std::ofstream(dir + "/one.ps") << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                                      "%%Page: 1 1\n72 72 moveto 200 200 lineto stroke\n"
                                      "showpage\n%%EOF\n";
    char name[] = "pevpm";
    char *argv[] = {name, const_cast<char *>("one.ps"), nullptr};
    Watcher w;
    bool wizard_seen = false, page_before_wizard_closed = false;
    w.step = [&] {
        if (config_wizard_open()) {
            wizard_seen = true;
            page_before_wizard_closed |= gsdll.state.load() == ISTATE_PAGE;
            // Cancel shows the result page, whose Next is Exit.
            if (!click_wizard(2)) click_wizard(56);
        }
        return false;
    };
    watcher = &w;
    std::atomic<bool> at_page{false};
    std::thread killer([&] {
        wait_until([] { return gsdll.state.load() == ISTATE_PAGE; }, std::chrono::seconds(60));
        at_page = gsdll.state.load() == ISTATE_PAGE;
        kill(getpid(), SIGTERM);
    });
    int rc = pevpm_main(2, argv);
    killer.join();
    EXPECT_TRUE(wizard_seen);
    EXPECT_FALSE(page_before_wizard_closed);
    EXPECT_TRUE(at_page);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(display.thread_id, 0);
    EXPECT_EQ(gsdll.state.load(), ISTATE_CLOSED);
    const std::string text = read_file(ini);
    EXPECT_NE(text.find("LastFile1=" + dir + "/one.ps"), std::string::npos);
    EXPECT_NE(text.find("Configured=0"), std::string::npos) << "a cancelled wizard configures nothing";
}

// An installation's preconfigured settings file beside the program lets the first start
// go straight to the document: no wizard, no language box, the page shown.
TEST_F(Startup, PreconfiguredFileBesideTheProgramOpensTheDocumentWithoutTheWizard) {
    std::filesystem::create_directories(dir + "/shipped");
    ASSERT_EQ(config_write_preconfigured(dir + "/shipped/pevpm.ini"), 0);
    const std::string shipped = read_file(dir + "/shipped/pevpm.ini");
    EXPECT_NE(shipped.find("Configured=1"), std::string::npos) << shipped;
    EXPECT_NE(shipped.find("GhostscriptInclude=/usr/share/ghostscript/"), std::string::npos)
        << shipped;
    EXPECT_EQ(shipped.find("LastDir"), std::string::npos) << "only what the wizard decides";
    std::ofstream(dir + "/one.ps") << one_page;
    setenv("LANG", "de_DE.UTF-8", 1);  // a desktop whose language is not the one set
    char name[] = "pevpm";
    char *argv[] = {name, const_cast<char *>("one.ps"), nullptr};
    Watcher w;
    bool wizard_seen = false;
    std::atomic<bool> at_page{false};
    w.step = [&] {
        wizard_seen |= config_wizard_open() != 0;
        at_page = gsdll.state.load() == ISTATE_PAGE;
        return at_page.load();
    };
    watcher = &w;
    int rc = pevpm_main(2, argv);
    unsetenv("LANG");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(option.language, 362) << "a German desktop's first start speaks German";
    EXPECT_FALSE(wizard_seen);
    EXPECT_TRUE(w.seen.empty()) << w.seen.front();
    EXPECT_TRUE(at_page) << "the document's page was shown";
    EXPECT_FALSE(w.gave_up);
}

TEST_F(Startup, MissingInterpreterLibraryIsReportedAndDocumentsStillBecomeCurrent) {
    // The base name must be unknown too: the loader also tries it on the library path.
    std::ofstream(ini) << "[Options]\nVersion=2.9\nConfigured=1\n"
                          "GhostscriptDLL=/nowhere/libpevola-missing.so.10\n";
    std::ofstream(dir + "/one.ps") << one_page;
    std::ofstream(dir + "/two.ps") << one_page;
    Watcher w;
    watcher = &w;
    int stage = 0;
    bool frame_shown = false;
    std::string first_title, second_title;
    w.step = [&] {
        frame_shown = frame_shown || (hwnd_frame && hwnd_frame->isVisible());
        const int refusals = count_of(w.seen, "Can't load Ghostscript DLL");
        if (stage == 0 && psfile.name == dir + "/one.ps" && refusals >= 1 &&
            gsdll.state.load() == ISTATE_CLOSED) {
            first_title = hwnd_frame->windowTitle().toStdString();
            // Opening another document after the failure: reported again, and it is current.
            pevola_displayfile((dir + "/two.ps").c_str());
            stage = 1;
        } else if (stage == 1 && psfile.name == dir + "/two.ps" && refusals >= 2) {
            second_title = hwnd_frame->windowTitle().toStdString();
            return true;
        }
        return false;
    };
    char name[] = "pevpm";
    char *argv[] = {name, const_cast<char *>("one.ps"), nullptr};
    int rc = pevpm_main(2, argv);
    EXPECT_FALSE(w.gave_up) << "stage " << stage << ", seen " << w.seen.size() << " windows";
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(frame_shown);
    EXPECT_EQ(first_title, "Pevola - one.ps");
    EXPECT_EQ(second_title, "Pevola - two.ps");
    // The box, and the log that tells which library was missing.
    EXPECT_EQ(count_of(w.seen, "Can't load Ghostscript DLL\n"), 0) << "the box text stands alone";
    EXPECT_GE(count_of(w.seen, "Can't load Ghostscript DLL /nowhere/libpevola-missing.so.10"), 1);
    // The box comes first; the log opens once it is answered rather than covering it.
    auto first = [&](const std::function<bool(const std::string &)> &is) {
        for (size_t i = 0; i < w.seen.size(); i++)
            if (is(w.seen[i])) return (int)i;
        return -1;
    };
    int box = first([](const std::string &t) { return t.rfind("Can't load Ghostscript DLL", 0) == 0; });
    int log = first([](const std::string &t) { return t.find("Ghostscript Messages") != std::string::npos; });
    ASSERT_GE(box, 0);
    ASSERT_GE(log, 0);
    EXPECT_LT(box, log);
    EXPECT_EQ(display.thread_id, 0);
    EXPECT_NE(read_file(ini).find("LastFile1=" + dir + "/two.ps"), std::string::npos);
}

TEST_F(Startup, CorruptSettingsStartWithDefaultsAndKeepWhatCouldBeRead) {
    std::string junk("\x89PNG\r\n\x1a\n\0\x01\xff\xfe[\0\x02=\xff\n", 18);
    std::ofstream(ini, std::ios::binary)
        << junk << "[Options]\nVersion=2.9\nConfigured=1\nSaveSettings=1\n"
        << "ButtonBar=0\nResolution=-40 1e30\nZoomResolution=abc\nOrientation=97\n"
        << "Depth=13\nTextAlphaBits=3\nUserSize=0 99999999\nSize=99999 99999\n"
        << "Origin=-70000 5\nMedia=A5\nPrinter=ljet4,600\nLastFile1=/kept/elsewhere.ps\n"
        << std::string("\x01\x02garbage=\xff\xfe\0tail\n", 18) << "Safer=0\n"
        << "[Kept Section]\nKeep=me\n[Options]\nLastFile2=/kept/cut-sho";  // no line end
    Watcher w;
    watcher = &w;
    bool frame_shown = false, bar_hidden = false, on_screen = false;
    float xdpi = 0, zoom_dpi = 0;
    int orientation = 0, depth = -1, alpha = 0;
    w.step = [&] {
        if (!hwnd_frame || !hwnd_frame->isVisible()) return false;
        frame_shown = true;
        bar_hidden = hwnd_button && !hwnd_button->isVisible();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        on_screen = screen.contains(hwnd_frame->frameGeometry().center()) &&
                    hwnd_frame->width() <= screen.width() + 20;
        xdpi = option.xdpi;
        zoom_dpi = option.zoom_xdpi;
        orientation = option.orientation;
        depth = option.depth;
        alpha = option.alpha_text;
        return true;
    };
    char name[] = "pevpm";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(pevpm_main(1, argv), 0);
    EXPECT_FALSE(w.gave_up);
    EXPECT_TRUE(w.seen.empty()) << w.seen.front();
    EXPECT_TRUE(frame_shown);
    EXPECT_TRUE(on_screen);
    EXPECT_TRUE(bar_hidden) << "ButtonBar=0 was read";
    EXPECT_EQ(xdpi, 96.0f);
    EXPECT_EQ(zoom_dpi, 300.0f);
    EXPECT_EQ(orientation, 221);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(alpha, 4) << "the built-in default: smoothed";
    // The log says which values were set aside, for whoever wonders where theirs went.
    const std::string log = gs_copymess();
    for (const char *key : {"Resolution", "Orientation", "Depth", "TextAlphaBits", "UserSize"})
        EXPECT_NE(log.find(std::string("unusable ") + key + ","), std::string::npos) << key;

    const std::string text = read_file(ini);
    for (const char *kept : {"ButtonBar=0", "Media=A5", "Printer=ljet4,600", "Safer=0",
                             "LastFile1=/kept/elsewhere.ps", "[Kept Section]", "Keep=me",
                             "Resolution=96 96", "Orientation=0"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
    EXPECT_EQ(text.find("1e30"), std::string::npos);
}

TEST_F(Startup, RecentFileThatHasGoneIsReportedAndTheWindowStaysUsable) {
    std::ofstream(dir + "/here.ps") << one_page;
    std::ofstream(ini) << "[Options]\nVersion=2.9\nConfigured=1\nLastFile1=" << dir
                       << "/gone.ps\nLastFile2=" << dir << "/here.ps\n";
    Watcher w;
    watcher = &w;
    int stage = 0;
    size_t boxes_after_gone = 0;
    w.step = [&] {
        if (!hwnd_frame || !hwnd_frame->isVisible()) return false;
        // The File menu lists the recent files when it opens.
        emit hwnd_frame->menuBar()->actions().first()->menu()->aboutToShow();
        if (stage == 0) {
            // The first of the recent files, as the user picks it.
            QAction *gone = hwnd_frame->action(114);
            if (!gone) return true;
            // Later, outside this step: the box it opens runs a loop of its own.
            QTimer::singleShot(0, gone, &QAction::trigger);
            stage = 1;
        } else if (stage == 1 && !w.seen.empty()) {
            boxes_after_gone = w.seen.size();
            QAction *here = nullptr;
            for (int id = 114; id <= 117 && !here; id++) {
                QAction *a = hwnd_frame->action(id);
                if (a && a->toolTip().toStdString() == dir + "/here.ps") here = a;
            }
            if (!here) return true;
            QTimer::singleShot(0, here, &QAction::trigger);
            stage = 2;
        } else if (stage == 2) {
            return gsdll.state.load() == ISTATE_PAGE && psfile.name == dir + "/here.ps";
        }
        return false;
    };
    char name[] = "pevpm";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(pevpm_main(1, argv), 0);
    EXPECT_FALSE(w.gave_up) << "stage " << stage;
    EXPECT_EQ(stage, 2) << "both recent files were in the menu";
    ASSERT_GE(boxes_after_gone, 1u);
    EXPECT_NE(w.seen[0].find("gone.ps"), std::string::npos) << w.seen[0];
    EXPECT_EQ(w.seen.size(), boxes_after_gone) << "the second file opened without complaint";
}

TEST_F(Startup, DocumentOnTheCommandLineIsPaintedAtItsFirstPage) {
    // Page 1 is black from its foot up to 396 pt, page 2 blank; at 36 dpi the whole page
    // fits the window, so its painted pixels can be counted down the middle.
    std::ofstream(ini) << "[Options]\nVersion=2.9\nConfigured=1\nResolution=36 36\nFitMode=0\n";
    std::ofstream(dir + "/two.ps") << "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
                                      "%%Page: 1 1\n0 0 612 396 rectfill showpage\n"
                                      "%%Page: 2 2\nshowpage\n%%EOF\n";
    Watcher w;
    watcher = &w;
    int black_rows = -1, white_rows = -1, page_rows = 0;
    std::string title, page;
    w.step = [&] {
        if (gsdll.state.load() != ISTATE_PAGE || !bitmap.valid || !szWait.empty()) return false;
        QImage img = hwnd_bmp->grab().toImage();
        black_rows = white_rows = 0;
        for (int y = 0; y < img.height(); y++) {
            const int grey = qGray(img.pixel(img.width() / 2, y));
            black_rows += grey < 32;
            white_rows += grey > 240;
        }
        page_rows = bitmap.height;
        title = hwnd_frame->windowTitle().toStdString();
        page = hwnd_status->page_text().toStdString();
        return true;
    };
    char name[] = "pevpm";
    char *argv[] = {name, const_cast<char *>("two.ps"), nullptr};
    EXPECT_EQ(pevpm_main(2, argv), 0);
    EXPECT_FALSE(w.gave_up);
    EXPECT_TRUE(w.seen.empty()) << w.seen.front();
    EXPECT_EQ(title, "Pevola - two.ps");
    EXPECT_EQ(page, "Page \"1\"   1 of 2");
    EXPECT_NEAR(black_rows, 396 / 2, 2) << "the filled part of page 1";
    EXPECT_NEAR(white_rows, page_rows - 396 / 2, 2) << "the rest of page 1";
}

TEST_F(Startup, HelpPrintsTheUsageWithoutOpeningAWindow) {
    char name[] = "pevpm";
    char *argv[] = {name, const_cast<char *>("--help"), nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(pevpm_main(2, argv), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Usage: pevpm", 0), 0u);
    EXPECT_EQ(hwnd_frame, nullptr);
}

}  // namespace
