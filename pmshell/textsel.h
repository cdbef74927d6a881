// Words on the shown page (private to the window side): the selection made by dragging
// over words (text_mark_first .. text_mark_last in the word index of text/text.h), its
// drawing, the found word's mark, and the selected text for the clipboard. Window thread.
#pragma once
#include <QPoint>

class PmImage;
class QPainter;

// highlight_words: inverts the boxes of words first..last (either order); -1 draws nothing,
// a number outside the index is logged.
void highlight_words(QPainter &p, int first, int last);
// text_mark_press: the first button went down at `pos`: a word there starts a new
// selection and a drag; elsewhere the selection goes.
void text_mark_press(PmImage *image, QPoint pos);
// text_mark_move: during a drag, the selection reaches to the word under `pos`; outside the
// window the page scrolls towards the pointer every 100 ms.
void text_mark_move(PmImage *image, QPoint pos);
// text_mark_release: the drag ends; the words go to the desktop's selection.
void text_mark_release(PmImage *image);
// text_mark_clear: no selection, no drag.
void text_mark_clear();
// copy_selected_text: the selected words to the clipboard, each followed by a space, a
// line feed before each word that starts a line. False when nothing is selected.
bool copy_selected_text();
// paint_found_word: inverts the box of the found word when it is to be shown.
void paint_found_word(QPainter &p, const PmImage *image);
