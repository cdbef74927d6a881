// The viewer's Qt windows (private to the window side): the frame, the image window that
// shows the interpreter's page, the status bar and the button bar.
#pragma once
#include <QList>
#include <QMainWindow>
#include <QRgb>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>
#include <map>
#include <span>

#include "view/menus.h"

class PmImage;
class PmStatus;
class PmButtons;
struct BITMAP_REC;

// colour_table: the palette of a 1, 4 or 8-bit page as Qt colours, in index order.
QList<QRgb> colour_table(const BITMAP_REC &bm);

// The frame: menu bar, status bar across the top, button bar down the left, the image
// window with its scroll bars.
class PmFrame : public QMainWindow {
    Q_OBJECT
public:
    PmFrame();
    QScrollBar *vscroll() const { return vscroll_; }
    QScrollBar *hscroll() const { return hscroll_; }
    QAction *action(int id) const;
    void build_menus();
    // rebuild_menus: the menus made anew (after a change of language), check marks kept.
    void rebuild_menus();
    void layout_buttons();
    // the frame size for a wanted image-window size (the frame's decorations added)
    QSize frame_size_for_client(QSize client) const;

protected:
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

    // a typed character that the accelerator table names; true when it was taken
    bool char_accelerator(QKeyEvent *e);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    QMenu *add_menu(int id, const char *caption, QMenu *parent);
    void add_item(QMenu *menu, int id, const char *caption, const char *keys);
    void add_items(QMenu *menu, std::span<const MenuItem> items);
    QAction *recent_anchor_ = nullptr;
    QScrollBar *vscroll_;
    QScrollBar *hscroll_;
    std::map<int, QAction *> actions_;
    std::map<int, QMenu *> menus_;
    friend void init_menu(int);
    friend void enable_menu_item(int, int, int);
};

// The image window (the client window, and the full-screen window): paints the page from
// the interpreter's memory and takes keys, pointer and scroll requests.
class PmImage : public QWidget {
    Q_OBJECT
public:
    explicit PmImage(bool is_fullscreen, QWidget *parent = nullptr);
    bool is_fullscreen() const { return fullscreen_window_; }
    void handle_message(int msg, intptr_t p1, intptr_t p2);
    void size_changed(int cx, int cy);
    void scroll(bool vertical, int command, int amount);
    // bitmap pixel (x from the left, y from the bottom) of a widget point
    QPoint widget_to_bitmap(QPoint p) const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    // page_move: on to the next page's top (1) or back to the previous page's bottom (-1)
    void page_move(int direction);
    // end_page: to the first or the last page of a document whose pages can be chosen
    void end_page(bool last);
    void paint_page(QPainter &p, const QRect &update);
    void paint_overlays(QPainter &p);
    void set_pointer();
    void zoom_click(QPoint pos);
    void link_click(QPoint pos);
    bool fullscreen_window_;
};

// The status bar: file, page, progress and wait texts, and the pointer position box.
class PmStatus : public QWidget {
    Q_OBJECT
public:
    PmStatus(QWidget *parent);
    QSize sizeHint() const override;
    // the text a button shows in place of the file while the pointer is over it
    void set_button_info(const QString &text);
    QString page_text() const;
    QString coord_text() const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString button_info_;
};

// The button bar: one button per frequent command, stacked from the top.
class PmButtons : public QWidget {
    Q_OBJECT
public:
    PmButtons(QWidget *parent);
    bool eventFilter(QObject *o, QEvent *e) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // size_buttons: stacks the buttons from the top; those below the bar's end are hidden
    void size_buttons(int height);
    // more_button: the button whose menu holds the buttons that do not fit
    QPushButton *more_button() const { return more_; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    int button_width_ = 0, button_height_ = 0;
    QPushButton *more_ = nullptr;
};

extern PmFrame *hwnd_frame;
extern PmImage *hwnd_bmp;
extern PmImage *hwnd_image;
extern PmStatus *hwnd_status;
extern PmButtons *hwnd_button;
extern PmImage *hwnd_fullscreen;

// qstr: string `id` of the string table, in the language in use.
QString qstr(int id);
// local_number: a number written in the C locale ("68.152") as the user's locale writes it
// ("68,152"); other texts are left as they are.
QString local_number(const QString &c_text);
// c_number: a number as the user typed it, with the locale's decimal sign or a point, in
// the C locale's form for reading ("120,5" and "120.5" both give "120.5").
std::string c_number(const QString &text);
// localise_buttons: the texts of a dialog's standard buttons in the language in use (Qt's
// own texts follow the language through ui_set_language; this covers a missing file).
void localise_buttons(QWidget *dialog);

// The lasting fit modes of the View menu: the page's resolution follows the window, while
// paging and when it is resized, until a resolution is chosen by hand. Full screen always
// fits the whole page.
constexpr int IDM_FIT_PAGE = 4641;
constexpr int IDM_FIT_WIDTH = 4642;
extern int fit_mode;  // 0, IDM_FIT_PAGE or IDM_FIT_WIDTH
// set_fit_mode: switches to `mode` (0: none) and fits at once.
void set_fit_mode(int mode);
// fit_resolution: the resolution at which the current page fills `room` (window pixels)
// in `mode`; 0 without a page.
float fit_resolution(int mode, QSize room);
// apply_fit: fits the page to the image window when a mode (or full screen) asks for it; 1
// when the resolution changed and the page is drawn anew.
int apply_fit();
// zoom_percent: the shown resolution against the screen's, in percent.
int zoom_percent();
extern float resolution_before_fullscreen;

// pm_dispatch: hands one posted message to the window it is for.
void pm_dispatch(int target, int msg, intptr_t p1, intptr_t p2);
// pm_owner: the parent for dialogs (the frame, or null before it exists).
QWidget *pm_owner();
