// Start-up and exit of the viewer with its real (offscreen) windows: the command line taken
// after the windows exist, the language fall-back, and the orderly exit on SIGTERM that
// stops the interpreter thread and writes the settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "interp/interp.h"
#include "interp/msglog.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/startup.h"
#include "settings/settings.h"
#include "view/display.h"

namespace {

std::string read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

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
        // A run before this one in the same process left its closing requests behind.
        pending.unload = pending.abort = pending.now = pending.next = 0;
    }
    void TearDown() override {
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
    std::string log = gs_copymess();
    EXPECT_NE(log.find("Debugging ON\n"), std::string::npos);
    EXPECT_NE(log.find("Single Threaded\n"), std::string::npos);
    EXPECT_NE(log.find("Command line: " + dir + "/rel.ps\n"), std::string::npos);
    command_line.clear();
    pm_destroy_windows();
}

TEST_F(Startup, LanguageWithoutItsResourcesFallsBackToEnglish) {
    std::ofstream(ini) << "[Options]\nVersion=2.9\nConfigured=1\nLanguage=de\n";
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
        // The interpreter thread starts once the frame is shown and the handler is in place.
        for (int i = 0; i < 1000 && display.thread_id == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    std::string text = read_text(ini);
    EXPECT_NE(text.find("LastFile1=/nowhere/old.ps"), std::string::npos);
    EXPECT_EQ(text.find("ButtonBar="), std::string::npos);
}

TEST_F(Startup, UnconfiguredStartShowsTheFileAndStopsTheInterpreterAtAPage) {
    // No settings file yet: the built-in interpreter location is used and the command line
    // still runs; the interpreter thread is then stopped while it waits at the shown page.
    std::ofstream(dir + "/one.ps") << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                                      "%%Page: 1 1\n72 72 moveto 200 200 lineto stroke\n"
                                      "showpage\n%%EOF\n";
    char name[] = "pevpm";
    char *argv[] = {name, const_cast<char *>("one.ps"), nullptr};
    std::atomic<bool> at_page{false};
    std::thread killer([&] {
        for (int i = 0; i < 2000 && gsdll.state.load() != ISTATE_PAGE; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        at_page = gsdll.state.load() == ISTATE_PAGE;
        kill(getpid(), SIGTERM);
    });
    int rc = pevpm_main(2, argv);
    killer.join();
    EXPECT_TRUE(at_page);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(display.thread_id, 0);
    EXPECT_EQ(gsdll.state.load(), ISTATE_CLOSED);
    EXPECT_NE(gs_copymess().find("No configuration wizard"), std::string::npos);
    EXPECT_NE(read_text(ini).find("LastFile1=" + dir + "/one.ps"), std::string::npos);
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
