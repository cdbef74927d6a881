/*
 * Keeps the newest messages in one fixed buffer: an append past the limit first drops the oldest
 * block, and readers copy under the same lock.
 */
#include "platform/msglog.h"

#include <cstring>
#include <mutex>

int debug = 0;
char twbuf[TWLENGTH];
int twend = 0;

namespace {
std::mutex twlock;
}

void gs_addmess_count(const char *str, int count) {
    if (!str || count < 0 || count >= TWDROP) return;
    std::lock_guard<std::mutex> g(twlock);
    // With 16000 bytes held, 500 more would pass 16382, so 1024 go and 15476 remain; one drop is
    // enough because count is below TWDROP.
    if (twend + count > TWLIMIT) {
        std::memmove(twbuf, twbuf + TWDROP, static_cast<size_t>(twend - TWDROP));
        twend -= TWDROP;
    }
    std::memcpy(twbuf + twend, str, static_cast<size_t>(count));
    twend += count;
    twbuf[twend] = '\0';
}

void gs_addmess(const char *str) {
    if (!str) return;
    size_t n = std::strlen(str);
    // Tested before the cast, so a huge length cannot wrap into a small int.
    if (n >= static_cast<size_t>(TWDROP)) return;
    gs_addmess_count(str, static_cast<int>(n));
}

std::string gs_copymess() {
    std::lock_guard<std::mutex> g(twlock);
    return std::string(twbuf, static_cast<size_t>(twend));
}

std::string gs_showmess_text() {
    std::string raw = gs_copymess();
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c == '\0') out += "\xe2\x90\x80";  // U+2400 SYMBOL FOR NULL
        else out += c;
    }
    return out;
}

void gs_clearmess() {
    std::lock_guard<std::mutex> g(twlock);
    twend = 0;
    twbuf[0] = '\0';
}
