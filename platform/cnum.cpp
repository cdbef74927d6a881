/*
 * Switches the calling thread to one shared "C" locale for the length of a scope, and wraps the C
 * library's number functions in such a scope.
 */
#include "platform/cnum.h"

#include <cstdio>
#include <cstdlib>

namespace {
locale_t c_locale() {
    // Made once and never freed: every thread may hold it at any time.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}
}  // namespace

CNumeric::CNumeric() : old_(uselocale(c_locale())) {}
// Puts back the locale that uselocale returned in the constructor, so nested scopes must end in
// reverse order, on the thread that opened them.
CNumeric::~CNumeric() { uselocale(old_); }

int c_vsnprintf(char *buf, size_t size, const char *fmt, va_list args) {
    CNumeric c;
    return std::vsnprintf(buf, size, fmt, args);
}

int c_snprintf(char *buf, size_t size, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = c_vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

int c_sscanf(const char *s, const char *fmt, ...) {
    CNumeric c;
    va_list args;
    va_start(args, fmt);
    int n = std::vsscanf(s, fmt, args);
    va_end(args);
    return n;
}

float c_strtof(const char *s, char **end) {
    CNumeric c;
    return std::strtof(s, end);
}
