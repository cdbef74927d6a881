/*
 * Turns the scanner's byte counts into a whole percentage, which the record in ctx remembers so
 * that repeats are dropped.
 */
#include "docmodel/openprogress.h"

#include "platform/shell.h"

namespace {
constexpr int READING = 771; // "Reading..."
}

void open_progress(void *ctx, PS_OFFSET done, PS_OFFSET total)
{
    auto *p = static_cast<OPEN_PROGRESS *>(ctx);
    if (total <= 0)
        return;
    // The delay applies only while shown is -1; once a percentage is up, the clock is not read.
    if (p->shown < 0) {
        std::chrono::duration<double> ran = std::chrono::steady_clock::now() - p->start;
        if (ran.count() < p->delay)
            return;
    }
    int percent = done >= total ? 100 : static_cast<int>(done * 100 / total);
    if (percent == p->shown)
        return;
    p->shown = percent;
    info_progress(READING, percent);
}
