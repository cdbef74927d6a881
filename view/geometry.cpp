#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "view/command.h"
#include "view/view.h"

void pevola_media(int id) {
    if (id == option.media && id != IDM_USERSIZE) return;
    check_menu_item(MENU_MEDIA, option.media, 0);
    option.media = id;
    check_menu_item(MENU_MEDIA, option.media, 1);
    std::string text = get_menu_string(MENU_MEDIA, id);
    std::snprintf(option.medianame, sizeof option.medianame, "%s", text.c_str());
    // Zoom is left before the request goes out: a busy interpreter thread may take the
    // request as soon as the lock is released, and must not size the new paper zoomed.
    zoom = 0;
    gs_resize();
}

void pevola_media_user(int id) {
    const bool first = !psfile.media_chosen;
    // The interpreter thread reads the flag while it sizes the display.
    if (request_mutex()) {
        psfile.media_chosen = 1;
        release_mutex();
    }
    if (id == option.media && id != IDM_USERSIZE) {
        if (first) {
            zoom = 0;
            gs_resize();
        }
        return;
    }
    pevola_media(id);
}

// ask_points: one question of the user-size dialog; 0 when cancelled or not a size. A
// negative answer is no size either: the interpreter could not open a page of it.
static int ask_points(int prompt_id, int current) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", current);
    std::string answer = buf;
    if (!get_string(load_string(prompt_id), answer)) return 0;
    int points = std::atoi(answer.c_str());
    return points > 0 ? points : 0;
}

int pevola_usersize() {
    set_help_topic(711);
    int width = ask_points(657, option.user_width);
    if (width == 0) return 0;
    option.user_width = width;
    pevola_check_usersize();
    int height = ask_points(658, option.user_height);
    if (height == 0) return 0;
    option.user_height = height;
    pevola_check_usersize();
    return 1;
}

void pevola_check_usersize() {
    if (option.user_width > USERSIZE_LIMIT || option.user_height > USERSIZE_LIMIT)
        gserror(840, nullptr, MB_PLAIN, 4);
}

void pevola_orientation(int id) {
    if (id == IDM_AUTOORIENT) {
        check_menu_item(MENU_ORIENTATION, option.orientation, option.auto_orientation);
        option.auto_orientation = !option.auto_orientation;
        check_menu_item(MENU_ORIENTATION, IDM_AUTOORIENT, option.auto_orientation);
    } else {
        if (option.auto_orientation && id != IDM_SWAPLANDSCAPE) {
            // Choosing a fixed orientation ends automatic orientation, even the current one.
            option.auto_orientation = 0;
            check_menu_item(MENU_ORIENTATION, IDM_AUTOORIENT, 0);
        } else if (id == option.orientation) {
            return;
        }
        if (id == IDM_SWAPLANDSCAPE) {
            option.swap_landscape = !option.swap_landscape;
            check_menu_item(MENU_ORIENTATION, IDM_SWAPLANDSCAPE, option.swap_landscape);
            // The swap only shows on a turned page.
            if (option.orientation != IDM_LANDSCAPE && option.orientation != IDM_SEASCAPE &&
                !option.auto_orientation)
                return;
        } else {
            check_menu_item(MENU_ORIENTATION, option.orientation, 0);
            check_menu_item(MENU_ORIENTATION, id, 1);
            option.orientation = id;
        }
    }
    zoom = 0;
    gs_resize();
}

void pevola_unit(int id) {
    check_menu_item(MENU_UNITS, option.unit, 0);
    option.unit = id;
    check_menu_item(MENU_UNITS, option.unit, 1);
}

void gs_magnify(float scale) {
    float nx = std::trunc(option.xdpi * scale + 0.5f);
    float ny = std::trunc(option.ydpi * scale + 0.5f);
    if (nx == option.xdpi && scale > 1.0f) {
        option.xdpi += 1.0f;
        option.ydpi += 1.0f;
    } else {
        option.xdpi = nx;
        option.ydpi = ny;
    }
    zoom = 0;
    gs_resize();
}

static float chosen_xdpi, chosen_ydpi;

void remember_resolution() {
    chosen_xdpi = option.xdpi;
    chosen_ydpi = option.ydpi;
}

void gs_chosen_resolution() {
    if (chosen_xdpi <= 0 || chosen_ydpi <= 0) return;
    if (chosen_xdpi == option.xdpi && chosen_ydpi == option.ydpi && !zoom) return;
    option.xdpi = chosen_xdpi;
    option.ydpi = chosen_ydpi;
    zoom = 0;
    gs_resize();
}

void pevola_unzoom() {
    if (zoom) {
        zoom = 0;
        gs_resize();
    }
}

void gs_resize() {
    if (!request_mutex()) return;
    pending.resize = 1;
    int state = gsdll.state;
    if (gsdll.hmodule && !psfile.doc && state != ISTATE_IDLE) pending.abort = 1;
    if (option.redisplay) {
        if (state == ISTATE_PAGE) {
            if (!psfile.doc) pending.abort = 1;
            pending.now = 1;
        } else if (state == ISTATE_IDLE && psfile.doc) {
            pending.now = 1;
        }
    }
    release_mutex();
}

int zoom_click(float x, float y, int win_width, int win_height) {
    return zoom_click_at(x, y, win_width / 2, win_height / 2);
}

int zoom_click_at(float x, float y, float centre_x, float centre_y) {
    if (!request_mutex()) return zoom;
    if (zoom) {
        zoom = 0;
    } else {
        transform_cursorpos(&x, &y);
        // The window's centre as a page distance: on a turned page the window's width runs
        // along the page's height, so the centre is turned like any other bitmap point.
        float kx = centre_x * 72.0f / option.xdpi;
        float ky = centre_y * 72.0f / option.ydpi;
        transform_point(&kx, &ky);
        zoom = 1;
        display.zoom_xoffset = static_cast<int>(x - kx * option.xdpi / option.zoom_xdpi);
        display.zoom_yoffset = static_cast<int>(y - ky * option.ydpi / option.zoom_ydpi);
    }
    release_mutex();
    return zoom;
}

