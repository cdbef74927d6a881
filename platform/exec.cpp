#include "platform/exec.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/paths.h"

extern char **environ;

namespace {

// The end of every started program, collected by a thread of its own: the viewer never
// waits, yet an ended runner must not linger as a zombie for the rest of the session.
struct Ended {
    bool done = false;
    int status = 0;
};
std::mutex ended_lock;
std::condition_variable ended_cv;
std::map<pid_t, Ended> ended;

void reap(pid_t pid, std::function<void(int)> on_end) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (on_end) on_end(status);
    {
        std::lock_guard<std::mutex> g(ended_lock);
        ended[pid].done = true;
        ended[pid].status = status;
    }
    ended_cv.notify_all();
}

int spawn(const std::string &path, bool search, const std::vector<std::string> &args,
          pid_t *pid) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a signal meant for the viewer's group (Ctrl-C in the
    // terminal that started it) does not end a print job half-way; default signal
    // handling and no blocked signals, whatever the viewer's threads had set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    int rc = search ? posix_spawnp(pid, path.c_str(), nullptr, &attr, argv.data(), environ)
                    : posix_spawn(pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace

int exec_pgm(const char *name, const std::vector<std::string> &args, PROG *prog, int *rc,
             std::string *tried, std::function<void(int)> on_end) {
    cleanup_pgm(prog);
    std::string program = name ? name : "";
    bool bare = program.find('/') == std::string::npos;
    std::string path = bare ? pev_exe_dir() + program : program;
    pid_t pid = 0;
    int code = spawn(path, false, args, &pid);
    if (code == ENOENT && bare && !program.empty()) {
        // Not beside us: the system's search path may have it.
        path = program;
        code = spawn(path, true, args, &pid);
    }
    if (tried) *tried = path;
    if (rc) *rc = code;
    if (code != 0) return 0;
    {
        std::lock_guard<std::mutex> g(ended_lock);
        ended[pid] = Ended{};
    }
    std::thread(reap, pid, std::move(on_end)).detach();
    prog->valid = 1;
    prog->session_id = pid;
    prog->process_id = pid;
    return 1;
}

void cleanup_pgm(PROG *prog) {
    prog->valid = 0;
    prog->session_id = 0;
    prog->process_id = 0;
}

int wait_pgm(const PROG *prog, int ms, int *status) {
    if (!prog || !prog->valid) return 0;
    pid_t pid = prog->process_id;
    std::unique_lock<std::mutex> lk(ended_lock);
    auto done = [&] {
        auto it = ended.find(pid);
        return it == ended.end() || it->second.done;
    };
    if (ms < 0)
        ended_cv.wait(lk, done);
    else if (!ended_cv.wait_for(lk, std::chrono::milliseconds(ms), done))
        return 0;
    auto it = ended.find(pid);
    if (it == ended.end()) return 0;
    if (status) *status = it->second.status;
    return 1;
}
