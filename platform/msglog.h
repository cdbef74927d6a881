// The message log: one text buffer in memory that takes everything the interpreter prints
// and every diagnostic line of the viewer. Both threads append; the log has its own lock,
// which is the innermost of all (nothing else is taken while it is held).
#pragma once
#include <string>

constexpr int TWLENGTH = 16384;   // bytes of twbuf
constexpr int TWLIMIT = 16382;    // most text the buffer holds after an append
constexpr int TWDROP = 1024;      // oldest bytes given up when an append would not fit

// The text and its length. Always NUL-terminated. Changed only under the log's lock; read
// them through gs_copymess rather than directly.
extern char twbuf[TWLENGTH];
extern int twend;

// gs_addmess_count: appends `count` bytes of `str` (any bytes, not necessarily terminated).
// A piece of 1024 bytes or more is dropped whole; when the text would grow beyond 16382
// bytes, the oldest 1024 bytes go first. Any thread.
void gs_addmess_count(const char *str, int count);
// gs_addmess: appends a NUL-terminated string (null appends nothing). Any thread.
void gs_addmess(const char *str);

// gs_copymess: a copy of the log as it stands, taken under the lock. Any thread.
std::string gs_copymess();
// gs_showmess_text: the log as it stands, to be shown to a person: a NUL byte of the
// interpreter's output becomes the visible mark "\u2400", so that nothing after it is lost
// where texts end at a NUL. Any thread.
std::string gs_showmess_text();
// gs_clearmess: empties the log. Any thread.
void gs_clearmess();

// The /D switch: debug lines go to the log only while it is set.
extern int debug;

// gs_showmess: shows the log window, modal; returns when it closes. Window thread; the
// window side implements it.
void gs_showmess();
