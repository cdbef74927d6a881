// Waiting in tests on what is awaited, never for a fixed time: a wait ends as soon as its
// condition holds, and the bound is only there so that a fault ends the test instead of
// holding it up for good. Bounds are generous; a loaded machine only makes a test slower.
#pragma once
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// wait_until: polls `done` until it holds (true) or `bound` passed (false, after one last
// look). Polls often at first and then less often, so that a quick condition costs
// little and a slow one takes no processor time.
template <class Done, class Rep, class Period>
bool wait_until(Done &&done, std::chrono::duration<Rep, Period> bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    auto step = std::chrono::microseconds(200);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return static_cast<bool>(done());
        std::this_thread::sleep_for(step);
        if (step < std::chrono::milliseconds(10)) step *= 2;
    }
    return true;
}

// this_thread_id: the kernel's id of the calling thread.
inline pid_t this_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// thread_asleep: true when thread `tid` of this process is asleep in the kernel (state S or
// D in /proc), as a thread is while it waits for a lock another thread holds.
inline bool thread_asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t name_end = line.rfind(')');  // the name may hold spaces and parentheses
    if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
    const char state = line[name_end + 2];
    return state == 'S' || state == 'D';
}
