// The recording sound device: what would have played, for the tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

// quiet_sound_played: "file:PATH", "event:NAME" and "beep", in order.
std::vector<std::string> quiet_sound_played();
void quiet_sound_reset();
// quiet_sound_device: whether a device is there (default yes), and which files fail to
// play (default none).
void quiet_sound_device(bool available, std::function<bool(const std::string &)> fails = {});
