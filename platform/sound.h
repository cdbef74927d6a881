// Sounds: what a sound setting plays, and the sound device under it. A setting is empty
// (silence), "beep", the key of a system sound (it begins with a digit: an event of the
// freedesktop sound theme), or the path of a sound file.
//
// The device is libcanberra, bound at run time (pev_sound); the headless tests link a
// recording stand-in instead (pev_sound_quiet). Any thread may play.
#pragma once
#include <span>
#include <string>

// The system sounds offered beside "<None>" and "<Speaker Beep>": the key a setting holds,
// the sound-theme event it plays and the description the Sounds dialog shows.
struct SYSTEM_SOUND {
    const char *key;
    const char *event;
    const char *description;
};
std::span<const SYSTEM_SOUND> system_sounds();

// play_sound_setting: plays a setting as the user chose it: nothing for an empty one; a
// beep for "beep" or when no sound device is there; a system sound for a key that begins
// with a digit; otherwise the file, with a beep when it does not play.
void play_sound_setting(const std::string &setting);
// play_system_sound: plays the sound-theme event of system sound `key`; a key that is not
// one of system_sounds() plays nothing, and a failure is silent.
void play_system_sound(const std::string &key);

// sound_set_beep: what a beep does (the window side rings the desktop's bell); without
// one a beep writes the terminal bell to standard error.
void sound_set_beep(void (*beep)());
void sound_beep();

// --- The device (one implementation is linked) ---

// sound_device_available: 1 when sound files and theme events can be played at all.
int sound_device_available();
// sound_device_play_file: starts playing the file at `path`; 0 when it plays.
int sound_device_play_file(const std::string &path);
// sound_device_play_event: starts playing sound-theme event `event`; 0 when it plays.
int sound_device_play_event(const std::string &event);
