// What each kind of sound setting plays, through a stand-in device that records it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sound.h"
#include "platform/sound_quiet.h"

using Played = std::vector<std::string>;

TEST(SoundSettings, EachKindOfSettingPlaysWhatItNames) {
    struct Case {
        const char *setting;
        Played played;
    } cases[] = {
        {"", {}},                                          // silence
        {"beep", {"beep"}},                                // beeps even with a device
        {"/usr/share/sounds/my sounds/ding.wav", {"file:/usr/share/sounds/my sounds/ding.wav"}},
        {"2", {"event:dialog-warning"}},                   // a system sound
        {"14", {"event:service-logout"}},
        {"99", {}},                                        // no such system sound: silent
    };
    for (const Case &c : cases) {
        // The record is compared whole below, so it has to start empty for each case.
        quiet_sound_reset();
        quiet_sound_device(true);
        play_sound_setting(c.setting);
        // Comparing the full list also catches extra sounds: "99" must leave no entry at all, not
        // even the beep that a failing file gives.
        EXPECT_EQ(quiet_sound_played(), c.played) << "setting \"" << c.setting << "\"";
    }
}

TEST(SoundSettings, AFileThatDoesNotPlayBeepsInstead) {
    quiet_sound_reset();
    // The predicate picks the paths that fail to play. The attempt is still recorded, so the
    // expected list holds the file first and then the beep.
    quiet_sound_device(true, [](const std::string &p) { return p == "/tmp/broken.wav"; });
    play_sound_setting("/tmp/broken.wav");
    EXPECT_EQ(quiet_sound_played(), (Played{"file:/tmp/broken.wav", "beep"}));
}

TEST(SoundSettings, WithoutASoundDeviceEverySoundBecomesABeep) {
    // One setting of each audible kind: the beep itself, a file and a numbered system sound. Each
    // must leave exactly one "beep", with no "file:" or "event:" entry before it.
    for (const char *setting : {"beep", "/tmp/a.wav", "3"}) {
        quiet_sound_reset();
        quiet_sound_device(false);
        play_sound_setting(setting);
        EXPECT_EQ(quiet_sound_played(), (Played{"beep"})) << setting;
    }
    quiet_sound_reset();
    play_sound_setting("");
    EXPECT_TRUE(quiet_sound_played().empty()) << "an empty setting stays silent";
    // The device setting outlives this test, so it is switched back on for whatever runs next in
    // the process.
    quiet_sound_device(true);
}

TEST(SoundSettings, SystemSoundKeysAreNumbersOfThemeEvents) {
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(system_sounds().empty());
    ASSERT_LE(system_sounds().size(), 14u) << "the Sounds dialog offers at most 14";
    for (const SYSTEM_SOUND &s : system_sounds()) {
        // std::stoi throws on text that does not start with a number, and it ignores whatever
        // follows the digits, so "12x" would count as 12.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(s.key[0]))) << s.key;
        EXPECT_LE(std::stoi(s.key), 100);
        EXPECT_NE(std::string(s.description), "");
    }
}
