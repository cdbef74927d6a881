// Sound settings played through the real libcanberra. The program's own HOME holds an ALSA
// configuration whose default output discards everything, so the tests need no sound card
// and make no noise, while the library still finds, decodes and plays each sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sound.h"

namespace {

int beeps = 0;
std::string scratch;

// A tenth of a second of a quiet tone, as a 16-bit mono WAV file.
void write_wav(const std::string &path) {
    const uint32_t rate = 8000, samples = 800;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&f](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&f](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + samples * 2);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; i++) u16(static_cast<uint16_t>((i % 16) < 8 ? 800 : -800));
}

class RealDevice : public ::testing::Test {
protected:
    void SetUp() override {
        beeps = 0;
        ASSERT_EQ(sound_device_available(), 1) << "libcanberra with an ALSA output";
    }
};

}  // namespace

TEST_F(RealDevice, FilesAndThemeEventsPlay) {
    const std::string wav = scratch + "/my sounds/ding.wav";
    std::filesystem::create_directories(scratch + "/my sounds");
    write_wav(wav);
    EXPECT_EQ(sound_device_play_file(wav), 0) << "a path with blanks is one file name";
    play_sound_setting(wav);
    play_sound_setting("2");  // dialog-warning of the freedesktop theme
    EXPECT_EQ(sound_device_play_event("dialog-warning"), 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(RealDevice, SoundsThatCannotPlayBeepOrStaySilent) {
    const std::string junk = scratch + "/junk.wav";
    std::ofstream(junk) << "this is not a sound";
    EXPECT_NE(sound_device_play_file(junk), 0);
    play_sound_setting(junk);
    EXPECT_EQ(beeps, 1) << "a file that does not play beeps instead";
    play_sound_setting(scratch + "/missing.wav");
    EXPECT_EQ(beeps, 2);
    play_sound_setting("beep");
    EXPECT_EQ(beeps, 3);
    play_sound_setting("");
    EXPECT_EQ(beeps, 3);
}

int main(int argc, char **argv) {
    char tmpl[] = "/tmp/pvsndXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    scratch = tmpl;
    std::ofstream(scratch + "/.asoundrc") << "pcm.!default { type null }\n"
                                             "ctl.!default { type hw card 0 }\n";
    setenv("HOME", scratch.c_str(), 1);
    setenv("CANBERRA_DRIVER", "alsa", 1);
    sound_set_beep([] { beeps++; });
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return rc;
}
