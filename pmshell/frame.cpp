// The frame: menu bar, status bar across the top, button bar down the left, the image
// window and its scroll bars; files dropped on it; menus enabled as they open.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "eps/eps.h"
#include "interp/interp.h"
#include "interp/textfilter.h"
#include "platform/shell.h"
#include "pmshell/conf.h"
#include "pmshell/core_calls.h"
#include "pmshell/eps_dialogs.h"
#include "pmshell/page_panel.h"
#include "view/command.h"
#include "view/menus.h"
#include "view/places.h"
#include "view/view.h"
#include "pmshell/findbar.h"
#include "pmshell/pm_windows.h"
#include "pmshell/print_dialogs.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "text/text.h"

// Builds the main window and keeps its menus, status bar and button bar in step with the options
// and the interpreter's state. pm_create_windows installs the command hooks, then makes the frame,
// whose constructor fills the window pointers below. Menu items, typed characters and buttons turn
// into a SHELL_WM_COMMAND carrying the command's id, which menus and keys dispatch at once and
// buttons post to the queue. Menus are refreshed as they open and can be rebuilt whole from their
// tables. Closing the frame flags the interpreter to unload; pm_destroy_windows deletes the
// windows later.
PmFrame *hwnd_frame;
PmStatus *hwnd_status;
PmButtons *hwnd_button;
// Shown in the page field of the status bar while not empty. It serves as a printf format that
// receives the percentage done: "Reading %d%%" at 40 shows as "Reading 40%".
std::string szWait;
std::string szHelpTopic = "Overview";

namespace {
// Set by closeEvent, cleared when the windows are created and read through pm_quitting.
bool quitting;

// The key column of a menu item, in the words the desktop uses for keys in the language in
// use ("Strg++" on a German desktop): read from the English text's key, so that every
// language names the same key the same way.
QString key_column(const char *english) {
    // A null text or one without a tab gives an empty column, so the caller can append the result
    // without a test.
    const char *tab = english ? std::strchr(english, '\t') : nullptr;
    if (!tab) return QString();
    const QString key = QString::fromUtf8(tab + 1);
    if (key == "BkSp") return QKeySequence(Qt::Key_Backspace).toString(QKeySequence::NativeText);
    // A single character is a typed letter or sign, shown as it stands.
    if (key.size() == 1) return key;
    // Text that yields an empty sequence is shown as written, so the menu still names some key.
    const QKeySequence seq(key, QKeySequence::PortableText);
    return seq.isEmpty() ? key : seq.toString(QKeySequence::NativeText);
}

// Turns a table caption into Qt's form. The optional English text is used only for the key after
// the tab, and the label itself comes from the caption.
QString menu_caption(const char *caption, const char *english = nullptr) {
    // "~" marks the mnemonic; Qt's mark is "&", and a real "&" must be doubled
    QString s = QString::fromUtf8(caption);
    // This has to come before the "~" step, or the new mnemonic marks would be doubled too: "Black
    // & ~White" becomes "Black && &White".
    s.replace("&", "&&");
    s.replace("~", "&");
    const int tab = s.indexOf('\t');
    // Whatever followed the tab in the caption is dropped and rebuilt from the English key. A
    // caption without a tab gets no key column, even when the English text has one.
    if (tab >= 0) s = s.left(tab + 1) + key_column(english ? english : caption);
    return s;
}

QKeySequence key_sequence(const char *key) {
    if (std::strcmp(key, "Ctrl+Ins") == 0)
        return QKeySequence(Qt::CTRL | Qt::Key_Insert);
    return QKeySequence(QString::fromUtf8(key));
}

// The theme's symbolic (one-colour) pictures of an icon, drawn in the text colour, so that
// every button of the bar looks alike whatever mix of full-colour icons the theme has. Qt
// reads these only as PNG files of a fixed size; a theme without them gives a null icon.
QIcon symbolic_icon(const char *name, const QColor &tint) {
    // Collects at most one picture for each size. With the theme Adwaita, the name view-more and
    // size 24, the first path tried under a search path is
    // Adwaita/24x24/actions/view-more-symbolic.symbolic.png, then the other contexts, then the
    // next search path.
    QIcon icon;
    const QString file = QString::fromUtf8(name) + "-symbolic.symbolic.png";
    for (int size : {16, 24, 32, 48}) {
        const QString dir = QString("%1x%1/").arg(size);
        for (const QString &base : QIcon::themeSearchPaths()) {
            QString found;
            for (const char *context : {"actions", "status", "apps", "places", "legacy"}) {
                QString path = base + "/" + QIcon::themeName() + "/" + dir + context + "/" + file;
                if (QFile::exists(path)) {
                    found = path;
                    break;
                }
            }
            if (found.isEmpty())
                continue;
            QImage image(found);
            // An unreadable picture ends the search for this size only; the remaining sizes are
            // still tried.
            if (image.isNull())
                break;
            // QPainter cannot paint on an indexed image, which a PNG may load as, so the picture
            // is brought to a format with alpha first.
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&image);
            // SourceIn keeps the picture's transparency and replaces its colour, so the shape
            // stays and takes the tint.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), tint);
            p.end();
            icon.addPixmap(QPixmap::fromImage(image));
            break;
        }
    }
    return icon;
}

// Sets the mark without running the command: setChecked emits toggled, while the commands hang on
// triggered. An id that has no action is ignored.
void set_check(int id, bool on) {
    if (!hwnd_frame)
        return;
    if (QAction *a = hwnd_frame->action(id)) {
        a->setCheckable(true);
        a->setChecked(on);
    }
}

void set_check_marks() {
    set_check(179, option.save_settings);
    set_check(180, option.safer);
    set_check(181, option.save_dir);
    set_check(182, option.button_bar);
    set_check(183, option.fit_page);
    set_check(214, option.page_panel);
    set_check(184, option.quick_open);
    set_check(185, option.redisplay);
    set_check(186, option.epsf_clip);
    set_check(187, option.epsf_warn);
    set_check(188, option.ignore_dsc);
    set_check(189, option.show_bbox);
    // For the choices the option holds the menu id itself, so a unit of 192 marks item 192 and
    // clears 191 and 193. Orientation, media and language work the same way.
    for (int id = 191; id <= 193; id++)
        set_check(id, option.unit == id);
    set_check(195, option.unitfine);
    for (int id = 221; id <= 224; id++)
        set_check(id, option.orientation == id);
    set_check(IDM_SWAPLANDSCAPE, option.swap_landscape);
    set_check(IDM_AUTOORIENT, option.auto_orientation);
    for (int id = 301; id <= 317; id++)
        set_check(id, option.media == id);
    set_check(330, option.media_rotate);
    for (int id = 361; id <= 364; id++)
        set_check(id, option.language == id);
    // This option counts from 0 instead of holding an id, so a value of 2 marks item 373.
    for (int id = 371; id <= 373; id++)
        set_check(id, option.pstotext == id - 371);
}
}  // namespace

// --- Frame ---------------------------------------------------------------------------------

PmFrame::PmFrame() {
    setObjectName("frame");
    setWindowTitle("Pevola");
    setAcceptDrops(true);
    QWidget *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    hwnd_status = new PmStatus(central);
    hwnd_button = new PmButtons(central);
    hwnd_bmp = new PmImage(false, central);
    hwnd_image = hwnd_bmp;
    vscroll_ = new QScrollBar(Qt::Vertical, central);
    hscroll_ = new QScrollBar(Qt::Horizontal, central);
    vscroll_->setObjectName("vscroll");
    hscroll_->setObjectName("hscroll");
    grid->addWidget(hwnd_status, 0, 0, 1, 3);
    // The buttons span rows 1 and 2, so the bar runs down past the page to the foot of the
    // horizontal scroll bar.
    grid->addWidget(hwnd_button, 1, 0, 2, 1);
    grid->addWidget(hwnd_bmp, 1, 1);
    grid->addWidget(vscroll_, 1, 2);
    grid->addWidget(hscroll_, 2, 1);
    // Row 1 and column 1 take the spare room, so resizing the window goes to the page while the
    // bars keep their thickness.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    setCentralWidget(central);
    page_panel_attach(grid);
    // valueChanged also fires when code moves the bar, not just the user, so scroll must cope with
    // being told a position it has just set.
    connect(vscroll_, &QScrollBar::valueChanged, this, [](int v) {
        if (hwnd_bmp)
            hwnd_bmp->scroll(true, PM_SB_SLIDERPOSITION, v);
    });
    connect(hscroll_, &QScrollBar::valueChanged, this, [](int v) {
        if (hwnd_bmp)
            hwnd_bmp->scroll(false, PM_SB_SLIDERPOSITION, v);
    });
    // hwnd_frame is still null here, since it is assigned after the constructor returns. Helpers
    // that test it, such as set_check, do nothing yet, which is why pm_create_windows sets the
    // check marks afterwards.
    build_menus();
    layout_buttons();
    hwnd_bmp->setFocus();
}

// Uses find, not the map's index operator, so asking for an unknown id adds no null entry. Callers
// must test for null.
QAction *PmFrame::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu *PmFrame::add_menu(int id, const char *caption, QMenu *parent) {
    caption = language_menu_text(id, caption);
    QMenu *m = parent ? parent->addMenu(menu_caption(caption))
                      : menuBar()->addMenu(menu_caption(caption));
    // The recent files carry their full path as a tooltip.
    m->setToolTipsVisible(true);
    m->setObjectName(QString::number(id));
    menus_[id] = m;
    // The menu's own title action is filed under the same id as the menu, so enable_menu_item can
    // grey a whole submenu as it does a single item.
    actions_[id] = m->menuAction();
    m->menuAction()->setObjectName(QString::number(id));
    // The states are worked out at the moment of opening, so they need not be updated while the
    // menu is closed.
    connect(m, &QMenu::aboutToShow, this, [id] { init_menu(id); });
    if (!parent) {
        // A menu closed with Esc leaves the menu bar holding the keys, with nothing to show
        // it: the page takes them back, as a click on it would give them.
        connect(m, &QMenu::aboutToHide, this, [this] {
            // Put off to the next turn of the event loop, because moving along the menu bar hides
            // one menu just before the next one opens.
            QTimer::singleShot(0, this, [this] {
                QWidget *f = QApplication::focusWidget();
                // Focus is left alone while another popup is up or when some widget other than the
                // menu bar already has it.
                if (QApplication::activePopupWidget() || (f && f != menuBar())) return;
                // A page window that is not inside this frame does not get the focus from here.
                if (hwnd_image && hwnd_image->window() == this) hwnd_image->setFocus();
            });
        });
    }
    return m;
}

void PmFrame::add_item(QMenu *menu, int id, const char *caption, const char *) {
    // Kept before the caption is translated, because the key column is read from the English text.
    const char *english = caption;
    // Full screen answers the desktop's F11 beside the old F4; the menu names the former.
    if (id == 212) english = "\tF11";
    if (caption)
        caption = language_menu_text(id, caption);
    // With no caption the action is nameless and exists only to carry shortcuts for a command that
    // has no menu item.
    QAction *a = caption ? new QAction(menu_caption(caption, english), this) : new QAction(this);
    a->setObjectName(QString::number(id));
    connect(a, &QAction::triggered, this,
            [id] { pm_dispatch(SHELL_CLIENT, SHELL_WM_COMMAND, id, 0); });
    if (menu)
        menu->addAction(a);
    else
        addAction(a);  // keys only: the action lives on the window
    // The latest action made for an id wins; later lookups, shortcuts and enabling reach that one.
    actions_[id] = a;
}

void PmFrame::add_items(QMenu *menu, std::span<const MenuItem> items) {
    // The choices of which one holds at a time show as radio items. The commands set the
    // marks themselves, so the group only keeps the others clear and allows none at all.
    QActionGroup *radio = nullptr;
    for (const MenuItem &m : items) {
        if (m.flags & MIF_SEPARATOR) {
            menu->addSeparator();
        } else if (m.flags & MIF_RECENT) {
            // An invisible separator that marks the place of the recent files; init_menu inserts
            // them in front of it each time the File menu opens.
            recent_anchor_ = menu->addSeparator();
            recent_anchor_->setVisible(false);
        } else if (m.flags & MIF_SUBMENU) {
            // A submenu is filled by the same method one level down, so its radio items get a
            // group of their own.
            add_items(add_menu(m.id, m.text, menu), m.items);
        } else {
            add_item(menu, m.id, m.text, nullptr);
            QAction *a = action(m.id);
            if (m.flags & (MIF_TOGGLE | MIF_RADIO))
                a->setCheckable(true);
            if (m.flags & MIF_RADIO) {
                // The group is made at the first radio item and shared by the others on this
                // level, so marking one of them clears the rest.
                if (!radio) {
                    radio = new QActionGroup(menu);
                    radio->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                }
                radio->addAction(a);
            }
            // Greyed from the start. enable_menu_item repeats this test, so a later refresh does
            // not light up a command that cannot run.
            if ((m.flags & MIF_LATER) || !command_available(m.id))
                a->setEnabled(false);
        }
    }
}

void PmFrame::build_menus() {
    for (const MenuItem &top : main_menu())
        add_items(add_menu(top.id, top.text, nullptr), top.items);
    // The lasting fit modes, after Fit Window in the View menu.
    if (QMenu *view = menus_.count(200) ? menus_[200] : nullptr) {
        // Holds the item that follows 213. Both fit modes are inserted in front of it, page before
        // width; if 213 is last or absent it stays null and insertAction appends them at the end.
        QAction *after = nullptr;
        const QList<QAction *> items = view->actions();
        for (int i = 0; i < items.size(); i++)
            if (items[i]->objectName() == "213" && i + 1 < items.size()) after = items[i + 1];
        for (int id : {IDM_FIT_PAGE, IDM_FIT_WIDTH}) {
            add_item(nullptr, id, load_string(id), nullptr);
            QAction *a = action(id);
            // add_item without a menu puts the action on the window; it is taken off again so that
            // it belongs to the View menu alone.
            removeAction(a);
            view->insertAction(after, a);
            a->setCheckable(true);
            // Marked here because set_check_marks does not cover these two ids, so a rebuild
            // restores the current mode from fit_mode.
            a->setChecked(fit_mode == id);
        }
    }
    // Keys: combinations become shortcuts of the command's action (a hidden one for
    // commands without a menu item); typed characters are matched by char_accelerator.
    for (const Accel &k : accelerators()) {
        if (k.kind != ACC_KEY)
            continue;
        QAction *a = action(k.id);
        if (!a) {
            add_item(nullptr, k.id, nullptr, nullptr);
            a = action(k.id);
        }
        // Keys are added to those already there, since one command can have several entries in the
        // table.
        QList<QKeySequence> keys = a->shortcuts();
        keys << key_sequence(k.key);
        a->setShortcuts(keys);
    }
    // Find and Find Next also answer the desktop's own keys for them.
    for (auto [id, standard] : {std::pair{166, QKeySequence::Find},
                                std::pair{167, QKeySequence::FindNext}}) {
        if (QAction *a = action(id)) {
            QList<QKeySequence> keys = a->shortcuts();
            for (const QKeySequence &k : QKeySequence::keyBindings(standard))
                if (!keys.contains(k))
                    keys << k;
            a->setShortcuts(keys);
        }
    }
    // Has to follow the key setup: the find bar takes Ctrl+F away from action 166 and remembers
    // the keys of 167, so both must already hold their final shortcuts.
    find_bar_attach(this);
}

// Throws the menus away and makes them again from the tables. Pointers obtained earlier from
// action() are no longer valid afterwards.
void PmFrame::rebuild_menus() {
    // The frame's own actions first: the menus' own ones go with their menus.
    for (auto &[id, a] : actions_)
        if (a && a->parent() == this)
            delete a;
    for (auto &[id, menu] : menus_)
        if (menu && menu->parent() == menuBar())
            delete menu;
    menuBar()->clear();
    menus_.clear();
    actions_.clear();
    // The separator went with its menu; build_menus sets a new one.
    recent_anchor_ = nullptr;
    build_menus();
    // New actions carry no marks, so these are set again from the options.
    set_check_marks();
}

// Matches a typed character against the accelerator table and returns true when the key is used
// up. Shift is not among the refused modifiers, because it is needed to type some signs.
bool PmFrame::char_accelerator(QKeyEvent *e) {
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = e->text();
    // Space counts as printable but is left to the normal key handling, as are keys that give no
    // text.
    if (text.size() != 1 || !text[0].isPrint() || text[0] == ' ')
        return false;
    for (const Accel &k : accelerators()) {
        if (k.kind != ACC_CHAR)
            continue;
        // Case is ignored, so "n" and "N" run the same command; the first matching entry of the
        // table wins.
        if (QString::fromUtf8(k.key).compare(text, Qt::CaseInsensitive) == 0) {
            QAction *a = action(k.id);
            // A greyed command still uses up its key, so the key does nothing at all instead of
            // going on to other handling. A command without an action is dispatched anyway.
            if (a && !a->isEnabled())
                return true;
            pm_dispatch(SHELL_CLIENT, SHELL_WM_COMMAND, k.id, 0);
            return true;
        }
    }
    return false;
}

void PmFrame::keyPressEvent(QKeyEvent *e) {
    if (!char_accelerator(e))
        QMainWindow::keyPressEvent(e);
}

void PmFrame::layout_buttons() {
    hwnd_button->setVisible(option.button_bar != 0);
    page_panel_layout();
}

QSize PmFrame::frame_size_for_client(QSize client) const {
    // Adds the difference between the wanted and the present page size to the frame. A frame of
    // 800 by 700 with a page area of 740 by 620, asked for 600 by 400, gives 660 by 480.
    return size() + (client - (hwnd_bmp ? hwnd_bmp->size() : QSize()));
}

void PmFrame::closeEvent(QCloseEvent *e) {
    // Comes before the unload request, while the document is still open.
    place_leave();  // where the user was, for the next time the document is opened
    // The interpreter thread is told to stop; start-up waits for it after the loop ends.
    if (request_mutex()) {
        // The three flags are set under one lock, so the interpreter thread does not see the
        // unload without the abort.
        pending.unload = 1;
        pending.abort = 1;
        pending.now = 1;
        release_mutex();
    }
    quitnow = 1;
    // Posted after the flags, because a waiting thread woken earlier would find nothing to do. It
    // is posted even when the lock was not obtained, as quitnow is set either way.
    if (display.event)
        display.event->post();
    quitting = true;
    pevola_fullscreen_end();
    e->accept();
}

void PmFrame::changeEvent(QEvent *e) {
    // The event arrives on losing activation as well as on gaining it; the second test keeps only
    // the gain, so coming back to the window picks up a file changed meanwhile.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        reload_if_changed();
    QMainWindow::changeEvent(e);
}

void PmFrame::moveEvent(QMoveEvent *e) {
    // A maximized window stores only the flag and a minimized one stores nothing, so the saved
    // position remains that of the normal window.
    if (!isMinimized()) {
        if (!isMaximized()) {
            option.frame_x = x();
            option.frame_y = y();
        }
        option.frame_maximized = isMaximized();
    }
    QMainWindow::moveEvent(e);
}

void PmFrame::dragEnterEvent(QDragEnterEvent *e) {
    // Only files may be dropped, and only as a copy.
    if (!e->mimeData()->hasUrls() || !(e->possibleActions() & Qt::CopyAction))
        return;
    // One address that is not a local file refuses the whole drag, since returning without accept
    // turns the drop down.
    for (const QUrl &u : e->mimeData()->urls())
        if (!u.isLocalFile())
            return;
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void PmFrame::dropEvent(QDropEvent *e) {
    if (!e->mimeData()->hasUrls())
        return;
    for (const QUrl &u : e->mimeData()->urls()) {
        if (!u.isLocalFile())
            continue;
        // the same road as a file named on the command line
        char *line = strdup(u.toLocalFile().toLocal8Bit().constData());
        // Each file becomes a command of its own, in the order dropped. The path is a heap copy
        // because the message is handled after the temporary strings here are gone; nothing in
        // this method frees it.
        shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, IDM_COMMAND_LINE,
                   reinterpret_cast<intptr_t>(line));
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

// --- Status bar ------------------------------------------------------------------------------

PmStatus::PmStatus(QWidget *parent) : QWidget(parent) {
    setObjectName("status");
    // Promises Qt that paintEvent covers the whole widget, so the fill at its start must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize PmStatus::sizeHint() const {
    QFontMetrics fm = fontMetrics();
    // The vertical policy is Fixed, so this height is the bar's actual height and follows the
    // font.
    return QSize(fm.averageCharWidth() * 70, fm.height() + fm.leading() + 6);
}

void PmStatus::set_button_info(const QString &text) {
    // While set, this text stands in place of the file name; an empty text brings the name back.
    button_info_ = text;
    update();
}

// Picks the first text that applies: progress of a text run, then the waiting message, then the
// link under the pointer, then the page number.
QString PmStatus::page_text() const {
    char buf[512];
    std::string reading = pstotext_status_text();
    if (!reading.empty())
        return QString::fromUtf8(reading.c_str());
    if (!szWait.empty()) {
        std::snprintf(buf, sizeof buf, szWait.c_str(), percent_done.load());
        return QString::fromUtf8(buf);
    }
    if (on_link) {
        if (!request_mutex())
            return QString();
        // Only this test needs the lock, which is released before the texts are made. If a link is
        // still noted but no document is open, the ordinary page text is shown.
        bool open = !psfile.name.empty() && psfile.doc;
        release_mutex();
        if (open) {
            if (!on_link_uri.empty())
                return QString::fromUtf8(link_address_text(on_link_uri).c_str());
            std::snprintf(buf, sizeof buf, load_string(621), on_link_page);
            return QString::fromUtf8(buf);
        }
    }
    return QString::fromUtf8(status_page_text().c_str());
}

QString PmStatus::coord_text() const {
    float x, y;
    if (!request_mutex())
        return QString();
    // x and y hold values only when get_cursorpos reports a place on the page, so they are not
    // read otherwise.
    int on_page = !psfile.name.empty() && get_cursorpos(&x, &y);
    release_mutex();
    if (!on_page)
        return QString();
    // Fine units show two decimals and coarse ones none; inches get one more, being the largest
    // unit.
    int d = option.unitfine ? 2 : 0;
    char fmt[32], buf[64];
    switch (option.unit) {
    case 192:
        // The first snprintf writes the format for the second: with d at 2 it becomes "%.2f,
        // %.2fmm".
        std::snprintf(fmt, sizeof fmt, "%%.%df, %%.%dfmm", d, d);
        // Positions are in points, 72 to the inch. An x of 595 gives 209.9, shown as 210 in coarse
        // units.
        std::snprintf(buf, sizeof buf, fmt, x / 72 * 25.4, y / 72 * 25.4);
        break;
    case 193:
        std::snprintf(fmt, sizeof fmt, "%%.%df, %%.%dfin", d + 1, d + 1);
        std::snprintf(buf, sizeof buf, fmt, x / 72, y / 72);
        break;
    default:
        std::snprintf(fmt, sizeof fmt, "%%.%df, %%.%dfpt", d, d);
        std::snprintf(buf, sizeof buf, fmt, double(x), double(y));
        break;
    }
    return QString::fromUtf8(buf);
}

void PmStatus::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QPalette &pal = palette();
    const QRect r = rect();
    p.fillRect(r, pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(QPalette::ButtonText));
    const QFontMetrics fm = fontMetrics();
    const int W = fm.averageCharWidth();
    // The fields are laid out in average character widths. With W at 8 the file box ends near 252,
    // the coordinate box runs from 256 to 416 and the page text starts at 434.
    const QRect file_box(4, 0, 32 * W - 8, r.height());
    const QRect coord_box(32 * W, 2, 20 * W, r.height() - 4);
    // The shown size, in percent of the screen's own, at the right end.
    const QString percent = [] {
        char buf[32];
        std::snprintf(buf, sizeof buf, load_string(4643), zoom_percent());
        return QString::fromUtf8(buf);
    }();
    const int percent_w = fm.horizontalAdvance(percent) + 8;
    const QRect percent_box(r.width() - percent_w - 2, 0, percent_w, r.height());
    // Takes what is left up to the percentage. In a bar 800 wide with a percentage 50 wide it is
    // 314 wide and ends at 748, where the percentage begins. A narrow window gives 0, not a
    // negative width.
    const QRect page_box(54 * W + 2, 0, std::max(0, r.width() - 54 * W - 4 - percent_w), r.height());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (!button_info_.isEmpty()) {
        p.drawText(file_box, flags, button_info_);
    } else if (std::string base = status_file_name(); !base.empty()) {
        QString file = QString::fromUtf8(load_string(610)) + QString::fromLocal8Bit(base.c_str());
        // Elided in the middle, so the start of the name and its extension stay readable.
        p.drawText(file_box, flags, fm.elidedText(file, Qt::ElideMiddle, file_box.width()));
    } else {
        p.drawText(file_box, flags, QString::fromUtf8(load_string(611)));
    }
    p.drawText(page_box, flags, fm.elidedText(page_text(), Qt::ElideMiddle, page_box.width()));
    if (!status_file_name().empty())
        p.drawText(percent_box, Qt::AlignRight | Qt::AlignVCenter, percent);
    // the coordinate box, sunken
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(coord_box.topLeft(), coord_box.topRight());
    p.drawLine(coord_box.topLeft(), coord_box.bottomLeft());
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(coord_box.bottomLeft(), coord_box.bottomRight());
    p.drawLine(coord_box.topRight(), coord_box.bottomRight());
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(coord_box.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, coord_text());
}

void pm_status_repaint() {
    if (hwnd_status)
        hwnd_status->update();
}

// --- Button bar ------------------------------------------------------------------------------

PmButtons::PmButtons(QWidget *parent) : QWidget(parent) {
    setObjectName("buttons");
    // Outside a desktop session Qt knows no icon theme; the desktop's usual one will do.
    if ((QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") &&
        QFile::exists("/usr/share/icons/Adwaita/index.theme")) {
        QStringList paths = QIcon::themeSearchPaths();
        if (!paths.contains("/usr/share/icons"))
            QIcon::setThemeSearchPaths(paths << "/usr/share/icons");
        // Set before the first button is made, because the icon lookups below depend on the theme
        // and its search paths.
        QIcon::setThemeName("Adwaita");
    }
    int width = 0, height = 0;
    for (const ButtonDef &b : button_list()) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::number(b.id));
        QString label = QString::fromUtf8(language_button_text(b.id, b.label));
        // Three steps: the tinted symbolic picture, then the theme's ordinary icon, then the label
        // as text, so a button is never blank for want of an icon.
        QIcon icon = symbolic_icon(b.icon, palette().color(QPalette::ButtonText));
        if (icon.isNull())
            icon = QIcon::fromTheme(b.icon);
        if (icon.isNull()) {
            button->setText(label);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        } else {
            button->setIcon(icon);
            button->setIconSize(QSize(24, 24));
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        button->setAutoRaise(true);
        // Clicking a button leaves the focus on the page, so typed commands go on working.
        button->setFocusPolicy(Qt::NoFocus);
        // Besides naming the button for assistive tools, this is the text eventFilter shows in the
        // status bar and size_buttons puts into the overflow menu.
        button->setAccessibleName(label);
        button->setToolTip(label);
        button->installEventFilter(this);
        const int id = b.id;
        if (!command_available(id))
            button->setEnabled(false);
        // QToolButton posts only when released over the button, as a person expects.
        connect(button, &QToolButton::clicked, this, [id] {
            // Posted, not dispatched, so the command runs from the message loop after the click
            // has been handled.
            shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, id);
            pm_status_repaint();
        });
        // The largest hint sets one size for the whole column, so mixed icons and text labels
        // still line up.
        width = std::max(width, button->sizeHint().width());
        height = std::max(height, button->sizeHint().height());
    }
    // The buttons that do not fit below the bar's end stay reachable from a menu behind
    // the last place.
    more_ = new QPushButton(this);
    more_->setObjectName("more");
    more_->setFlat(true);
    more_->setFocusPolicy(Qt::NoFocus);
    const QString more_label = QString::fromUtf8(load_string(3010));
    more_->setToolTip(more_label);
    more_->setAccessibleName(more_label);
    QIcon more_icon = symbolic_icon("view-more", palette().color(QPalette::ButtonText));
    if (more_icon.isNull())
        more_icon = QIcon::fromTheme("view-more");
    if (more_icon.isNull()) {
        more_->setText(QString::fromUtf8("\u00bb"));
    } else {
        more_->setIcon(more_icon);
        more_->setIconSize(QSize(24, 24));
    }
    more_->setStyleSheet("QPushButton::menu-indicator { image: none; }");
    // Left empty here; size_buttons fills it each time the bar changes height.
    more_->setMenu(new QMenu(more_));
    more_->hide();
    button_width_ = width;
    button_height_ = height;
    // The height hint is ignored by the layout, so the bar takes whatever height it is given and
    // resizeEvent decides how many buttons fit.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
}

QSize PmButtons::sizeHint() const { return QSize(button_width_ + 5, 13 * (button_height_ + 1)); }
// The bar never holds the window open: buttons that do not fit are left out.
QSize PmButtons::minimumSizeHint() const { return QSize(button_width_ + 5, 0); }

void PmButtons::size_buttons(int height) {
    // The overflow button is a QPushButton, so this search leaves it out and it is not counted
    // among the commands.
    const QList<QToolButton *> all =
        findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
    const int step = button_height_ + 1;
    const int room = std::max(0, (height - 2) / step);
    // All fit, or all but the last place's worth, which the overflow button takes.
    const int shown = all.size() <= room ? int(all.size()) : std::max(0, room - 1);
    QMenu *menu = more_->menu();
    // Old entries are deleted first, or each resize would add the hidden commands again.
    menu->clear();
    int y = 2;
    for (int i = 0; i < all.size(); i++) {
        QToolButton *b = all[i];
        b->setGeometry(2, y, button_width_, button_height_);
        b->setVisible(i < shown);
        if (i < shown) {
            // y advances only past shown buttons, so after the loop it is the free place where the
            // overflow button goes.
            y += step;
            continue;
        }
        QAction *a = menu->addAction(b->icon(), b->accessibleName());
        a->setObjectName(b->objectName());
        // Copied at this moment; a button enabled or disabled later shows in the menu only after
        // the next resize.
        a->setEnabled(b->isEnabled());
        const int id = b->objectName().toInt();
        connect(a, &QAction::triggered, this, [id] {
            shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, id);
            pm_status_repaint();
        });
    }
    more_->setGeometry(2, y, button_width_, button_height_);
    // With no room for even one button the overflow button is hidden as well.
    more_->setVisible(shown < all.size() && room > 0);
}

void PmButtons::resizeEvent(QResizeEvent *) { size_buttons(height()); }

void PmButtons::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(width() - 1, 0, width() - 1, height());
}

bool PmButtons::eventFilter(QObject *o, QEvent *e) {
    // The button under the pointer names its command in the status bar.
    if (e->type() == QEvent::Enter && hwnd_status)
        hwnd_status->set_button_info(
            static_cast<QToolButton *>(o)->accessibleName());
    else if (e->type() == QEvent::Leave && hwnd_status)
        hwnd_status->set_button_info(QString());
    // False lets the event go on to the button, which needs it to draw its raised look.
    return false;
}

void show_buttons() {
    if (hwnd_frame)
        hwnd_frame->layout_buttons();
}

// --- Menus -----------------------------------------------------------------------------------

std::string recent_file_text(int number, const std::string &path) {
    char buf[600];
    // The number becomes the mnemonic. A very long path is cut to the buffer, which affects only
    // this label, as the tooltip is made from the full path.
    std::snprintf(buf, sizeof buf, "~%d %s", number, path.c_str());
    std::string s = buf;
    if (s.size() <= 36)
        return s;
    // Longer labels keep their beginning and the file name: "~1
    // /home/me/documents/reports/paper.ps" is 38 long and becomes "~1 /h.../paper.ps".
    size_t sep = s.find_last_of("\\/");
    std::string tail = sep == std::string::npos ? s : s.substr(sep);
    // A tail of 28 still gives 5 + 3 + 28 = 36, the limit above. A longer one is replaced by the
    // number and the last 29 characters, 32 in all.
    if (tail.size() > 28)
        return s.substr(0, 3) + s.substr(s.size() - 29);
    return s.substr(0, 5) + "..." + tail;
}

void enable_menu_item(int, int item_id, int enable) {
    if (!hwnd_frame)
        return;
    if (QAction *a = hwnd_frame->action(item_id)) {
        const MenuItem *m = find_menu_item(item_id);
        // A request to enable counts only for a command that can run. A submenu title is the
        // exception, since it opens a menu and needs no command of its own.
        const bool built = !(m && (m->flags & MIF_LATER)) && command_available(item_id);
        a->setEnabled(enable != 0 && (built || (m && (m->flags & MIF_SUBMENU))));
    }
}

void init_menu(int menu_id) {
    if (!hwnd_frame)
        return;
    if (menu_id == 100) {
        const bool idle = gsdll.state != ISTATE_BUSY;
        enable_menu_item(100, 110, idle);
        enable_menu_item(100, 111, idle);
        enable_menu_item(100, 104, idle);
        enable_menu_item(100, 105, idle);
        QMenu *file = hwnd_frame->menus_[100];
        // The recent files are removed and made anew at each opening, as the list may have changed
        // since. Ids 114 to 117 allow for four.
        for (int id = 114; id <= 117; id++) {
            if (QAction *a = hwnd_frame->action(id)) {
                file->removeAction(a);
                // The map entry goes before the action is deleted, so no lookup can return a dead
                // pointer.
                hwnd_frame->actions_.erase(id);
                delete a;
            }
        }
        // The recent files stand at their place in the File menu.
        QAction *before = hwnd_frame->recent_anchor_;
        for (int i = 0; i < last_files_count && i < 4; i++) {
            QString text = menu_caption(recent_file_text(i + 1, last_files[i]).c_str());
            // Owned by the frame, so rebuild_menus finds it among the frame's own actions and
            // deletes it.
            auto *a = new QAction(text, hwnd_frame);
            a->setToolTip(QString::fromLocal8Bit(last_files[i].c_str()));
            const int id = 114 + i;
            a->setObjectName(QString::number(id));
            QObject::connect(a, &QAction::triggered, hwnd_frame,
                             [id] { pm_dispatch(SHELL_CLIENT, SHELL_WM_COMMAND, id, 0); });
            file->insertAction(before, a);
            hwnd_frame->actions_[id] = a;
        }
    } else if (menu_id == 150) {
        // The document is read under the lock. When it cannot be had, the menu opens with the
        // states it had before.
        if (!request_mutex())
            return;
        const bool idle = gsdll.state != ISTATE_BUSY;
        const bool valid = bitmap.valid && gsdll.device.load();
        const bool eps = psfile.doc && psfile.doc->epsf;
        enable_menu_item(150, 151, valid);
        enable_menu_item(150, 152, valid);
        enable_menu_item(150, 154, eps && idle);
        enable_menu_item(154, 160, eps && idle);
        // These items need a page on display as well as an idle interpreter and an EPS file; item
        // 160 above does without the page.
        for (int id = 155; id <= 159; id++)
            enable_menu_item(154, id, eps && idle && valid);
        // Needs a DOS EPS header that records the start of at least one of its two extra sections.
        const bool dos = psfile.doc && psfile.doc->doseps &&
                         (psfile.doc->doseps->tiff_begin || psfile.doc->doseps->mf_begin);
        enable_menu_item(150, 161, dos && idle);
        enable_menu_item(150, 164, idle);
        enable_menu_item(150, 166, idle);
        enable_menu_item(150, 167, idle);
        release_mutex();
    }
}

// --- Windows as a whole ----------------------------------------------------------------------

namespace {

// Dialog buttons without pictures: the icon theme gives some buttons (OK, Cancel, Help)
// full-colour pictures and others (Copy, Defaults) none, which looks patched together.
class PlainButtonsStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *ret) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

void settle_style() {
    // The cast fails when the running application object is not a QApplication, and then there is
    // no widget style to change.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The type test keeps repeated calls from wrapping the wrapper. The base is given by name, so
    // the new style makes its own instead of leaning on the object being replaced.
    if (!dynamic_cast<PlainButtonsStyle *>(QApplication::style()))
        QApplication::setStyle(new PlainButtonsStyle(QApplication::style()->name()));
}

}  // namespace

int pm_create_windows() {
    // A second call succeeds at once and leaves the existing windows as they are.
    if (hwnd_frame)
        return 1;
    quitting = false;
    settle_style();
    CommandHooks hooks{};
    hooks.fullscreen_end = pevola_fullscreen_end;
    hooks.fullscreen = pevola_fullscreen;
    hooks.fit_window = pevola_fitwin;
    hooks.copy_clipboard = copy_clipboard;
    hooks.show_log = gs_showmess;
    hooks.info_dialog = show_info;
    hooks.about_dialog = show_about;
    hooks.help_contents = help_contents;
    hooks.help_index = help_index;
    hooks.show_help = get_help;
    hooks.update_frame = show_buttons;
    // Returns 1 when there is no page window to paint and 0 once it has been repainted.
    hooks.repaint_image = [] {
        if (!hwnd_image)
            return 1;
        hwnd_image->repaint();
        return 0;
    };
    conf_register(hooks);
    set_command_hooks(hooks);
    text_register_commands();
    text_set_scroll_hook(scroll_to_find);
    print_dialogs_register();
    // Added after the first hand-over, so the whole set is passed a second time with this entry
    // filled in.
    hooks.eps_command = eps_command;
    set_command_hooks(hooks);
    eps_dialogs_register();
    // The constructor builds menus and buttons that ask command_available, so the hooks and
    // registrations come before it.
    hwnd_frame = new PmFrame;
    set_check_marks();
    hwnd_frame->setWindowIcon(QIcon::fromTheme("x-office-document"));
    return 1;
}

void pm_show_frame() {
    if (!hwnd_frame)
        return;
    // Stands for a value that was never saved. Size and position are tested separately, so either
    // can be restored without the other.
    const int unset = 32768;
    if (option.frame_width != unset && option.frame_height != unset && option.frame_width > 0 &&
        option.frame_height > 0)
        hwnd_frame->resize(option.frame_width, option.frame_height);
    else
        hwnd_frame->resize(760, 620);
    if (option.frame_x != unset && option.frame_y != unset)
        hwnd_frame->move(option.frame_x, option.frame_y);
    // The normal size and place are applied first, so leaving the maximized state returns to them.
    if (option.frame_maximized)
        hwnd_frame->showMaximized();
    else
        hwnd_frame->show();
}

void pm_destroy_windows() {
    // Full screen is ended while the frame still exists; a full-screen window left over after that
    // is deleted separately.
    pevola_fullscreen_end();
    if (hwnd_fullscreen) {
        delete hwnd_fullscreen;
        hwnd_fullscreen = nullptr;
    }
    delete hwnd_frame;
    hwnd_frame = nullptr;
    // These windows were children of the frame and went with it, so their pointers are cleared for
    // the code that tests them for null.
    hwnd_bmp = hwnd_image = nullptr;
    hwnd_status = nullptr;
    hwnd_button = nullptr;
    fullscreen = 0;
}

int pm_quitting() { return quitting ? 1 : 0; }

QWidget *pm_owner() {
    // A dialog owned by the frame could open behind the full-screen window, so that window is
    // preferred while it exists. Before any window is made the result is null, and a dialog then
    // has no parent.
    if (hwnd_fullscreen)
        return hwnd_fullscreen;
    return hwnd_frame;
}
