/*
 * Stands in for the user interface without showing windows: calls that would show or play
 * something are recorded, and dialogs answer at once from values set beforehand. Posted messages
 * go through one queue; the waiting and peeking calls take them off in order and pass them to the
 * installed handler on the calling thread. One mutex guards the state shared by the threads, and
 * it is released before the handler runs. The scripted answers must be queued before the code that
 * asks for them runs, because no dialog waits.
 */
#include "platform/shell_quiet.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {
// Guards the variables below. It is not recursive, so a function that holds it must not call
// another one here that locks it.
std::mutex mtx;
std::condition_variable cv;
std::deque<ShellMessage> queue;
bool ended = false;
bool echo = false;
int box_answer = MBID_OK;
int last_status = 0;
std::vector<int> progress;
std::vector<std::string> boxes;
std::vector<int> sounds;
std::function<void(const ShellMessage &)> handler;
std::deque<std::string> string_answers;
std::deque<std::string> filename_answers;
std::deque<int> page_answers;
std::map<std::pair<int, int>, std::string> menu_texts;
std::map<std::pair<int, int>, int> menu_checks;
int help_topic = 0;

// The Media menu's items, so that the core finds media by menu text as in the viewer.
struct MediaMenuTexts {
    MediaMenuTexts() {
        static const char *names[] = {"Letter", nullptr, "Tabloid", "Ledger", "Legal",
                                      "Statement", "Executive", "A3", "A4", nullptr, "A5",
                                      "B4", "B5", "Folio", "Quarto", "10x14"};
        // Item ids follow the array index: "Letter" is 301 and "A3" is 308. The null entries leave
        // 302 and 310 without a text, so get_menu_string returns an empty string for them.
        for (int i = 0; i < 16; i++)
            if (names[i]) menu_texts[{300, 301 + i}] = names[i];
        menu_texts[{300, 317}] = "User Defined...";
    }
} media_menu_texts;

// Copies the handler under the lock and calls the copy without it, so the handler may post
// messages, open boxes or even replace the handler. Without a handler the message is dropped. The
// caller must not hold mtx.
void dispatch(const ShellMessage &m) {
    std::function<void(const ShellMessage &)> h;
    {
        std::lock_guard<std::mutex> g(mtx);
        h = handler;
    }
    if (h) h(m);
}

// Expects lk to hold mtx. A negative ms waits without limit, otherwise ms is the longest wait. On
// a dispatch lk comes back unlocked, on a 0 return still locked.
int take_and_dispatch(std::unique_lock<std::mutex> &lk, int ms) {
    if (ms < 0)
        cv.wait(lk, [] { return !queue.empty() || ended; });
    else
        cv.wait_for(lk, std::chrono::milliseconds(ms), [] { return !queue.empty() || ended; });
    // Tests the queue and not ended, so messages posted before the end are still delivered, one
    // per call, before 0 is returned.
    if (queue.empty()) return 0;
    ShellMessage m = queue.front();
    queue.pop_front();
    lk.unlock();
    dispatch(m);
    return 1;
}
}  // namespace

namespace {
// The thread of the program's start stands for the window thread.
const std::thread::id start_thread = std::this_thread::get_id();
}  // namespace

int shell_on_window_thread() { return std::this_thread::get_id() == start_thread ? 1 : 0; }

// Never blocks: the text is recorded and the preset answer returned. For example, MB_QUERY |
// MB_YESNO is 0x14, which has bit 4 set, so a preset MBID_OK comes back as MBID_YES and
// MBID_CANCEL as MBID_NO.
int message_box(const char *text, int style) {
    std::lock_guard<std::mutex> g(mtx);
    boxes.emplace_back(text ? text : "");
    if (echo) std::fprintf(stderr, "%s\n", text ? text : "");
    // A question answers with the same choice: OK is Yes, Cancel is No.
    if (style & MB_YESNO)
        return box_answer == MBID_OK || box_answer == MBID_YES ? MBID_YES : MBID_NO;
    return box_answer;
}

void shell_post(int target, int msg, intptr_t p1, intptr_t p2) {
    {
        std::lock_guard<std::mutex> g(mtx);
        if (ended) return;
        queue.push_back(ShellMessage{target, msg, p1, p2});
    }
    // Notified after the lock is released, so a woken thread does not run straight into a held
    // mutex.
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

void info_progress(int string_id, int percent) {
    std::lock_guard<std::mutex> g(mtx);
    last_status = string_id;
    progress.push_back(percent);
}

std::vector<int> quiet_shell_progress() {
    std::lock_guard<std::mutex> g(mtx);
    return progress;
}

int shell_get_message() {
    std::unique_lock<std::mutex> lk(mtx);
    return take_and_dispatch(lk, -1);
}

int quiet_shell_wait_message(int ms) {
    std::unique_lock<std::mutex> lk(mtx);
    return take_and_dispatch(lk, ms);
}

// Takes the lock afresh for each message and frees it during the dispatch. Messages that the
// handler posts meanwhile are handled in the same call, which returns only when it finds the queue
// empty.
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

// Also drops unused scripted answers, check marks and progress. The handler, echo, the box answer,
// the menu texts and the help topic stay as they were set.
void quiet_shell_reset() {
    std::lock_guard<std::mutex> g(mtx);
    boxes.clear();
    sounds.clear();
    queue.clear();
    string_answers.clear();
    filename_answers.clear();
    page_answers.clear();
    menu_checks.clear();
    // Lets shell_post accept messages again after quiet_shell_end.
    ended = false;
    last_status = 0;
    progress.clear();
}

void quiet_shell_box_answer(int answer) {
    std::lock_guard<std::mutex> g(mtx);
    box_answer = answer;
}

void quiet_shell_end() {
    {
        std::lock_guard<std::mutex> g(mtx);
        // Set under the lock, so a waiter cannot miss the change between testing its condition and
        // going to sleep.
        ended = true;
    }
    cv.notify_all();
}

void check_menu_item(int menu_id, int item_id, int checked) {
    std::lock_guard<std::mutex> g(mtx);
    // Stored as 0 or 1, which keeps -1 free for "never set" in quiet_shell_checked.
    menu_checks[{menu_id, item_id}] = checked ? 1 : 0;
}

std::string get_menu_string(int menu_id, int item_id) {
    std::lock_guard<std::mutex> g(mtx);
    auto it = menu_texts.find({menu_id, item_id});
    return it == menu_texts.end() ? std::string() : it->second;
}

void set_help_topic(int id) {
    std::lock_guard<std::mutex> g(mtx);
    help_topic = id;
}

int get_string(const char *, std::string &answer) {
    std::lock_guard<std::mutex> g(mtx);
    // On Cancel the offered text in answer is left untouched.
    if (string_answers.empty()) return 0;
    answer = string_answers.front();
    string_answers.pop_front();
    return 1;
}

int get_filename(std::string &name, int, int, int, int) {
    std::lock_guard<std::mutex> g(mtx);
    if (filename_answers.empty()) return 0;
    name = filename_answers.front();
    filename_answers.pop_front();
    return 1;
}

int get_page(int *ppage, int, int) {
    std::lock_guard<std::mutex> g(mtx);
    if (page_answers.empty()) return 0;
    *ppage = page_answers.front();
    page_answers.pop_front();
    return 1;
}

void quiet_shell_queue_string(const std::string &answer) {
    std::lock_guard<std::mutex> g(mtx);
    string_answers.push_back(answer);
}

void quiet_shell_queue_filename(const std::string &name) {
    std::lock_guard<std::mutex> g(mtx);
    filename_answers.push_back(name);
}

void quiet_shell_queue_page(int page) {
    std::lock_guard<std::mutex> g(mtx);
    page_answers.push_back(page);
}

void quiet_shell_set_menu_text(int menu_id, int item_id, const std::string &text) {
    std::lock_guard<std::mutex> g(mtx);
    menu_texts[{menu_id, item_id}] = text;
}

int quiet_shell_checked(int menu_id, int item_id) {
    std::lock_guard<std::mutex> g(mtx);
    // Looked up with find, since operator[] would add an entry of 0 and make an item that was
    // never set look unchecked.
    auto it = menu_checks.find({menu_id, item_id});
    return it == menu_checks.end() ? -1 : it->second;
}

int quiet_shell_help_topic() {
    std::lock_guard<std::mutex> g(mtx);
    return help_topic;
}

// Answers OK at once, leaving the options as they stand.
int get_pdf2ps_options() { return 1; }
