/*
 * Fills string-table templates in one left-to-right pass, so percent signs inside an argument are
 * copied as they are and never expanded again.
 */
#include "print/report.h"

#include <cstring>

#include "platform/shell.h"
#include "resources/strings.h"

std::string message_text(int id, std::initializer_list<std::string> args) {
    const char *text = load_string(id);
    auto next = args.begin();
    std::string out;
    for (const char *p = text; *p; p++) {
        // At the last character p[1] is the terminating zero, so a lone percent sign there is
        // copied as it stands.
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            p++;
        } else if (p[0] == '%' && p[1] == 's') {
            if (next != args.end()) out += *next++;
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

void print_report(int id, std::initializer_list<std::string> args) {
    gserror(0, message_text(id, args).c_str(), MB_WARNING, SND_ERROR);
}

std::string errno_text(int err) {
    char buf[256];
    // The GNU strerror_r returns the text, in the user's language under setlocale.
    return ::strerror_r(err, buf, sizeof buf);
}
