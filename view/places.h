// Where the user left each document: the page, the resolution and the scroll position of the
// last documents read, so that opening one again puts the reader back where they were, as
// desktop viewers do.
//
// The places live in a file of their own, "places" in $XDG_STATE_HOME/pevola/ (default
// ~/.local/state/pevola/), newest first, at most PLACES_MAX of them. A place belongs to a
// file's full path together with its size and time of change: a file changed since opens at
// its first page. The file is read and rewritten whole at each change, and replaced only
// when the new one is complete (a failed write leaves the old file; owner and mode stay).
//
// Threads: the window thread only. No lock of its own: the document record is read under
// the request lock.
#pragma once
#include <string>
#include <vector>

struct PSFILE;

constexpr int PLACES_MAX = 100;

// PLACE: one document's place. Plain data.
struct PLACE {
    std::string name;          // the document's full path, any bytes but the zero byte
    long long size = -1;       // its length in bytes when it was read
    long long mtime_ns = 0;    // its time of change then, in nanoseconds since 1970
    int page = 1;              // from 1, in display order
    float xdpi = 0, ydpi = 0;  // the resolution it was shown at (0: none kept)
    // The window's top left corner in the page, as shares (0 to 1) of the page's width and
    // height, so that it holds at another resolution or on another screen.
    float scroll_x = 0, scroll_y = 0;
};

// --- The store ----------------------------------------------------------------------------

// places_path: the store's file, by the rule above ("" without HOME and XDG_STATE_HOME).
std::string places_path();
// places_read: the places of the file `path`, newest first, into *list. A missing file is an
// empty list; lines that do not read as a place are skipped. 0 only when the file exists
// but cannot be read.
int places_read(const std::string &path, std::vector<PLACE> *list);
// places_write: replaces the file `path` by `list` (its first PLACES_MAX entries), making its
// directory (private to the user) when needed. 1 on success; 0 when it could not be written,
// the old file then being as it was.
int places_write(const std::string &path, const std::vector<PLACE> &list);
// place_file_state: the size and time of change of the file `name`; 0 when it cannot be
// looked at.
int place_file_state(const std::string &name, long long *size, long long *mtime_ns);

// --- The viewer's use of it ---------------------------------------------------------------

// place_enable: the viewer keeps and restores places (on) or not (off, the default: the
// programs and tests without a window leave the user's places alone).
void place_enable(int on);
// place_set_scroll_reader: how place_leave learns the window's scroll position, as shares
// of the page's width and height; the function returns 0 when no page is shown. Null: none.
void place_set_scroll_reader(int (*reader)(float *x, float *y));

// place_open: the page to show first of document `p`, just opened to be shown. `asked` > 0
// (a page the user named) wins. Otherwise, when the store knows the file unchanged, its
// page (the last page when there are fewer now), and its resolution goes into the options
// and its scroll position is kept for place_scroll_due; else page 1. The file's state is
// taken now for the place that place_leave will write.
int place_open(const PSFILE *p, int asked);
// place_leave: records where the user is in the current document (its page, the
// resolution, the scroll position) before it is closed or replaced, and at exit. Documents
// without pages to choose from have no place. Failures to write are noted in the message
// log only: nothing the user asked for depends on them.
void place_leave();
// place_scroll_due: once, for the first page shown after place_open restored a place: 1 and
// the scroll position to go to when that page is page `page` of the document `name`; else 0
// (the user has moved on, or there is nothing to restore).
int place_scroll_due(const std::string &name, int page, float *x, float *y);
