// The sound device on libcanberra, bound when first needed: a system without it (or
// without any audio output) still runs, and its sounds become beeps.
#include <canberra.h>

#include <mutex>

#include "platform/module.h"
#include "platform/sound.h"

namespace {

using create_fn = int (*)(ca_context **);
using open_fn = int (*)(ca_context *);
using play_fn = int (*)(ca_context *, uint32_t, ...);
using change_props_fn = int (*)(ca_context *, ...);

std::once_flag bound;
std::mutex play_lock;
ca_context *context = nullptr;
play_fn play = nullptr;

void bind() {
    std::string err;
    void *lib = pev_load_module("libcanberra.so.0", err);
    if (!lib) return;
    auto create = reinterpret_cast<create_fn>(pev_module_proc(lib, "ca_context_create"));
    auto open = reinterpret_cast<open_fn>(pev_module_proc(lib, "ca_context_open"));
    auto props = reinterpret_cast<change_props_fn>(pev_module_proc(lib, "ca_context_change_props"));
    play = reinterpret_cast<play_fn>(pev_module_proc(lib, "ca_context_play"));
    ca_context *c = nullptr;
    if (!create || !open || !play || create(&c) != CA_SUCCESS) {
        play = nullptr;
        return;
    }
    if (props)
        props(c, CA_PROP_APPLICATION_NAME, "Pevola", CA_PROP_APPLICATION_ID, "pevola",
              nullptr);
    // No output device at all: as if there were no sound system.
    if (open(c) != CA_SUCCESS) {
        play = nullptr;
        return;
    }
    context = c;
}

bool ready() {
    std::call_once(bound, bind);
    return context && play;
}

}  // namespace

int sound_device_available() { return ready() ? 1 : 0; }

int sound_device_play_file(const std::string &path) {
    if (!ready()) return -1;
    std::lock_guard<std::mutex> g(play_lock);
    return play(context, 0, CA_PROP_MEDIA_FILENAME, path.c_str(), nullptr);
}

int sound_device_play_event(const std::string &event) {
    if (!ready()) return -1;
    std::lock_guard<std::mutex> g(play_lock);
    return play(context, 0, CA_PROP_EVENT_ID, event.c_str(), nullptr);
}
