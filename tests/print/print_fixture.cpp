/*
 * Gives print tests a disposable world: a temporary directory and settings per test, a private
 * print daemon per test program, and a way to run child programs under a time limit. SetUp and
 * TearDown share one reset of the global viewer state, so a test neither inherits nor leaves a
 * document, printer or message box. The daemon is started at most once, before the tests, and the
 * CUPS environment variables lead clients to it; its output is read back from files. Waiting is
 * done by polling up to a deadline.
 */
#include "print_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "docmodel/psfile.h"
#include "view/view.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "settings/settings.h"
#include "tests/support/files.h"

std::string data_file(const std::string &name) {
    return std::string(PEVOLA_TEST_DATA) + "/print/" + name;
}

// Gives the command's exit status, such as 3 for "exit 3", or -1 when the shell could not be
// started or was ended by a signal.
int run(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF ending; it is dropped so that callers can
        // compare whole lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
}

void PrintTest::SetUp() {
    // mkdtemp writes the chosen name into its argument, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pevprintXXXXXX";
    dir = mkdtemp(tmpl);
    scratch = dir + "/scratch";
    mkdir(scratch.c_str(), 0700);
    setenv("TEMP", scratch.c_str(), 1);
    unsetenv("TMPDIR");
    setenv("SYSTEM_INI", (dir + "/system.ini").c_str(), 1);
    settings_init_paths();
    reset_state();
}

void PrintTest::TearDown() {
    reset_state();
    run("rm -rf '" + dir + "'");
}

void PrintTest::reset_state() {
    psfile_free(&psfile);
    debug = 0;
    gsdll.state = ISTATE_CLOSED;
    // The defaults come first; the media and safer values set below must follow, or they could be
    // overwritten.
    init_options();
    std::strcpy(option.medianame, "A4");
    option.media = 309;
    option.safer = 1;
    printer = PRINTER{};
    set_print_dialogs(PRINT_DIALOGS{});
    quiet_shell_reset();
    quiet_shell_box_answer(MBID_OK);
    gs_clearmess();
}

// Installs a document as the current one. A failed assertion leaves only this method: the earlier
// document stays installed and the calling test goes on.
void PrintTest::open(const std::string &path) {
    PSFILE *p = pevola_openfile(path.c_str());
    ASSERT_NE(p, nullptr) << path;
    psfile_free(&psfile);
    // The struct is copied member by member and only its heap shell is deleted, so what it points
    // to now belongs to the global and is released by psfile_free, at the latest in reset_state.
    psfile = *p;
    delete p;
}

// Names come in directory order, which is unspecified, and a directory that cannot be opened gives
// an empty list.
std::vector<std::string> PrintTest::scratch_files() const {
    std::vector<std::string> out;
    if (DIR *d = opendir(scratch.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

std::string PrintTest::boxes() const {
    std::string out;
    for (const std::string &b : quiet_shell_boxes()) out += (out.empty() ? "" : "|") + b;
    return out;
}

// The condition is tested before the clock, so it is tried at least once even with a limit of 0.
// With 50 ms it is tried at about 0, 20, 40 and 60 ms, and the last miss ends the wait.
bool wait_until(const std::function<bool()> &done, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed again, so the number is a likely free port, not a reserved one.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

}  // namespace

Cups cups;

void Cups::start() {
    // A port found free may be taken by another test program before the daemon binds
    // it: then the next one is tried.
    int port = 0;
    for (int attempt = 0; attempt < 3 && pid == 0; attempt++) {
        if (!dir.empty()) run("rm -rf '" + dir + "'");
        char tmpl[] = "/tmp/pevcupsXXXXXX";
        dir = mkdtemp(tmpl);
        port = free_port();
        // The error output goes beside the directory, not into it, and is read into the error text
        // if the start fails. The script's first output line is taken as the daemon's process id.
        std::string cmd = std::string("sh '") + CUPS_SERVER_SCRIPT + "' start '" + dir +
                          "' " + std::to_string(port) + " 2>'" + dir + ".err'";
        FILE *p = popen(cmd.c_str(), "r");
        char buf[64] = "";
        if (!p || !std::fgets(buf, sizeof buf, p)) buf[0] = 0;
        int status = p ? pclose(p) : -1;
        // An id counts only if the script also exits with 0; an empty buffer converts to 0, which
        // means no daemon and allows another attempt.
        pid = status == 0 ? std::atoi(buf) : 0;
        if (pid <= 0) {
            pid = 0;
            error = "the private cupsd did not start: " + read_file(dir + ".err");
        }
        std::remove((dir + ".err").c_str());
    }
    if (pid == 0) return;
    setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("CUPS_SERVERROOT", (dir + "/etc").c_str(), 1);
    setenv("HOME", (dir + "/home").c_str(), 1);
}

void Cups::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // An ended child still answers kill with signal 0 until it is reaped, hence waitpid first.
        // For a daemon that is not our child waitpid fails, and the failing kill shows that it has
        // gone.
        auto gone = [this] { return waitpid(pid, nullptr, WNOHANG) == pid || kill(pid, 0) != 0; };
        if (!wait_until(gone, 5000)) kill(pid, SIGKILL);
    }
    pid = 0;
    if (!dir.empty()) run("rm -rf '" + dir + "'");
}

std::vector<std::string> Cups::jobs(const std::string &queue_dir) const {
    std::vector<std::string> names;
    if (DIR *d = opendir((dir + "/out/" + queue_dir).c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bin") == 0) names.push_back(n);
        }
        closedir(d);
    }
    // Sorts by the number from the fifth character on, so 9 precedes 10, which text order would
    // reverse. The length check above keeps that offset inside the name.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return std::atoi(a.c_str() + 4) < std::atoi(b.c_str() + 4);
    });
    std::vector<std::string> out;
    for (const std::string &n : names) out.push_back(read_file(dir + "/out/" + queue_dir + "/" + n));
    return out;
}

// Pass the number of jobs counted before printing: with 2 already there, the third is returned.
// The result is empty if none arrives within 30 seconds.
std::string Cups::wait_job(const std::string &queue_dir, size_t before) const {
    std::string job;
    wait_until(
        [&] {
            std::vector<std::string> j = jobs(queue_dir);
            if (j.size() > before) job = j[before];
            return j.size() > before;
        },
        30000);
    return job;
}

namespace {

// Starts the daemon only if one of the named suites is selected to run, so a filtered run without
// them avoids the cost.
class PrivateCups : public ::testing::Environment {
public:
    explicit PrivateCups(std::vector<std::string> suites) : suites_(std::move(suites)) {}
    void SetUp() override {
        const ::testing::UnitTest &all = *::testing::UnitTest::GetInstance();
        bool needed = false;
        for (int i = 0; i < all.total_test_suite_count(); i++) {
            const ::testing::TestSuite *suite = all.GetTestSuite(i);
            if (suite->should_run() &&
                std::find(suites_.begin(), suites_.end(), suite->name()) != suites_.end())
                needed = true;
        }
        if (needed) {
            cups.start();
        } else {
            // Points clients at a loopback port that was just found unused, so these tests do not
            // reach the machine's own print service.
            setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(free_port())).c_str(), 1);
        }
    }
    void TearDown() override { cups.stop(); }

private:
    std::vector<std::string> suites_;
};

}  // namespace

// Call before RUN_ALL_TESTS. GoogleTest takes ownership of the environment object and deletes it.
void use_private_cups(std::initializer_list<const char *> suites) {
    std::vector<std::string> names(suites.begin(), suites.end());
    ::testing::AddGlobalTestEnvironment(new PrivateCups(std::move(names)));
}

extern char **environ;

// A timeout or a death by signal gives -1, which no normal exit status (0 to 255) can equal.
int Ran::exit_code() const {
    return !timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Ran run_process(const std::vector<std::string> &argv, int timeout_ms,
                const std::vector<std::string> &env) {
    Ran ran;
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; e++) {
        std::string v = *e;
        vars[v.substr(0, v.find('='))] = v;
    }
    // Keyed by variable name, so an entry given by the caller replaces the inherited one instead
    // of appearing twice.
    for (const std::string &v : env) vars[v.substr(0, v.find('='))] = v;
    std::vector<std::string> envs;
    for (auto &kv : vars) envs.push_back(kv.second);
    // These arrays point into the strings of envs and copy, which must stay unchanged until the
    // spawn is done.
    std::vector<char *> envp, args;
    for (std::string &v : envs) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = argv;
    for (std::string &a : copy) args.push_back(a.data());
    args.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies made by dup2 as 1
    // and 2 lose the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return ran;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child leader of a new group, so killing -pid also reaches its descendants
    // in that group but not the test program.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Our copies of the write ends must go, or the reads would never see end of file and each run
    // would last until the timeout.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        ran.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return ran;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count());
        if (left <= 0) {
            ran.timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        // Zero means the time ran out and -1 may be an interrupting signal; either way the
        // remaining time is worked out afresh.
        if (poll(fds, 2, left) <= 0) continue;
        for (pollfd &f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(f.fd, buf, sizeof buf);
            if (n > 0) {
                (&f == &fds[0] ? ran.out : ran.err).append(buf, size_t(n));
            } else {
                close(f.fd);
                // poll ignores negative descriptors, so the other pipe can be drained alone.
                f.fd = -1;
                open_fds--;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0) close(f.fd);
    // The pipes closed: the program ended or handed them on; wait within the bound.
    long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // A killed program gets 5 seconds to be reaped. Otherwise the rest of the limit applies: pipes
    // closed after 1200 of 2000 ms leave 800, and never less than 1.
    int bound = ran.timed_out ? 5000 : int(std::max(1L, left));
    if (!wait_until([&] { return waitpid(pid, &ran.status, WNOHANG) == pid; }, bound)) {
        ran.timed_out = true;
        kill(-pid, SIGKILL);
        waitpid(pid, &ran.status, 0);
    }
    return ran;
}

// Entries whose names are not numbers convert to 0 and are skipped. Arguments in cmdline are
// separated by null bytes, so a text spanning two arguments with a space does not match.
std::vector<pid_t> processes_with(const std::string &text) {
    std::vector<pid_t> out;
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            pid_t pid = std::atoi(e->d_name);
            if (pid <= 0 || pid == getpid()) continue;
            std::string cmd = read_file(std::string("/proc/") + e->d_name + "/cmdline");
            if (cmd.find(text) != std::string::npos) out.push_back(pid);
        }
        closedir(d);
    }
    return out;
}
