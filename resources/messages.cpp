// The reports every layer makes to the user: a string of the table, a text, a sound.
#include <string>

#include "platform/shell.h"
#include "resources/strings.h"

namespace {
// A message box shows at most this much; longer texts come from files and logs.
constexpr size_t MESSAGE_MAX = 511;
}

void gserror(int id, const char *str, int flags, int sound) {
    if (sound >= 0) play_sound(sound);
    std::string text;
    if (id) text = load_string(id);
    if (text.size() > MESSAGE_MAX) text.resize(MESSAGE_MAX);
    if (str) text += str;
    if (text.size() > MESSAGE_MAX) text.resize(MESSAGE_MAX);
    message_box(text.c_str(), flags);
}

void pserror(const char *str) { message_box(str ? str : "", MB_CRITICAL); }
