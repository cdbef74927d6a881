// The find bar along the bottom of the window (private to the window side), and the page on
// display kept across a text run. Window thread.
//
// Ctrl+F opens the bar: what is typed is searched in the whole document's words as Find
// matches them (wildcards, case ignored, across lines and pages), through the same text
// run; Enter and F3 go to the next match, Shift+Enter and Shift+F3 to the previous one, the
// bar counts the matches ("3 of 45"), the matches on the page on display are marked with
// the current one standing out, and Esc closes the bar and takes the marks away. Find and
// Find Next of the Edit menu stay as they are.
#pragma once

class PmFrame;
class PmImage;
class QPainter;

// find_bar_attach: makes the bar once and gives it its keys and texts; called again after
// the menus are made anew (the keys move to the new actions, the texts change language).
void find_bar_attach(PmFrame *frame);
// find_bar_take_text_run: a text run has ended (command 167); true when the bar asked for
// it and has taken its words, so that Find Next does not run as well.
bool find_bar_take_text_run();
// find_bar_paint: the marks of the bar's matches on the page on display.
void find_bar_paint(QPainter &p, const PmImage *image);
// find_bar_matches: the matches the bar shows (page and box of each) and the current one;
// for tests. -1 when none is current.
int find_bar_current();
int find_bar_count();

// text_run_keep_place: the display device is closing; when a text run takes the page away,
// remembers where the page was scrolled to.
void text_run_keep_place();
// text_run_restore_place: a page has arrived; the same page of the same size as before
// the text run goes back to where it was scrolled to.
void text_run_restore_place();
// text_run_cancel: a text run is going: it stops at once (true); false when none runs.
bool text_run_cancel();
