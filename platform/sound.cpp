/*
 * Turns a sound setting into a beep, a theme event or a played file. play_sound_setting sorts the
 * setting by its content and hands it to the table lookup, the device functions or sound_beep. The
 * beep goes to the installed function, or to the terminal bell when there is none.
 */
#include "platform/sound.h"

#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace {

const SYSTEM_SOUND system_sound_table[] = {
    {"1", "bell", "Bell"},
    {"2", "dialog-warning", "Warning"},
    {"3", "dialog-information", "Information"},
    {"4", "dialog-error", "Error"},
    {"5", "window-question", "Question"},
    {"6", "window-attention", "Attention"},
    {"7", "complete", "Complete"},
    {"8", "message", "Message"},
    {"9", "message-new-instant", "New message"},
    {"10", "alarm-clock-elapsed", "Alarm clock"},
    {"11", "camera-shutter", "Camera shutter"},
    {"12", "trash-empty", "Trash emptied"},
    {"13", "service-login", "Login"},
    {"14", "service-logout", "Logout"},
};

void (*beep_function)() = nullptr;

}  // namespace

std::span<const SYSTEM_SOUND> system_sounds() { return system_sound_table; }

void sound_set_beep(void (*beep)()) { beep_function = beep; }

void sound_beep() {
    if (beep_function) {
        beep_function();
        return;
    }
    const char bell = '\a';
    ssize_t n = write(STDERR_FILENO, &bell, 1);
    (void)n;
}

void play_system_sound(const std::string &key) {
    for (const SYSTEM_SOUND &s : system_sound_table) {
        // Compares the whole key, so "1" does not match "10".
        if (key == s.key) {
            sound_device_play_event(s.event);
            return;
        }
    }
}

void play_sound_setting(const std::string &setting) {
    if (setting.empty()) return;
    // "beep" is tested first, so that setting never asks for the device.
    if (setting == "beep" || !sound_device_available()) {
        sound_beep();
        return;
    }
    // The first character alone decides: "12" plays trash-empty, while "99" matches no key and
    // stays silent. The cast matters because isdigit is undefined for negative char values.
    if (std::isdigit(static_cast<unsigned char>(setting[0]))) {
        play_system_sound(setting);
        return;
    }
    if (sound_device_play_file(setting) != 0) sound_beep();
}
