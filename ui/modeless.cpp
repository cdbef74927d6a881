/*
 * Sends dialogs commands synchronously; the event's accept flag carries the answer.
 */
#include "ui/modeless.h"

#include <QCoreApplication>

QPointer<QWidget> hwnd_modeless;

QEvent::Type PmCommandEvent::type() {
    static const int t = QEvent::registerEventType();
    return QEvent::Type(t);
}

int send_dialog_command(QWidget *dialog, int id) {
    if (!dialog) return 0;
    PmCommandEvent e(id);
    // A new QEvent starts out accepted, which would read as taken.
    e.ignore();  // a dialog that takes the command accepts it
    QCoreApplication::sendEvent(dialog, &e);
    return e.isAccepted() ? 1 : 0;
}
