// The image window: paints the interpreter's page straight from the device's memory under
// the device lock, sizes the frame to the page, scrolls, and takes keys and the pointer.
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPaintEvent>
#include <QScreen>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interp/pdf.h"
#include "platform/msglog.h"
#include "platform/shell.h"
#include "pmshell/conf.h"
#include "pmshell/core_calls.h"
#include "ui/modeless.h"
#include "pmshell/findbar.h"
#include "pmshell/pm_windows.h"
#include "pmshell/page_panel.h"
#include "pmshell/places.h"
#include "pmshell/pmshell.h"
#include "pmshell/textsel.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "text/text.h"
#include "view/command.h"
#include "view/view.h"

int client_cx, client_cy;
int fit_dx, fit_dy;
int scroll_max_x, scroll_max_y;
int scroll_x, scroll_y;
int fullscreen;
int on_link, on_link_page;
std::string on_link_uri;
int text_marking, text_mark_first = -1, text_mark_last = -1;

PmImage *hwnd_bmp;
PmImage *hwnd_image;
PmImage *hwnd_fullscreen;

namespace {

// Message boxes asked for by UM_MESSAGE_BOX that are open now, and a log window asked for
// while one was.
int boxes_open = 0;
bool log_after_box = false;

// The log the interpreter asks for after a failure: a plain sentence about the document
// first, when one was being shown.
void show_failure_log() {
    std::string name;
    if (request_mutex()) {
        name = psfile.name;
        release_mutex();
    }
    // Not when the library itself failed (its own box said so): only a document that is none,
    // or one the interpreter stopped on with an error.
    std::string headline;
    if (!name.empty()) {
        headline = document_failure_text(name);
        const std::string log = gs_copymess();
        if (looks_like_document(name) && log.find("Error") == std::string::npos &&
            log.find("error:") == std::string::npos)
            headline.clear();
    }
    show_log(headline);
}

// A file that is neither PostScript nor PDF is never given to the interpreter, whichever road
// it comes by (the command line, a drop, a recent file): one plain sentence says why. True
// when the command was such a file and has been answered.
bool refuse_non_document(int id, intptr_t p2) {
    std::string name;
    if (id == IDM_COMMAND_LINE && p2) {
        const char *line = reinterpret_cast<const char *>(p2);
        if (line[0] == '/' || line[0] == '-') {
            // An option stands first only when a letter follows it; else it is a path.
            if (line[0] == '-' || (std::isalpha(static_cast<unsigned char>(line[1])) &&
                                   (line[2] == ' ' || line[2] == '\0')))
                return false;
        }
        name = line;
    } else if (id >= 114 && id <= 117 && id - 114 < last_files_count) {
        name = last_files[id - 114];
    } else {
        return false;
    }
    if (!is_regular_file(name) || looks_like_document(name)) return false;
    if (id == IDM_COMMAND_LINE) std::free(reinterpret_cast<char *>(p2));
    play_sound(SND_ERROR);
    message_box(non_document_text(name).c_str(), MB_WARNING);
    return true;
}

bool page_shown() {
    return gsdll.device.load() != nullptr && bitmap.valid && bitmap.pbmi != nullptr;
}

// The device lock, held for the life of the object when there is a device to lock.
class DeviceLock {
public:
    DeviceLock() : dev_(gsdll.device.load()) {
        if (dev_ && gsdll.proc_lock_device)
            gsdll.proc_lock_device(dev_, 1);
        else
            dev_ = nullptr;
    }
    ~DeviceLock() {
        if (dev_)
            gsdll.proc_lock_device(dev_, 0);
    }
    bool held() const { return dev_ != nullptr; }

private:
    unsigned char *dev_;
};

QColor background(bool full) {
    if (full)
        return Qt::white;
    return QApplication::palette().color(QPalette::Window);
}


// page_point_at: the page point (in points) under widget position `pos`; false when no page
// is shown there.
bool page_point_at(const PmImage *w, QPoint pos, float *x, float *y) {
    if (!page_shown())
        return false;
    const QPoint b = w->widget_to_bitmap(pos);
    if (b.x() < 0 || b.y() < 0 || b.x() >= bitmap_window_width() ||
        b.y() >= bitmap_window_height())
        return false;
    if (!request_mutex())
        return false;
    *x = float(b.x());
    *y = float(b.y());
    transform_cursorpos(x, y);
    release_mutex();
    return true;
}

// The bitmap's top-left corner in widget coordinates.
QPoint page_origin() {
    return QPoint(display.window_xoffset - scroll_x, display.window_yoffset - scroll_y);
}

// What to do with the scroll position once the page asked for is up: a move back from the
// top edge lands on the previous page's bottom; a step of the wheel's resolution keeps the
// page point under the pointer where it was.
struct AfterPage {
    enum { none, to_top, to_bottom, keep_point } what = none;
    QPoint pos;          // widget position of the pointer
    float x = 0, y = 0;  // page point (points) that was under it
} after_page;

// A page move asked for by the wheel or a key at an edge is still on its way: the turns that
// follow (a touchpad's swipe sends many) wait for it instead of skipping pages or scrolling
// the page that is about to go. A page that never comes frees them after a while.
bool page_move_pending = false;
QElapsedTimer page_move_time;

bool page_move_waiting() {
    if (page_move_pending && page_move_time.isValid() && page_move_time.elapsed() > 1500)
        page_move_pending = false;
    return page_move_pending;
}
// Wheel turns not yet used: beyond an edge, and with Ctrl for the resolution.
int edge_delta = 0, zoom_delta = 0;

}  // namespace

QList<QRgb> colour_table(const BITMAP_REC &bm) {
    QList<QRgb> table;
    int entry = bm.old_format ? 3 : 4;
    int count = bm.palsize / entry;
    unsigned length = bm.pbmi[0] | (bm.pbmi[1] << 8) | (bm.pbmi[2] << 16) |
                      (unsigned(bm.pbmi[3]) << 24);
    const unsigned char *pal = bm.pbmi + length;
    for (int i = 0; i < count; i++)
        table.append(qRgb(pal[i * entry + 2], pal[i * entry + 1], pal[i * entry]));
    return table;
}

PmImage::PmImage(bool is_fullscreen, QWidget *parent)
    : QWidget(parent), fullscreen_window_(is_fullscreen) {
    setObjectName(is_fullscreen ? "Pevola fullscreen client" : "client");
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

QPoint PmImage::widget_to_bitmap(QPoint p) const {
    // bitmap pixels count from the lower left, as the page geometry expects
    const QPoint origin = page_origin();
    return QPoint(p.x() - origin.x(), bitmap_window_height() - 1 - (p.y() - origin.y()));
}

void PmImage::paintEvent(QPaintEvent *e) {
    QPainter p(this);
    const QRect update = e->rect();
    if (!gsdll.device.load() || !bitmap.valid || quitnow) {
        p.fillRect(update, background(fullscreen_window_));
        return;
    }
    DeviceLock lock;
    if (!lock.held()) {
        p.fillRect(update, background(fullscreen_window_));
        return;
    }
    refresh_bitmap_pointer();
    if (scan_bitmap(&bitmap))
        QTimer::singleShot(0, [] { update_scroll_bars(); });
    if (!bitmap.valid || !bitmap.pbmi) {
        p.fillRect(update, background(fullscreen_window_));
        return;
    }
    if (!request_mutex()) {
        p.fillRect(update, background(fullscreen_window_));
        return;
    }
    paint_page(p, update);
    paint_overlays(p);
    release_mutex();
    if (fullscreen_window_)
        setCursor(Qt::BlankCursor);
}

void PmImage::paint_page(QPainter &p, const QRect &update) {
    const int w = bitmap.width, h = bitmap.height;  // the bitmap's own pixels
    const qreal scale = display_scale();
    const QPoint origin = page_origin();
    const QRect page(origin, QSize(bitmap_window_width(), bitmap_window_height()));
    const QRect part = page.intersected(update);

    // The parts of the update area that the page does not cover.
    QRegion outside = QRegion(update).subtracted(QRegion(part));
    for (const QRect &r : outside)
        p.fillRect(r, background(fullscreen_window_));
    if (part.isEmpty())
        return;

    // Top-down rows [ty0, ty1) and columns [sx, sx1) of the bitmap are visible; the device
    // keeps its rows bottom up. On a HiDPI screen a window pixel covers several of them.
    const int sx = std::clamp(int(std::floor((part.left() - origin.x()) * scale)), 0, w);
    const int sx1 = std::clamp(int(std::ceil((part.right() + 1 - origin.x()) * scale)), sx, w);
    const int ty0 = std::clamp(int(std::floor((part.top() - origin.y()) * scale)), 0, h);
    const int ty1 = std::clamp(int(std::ceil((part.bottom() + 1 - origin.y()) * scale)), ty0, h);
    if (sx1 <= sx || ty1 <= ty0)
        return;
    const int bpl = bitmap_row_bytes(&bitmap);
    QImage img;
    p.save();
    p.setClipRect(part);
    if (bitmap.depth == 4) {
        // No 4-bit format to draw from: expand just the visible rows once.
        img = QImage(w, ty1 - ty0, QImage::Format_Indexed8);
        img.setColorTable(colour_table(bitmap));
        for (int row = h - ty1, out = ty1 - ty0 - 1; row < h - ty0; row++, out--) {
            const unsigned char *src = bitmap.bits + size_t(row) * bpl;
            uchar *dst = img.scanLine(out);
            for (int x = 0; x < w; x++)
                dst[x] = (x & 1) ? (src[x / 2] & 0x0f) : (src[x / 2] >> 4);
        }
        p.setTransform(QTransform(1 / scale, 0, 0, 1 / scale, origin.x(), origin.y()));
        p.drawImage(QRectF(sx, ty0, sx1 - sx, ty1 - ty0), img,
                    QRectF(sx, 0, sx1 - sx, ty1 - ty0));
        p.restore();
        return;
    }
    QImage::Format format = bitmap.depth == 1   ? QImage::Format_Mono
                            : bitmap.depth == 8 ? QImage::Format_Indexed8
                                                : QImage::Format_BGR888;
    // Read-only view of the device's rows: no copy of the page is made.
    img = QImage(static_cast<const uchar *>(bitmap.bits), w, h, bpl, format);
    if (bitmap.depth != 24)
        img.setColorTable(colour_table(bitmap));
    // Bitmap pixels counted from the bottom, one screen pixel each.
    p.setTransform(QTransform(1 / scale, 0, 0, -1 / scale, origin.x(), origin.y() + h / scale));
    const QRectF source(sx, h - ty1, sx1 - sx, ty1 - ty0);
    p.drawImage(source, img, source);
    p.restore();
}

void PmImage::paint_overlays(QPainter &p) {
    auto to_widget = [this](float x, float y) {
        map_pt_to_pixel(&x, &y);
        return QPointF(x, height() - y);
    };
    if (psfile.doc && option.show_bbox) {
        const int *bb = psfile.doc->boundingbox;
        if (bb[0] || bb[1] || bb[2] || bb[3]) {
            QRectF r = QRectF(to_widget(bb[0], bb[1]), to_widget(bb[2], bb[3])).normalized();
            p.save();
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            QPen pen(Qt::white);
            pen.setStyle(Qt::DashLine);
            p.setPen(pen);
            p.drawRect(r);
            p.restore();
        }
    }
    paint_found_word(p, this);
    find_bar_paint(p, this);
    highlight_words(p, text_mark_first, text_mark_last);
    PDFLINK link;
    for (int i = 0; pdf_get_link(i, &link); i++) {
        if (link.border[2] == 0)
            continue;
        QRectF r = QRectF(to_widget(link.rect[0], link.rect[1]),
                          to_widget(link.rect[2], link.rect[3]))
                       .normalized();
        p.save();
        QPen pen;
        pen.setWidthF(std::max(1.0f, link.border[2]));
        if (link.color_valid) {
            pen.setColor(QColor::fromRgbF(link.color[0], link.color[1], link.color[2]));
        } else {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            pen.setColor(Qt::white);
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (link.border[2] <= 1 && link.border[0] == 0 && link.border[1] == 0) {
            p.drawRect(r.adjusted(0, 0, -1, -1));
        } else {
            int half = int((0.5f + link.border[2]) * 0.5f);
            p.drawRoundedRect(r.adjusted(half, half, -half, -half), int(link.border[0] + 0.5f),
                              int(link.border[1] + 0.5f));
        }
        p.restore();
    }
}

void PmImage::resizeEvent(QResizeEvent *) {
    size_changed(width(), height());
    // A window resized by hand (many steps a second) is fitted once it rests.
    if (fit_mode || fullscreen_window_) {
        // Goes with the application that owns it (a test program makes several).
        static QPointer<QTimer> settle;
        if (!settle) {
            settle = new QTimer(qApp);
            settle->setSingleShot(true);
            settle->setInterval(150);
            QObject::connect(settle, &QTimer::timeout, [] { apply_fit(); });
        }
        settle->start();
    }
}

bool PmImage::event(QEvent *e) {
    // Shown first, or moved to a screen of another scale: the page is rendered for it.
    if (e->type() == QEvent::Show || e->type() == QEvent::ScreenChangeInternal)
        update_display_scale();
    return QWidget::event(e);
}

void PmImage::size_changed(int cx, int cy) {
    const bool shown = page_shown();
    const int bw = shown ? bitmap_window_width() : 0, bh = shown ? bitmap_window_height() : 0;
    const bool full = fullscreen_window_;
    QRect avail;
    QRect frame_geom;
    if (hwnd_frame) {
        QScreen *s = hwnd_frame->screen();
        avail = s ? s->availableGeometry() : QRect();
        frame_geom = hwnd_frame->frameGeometry();
    }
    // vertical
    if (!shown) {
        fit_dy = 0;
    } else if (bh < cy) {
        fit_dy = bh - cy;
    } else if (!full && fit_page_enabled && avail.isValid()) {
        int below = avail.bottom() - frame_geom.bottom();
        fit_dy = std::min(bh, std::max(0, below) + cy) - cy;
    } else {
        fit_dy = 0;
    }
    client_cy = cy + fit_dy;
    scroll_max_y = std::max(bh - client_cy, 0);
    scroll_y = std::min(scroll_y, scroll_max_y);
    if (!shown)
        client_cy = scroll_max_y = scroll_y = fit_dy = 0;
    // horizontal
    if (!shown) {
        fit_dx = 0;
    } else if (bw < cx) {
        fit_dx = bw - cx;
    } else if (!full && fit_page_enabled && avail.isValid()) {
        int right = avail.right() - frame_geom.right();
        fit_dx = std::min(bw, std::max(0, right) + cx) - cx;
    } else {
        fit_dx = 0;
    }
    client_cx = cx + fit_dx;
    scroll_max_x = std::max(bw - client_cx, 0);
    scroll_x = std::min(scroll_x, scroll_max_x);
    if (!shown)
        client_cx = scroll_max_x = scroll_x = fit_dx = 0;

    if (!full && hwnd_frame) {
        QScrollBar *v = hwnd_frame->vscroll(), *h = hwnd_frame->hscroll();
        const QSignalBlocker bv(v), bhz(h);
        v->setRange(0, scroll_max_y);
        v->setPageStep(shown ? std::max(1, client_cy) : 1);
        v->setSingleStep(std::max(1, client_cy / 16));
        v->setValue(scroll_y);
        v->setEnabled(scroll_max_y > 0);
        h->setRange(0, scroll_max_x);
        h->setPageStep(shown ? std::max(1, client_cx) : 1);
        h->setSingleStep(std::max(1, client_cx / 16));
        h->setValue(scroll_x);
        h->setEnabled(scroll_max_x > 0);
    }
    if (!full && hwnd_frame && option.fit_page && gsdll.device.load() && (fit_dx || fit_dy) &&
        !hwnd_frame->isMaximized() && !hwnd_frame->isFullScreen()) {
        QSize wanted(hwnd_frame->width() + fit_dx, hwnd_frame->height() + fit_dy);
        fit_dx = fit_dy = 0;
        hwnd_frame->resize(wanted);
    }
    display.window_xoffset = -fit_dx / 2;
    display.window_yoffset = -fit_dy / 2;
    if (!full && hwnd_frame && !hwnd_frame->isMinimized()) {
        if (!hwnd_frame->isMaximized()) {
            option.frame_width = hwnd_frame->width();
            option.frame_height = hwnd_frame->height();
        }
        option.frame_maximized = hwnd_frame->isMaximized();
    }
    fit_page_enabled = 0;
    update();
}

void PmImage::scroll(bool vertical, int command, int amount) {
    if (!page_shown())
        return;
    int &pos = vertical ? scroll_y : scroll_x;
    const int max = vertical ? scroll_max_y : scroll_max_x;
    const int size = vertical ? client_cy : client_cx;
    int d;
    switch (command) {
    case PM_SB_LINEUP: d = -size / 16; break;
    case PM_SB_LINEDOWN: d = size / 16; break;
    case PM_SB_PAGEUP: d = std::min(-size, -1); break;
    case PM_SB_PAGEDOWN: d = std::max(size, 1); break;
    case PM_SB_SLIDERPOSITION: d = amount - pos; break;
    case PM_SB_START: d = -pos; break;
    case PM_SB_END: d = max - pos; break;
    case PM_SB_AMOUNT: d = int16_t(amount & 0xffff); break;
    default: d = 0;
    }
    d = std::clamp(d, -pos, max - pos);
    if (d == 0)
        return;
    pos += d;
    if (vertical)
        QWidget::scroll(0, -d);
    else
        QWidget::scroll(-d, 0);
    if (!fullscreen_window_ && hwnd_frame) {
        QScrollBar *bar = vertical ? hwnd_frame->vscroll() : hwnd_frame->hscroll();
        const QSignalBlocker block(bar);
        bar->setValue(pos);
    }
}

void PmImage::keyPressEvent(QKeyEvent *e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    struct KeyScroll {
        int key;
        bool vertical;
        int command;
        bool ctrl_vertical;
        int ctrl_command;
    };
    static const KeyScroll keys[] = {
        {Qt::Key_Home, true, PM_SB_START, false, PM_SB_START},
        {Qt::Key_End, true, PM_SB_END, false, PM_SB_END},
        {Qt::Key_Up, true, PM_SB_LINEUP, true, PM_SB_PAGEUP},
        {Qt::Key_Down, true, PM_SB_LINEDOWN, true, PM_SB_PAGEDOWN},
        {Qt::Key_PageUp, true, PM_SB_PAGEUP, false, PM_SB_PAGEUP},
        {Qt::Key_PageDown, true, PM_SB_PAGEDOWN, false, PM_SB_PAGEDOWN},
        {Qt::Key_Left, false, PM_SB_LINEUP, false, PM_SB_PAGEUP},
        {Qt::Key_Right, false, PM_SB_LINEDOWN, false, PM_SB_PAGEDOWN},
    };
    if (e->key() == Qt::Key_Escape) {
        if (!text_run_cancel())
            pevola_fullscreen_end();
        return;
    }
    // At the page's edge, Page Down and Page Up go on to the next page's top or the previous
    // page's bottom, and Home and End to the first and last page, as Space and Backspace do.
    if (!ctrl && page_shown()) {
        const bool at_top = scroll_y <= 0, at_bottom = scroll_y >= scroll_max_y;
        if ((e->key() == Qt::Key_PageDown && at_bottom) ||
            (e->key() == Qt::Key_PageUp && at_top)) {
            page_move(e->key() == Qt::Key_PageDown ? 1 : -1);
            return;
        }
        if ((e->key() == Qt::Key_Home && at_top) || (e->key() == Qt::Key_End && at_bottom)) {
            end_page(e->key() == Qt::Key_End);
            return;
        }
    }
    for (const KeyScroll &k : keys) {
        if (k.key == e->key()) {
            if (ctrl)
                scroll(k.ctrl_vertical, k.ctrl_command, 0);
            else
                scroll(k.vertical, k.command, 0);
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void PmImage::page_move(int direction) {
    if (page_move_waiting())
        return;
    edge_delta = 0;
    bool possible = false, indexed = false;
    if (request_mutex()) {
        indexed = psfile.doc != nullptr;
        if (!psfile.doc)
            possible = direction > 0 && !psfile.name.empty() && gsdll.state != ISTATE_IDLE;
        else if (direction > 0)
            possible = psfile.pagenum < int(psfile.doc->numpages);
        else
            possible = psfile.pagenum > 1;
        release_mutex();
    }
    if (!possible) {
        // Without a document the key only scrolled, and there was nothing left to scroll.
        if (indexed)
            play_sound(SND_NOPAGE);
        return;
    }
    page_move_pending = true;
    page_move_time.start();
    after_page.what = direction < 0 ? AfterPage::to_bottom : AfterPage::to_top;
    pevola_command(direction > 0 ? 202 : 204);
}

void PmImage::end_page(bool last) {
    // Only a document with pages in order can go straight to one; others stay where they
    // are, as Go To Page does.
    int page = 0;
    if (request_mutex()) {
        if (psfile.doc && psfile.doc->numpages > 0) {
            const int n = int(psfile.doc->numpages);
            page = last ? n : 1;
            if (page == psfile.pagenum)
                page = 0;
        }
        release_mutex();
    }
    if (!page)
        return;
    // The end of the document is the last page's bottom, its start the first page's top.
    after_page.what = last ? AfterPage::to_bottom : AfterPage::to_top;
    pevola_goto_page(page);
}

void PmImage::wheelEvent(QWheelEvent *e) {
    e->accept();
    if (!page_shown())
        return;
    QPoint angle = e->angleDelta();
    QPoint pixels = e->pixelDelta();
    if (e->modifiers() & Qt::ControlModifier) {
        // The resolution steps around the pointer, one step per notch.
        zoom_delta += angle.y() != 0 ? angle.y() : angle.x();
        const int steps = zoom_delta / 120;
        if (steps == 0)
            return;
        zoom_delta -= steps * 120;
        float x, y;
        if (after_page.what != AfterPage::keep_point) {
            const QPoint pos = e->position().toPoint();
            if (page_point_at(this, pos, &x, &y)) {
                after_page.what = AfterPage::keep_point;
                after_page.pos = pos;
                after_page.x = x;
                after_page.y = y;
            }
        }
        for (int i = 0; i < std::abs(steps); i++)
            pevola_command(steps > 0 ? 252 : 253);
        return;
    }
    if (e->modifiers() & Qt::ShiftModifier) {
        // Shift turns the wheel sideways (unless the system already did).
        if (angle.x() == 0) {
            angle = QPoint(angle.y(), 0);
            pixels = QPoint(pixels.y(), 0);
        }
    }
    // A notch scrolls the desktop's number of lines; a touchpad gives its pixels.
    auto amount = [](int angle_delta, int pixel_delta, int size) {
        if (pixel_delta != 0)
            return -pixel_delta;
        const int line = std::max(1, size / 16);
        return -angle_delta * QApplication::wheelScrollLines() * line / 120;
    };
    const int dx = amount(angle.x(), pixels.x(), client_cx);
    const int dy = amount(angle.y(), pixels.y(), client_cy);
    if (dx != 0)
        scroll(false, PM_SB_AMOUNT, dx & 0xffff);
    if (dy == 0 || page_move_waiting())
        return;
    const bool at_edge = dy > 0 ? scroll_y >= scroll_max_y : scroll_y <= 0;
    if (!at_edge) {
        edge_delta = 0;
        scroll(true, PM_SB_AMOUNT, std::clamp(dy, -32000, 32000) & 0xffff);
        return;
    }
    // Beyond the edge: a notch's worth of turning moves to the next or previous page.
    if ((edge_delta > 0) != (dy > 0))
        edge_delta = 0;
    edge_delta += angle.y() != 0 ? -angle.y() : (dy > 0 ? 30 : -30);
    if (std::abs(edge_delta) >= 120)
        page_move(edge_delta > 0 ? 1 : -1);
}

// A move on its way belongs to the document and device that asked for it.
static void forget_page_move() {
    page_move_pending = false;
    edge_delta = zoom_delta = 0;
    after_page.what = AfterPage::none;
}

static void page_arrived() {
    page_move_pending = false;
    edge_delta = 0;
    if (after_page.what == AfterPage::none || !hwnd_image)
        return;
    {
        DeviceLock lock;
        refresh_bitmap_pointer();
        if (lock.held())
            scan_bitmap(&bitmap);
    }
    update_scroll_bars();
    if (after_page.what == AfterPage::to_top) {
        hwnd_image->scroll(true, PM_SB_START, 0);
    } else if (after_page.what == AfterPage::to_bottom) {
        hwnd_image->scroll(true, PM_SB_END, 0);
    } else if (request_mutex()) {
        float x = after_page.x, y = after_page.y;
        map_pt_to_pixel(&x, &y);
        release_mutex();
        const int wx = int(std::lround(x));
        const int wy = hwnd_image->height() - 1 - int(std::lround(y));
        hwnd_image->scroll(false, PM_SB_AMOUNT, (wx - after_page.pos.x()) & 0xffff);
        hwnd_image->scroll(true, PM_SB_AMOUNT, (wy - after_page.pos.y()) & 0xffff);
    }
    after_page.what = AfterPage::none;
}

void PmImage::set_pointer() {
    if (fullscreen_window_) {
        setCursor(szWait.empty() ? Qt::ArrowCursor : Qt::BlankCursor);
        return;
    }
    if (!szWait.empty()) {
        setCursor(Qt::WaitCursor);
        return;
    }
    float x, y;
    int was_on_link = on_link;
    PDFLINK link;
    bool on_page = get_cursorpos(&x, &y);
    if (on_page && is_link(x, y, &link)) {
        on_link = 1;
        on_link_page = link.page;
        on_link_uri = link.uri;
        pm_status_repaint();
        setCursor(Qt::PointingHandCursor);
        return;
    }
    on_link = 0;
    on_link_uri.clear();
    if (was_on_link)
        pm_status_repaint();
    setCursor(on_page ? Qt::CrossCursor : Qt::ArrowCursor);
}

void PmImage::mouseMoveEvent(QMouseEvent *e) {
    text_mark_move(this, e->position().toPoint());
    if (hwnd_status)
        hwnd_status->update();
    float x, y;
    if (measure_open() && !fullscreen_window_ && page_point_at(this, e->position().toPoint(), &x, &y))
        measure_paint(x, y);
    set_pointer();
}

void PmImage::leaveEvent(QEvent *) {
    if (hwnd_status)
        hwnd_status->update();
}

void PmImage::mousePressEvent(QMouseEvent *e) {
    setFocus();
    if (e->button() == Qt::LeftButton) {
        if (fullscreen_window_) {
            pm_dispatch(SHELL_CLIENT, SHELL_WM_COMMAND, 201, 0);
            return;
        }
        if (hwnd_modeless) {
            send_dialog_command(hwnd_modeless, IDM_MODELESS_CLICK);
            return;
        }
        // While measuring, a click on the page is the start of the next measurement.
        float x, y;
        if (measure_open() && page_point_at(this, e->position().toPoint(), &x, &y)) {
            measure_setpoint(x, y);
            return;
        }
        text_mark_press(this, e->position().toPoint());
        link_click(e->position().toPoint());
    } else if (e->button() == Qt::RightButton) {
        if (fullscreen_window_) {
            pm_dispatch(SHELL_CLIENT, SHELL_WM_COMMAND, 204, 0);
            return;
        }
        if (hwnd_modeless) {
            play_sound(SND_BUSY);
            return;
        }
        zoom_click(e->position().toPoint());
    }
}

void PmImage::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton)
        text_mark_release(this);
}

void PmImage::link_click(QPoint) {
    float x, y;
    if (!get_cursorpos(&x, &y))
        return;
    PDFLINK link;
    if (!is_link(x, y, &link))
        return;
    if (link.page == 0) {
        if (!link.uri.empty()) {
            open_link_address(link.uri);
            return;
        }
        play_sound(4);
        message_box(load_string(842), MB_WARNING);
        return;
    }
    if (!request_mutex())
        return;
    pevola_unzoom();
    pending.pagenum = link.page;
    pending.now = 1;
    release_mutex();
    history_add(link.page);
}

void PmImage::zoom_click(QPoint pos) {
    if (!request_mutex())
        return;
    const QPoint b = widget_to_bitmap(pos);
    if (page_shown() && b.x() >= 0 && b.y() >= 0 && b.x() < bitmap_window_width() &&
        b.y() < bitmap_window_height())
    {
        // The clicked point is to come to the middle of what the window shows of the page:
        // of the part scrolled into view, or of the whole page when it is narrower or lower
        // than the window (it is shown centred, so its middle is the window's).
        const float cx = client_cx / 2.0f + scroll_x;
        const float cy = client_cy / 2.0f + (scroll_max_y - scroll_y);
        ::zoom_click_at(float(b.x()), float(b.y()), cx, cy);
    }
    else
        zoom = 0;
    release_mutex();
    shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, 251);
}

void PmImage::closeEvent(QCloseEvent *e) {
    if (!fullscreen_window_) {
        e->accept();
        return;
    }
    // The full-screen window going away hands the page back to the frame.
    hwnd_image = hwnd_bmp;
    hwnd_fullscreen = nullptr;
    fullscreen = 0;
    if (hwnd_frame)
        hwnd_frame->show();
    update_scroll_bars();
    if (hwnd_bmp)
        hwnd_bmp->update();
    if (debug)
        gs_addmess("Full Screen finished\r\n");
    deleteLater();
    e->accept();
}

void PmImage::handle_message(int msg, intptr_t p1, intptr_t p2) {
    switch (msg) {
    case SHELL_WM_COMMAND:
        if (refuse_non_document(int(p1), p2))
            return;
        if (p1 == IDM_FIT_PAGE || p1 == IDM_FIT_WIDTH) {
            set_fit_mode(fit_mode == p1 ? 0 : int(p1));
            return;
        }
        // A resolution chosen by hand ends a fit mode.
        if (fit_mode && (p1 == 213 || p1 == 250 || p1 == 252 || p1 == 253 || p1 == 254))
            set_fit_mode(0);
        if (p1 == 165 || p1 == 167)
            make_text_index();  // a text job has just written the document's words
        if (p1 == 167 && find_bar_take_text_run())
            return;
        if (p1 == 105 && psfile.name.empty())
            pevola_command(101);  // PS to EPS asks for a document first
        pevola_command_message(int(p1), p2);
        return;
    case PM_WM_CLOSE:
        if (hwnd_frame)
            hwnd_frame->close();
        return;
    case PM_WM_VSCROLL:
    case PM_WM_HSCROLL:
        if (hwnd_image)
            hwnd_image->scroll(msg == PM_WM_VSCROLL, int(p2), int(p1));
        return;
    case UM_STATUS:
        szWait = p1 ? load_string(int(p1)) : "";
        pm_status_repaint();
        if (hwnd_image && hwnd_image->underMouse())
            hwnd_image->set_pointer();
        return;
    case UM_MESSAGE_BOX: {
        // The box's own loop handles the messages posted with it; a log asked for meanwhile
        // opens once the box is answered, so that it does not cover the box.
        boxes_open++;
        message_box(load_string(int(p1)), int(p2));
        boxes_open--;
        if (boxes_open == 0 && log_after_box) {
            log_after_box = false;
            show_failure_log();
        }
        return;
    }
    case UM_SHOW_LOG:
        if (boxes_open > 0) {
            log_after_box = true;
            return;
        }
        show_failure_log();
        return;
    case UM_REOPEN: {
        // The file changed while a page waited: open it again at the same page, unless a
        // document is already on its way in (the user opened one, or a text command asked
        // for this one anew): the later request wins.
        std::string name;
        int page = 0;
        if (!request_mutex()) return;
        bool queued = pending.psfile.load() != nullptr;
        if (!queued) {
            name = psfile.name;
            page = psfile.pagenum;
        }
        release_mutex();
        if (queued || name.empty()) return;
        PSFILE *p = pevola_openfile(name.c_str());
        if (!p) return;
        if (!request_mutex()) {
            e_free_psfile(p);
            return;
        }
        if (pending.psfile.load()) {
            release_mutex();
            e_free_psfile(p);
            return;
        }
        p->pagenum = page;
        pending.psfile = p;
        pending.pagenum = page;
        pending.now = 1;
        release_mutex();
        return;
    }
    case UM_TITLE:
        // Another document (or none): the words of the old one no longer apply.
        free_text_index();
        text_mark_clear();
        page_panel_document_changed();
        if (hwnd_frame) {
            QString title = "Pevola";
            if (!psfile.name.empty()) {
                std::string base = psfile.name.substr(psfile.name.find_last_of('/') + 1);
                title += " - " + QString::fromLocal8Bit(base.c_str());
            }
            hwnd_frame->setWindowTitle(title);
        }
        return;
    case UM_PROGRESS:
        percent_pending = 0;
        pm_status_repaint();
        return;
    case UM_TEXT_INDEX:
        make_text_index();
        text_mark_clear();
        return;
    case UM_DEVICE:
        if (!p1) {
            forget_page_move();
            text_run_keep_place();
        }
        if (p1) {
            std::memset(&bitmap, 0, sizeof bitmap);
            if (gsdll.proc_get_bitmap) {
                bitmap.valid = 1;
                DeviceLock lock;
                refresh_bitmap_pointer();
                scan_bitmap(&bitmap);
            }
        } else {
            pevola_fullscreen_end();
            bitmap.valid = 0;
        }
        update_scroll_bars();
        pm_image_repaint();
        return;
    case UM_SYNC:
        if (!fullscreen)
            pm_image_repaint();
        return;
    case UM_PAGE:
        ignore_sync = 0;
        // Pages of another size or orientation are fitted too.
        if (fit_mode || fullscreen)
            QTimer::singleShot(0, [] { apply_fit(); });
        play_sound(SND_PAGE);
        text_run_restore_place();
        if (display.show_find)
            scroll_to_find();
        page_arrived();
        places_page_shown();
        page_panel_page_shown();
        pm_image_repaint();
        pm_status_repaint();
        if (const char *shot = std::getenv("PEVOLA_SCREENSHOT")) {
            // A picture of the window once the page is up, for checking how it looks.
            std::string path = shot;
            QTimer::singleShot(400, [path] {
                if (hwnd_frame)
                    hwnd_frame->grab().save(QString::fromLocal8Bit(path.c_str()));
            });
        }
        return;
    case UM_RESCAN: {
        DeviceLock lock;
        refresh_bitmap_pointer();
        if (lock.held() && scan_bitmap(&bitmap))
            update_scroll_bars();
        pm_image_repaint();
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------

std::string link_address_text(const std::string &uri) {
    std::string out;
    for (unsigned char c : uri) {
        if (c < ' ' || c == 0x7f)
            continue;
        out += char(c);
        if (out.size() >= 300) {
            out += "...";
            break;
        }
    }
    return out;
}

int open_link_address(const std::string &uri) {
    const QUrl url(QString::fromUtf8(uri.c_str()).trimmed(), QUrl::TolerantMode);
    // A document may name any scheme; those that start other programs (file:, a desktop's
    // own handlers) are not followed from a click.
    const QString scheme = url.scheme().toLower();
    const bool web = url.isValid() && (scheme == "http" || scheme == "https" ||
                                       scheme == "ftp" || scheme == "mailto");
    char buf[512];
    if (!web) {
        std::snprintf(buf, sizeof buf, load_string(3001), link_address_text(uri).c_str());
        play_sound(SND_ERROR);
        message_box(buf, MB_WARNING);
        return 0;
    }
    if (!QDesktopServices::openUrl(url)) {
        std::snprintf(buf, sizeof buf, load_string(3002), link_address_text(uri).c_str());
        play_sound(SND_ERROR);
        message_box(buf, MB_WARNING);
        return 0;
    }
    return 1;
}

void refresh_bitmap_pointer() {
    // The device may lay its memory out anew when the page size changes; the header it
    // gives now is the one to read.
    unsigned char *dev = gsdll.device.load();
    if (!bitmap.valid || !dev || !gsdll.proc_get_bitmap)
        return;
    unsigned char *pbmi = nullptr;
    // null while the device has no memory yet: nothing to draw until it has
    bitmap.pbmi = gsdll.proc_get_bitmap(dev, &pbmi) == 0 ? pbmi : nullptr;
}

int bitmap_window_width() {
    return bitmap.width > 0 ? std::max(1, int(std::lround(bitmap.width / display_scale()))) : 0;
}

int bitmap_window_height() {
    return bitmap.height > 0 ? std::max(1, int(std::lround(bitmap.height / display_scale())))
                             : 0;
}

void update_display_scale() {
    if (!hwnd_image)
        return;
    const float scale = float(hwnd_image->devicePixelRatioF());
    if (scale <= 0 || scale == display_scale())
        return;
    if (!request_mutex())
        return;
    display.scale = scale;
    release_mutex();
    // The page drawn for the other screen is rendered again for this one.
    gs_resize();
}

void update_scroll_bars() {
    if (hwnd_image)
        hwnd_image->size_changed(hwnd_image->width(), hwnd_image->height());
}

void pm_image_repaint() {
    if (hwnd_image)
        hwnd_image->update();
}

int get_cursorpos(float *x, float *y) {
    if (!hwnd_image || !page_shown())
        return 0;
    QPoint local = hwnd_image->mapFromGlobal(QCursor::pos());
    if (!hwnd_image->rect().contains(local))
        return 0;
    QPoint b = hwnd_image->widget_to_bitmap(local);
    if (b.x() < 0 || b.y() < 0 || b.x() >= bitmap_window_width() ||
        b.y() >= bitmap_window_height())
        return 0;
    *x = float(b.x());
    *y = float(b.y());
    transform_cursorpos(x, y);
    return 1;
}

void map_pt_to_pixel(float *x, float *y) {
    if (zoom) {
        *x = (*x - display.zoom_xoffset) * option.zoom_xdpi / option.xdpi;
        *y = (*y - display.zoom_yoffset) * option.zoom_ydpi / option.ydpi;
    }
    if (display.epsf_clip && psfile.doc) {
        *x -= psfile.doc->boundingbox[0];
        *y -= psfile.doc->boundingbox[1];
    }
    itransform_point(x, y);
    // bitmap pixels from the lower left, then the image window's pixels from its lower left
    const QPoint origin = page_origin();
    const int window_height = hwnd_image ? hwnd_image->height() : bitmap_window_height();
    *x = *x * option.xdpi / 72.0f + origin.x();
    *y = *y * option.ydpi / 72.0f + (window_height - origin.y() - bitmap_window_height());
}

void scroll_to_find() {
    if (!hwnd_image || !display.show_find)
        return;
    if (!request_mutex())
        return;
    hwnd_image->setUpdatesEnabled(false);
    float x0 = psfile.text_box[0], y0 = psfile.text_box[1];
    float x1 = psfile.text_box[2], y1 = psfile.text_box[3];
    map_pt_to_pixel(&x0, &y0);
    map_pt_to_pixel(&x1, &y1);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    const int cx = hwnd_image->width(), cy = hwnd_image->height();
    if (x0 < 0 || x1 > cx)
        hwnd_image->scroll(false, PM_SB_AMOUNT, int(x0 - cx / 2) & 0xffff);
    if (y1 > cy || y0 < 0)
        hwnd_image->scroll(true, PM_SB_AMOUNT, int(cy / 2 - (y0 + y1) / 2) & 0xffff);
    hwnd_image->setUpdatesEnabled(true);
    release_mutex();
}

void pevola_fullscreen() {
    if (!gsdll.device.load() || hwnd_fullscreen)
        return;
    fullscreen = 1;
    hwnd_fullscreen = new PmImage(true);
    hwnd_fullscreen->setAttribute(Qt::WA_DeleteOnClose, false);
    hwnd_fullscreen->setWindowTitle("Pevola fullscreen client");
    if (hwnd_frame)
        hwnd_fullscreen->addActions(hwnd_frame->findChildren<QAction *>());
    hwnd_image = hwnd_fullscreen;
    // The whole page, as large as the screen allows.
    resolution_before_fullscreen = option.xdpi;
    hwnd_fullscreen->showFullScreen();
    hwnd_fullscreen->activateWindow();
    hwnd_fullscreen->setFocus();
    update_scroll_bars();
    gs_addmess("Full Screen started\r\n");
}

void pevola_fullscreen_end() {
    if (!hwnd_fullscreen)
        return;
    gs_addmess("Full Screen ending\r\n");
    hwnd_fullscreen->close();
    // Back in the window, the resolution it had (or its own fit).
    if (resolution_before_fullscreen > 0) {
        option.xdpi = option.ydpi = resolution_before_fullscreen;
        resolution_before_fullscreen = 0;
        if (!apply_fit())
            gs_resize();
    }
}

int fit_mode = 0;
float resolution_before_fullscreen = 0;

// shown_points: the size in points of what is shown of `page`, turned as the display turns
// it: a PDF page's clip box (EPSF Clip) or media box, an EPS's bounding box where
// `eps_box` asks for it and the display clips to it, else the page's paper.
static void shown_points(int page, bool eps_box, float *pw, float *ph) {
    if (psfile.ispdf && option.epsf_clip && psfile.doc) {
        *pw = float(psfile.doc->boundingbox[2] - psfile.doc->boundingbox[0]);
        *ph = float(psfile.doc->boundingbox[3] - psfile.doc->boundingbox[1]);
    } else if (psfile.ispdf && psfile.doc) {
        // the page's media box, as the interpreter is set up for it
        *pw = float(psfile.doc->default_page_boundingbox[2]);
        *ph = float(psfile.doc->default_page_boundingbox[3]);
    } else if (eps_box && !zoom && display.epsf_clip && psfile.doc && psfile.doc->epsf) {
        *pw = float(psfile.doc->boundingbox[2] - psfile.doc->boundingbox[0]);
        *ph = float(psfile.doc->boundingbox[3] - psfile.doc->boundingbox[1]);
    } else {
        int w, h;
        get_page_paper(page, &w, &h);
        *pw = float(w);
        *ph = float(h);
    }
    if (display.orientation == 1 || display.orientation == 3)
        std::swap(*pw, *ph);
}

float fit_resolution(int mode, QSize room) {
    if (!psfile.doc && !psfile.ispdf)
        return 0;
    float pw, ph;
    shown_points(psfile.pagenum > 0 ? psfile.pagenum : 1, true, &pw, &ph);
    if (pw <= 0 || ph <= 0 || room.width() <= 0 || room.height() <= 0)
        return 0;
    const float by_width = 72.0f * room.width() / pw;
    const float by_height = 72.0f * room.height() / ph;
    const float res = mode == IDM_FIT_WIDTH ? by_width : std::min(by_width, by_height);
    // Whole pixels of resolution: a page a pixel too large would need a scroll bar.
    return std::max(10.0f, std::floor(res * 100) / 100);
}

int apply_fit() {
    int mode = fullscreen ? IDM_FIT_PAGE : fit_mode;
    if (!mode || !hwnd_image)
        return 0;
    const float res = fit_resolution(mode, hwnd_image->size());
    if (res <= 0 || std::abs(res - option.xdpi) < 0.5f)
        return 0;
    option.xdpi = option.ydpi = res;
    zoom = 0;
    gs_resize();
    pm_status_repaint();
    return 1;
}

void set_fit_mode(int mode) {
    fit_mode = mode;
    option.fit_mode = mode == IDM_FIT_PAGE ? 1 : mode == IDM_FIT_WIDTH ? 2 : 0;
    if (hwnd_frame) {
        if (QAction *a = hwnd_frame->action(IDM_FIT_PAGE))
            a->setChecked(mode == IDM_FIT_PAGE);
        if (QAction *a = hwnd_frame->action(IDM_FIT_WIDTH))
            a->setChecked(mode == IDM_FIT_WIDTH);
    }
    apply_fit();
}

int zoom_percent() {
    QScreen *s = hwnd_frame ? hwnd_frame->screen() : QGuiApplication::primaryScreen();
    const double screen_dpi = s ? s->logicalDotsPerInchX() : 96.0;
    const double dpi = zoom ? option.zoom_xdpi : option.xdpi;
    return screen_dpi > 0 ? int(std::lround(dpi / screen_dpi * 100)) : 0;
}

void pevola_fitwin() {
    if (!hwnd_image)
        return;
    float pw, ph;
    shown_points(psfile.pagenum, false, &pw, &ph);
    if (pw <= 0 || ph <= 0)
        return;
    const float W = 72.0f * hwnd_image->width() / pw;
    const float H = 72.0f * hwnd_image->height() / ph;
    float P, Q;
    if (display.orientation == 0 || display.orientation == 2) {
        P = H;
        Q = W;
    } else {
        P = W;
        Q = H;
    }
    float res;
    if (std::abs(option.xdpi - Q) < 0.5f)
        res = P;
    else if (std::abs(option.ydpi - P) < 0.5f)
        res = Q;
    else
        res = std::min(P, Q);
    option.xdpi = option.ydpi = res;
    gs_resize();
}
