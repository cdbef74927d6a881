// The open's progress display: while a long document is scanned on the window thread, the
// status bar shows how much of it has been read.
#pragma once
#include <chrono>

#include "docmodel/document.h"

// OPEN_PROGRESS: the state of one open's display.
struct OPEN_PROGRESS {
    std::chrono::steady_clock::time_point start; // when the scan began
    double delay; // seconds of scanning before anything is shown: a quick open shows nothing
    int shown;    // the percentage on show, -1 for none yet
};

// How long a scan runs before its progress is shown.
constexpr double OPEN_PROGRESS_DELAY = 0.25;

// open_progress: the scanner's progress call-out for the open (ctx: an OPEN_PROGRESS). Once
// the scan has run longer than the delay, shows "Reading..." with the share done through
// info_progress, whenever that share changes. Window thread.
void open_progress(void *ctx, PS_OFFSET done, PS_OFFSET total);
