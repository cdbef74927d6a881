// The viewer's state as the tests that drive the real interpreter start from: options for
// small, quick pages and no request left over from the test before.
#pragma once
#include <cstdio>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "settings/settings.h"

// test_options: the defaults with the installed library, 24-bit pages at `dpi`, smoothing on,
// SAFER, quick open, no EPS warning, no automatic turning or redisplay, Letter paper. A test
// changes what it is about after this.
inline void test_options(int dpi) {
    init_options();
    option.gsdll = "libgs.so.10";
    option.depth = 24;
    option.xdpi = option.ydpi = dpi;
    option.alpha_text = option.alpha_graphics = 1;
    option.safer = 1;
    option.quick_open = 1;
    option.epsf_warn = 0;
    option.auto_orientation = 0;
    option.redisplay = 0;
    option.media_rotate = 0;
    std::snprintf(option.medianame, sizeof option.medianame, "Letter");
}

// clear_requests: no document and no pending request.
inline void clear_requests() {
    psfile_free(&psfile);
    pending.unload = pending.abort = pending.restart = pending.reopen = 0;
    pending.next = pending.now = pending.pagenum = pending.resize = pending.text = 0;
    pending.psfile = nullptr;
}
