// The shell procedures with Qt: message boxes, the posted-message queue (Qt's event queue),
// sounds, the wait text, menu check marks and texts, and the help topic.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QThread>
#include <cstdlib>
#include <mutex>

#include "interp/interp.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "settings/settings.h"
#include "pmshell/core_calls.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"
#include "view/command.h"

namespace {

// Qt event types carry the message numbers: the UM_ values lie in Qt's user range as they
// are; the system's small numbers (commands, close, scrolling) are moved above QEvent::User.
int event_type_for(int msg) { return msg >= QEvent::User ? msg : QEvent::User + msg; }
int message_for(int type) { return type >= 4096 ? type : type - QEvent::User; }

class ShellEvent : public QEvent {
public:
    ShellEvent(int target, int msg, intptr_t p1, intptr_t p2)
        : QEvent(QEvent::Type(event_type_for(msg))), target(target), p1(p1), p2(p2) {}
    int target;
    intptr_t p1, p2;
};

// Receives the posted messages on the window thread and hands them on.
class Router : public QObject {
public:
    bool event(QEvent *e) override {
        if (auto *se = dynamic_cast<ShellEvent *>(e)) {
            pm_dispatch(se->target, message_for(int(e->type())), se->p1, se->p2);
            return true;
        }
        return QObject::event(e);
    }
};

Router *router() {
    static Router *r = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        r = new Router;
        if (QCoreApplication::instance())
            r->moveToThread(QCoreApplication::instance()->thread());
    });
    return r;
}

}  // namespace

void pm_dispatch(int target, int msg, intptr_t p1, intptr_t p2) {
    (void)target;  // frame messages reach the client window procedure too
    if (hwnd_bmp) {
        hwnd_bmp->handle_message(msg, p1, p2);
    } else if (msg == SHELL_WM_COMMAND && p1 == IDM_COMMAND_LINE) {
        std::free(reinterpret_cast<char *>(p2));
    }
}

int shell_on_window_thread() {
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() ? 1 : 0;
}

int message_box(const char *text, int style) {
    QMessageBox box(pm_owner());
    box.setWindowTitle("Pevola");
    box.setText(QString::fromUtf8(text));
    if (style & MB_CRITICAL)
        box.setIcon(QMessageBox::Critical);
    else if (style & MB_WARNING)
        box.setIcon(QMessageBox::Warning);
    else if (style & MB_QUERY)
        box.setIcon(QMessageBox::Question);
    if (style & MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? MBID_YES : MBID_NO;
    }
    if (style & MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    return box.exec() == QMessageBox::Ok ? MBID_OK : MBID_CANCEL;
}

void shell_post(int target, int msg, intptr_t p1, intptr_t p2) {
    if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
        if (msg == SHELL_WM_COMMAND && p1 == IDM_COMMAND_LINE)
            std::free(reinterpret_cast<char *>(p2));
        return;
    }
    QCoreApplication::postEvent(router(), new ShellEvent(target, msg, p1, p2));
}

void play_sound(int event) {
    if (event < 0 || event >= 8)
        return;
    play_sound_setting(sound[event].file);
}

void pm_beep() {
    // The bell belongs to the window thread; other threads ask it to ring.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        QApplication::beep();
    else
        QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

void info_wait(int string_id) {
    szWait = string_id ? load_string(string_id) : "";
    pm_status_repaint();
    if (hwnd_status)
        hwnd_status->repaint();
}

void info_progress(int string_id, int percent) {
    // The status bar formats the wait text with the drawing's percentage, which belongs to
    // the interpreter thread; the open's share is written into the text instead, with
    // every percent sign doubled for that formatting.
    std::string text = string_id ? load_string(string_id) : "";
    text += " " + std::to_string(percent) + "%";
    szWait.clear();
    for (char c : text) {
        szWait += c;
        if (c == '%') szWait += '%';
    }
    if (hwnd_status) hwnd_status->repaint();
}

int shell_get_message() {
    if (pm_quitting() || !QCoreApplication::instance())
        return 0;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return pm_quitting() ? 0 : 1;
}

void shell_peek_messages() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void check_menu_item(int, int item_id, int checked) {
    if (!hwnd_frame)
        return;
    if (QAction *a = hwnd_frame->action(item_id)) {
        a->setCheckable(true);
        a->setChecked(checked != 0);
    }
}

std::string get_menu_string(int, int item_id) {
    if (!hwnd_frame)
        return std::string();
    QAction *a = hwnd_frame->action(item_id);
    if (!a)
        return std::string();
    QString t = a->text();
    t.replace("&&", "\x01");
    t.remove('&');
    t.replace("\x01", "&");
    return t.toStdString();
}

void set_help_topic(int id) { szHelpTopic = load_string(id); }

