/*
 * Turns page moves into requests in `pending`, filled in under the request lock, with pending.now
 * set last or beside the page number. Moves to a known page are also entered in `history`, whose
 * index is one past the current entry and whose count is the end of the way ahead. Back and
 * forward shift that index themselves and do not add entries.
 */
#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/shell.h"
#include "view/command.h"
#include "view/view.h"

int page_skip = 5;
HISTORY history;


// clamp_page: a page number within the document's pages.
static int clamp_page(int page) {
    if (!request_mutex()) return page;
    int n = psfile.doc ? static_cast<int>(psfile.doc->numpages) : 0;
    release_mutex();
    if (page > n) page = n;
    if (page < 1) page = 1;
    return page;
}

// request_page: every page move is the same request: leave zoom, ask for the page.
static bool request_page(int page) {
    if (!request_mutex()) return false;
    pevola_unzoom();
    pending.pagenum = page;
    pending.now = 1;
    release_mutex();
    return true;
}

// Out-of-range pages are clamped with a sound: 12 of 10 goes to 10.
void pevola_goto_page(int page) {
    if (not_dsc()) return;
    if (!request_mutex()) return;
    int n = psfile.doc ? static_cast<int>(psfile.doc->numpages) : 0;
    release_mutex();
    if (n == 0) return;
    if (page > n) {
        page = n;
        play_sound(SND_NOPAGE);
    }
    if (page < 1) {
        page = 1;
        play_sound(SND_NOPAGE);
    }
    if (request_page(page)) history_add(page);
}

void history_reset() {
    history.index = 0;
    history.count = 0;
}

// With pages 3, 7, 9 and index 1, adding 7 keeps 9 ahead (index 2, count 3); adding 5 drops 7 and
// 9 (index 2, count 2).
void history_add(int page) {
    // Full: the oldest entry is dropped to make room at the end.
    if (history.index >= HISTORY_MAX) {
        for (int i = 1; i < HISTORY_MAX; i++) history.pages[i - 1] = history.pages[i];
        history.index--;
        history.count = history.index;
    }
    if (history.index >= 2 && history.pages[history.index - 1] == page) return;
    // Going to the page that Forward would show keeps the rest of the way ahead.
    if (history.index >= history.count || history.pages[history.index] != page)
        history.count = history.index;
    history.pages[history.index] = page;
    history.index++;
    if (history.count < history.index) history.count = history.index;
}

void history_back() {
    // Entry 0 is the first page visited; nothing lies before it.
    if (history.index <= 1) return;
    history.index--;
    request_page(clamp_page(history.pages[history.index - 1]));
}

// With nothing ahead this acts as Next Page, which adds its own history entry.
void history_forward() {
    if (history.count <= history.index) {
        gs_page_skip(1);
        return;
    }
    if (request_page(clamp_page(history.pages[history.index]))) history.index++;
}

int gs_page_skip(int count) {
    // The document is read under the lock: the interpreter thread may be replacing it.
    if (!request_mutex()) return 0;
    int accepted = 0, page = 0;
    // Without a page list only a single step forward is possible; page stays 0, so history is
    // untouched.
    if (!psfile.doc) {
        if (count == 1 && gsdll.state != ISTATE_IDLE) {
            pevola_unzoom();
            pending.next = 1;
            accepted = 1;
        }
    } else {
        int numpages = (int)psfile.doc->numpages;
        // Only a start at the end is refused: from 8 of 10, a skip of 5 lands on 10; from 10 it
        // fails.
        if (count != 0 && numpages != 0 && !(count > 0 && psfile.pagenum >= numpages) &&
            !(count < 0 && psfile.pagenum <= 1)) {
            page = psfile.pagenum + count;
            if (page > numpages) page = numpages;
            if (page < 1) page = 1;
            pending.pagenum = page;
            pevola_unzoom();
            pending.now = 1;
            accepted = 1;
        }
    }
    release_mutex();
    if (!accepted) {
        play_sound(SND_NOPAGE);
        return 0;
    }
    if (page) history_add(page);
    return 1;
}
