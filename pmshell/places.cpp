// Reopening documents where the user left them: the window's scroll position, as shares of
// the page so that it holds at another resolution or on another screen.
#include "pmshell/places.h"

#include <cmath>
#include <string>

#include "interp/interp.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "view/places.h"

namespace {

int read_scroll(float *x, float *y) {
    if (!hwnd_bmp || !bitmap.valid) return 0;
    const int w = bitmap_window_width(), h = bitmap_window_height();
    if (w <= 0 || h <= 0) return 0;
    *x = float(scroll_x) / w;
    *y = float(scroll_y) / h;
    return 1;
}

}  // namespace

void places_register() {
    place_set_scroll_reader(read_scroll);
    place_enable(1);
}

void places_page_shown() {
    if (!request_mutex()) return;
    const std::string name = psfile.name;
    const int page = psfile.pagenum;
    release_mutex();
    float x, y;
    if (!place_scroll_due(name, page, &x, &y) || !hwnd_bmp || !bitmap.valid) return;
    update_scroll_bars();
    hwnd_bmp->scroll(false, PM_SB_SLIDERPOSITION, int(std::lround(x * bitmap_window_width())));
    hwnd_bmp->scroll(true, PM_SB_SLIDERPOSITION, int(std::lround(y * bitmap_window_height())));
}
