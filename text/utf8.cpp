/*
 * Reads NUL-terminated UTF-8 one sequence at a time; decoding and validation share one strict
 * parser and differ in what they do when it returns 0.
 */
#include "text/utf8.h"

// The length of the sequence that `s` starts and its code point, or 0 when it starts none.
static int sequence(const unsigned char *s, uint32_t *cp) {
    unsigned c = s[0];
    int n;
    uint32_t v;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        v = c & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; i++) {
        // The terminating NUL is no continuation byte, so a sequence cut off by the end fails here
        // before anything past it is read.
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Refuses code points written longer than needed: E0 80 80 gives v = 0, below 0x800.
    if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}

std::u32string utf8_decode(const char *s) {
    std::u32string out;
    const unsigned char *p = (const unsigned char *)(s ? s : "");
    while (*p) {
        uint32_t cp;
        int n = sequence(p, &cp);
        if (n == 0) {
            // Just this byte is consumed: E9 61 gives U+00E9, then 'a'.
            out += (char32_t)*p;
            p++;
        } else {
            out += (char32_t)cp;
            p += n;
        }
    }
    return out;
}

int utf8_valid(const char *s) {
    const unsigned char *p = (const unsigned char *)(s ? s : "");
    while (*p) {
        uint32_t cp;
        int n = sequence(p, &cp);
        if (n == 0) return 0;
        p += n;
    }
    return 1;
}
