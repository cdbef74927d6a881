// The progress log of the installation: a message buffer of fixed size that gives up its
// oldest text when full, shown on the progress page (or printed, in a batch run).
#include <cstring>

#include "installer/setup.h"

namespace {

constexpr int LOG_LENGTH = 16384;
constexpr int LOG_LIMIT = 16382;  // most text held after an addition
constexpr int LOG_DROP = 1024;    // oldest bytes given up when an addition would not fit

char log_buffer[LOG_LENGTH];
int log_end = 0;

}  // namespace

void setup_addmess(const char *text) {
    if (!text) return;
    const int count = int(std::strlen(text));
    if (count == 0 || count >= LOG_DROP) return;
    if (log_end + count > LOG_LIMIT) {
        // Start on a whole character, so that no broken UTF-8 sequence heads the log.
        int drop = LOG_DROP;
        while (drop < log_end && (static_cast<unsigned char>(log_buffer[drop]) & 0xc0) == 0x80)
            drop++;
        std::memmove(log_buffer, log_buffer + drop, size_t(log_end - drop));
        log_end -= drop;
    }
    std::memcpy(log_buffer + log_end, text, size_t(count));
    log_end += count;
    log_buffer[log_end] = '\0';
    if (setup_callouts.log_changed) setup_callouts.log_changed(text);
}

std::string setup_log_text() { return std::string(log_buffer, size_t(log_end)); }

void setup_clearmess() {
    log_end = 0;
    log_buffer[0] = '\0';
}
