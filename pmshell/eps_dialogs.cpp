// The dialogs of the EPS tools.
#include "pmshell/eps_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "eps/eps.h"
#include "interp/gsthread.h"
#include "platform/shell.h"
#include "ui/modeless.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"
#include "settings/options.h"

namespace {

// Supplies two dialogs that the EPS tools call through the hooks set by eps_dialogs_register: a
// modal question answered with 1 or 0, and a modeless prompt that collects clicks on the page. The
// question writes to the options only when Yes is pressed. The prompt runs a message loop inside
// bbox_dialog, which goes on until the dialog closes or the loop ends. Meanwhile hwnd_modeless
// names the dialog, and each click command makes it read the cursor position, pass it to
// bbox_click and show the next prompt or close.
enum { DID_YES = 6, DID_NO = 7, DID_HELP = 54 };

// PSTOEPSDlgProc: the warning before PS to EPS, with the choice of the automatic box.
int pstoeps_warn_dialog() {
    // Set before the dialog runs, because Help and No both call get_help without naming a topic.
    set_help_topic(712);
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog 470");
    dlg.setWindowTitle(qstr(4582));
    auto *layout = new QVBoxLayout(&dlg);
    auto *text = new QLabel(qstr(4583), &dlg);
    text->setWordWrap(true);
    auto *automatic = new QCheckBox(qstr(4584), &dlg);
    automatic->setObjectName("item 471");
    automatic->setChecked(option.auto_bbox != 0);
    auto *buttons = new QDialogButtonBox(&dlg);
    QPushButton *yes = buttons->addButton(QDialogButtonBox::Yes);
    yes->setObjectName("item 6");
    yes->setDefault(true);
    QPushButton *no = buttons->addButton(QDialogButtonBox::No);
    no->setObjectName("item 7");
    QPushButton *help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName("item 54");
    QObject::connect(yes, &QPushButton::clicked, &dlg, [&] {
        // Only Yes stores the box; No or Esc leaves the option as it was.
        option.auto_bbox = automatic->isChecked() ? 1 : 0;
        dlg.done(DID_YES);
    });
    QObject::connect(no, &QPushButton::clicked, &dlg, [&] {
        get_help();
        dlg.done(DID_NO);
    });
    QObject::connect(help, &QPushButton::clicked, &dlg, [] { get_help(); });
    layout->addWidget(text);
    layout->addWidget(automatic);
    layout->addWidget(buttons);
    // No ends with 7 and Esc with QDialog's 0, so both return 0.
    return dlg.exec() == DID_YES ? 1 : 0;
}

// BoundingBoxDlgProc: four clicks on the page, prompted one by one; the image window sends
// each click as command 577 while the dialog is the modeless one. The dialog lives only
// while the capture runs; the message loop goes on meanwhile, so the interpreter keeps
// being served.
class BoundingBoxDlg : public QDialog {
public:
    explicit BoundingBoxDlg(QWidget *parent) : QDialog(parent) {}

protected:
    bool event(QEvent *e) override {
        if (e->type() == PmCommandEvent::type() &&
            static_cast<PmCommandEvent *>(e)->id == IDM_MODELESS_CLICK) {
            e->accept();
            page_click();
            return true;
        }
        return QDialog::event(e);
    }

private:
    void page_click() {
        float x = 0, y = 0;
        int have = get_cursorpos(&x, &y);
        // The result is the string id of the next prompt; 0 ends the capture.
        int next = bbox_click(have, x, y);
        if (next) {
            if (auto *prompt = findChild<QLabel *>("item 576"))
                prompt->setText(QString::fromUtf8(load_string(next)));
            activateWindow();
        } else {
            // WA_DeleteOnClose deletes through the event loop, so the object outlives this
            // handler.
            close();
        }
    }
};

void bbox_dialog() {
    QPointer<QDialog> dlg = new BoundingBoxDlg(pm_owner());
    dlg->setObjectName("dialog 575");
    dlg->setWindowTitle(qstr(4585));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dlg);
    auto *prompt = new QLabel(QString::fromUtf8(load_string(bbox_capture_start())), dlg);
    prompt->setObjectName("item 576");
    prompt->setMinimumWidth(180);
    layout->addWidget(prompt);
    dlg->setModal(false);
    hwnd_modeless = dlg.data();
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    while (dlg && dlg->isVisible() && shell_get_message()) gs_after_message();
    if (hwnd_modeless == dlg.data()) hwnd_modeless = nullptr;
    // Still open here when shell_get_message ended the loop first.
    if (dlg) dlg->close();
}

}  // namespace

void eps_dialogs_register() { set_eps_dialogs(EPS_DIALOGS{pstoeps_warn_dialog, bbox_dialog}); }
