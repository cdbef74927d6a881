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

std::string load_string_with(int id, const std::vector<std::string> &args) {
    const char *p = load_string(id);
    std::string out;
    size_t next = 0;
    for (; *p; p++) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < args.size()) out += args[next++];
            p++;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

void file_error(int id, const std::string &file, const std::string &reason) {
    // The reason must survive the message box's limit, so a very long name gives way.
    std::string name = file;
    if (name.size() > 300) name = name.substr(0, 140) + "..." + name.substr(name.size() - 140);
    std::string text = load_string_with(id, {name, reason});
    gserror(0, text.c_str(), MB_WARNING, SND_ERROR);
}

void pserror(const char *str) { message_box(str ? str : "", MB_CRITICAL); }
