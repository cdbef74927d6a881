// Numbers that go into PostScript, job and argument files and the settings, or that are read
// back from documents, the interpreter and the settings, are written and read the "C" way (a
// decimal point), whatever the desktop's locale: Qt sets the process's locale from the
// environment, and German, French and Italian write a decimal comma.
#pragma once
#include <locale.h>

#include <cstdarg>
#include <cstddef>

// CNumeric: while it lives, the calling thread formats and reads numbers the "C" way.
// Scopes nest; any thread.
class CNumeric {
public:
    CNumeric();
    ~CNumeric();
    CNumeric(const CNumeric &) = delete;
    CNumeric &operator=(const CNumeric &) = delete;

private:
    locale_t old_;
};

// The C library's functions, the "C" way. Any thread.
int c_snprintf(char *buf, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
int c_vsnprintf(char *buf, size_t size, const char *fmt, va_list args);
int c_sscanf(const char *s, const char *fmt, ...) __attribute__((format(scanf, 2, 3)));
float c_strtof(const char *s, char **end);
