// The output devices the installed interpreter library offers. The library is asked in a
// process of its own (pevcli devices): the viewer's interpreter may be running, and the
// binding serves one interpreter per process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include "interp/gsdll.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "print/print.h"
#include "settings/options.h"

// Gets device names in two ways: interpreter_devices starts a child process and reads its standard
// output through a pipe, while interpreter_devices_here loads the library into the calling process
// and captures what a short PostScript program prints. Both pass the text through words, whose
// sorted result is the order check_devices relies on. A library that cannot be loaded or a child
// that fails gives an empty list, with no reason reported.
extern char **environ;

namespace {

std::string collected;

// The text is taken by its count, so it needs no terminator; returning the full count reports all
// of it as consumed.
int collect(int message, char *str, unsigned long count) {
    if (message == GSDLL_STDOUT && str) collected.append(str, count);
    return message == GSDLL_STDOUT ? int(count) : 0;
}

// Splits at white space, so "/pdfwrite /bbox /bbox" gives bbox, pdfwrite. Sorting has to come
// first, as std::unique drops only neighbouring duplicates.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        // The interpreter prints device names as names: "/ljet4".
        if (!w.empty() && w[0] == '/') w.erase(0, 1);
        if (!w.empty()) out.push_back(w);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

std::vector<std::string> interpreter_devices_here() {
    std::string err;
    void *module = pev_load_module(option.gsdll, err);
    if (!module) return {};
    GSDLL dll{};
    std::vector<std::string> out;
    if (gs_bind_entries(module, &dll, 0).empty()) {
        collected.clear();
        char a0[] = "gs", a1[] = "-q", a2[] = "-dNODISPLAY", a3[] = "-dBATCH", a4[] = "-c",
             a5[] = "devicenames { = } forall";
        char *argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
        // -dBATCH ends the run inside the start-up, which reports that as a quit.
        dll.proc_init(collect, nullptr, 6, argv);
        out = words(collected);
        dll.proc_exit();
    }
    pev_free_module(module);
    return out;
}

std::vector<std::string> interpreter_devices() {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy made as its
    // standard output.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string self = pev_exe_dir() + "pevcli";
    char a0[] = "pevcli", a1[] = "devices", a2[] = "--library";
    std::string lib = option.gsdll;
    char *argv[] = {a0, a1, a2, lib.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    if (rc == ENOENT) rc = posix_spawnp(&pid, "pevcli", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds this write end, read would never report end of file, even after the
    // child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return {};
    }
    std::string text;
    char buf[4096];
    // A library that hangs must not hang the dialog: ten seconds at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Recomputed each round, so output that trickles in cannot extend the limit.
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            text.clear();
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, left) <= 0) continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed at the deadline did not exit normally, so it ends here too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return words(text);
}

// Needs offered in ascending order; the result keeps the order of devices, repeats included.
std::vector<std::string> check_devices(const std::vector<std::string> &devices,
                                       const std::vector<std::string> &offered) {
    std::vector<std::string> missing;
    for (const std::string &d : devices)
        if (!std::binary_search(offered.begin(), offered.end(), d)) missing.push_back(d);
    return missing;
}
