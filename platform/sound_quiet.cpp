/*
 * Stands in for a sound device by appending each request to a list that tests read back and clear,
 * with one mutex guarding that list, the availability flag and the failure predicate.
 */
#include "platform/sound_quiet.h"

#include <mutex>

#include "platform/sound.h"

namespace {
std::mutex mtx;
std::vector<std::string> played;
bool available = true;
std::function<bool(const std::string &)> fails;

void record(const std::string &what) {
    std::lock_guard<std::mutex> g(mtx);
    played.push_back(what);
}

// Installed before main: a beep is recorded like every other sound.
struct RecordBeeps {
    RecordBeeps() { sound_set_beep([] { record("beep"); }); }
} record_beeps;
}  // namespace

std::vector<std::string> quiet_sound_played() {
    std::lock_guard<std::mutex> g(mtx);
    return played;
}

void quiet_sound_reset() {
    std::lock_guard<std::mutex> g(mtx);
    played.clear();
}

void quiet_sound_device(bool on, std::function<bool(const std::string &)> f) {
    std::lock_guard<std::mutex> g(mtx);
    available = on;
    fails = std::move(f);
}

int sound_device_available() {
    std::lock_guard<std::mutex> g(mtx);
    return available ? 1 : 0;
}

int sound_device_play_file(const std::string &path) {
    bool fail;
    {
        // The lock ends with this block because record() takes the same non-recursive mutex. The
        // predicate runs under it, so it must not call back into these functions.
        std::lock_guard<std::mutex> g(mtx);
        fail = !available || (fails && fails(path));
    }
    record("file:" + path);
    return fail ? -1 : 0;
}

int sound_device_play_event(const std::string &event) {
    record("event:" + event);
    return 0;
}
