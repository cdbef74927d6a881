// Words on the page: selecting them by dragging, drawing the selection and the found word,
// and the selected text for the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "platform/msglog.h"
#include "pmshell/core_calls.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/textsel.h"
#include "text/text.h"

namespace {

// While a drag is outside the window, the page scrolls towards the pointer step by step.
QTimer *drag_timer = nullptr;
// The last pointer position of a drag, in widget pixels and possibly outside the widget. It is
// kept because a tick of drag_timer brings no mouse position of its own.
QPoint drag_pos;

// Widget position to page points; false off the page.
bool page_point(const PmImage *image, QPoint pos, float *x, float *y) {
    if (!gsdll.device.load() || !bitmap.valid || !bitmap.pbmi)
        return false;
    const QPoint b = image->widget_to_bitmap(pos);
    if (b.x() < 0 || b.y() < 0 || b.x() >= bitmap_window_width() ||
        b.y() >= bitmap_window_height())
        return false;
    *x = float(b.x()) + 0.5f;
    *y = float(b.y()) + 0.5f;
    // The coordinates are changed in place. The half added before aims at the middle of the pixel,
    // so pixel (10, 20) goes in as 10.5, 20.5.
    transform_cursorpos(x, y);
    return true;
}

// The word under a widget position, or -1.
int word_at(const PmImage *image, QPoint pos) {
    float x, y;
    if (!page_point(image, pos, &x, &y))
        return -1;
    // The word index is built on the first lookup that needs it, and only when the document has a
    // text file name.
    if (!text_index && !psfile.text_name.empty())
        make_text_index();
    return word_find(x, y);
}

// The box of word `i` in widget pixels.
QRectF word_rect(const PmImage *image, int i) {
    // The number is not checked here; highlight_words tests both ends of its range against
    // text_index_count before it asks for a box.
    const TEXTINDEX &w = text_index[i];
    float x0 = float(w.llx), y0 = float(w.lly), x1 = float(w.urx), y1 = float(w.ury);
    map_pt_to_pixel(&x0, &y0);
    map_pt_to_pixel(&x1, &y1);
    const float h = float(image->height());
    // Mapped y values count up from the bottom, widget y values down from the top. With a height
    // of 600, y values of 100 and 112 become 500 and 488; normalized() then swaps them, as the
    // height would otherwise be -12.
    return QRectF(QPointF(x0, h - y0), QPointF(x1, h - y1)).normalized();
}

void offer_selection() {
    // The desktop's own selection gets the words too, as Linux programs do.
    QClipboard *cb = QApplication::clipboard();
    if (cb && cb->supportsSelection() && text_mark_first >= 0)
        cb->setText(QString::fromUtf8(text_selection(text_mark_first, text_mark_last, "\n").c_str()),
                    QClipboard::Selection);
}

}  // namespace

void highlight_words(QPainter &p, int first, int last) {
    if (first < 0 || last < 0)
        return;
    if (first >= text_index_count || last >= text_index_count) {
        gs_addmess("\nhighlight_words called with invalid arguments\n");
        return;
    }
    // A drag towards the start of the text leaves the last word below the first, and the loop only
    // counts upwards.
    if (first > last)
        std::swap(first, last);
    const PmImage *image = hwnd_image;
    if (!image)
        return;
    p.save();
    // XOR with white inverts the colours beneath, so the word stays readable on any background.
    // Filling the same box twice would bring the old picture back.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (int i = first; i <= last; i++)
        p.fillRect(word_rect(image, i), Qt::white);
    p.restore();
}

void text_mark_clear() {
    text_mark_first = text_mark_last = -1;
    text_marking = 0;
    if (drag_timer)
        drag_timer->stop();
}

void text_mark_press(PmImage *image, QPoint pos) {
    const int word = word_at(image, pos);
    // Must be read before the marks change: a click beside the words needs a repaint only if a
    // selection was there to vanish.
    const bool had = text_mark_first >= 0;
    if (word >= 0) {
        text_mark_first = text_mark_last = word;
        text_marking = 1;
        // With the mouse grabbed, moves and the release still arrive when the pointer leaves the
        // widget, which the scrolling in text_mark_move depends on.
        image->grabMouse();
    } else {
        text_mark_clear();
        image->releaseMouse();
    }
    if (had || word >= 0)
        image->update();
}

void text_mark_move(PmImage *image, QPoint pos) {
    if (!text_marking)
        return;
    drag_pos = pos;
    const QRect inside = image->rect();
    if (!inside.contains(pos)) {
        // The timer is made once and used again by later drags. Its callback captures nothing and
        // fetches hwnd_image at each tick, so it stops by itself when the window or the drag is
        // gone.
        if (!drag_timer) {
            drag_timer = new QTimer(qApp);
            drag_timer->setInterval(100);
            QObject::connect(drag_timer, &QTimer::timeout, [] {
                PmImage *img = hwnd_image;
                if (!img || !text_marking) {
                    drag_timer->stop();
                    return;
                }
                const QRect r = img->rect();
                if (r.contains(drag_pos)) {
                    drag_timer->stop();
                    return;
                }
                if (drag_pos.x() < r.left())
                    img->scroll(false, PM_SB_LINEUP, 0);
                else if (drag_pos.x() > r.right())
                    img->scroll(false, PM_SB_LINEDOWN, 0);
                if (drag_pos.y() < r.top())
                    img->scroll(true, PM_SB_LINEUP, 0);
                else if (drag_pos.y() > r.bottom())
                    img->scroll(true, PM_SB_LINEDOWN, 0);
                // After the scroll another word may lie under the same pointer position, so the
                // selection is extended again without waiting for a mouse move.
                text_mark_move(img, drag_pos);
            });
        }
        if (!drag_timer->isActive())
            drag_timer->start();
    }
    // Outside the widget the nearest edge pixel counts: with a width of 800, x = 950 becomes 799.
    // The inner max keeps the upper bound from falling below 0 for an empty widget.
    const QPoint clamped(std::clamp(pos.x(), 0, std::max(0, inside.width() - 1)),
                         std::clamp(pos.y(), 0, std::max(0, inside.height() - 1)));
    const int word = word_at(image, clamped);
    // Over a gap between words the selection keeps its last word. text_mark_first stays put as the
    // anchor of the drag.
    if (word >= 0 && word != text_mark_last) {
        text_mark_last = word;
        image->update();
    }
}

void text_mark_release(PmImage *image) {
    if (!text_marking)
        return;
    // Only the drag ends; the marks stay, so that offer_selection and a later copy_selected_text
    // still find the words.
    text_marking = 0;
    if (drag_timer)
        drag_timer->stop();
    image->releaseMouse();
    offer_selection();
}

bool copy_selected_text() {
    if (!text_index || text_mark_first < 0 || text_mark_last < 0)
        return false;
    const std::string text = text_selection(text_mark_first, text_mark_last, "\n");
    if (text.empty())
        return false;
    QApplication::clipboard()->setText(QString::fromUtf8(text.c_str()));
    return true;
}

void paint_found_word(QPainter &p, const PmImage *image) {
    if (!display.show_find)
        return;
    // The found word has a box of its own in psfile, so it can be drawn without the word index. It
    // is mapped, flipped and inverted as in word_rect and highlight_words.
    const int *tb = psfile.text_box;
    float x0 = float(tb[0]), y0 = float(tb[1]), x1 = float(tb[2]), y1 = float(tb[3]);
    map_pt_to_pixel(&x0, &y0);
    map_pt_to_pixel(&x1, &y1);
    const float h = float(image->height());
    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.fillRect(QRectF(QPointF(x0, h - y0), QPointF(x1, h - y1)).normalized(), Qt::white);
    p.restore();
}
