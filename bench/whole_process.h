// Timing a command as a whole process, as a user's script sees it: from its start to its
// end, with the processor time the system counted for it. Two commands are best timed in
// turns (take_turns), so that a busy machine slows both alike, and compared by the median of
// the ratios of each pair.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char **environ;

struct ProcessTime {
    double wall = -1;  // seconds; negative when the command failed
    double cpu = -1;   // user + system seconds
};

// run_process: runs `argv` (no shell, found on the PATH) with its standard output in
// `out_path` (default: thrown away) and its errors thrown away. Fails unless it exits 0 (or,
// with any_status, unless it exits at all: `psselect -v` says its version with status 1).
inline ProcessTime run_process(const std::vector<std::string> &argv,
                               const std::string &out_path = "/dev/null",
                               bool any_status = false)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    ProcessTime t;
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return t;
    int status = 0;
    struct rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) ||
        (WEXITSTATUS(status) != 0 && !any_status))
        return t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
            (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return t;
}

inline double median_of(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Pair: the medians of two commands timed in turns, and the medians of their ratios pair by
// pair (ours / reference).
struct Pair {
    ProcessTime ours, reference;
    double wall_ratio = -1, cpu_ratio = -1;
    bool ok() const { return wall_ratio > 0; }
};

inline Pair take_turns(const std::function<ProcessTime()> &ours,
                       const std::function<ProcessTime()> &reference, int rounds)
{
    std::vector<double> ow, oc, rw, rc, wr, cr;
    Pair p;
    for (int r = 0; r < rounds; r++) {
        ProcessTime a = ours(), b = reference();
        if (a.wall < 0 || b.wall < 0) return p;
        ow.push_back(a.wall);
        oc.push_back(a.cpu);
        rw.push_back(b.wall);
        rc.push_back(b.cpu);
        wr.push_back(a.wall / b.wall);
        if (b.cpu > 0) cr.push_back(a.cpu / b.cpu);
    }
    p.ours = {median_of(ow), median_of(oc)};
    p.reference = {median_of(rw), median_of(rc)};
    p.wall_ratio = median_of(wr);
    p.cpu_ratio = median_of(cr);
    return p;
}

// The machine's load over the last minute, for the report (a ratio taken while other work
// runs is less steady).
inline double load_average()
{
    double l[1] = {-1};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}
