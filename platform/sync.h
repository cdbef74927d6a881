// Threads and locks of the viewer: the wake-up event of the interpreter thread and the
// process-wide critical section.
#pragma once
#include <condition_variable>
#include <mutex>

// An event semaphore that remembers a post made before the wait, so that no wake-up is lost
// between a test of the request flags and the wait.
class PevEvent {
public:
    // post: wakes a waiter, or the next wait if nobody waits now. Any thread.
    void post();
    // reset: forgets a post that nobody has waited for yet.
    void reset();
    // wait: returns once the event has been posted since the last reset or wait.
    void wait();
    // wait_for: as wait, giving up after `ms` milliseconds; returns true when posted.
    bool wait_for(int ms);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool posted_ = false;
};

// begin_crit_section, end_crit_section: the process-wide critical section (guards the
// document's in-use flag and the close of the window). Not recursive.
void begin_crit_section();
void end_crit_section();
