// The distribution folder end to end, as a user has it: pevsetup run in batch mode into a
// scratch destination with a scratch boot root, then the installed viewer started on the
// sample and a page rendered by the installed pevcli; then a second run over the first.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/installer/zip_fixture.h"
#include "tests/settings/scratch.h"

extern char **environ;

namespace {

const std::string dist = PEVOLA_DIST_DIR;
const char old_config[] =
    "LIBPATH=.;C:\\OS2\\DLL;\r\nSET PATH=C:\\OS2;C:\\OS2\\SYSTEM\r\nPROTSHELL=C:\\OS2\\PMSHELL.EXE\r\n";

// The environment of the programs started: the test's, with these changes (an empty value
// removes the variable).
using Env = std::map<std::string, std::string>;

std::vector<std::string> environment(const Env &changes) {
    std::vector<std::string> out;
    for (char **e = environ; *e; e++) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!changes.count(name)) out.push_back(entry);
    }
    for (const auto &[name, value] : changes)
        if (!value.empty()) out.push_back(name + "=" + value);
    return out;
}

// start: the program with its output (both streams) into `output`; its process id.
pid_t start(const std::vector<std::string> &args, const Env &env, const std::string &output) {
    std::vector<char *> argv, envp;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> vars = environment(env);
    for (const std::string &v : vars) envp.push_back(const_cast<char *>(v.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// finish: the exit status once the program ends within `seconds`; -1 when it had to be
// killed, -2 when it died of a signal.
int finish(pid_t pid, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

int run(const std::vector<std::string> &args, const Env &env, const std::string &output,
        int seconds = 120) {
    pid_t pid = start(args, env, output);
    return pid < 0 ? -3 : finish(pid, seconds);
}

bool running(pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// wait_until: true once `done` holds, false when `seconds` passed first.
bool wait_until(const std::function<bool()> &done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether the process has its handler for SIGTERM in place: from then on a SIGTERM ends it
// the orderly way.
bool catches_sigterm(pid_t pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "SigCgt:") != 0) continue;
        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        return caught & (1ull << (SIGTERM - 1));
    }
    return false;
}

// Tells when a file is opened, by anyone.
class OpenWatch {
public:
    explicit OpenWatch(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) close(fd_);
    }
    bool opened() {
        alignas(inotify_event) char buf[4096];
        if (fd_ >= 0 && read(fd_, buf, sizeof buf) > 0) seen_ = true;
        return seen_;
    }

private:
    int fd_;
    bool seen_ = false;
};

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

ino_t inode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string with_line(std::string ini, const std::string &key, const std::string &value) {
    std::regex line("(^|\n)" + key + "=[^\n]*");
    if (std::regex_search(ini, line)) return std::regex_replace(ini, line, "$1" + key + "=" + value);
    return ini.replace(ini.find("[Options]\n") + 10, 0, key + "=" + value + "\n");
}

class Distribution : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(exists(dist + "/pevsetup")) << "build the target distribution";
        for (const char *d : {"boot", "home/Desktop", "out"})
            std::filesystem::create_directories(dir.file(d));
        write_file(dir.file("boot/CONFIG.SYS"), old_config);
        env = {{"HOME", dir.file("home")},   {"PEVOLA_BOOT", dir.file("boot")},
               {"XDG_CONFIG_HOME", ""},      {"XDG_DATA_HOME", ""},
               {"XDG_DESKTOP_DIR", ""},      {"SYSTEM_INI", ""},
               {"LANG", "C"},                {"LC_ALL", ""},
               {"LC_MESSAGES", ""},          {"QT_QPA_PLATFORM", "offscreen"},
               {"XDG_RUNTIME_DIR", dir.file("home")}};
    }
    std::string out(const std::string &name) const { return dir.file("out/" + name); }

    ScratchDir dir;
    Env env;
};

}  // namespace

TEST_F(Distribution, InstallsStartsAndRendersThenReinstallsKeepingTheUsersSettings) {
    // A destination with a blank, given as one argument, is taken whole.
    const std::string dest = dir.file("my tools");
    const std::string pevola = dest + "/pevola";
    ASSERT_EQ(run({dist + "/pevsetup", dest}, env, out("setup1")), 0) << read_file(out("setup1"));
    const std::string said = read_file(out("setup1"));
    EXPECT_TRUE(contains(said, "  inflating: lib/pevola/pevpm\n")) << said;
    EXPECT_TRUE(contains(said, "The old config.sys has been renamed to " +
                                   dir.file("boot/config.000") + "\n")) << said;
    EXPECT_TRUE(contains(said, "A desktop entry named Pevola has been created.\n")) << said;

    // The installed tree, every file of it in the install log; the module's copy is gone.
    for (const char *f : {"bin/pevpm", "bin/pevcli", "bin/pevgs"})
        EXPECT_EQ(access((pevola + "/" + f).c_str(), X_OK), 0) << f;
    for (const char *f : {"lib/pevola/pevpmde.so", "lib/pevola/pevpmfr.so", "lib/pevola/pevpmit.so",
                          "lib/pevola/pstotxt2.so", "lib/pevola/printer.ini",
                          "share/pevola/samples/welcome.ps"})
        EXPECT_TRUE(exists(pevola + "/" + f)) << f;
    EXPECT_FALSE(exists(pevola + "/unzip2.so"));
    // The archive was made in a staging folder: an entry from there would name it, not
    // the installed programs. The desktop entry is the installer's own (below).
    for (const std::string &f : tree(pevola))
        EXPECT_TRUE(f.find(".desktop") == std::string::npos &&
                    f.find(".thumbnailer") == std::string::npos)
            << f;
    std::string listed = read_file(pevola + "/linux.log");
    for (const std::string &f : tree(pevola)) {
        if (std::filesystem::is_directory(pevola + "/" + f) || f == "linux.log") continue;
        EXPECT_TRUE(contains(listed, pevola + "/" + f + "\n")) << f << " not in\n" << listed;
    }

    // CONFIG.SYS gets TEMP in its own line ends; the old one is kept as config.000.
    EXPECT_EQ(read_file(dir.file("boot/CONFIG.SYS")),
              std::string(old_config) + "SET TEMP=" + dir.file("boot") + "/\r\n");
    EXPECT_EQ(read_file(dir.file("boot/config.000")), old_config);

    const std::string exec = "Exec=\"" + pevola + "/bin/pevpm\" %f\n";
    for (const char *entry : {"home/.local/share/applications/pevola.desktop",
                              "home/Desktop/pevola.desktop"})
        EXPECT_TRUE(contains(read_file(dir.file(entry)), exec)) << entry;

    const std::string ini_path = dir.file("home/.config/pevola/pevpm.ini");
    const std::string first_ini = read_file(ini_path);
    EXPECT_TRUE(std::regex_match(first_ini, std::regex("\\[Options\\]\nConfigured=0\nGSversion=\\d{3,5}\n\n")))
        << first_ini;

    // The installed pevcli renders the installed sample as the build's pevcli does.
    const std::string sample = pevola + "/share/pevola/samples/welcome.ps";
    ASSERT_EQ(run({pevola + "/bin/pevcli", "render", sample, "1", out("installed.png")}, env,
                  out("cli1")),
              0)
        << read_file(out("cli1"));
    ASSERT_EQ(run({PEVCLI, "render", sample, "1", out("built.png")}, env, out("cli2")), 0);
    const std::string png = read_file(out("installed.png"));
    EXPECT_GT(png.size(), 2000u);
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_EQ(png, read_file(out("built.png")));

    // The installed viewer starts on the sample with the first settings (its configuration
    // wizard waits), and ends the orderly way, writing its settings.
    pid_t viewer = start({pevola + "/bin/pevpm", sample}, env, out("pevpm1"));
    ASSERT_GT(viewer, 0);
    wait_until([&] { return catches_sigterm(viewer) || !running(viewer); }, 60);
    ASSERT_TRUE(running(viewer)) << read_file(out("pevpm1"));
    kill(viewer, SIGTERM);
    EXPECT_EQ(finish(viewer, 20), 0) << read_file(out("pevpm1"));
    std::string ini = read_file(ini_path);
    EXPECT_TRUE(contains(ini, "Version=2.9\n")) << ini;
    EXPECT_TRUE(contains(ini, "Configured=0\n")) << ini;
    EXPECT_FALSE(contains(ini, "LastFile1=" + sample)) << "the document waits for the wizard";
    const std::string gs_line = first_ini.substr(first_ini.find("GSversion="));
    EXPECT_TRUE(contains(ini, gs_line.substr(0, gs_line.find('\n') + 1))) << ini;

    // Configured as the wizard's Finish leaves it, the viewer opens the sample at once.
    ini = with_line(with_line(ini, "Configured", "1"), "Safer", "0");
    write_file(ini_path, ini);
    // Once it opens the document, the recent files take it before the window hears of
    // anything else.
    OpenWatch sample_opened(sample);
    viewer = start({pevola + "/bin/pevpm", sample}, env, out("pevpm2"));
    ASSERT_GT(viewer, 0);
    wait_until([&] { return sample_opened.opened() || !running(viewer); }, 60);
    ASSERT_TRUE(running(viewer)) << read_file(out("pevpm2"));
    kill(viewer, SIGTERM);
    EXPECT_EQ(finish(viewer, 20), 0) << read_file(out("pevpm2"));
    const std::string users = read_file(ini_path);
    EXPECT_TRUE(contains(users, "LastFile1=" + sample + "\n")) << users;
    EXPECT_TRUE(contains(users, "Safer=0\n")) << users;

    // A second run over the first: the files are replaced, CONFIG.SYS needs nothing more,
    // and the user's settings stay; only the installer's two keys are set again.
    const std::string printer_ini = read_file(pevola + "/lib/pevola/printer.ini");
    write_file(pevola + "/lib/pevola/printer.ini", "spoilt");
    const ino_t program = inode(pevola + "/lib/pevola/pevpm");
    const std::string config_now = read_file(dir.file("boot/CONFIG.SYS"));
    ASSERT_EQ(run({dist + "/pevsetup", dest}, env, out("setup2")), 0) << read_file(out("setup2"));
    EXPECT_EQ(read_file(pevola + "/lib/pevola/printer.ini"), printer_ini);
    EXPECT_NE(inode(pevola + "/lib/pevola/pevpm"), program) << "replaced, not written into";
    EXPECT_EQ(read_file(dir.file("boot/CONFIG.SYS")), config_now);
    EXPECT_FALSE(exists(dir.file("boot/config.001")));
    EXPECT_FALSE(contains(read_file(out("setup2")), "renamed")) << read_file(out("setup2"));
    const std::string again = read_file(ini_path);
    for (const std::string &kept : {"LastFile1=" + sample + "\n", std::string("Safer=0\n"),
                                    std::string("Version=2.9\n"), std::string("Configured=0\n")})
        EXPECT_TRUE(contains(again, kept)) << kept << " in\n" << again;
}

TEST_F(Distribution, TheCommandLineAndABatchFailureSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *said;
    } cases[] = {
        {{"--help"}, 0, "usage: pevsetup [DESTINATION]"},
        {{"one", "two"}, 2, "one destination only"},
        {{"-x"}, 2, "unknown option -x"},
        {{""}, 2, "the destination is empty"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{dist + "/pevsetup"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(args, env, out("usage")), c.status) << c.said;
        EXPECT_TRUE(contains(read_file(out("usage")), c.said)) << read_file(out("usage"));
    }
    EXPECT_FALSE(exists(dir.file("out/one")));

    // Without its archive a batch run opens no window: it says why and fails.
    const std::string copy = dir.file("dist");
    std::filesystem::copy(dist, copy);
    std::filesystem::remove(copy + "/linux.zip");
    EXPECT_EQ(run({copy + "/pevsetup", dir.file("dest")}, env, out("failed"), 60), 1);
    const std::string said = read_file(out("failed"));
    EXPECT_TRUE(contains(said, "pevsetup: Zip file not found\n")) << said;
    EXPECT_EQ(read_file(dir.file("boot/CONFIG.SYS")), old_config);
    EXPECT_FALSE(exists(dir.file("home/.config/pevola/pevpm.ini")));
}
