#include "platform/shell_quiet.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {
std::mutex mtx;
std::condition_variable cv;
std::deque<ShellMessage> queue;
bool ended = false;
bool echo = false;
int box_answer = MBID_OK;
int last_status = 0;
std::vector<std::string> boxes;
std::vector<int> sounds;
std::function<void(const ShellMessage &)> handler;

void dispatch(const ShellMessage &m) {
    std::function<void(const ShellMessage &)> h;
    {
        std::lock_guard<std::mutex> g(mtx);
        h = handler;
    }
    if (h) h(m);
}

int take_and_dispatch(std::unique_lock<std::mutex> &lk, int ms) {
    if (ms < 0)
        cv.wait(lk, [] { return !queue.empty() || ended; });
    else
        cv.wait_for(lk, std::chrono::milliseconds(ms), [] { return !queue.empty() || ended; });
    if (queue.empty()) return 0;
    ShellMessage m = queue.front();
    queue.pop_front();
    lk.unlock();
    dispatch(m);
    return 1;
}
}  // namespace

int message_box(const char *text, int) {
    std::lock_guard<std::mutex> g(mtx);
    boxes.emplace_back(text ? text : "");
    if (echo) std::fprintf(stderr, "%s\n", text ? text : "");
    return box_answer;
}

void shell_post(int target, int msg, intptr_t p1, intptr_t p2) {
    {
        std::lock_guard<std::mutex> g(mtx);
        if (ended) return;
        queue.push_back(ShellMessage{target, msg, p1, p2});
    }
    cv.notify_all();
}

void play_sound(int event) {
    std::lock_guard<std::mutex> g(mtx);
    sounds.push_back(event);
}

void info_wait(int string_id) {
    std::lock_guard<std::mutex> g(mtx);
    last_status = string_id;
}

int shell_get_message() {
    std::unique_lock<std::mutex> lk(mtx);
    return take_and_dispatch(lk, -1);
}

int quiet_shell_wait_message(int ms) {
    std::unique_lock<std::mutex> lk(mtx);
    return take_and_dispatch(lk, ms);
}

void shell_peek_messages() {
    for (;;) {
        std::unique_lock<std::mutex> lk(mtx);
        if (queue.empty()) return;
        ShellMessage m = queue.front();
        queue.pop_front();
        lk.unlock();
        dispatch(m);
    }
}

void quiet_shell_set_handler(std::function<void(const ShellMessage &)> h) {
    std::lock_guard<std::mutex> g(mtx);
    handler = std::move(h);
}

void quiet_shell_set_echo(bool on) {
    std::lock_guard<std::mutex> g(mtx);
    echo = on;
}

std::vector<std::string> quiet_shell_boxes() {
    std::lock_guard<std::mutex> g(mtx);
    return boxes;
}

std::vector<int> quiet_shell_sounds() {
    std::lock_guard<std::mutex> g(mtx);
    return sounds;
}

int quiet_shell_status() {
    std::lock_guard<std::mutex> g(mtx);
    return last_status;
}

void quiet_shell_reset() {
    std::lock_guard<std::mutex> g(mtx);
    boxes.clear();
    sounds.clear();
    queue.clear();
    ended = false;
    last_status = 0;
}

void quiet_shell_box_answer(int answer) {
    std::lock_guard<std::mutex> g(mtx);
    box_answer = answer;
}

void quiet_shell_end() {
    {
        std::lock_guard<std::mutex> g(mtx);
        ended = true;
    }
    cv.notify_all();
}
