/*
 * Builds an event that resets itself from a flag, a mutex and a condition variable, beside a
 * process-wide lock.
 */
#include "platform/sync.h"

#include <chrono>

void PevEvent::post() {
    {
        std::lock_guard<std::mutex> g(m_);
        posted_ = true;
    }
    cv_.notify_all();
}

void PevEvent::reset() {
    std::lock_guard<std::mutex> g(m_);
    posted_ = false;
}

void PevEvent::wait() {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return posted_; });
    // Clearing the flag under the lock makes one post release one waiter, although post() wakes
    // them all.
    posted_ = false;
}

bool PevEvent::wait_for(int ms) {
    std::unique_lock<std::mutex> lk(m_);
    bool got = cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return posted_; });
    posted_ = false;
    return got;
}

namespace {
std::mutex crit;
}

void begin_crit_section() { crit.lock(); }
void end_crit_section() { crit.unlock(); }
