// The modeless dialog that takes the page's first-button clicks (the bounding-box dialog,
// the configuration wizard's page), and the commands the viewer sends to a dialog.
#pragma once
#include <QEvent>
#include <QPointer>
#include <QWidget>

// hwnd_modeless: the registered dialog, or null. While one is registered, a first-button
// click on the page is sent to it as command 577 instead of following links or marking
// text, and the second button only sounds "Busy".
extern QPointer<QWidget> hwnd_modeless;

// The click on the page that goes to hwnd_modeless.
constexpr int IDM_MODELESS_CLICK = 577;

// A command sent to a dialog (the window system's WM_COMMAND to a dialog window). A dialog
// that takes commands handles this event type in its event().
class PmCommandEvent : public QEvent {
public:
    static QEvent::Type type();
    explicit PmCommandEvent(int id) : QEvent(type()), id(id) {}
    int id;
};

// send_dialog_command: delivers command `id` to `dialog` at once; 1 when it took it.
int send_dialog_command(QWidget *dialog, int id);
