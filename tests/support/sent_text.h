// What the tests of the interpreter driver record of the text sent to the interpreter, and
// a counter of occurrences to check it with.
#pragma once
#include <mutex>
#include <string>

namespace sent {

inline std::mutex mutex;
inline std::string text;

// record: the driver's hook on every piece of text sent; any thread.
inline void record(const char *str, int len) {
    std::lock_guard<std::mutex> lk(mutex);
    text.append(str, (size_t)len);
}

// take: everything recorded since the last take, in order.
inline std::string take() {
    std::lock_guard<std::mutex> lk(mutex);
    std::string s;
    s.swap(text);
    return s;
}

}  // namespace sent

// count_of: how often `what` stands in `text`, overlapping occurrences included.
inline int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}
