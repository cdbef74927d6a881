// The installer's wizard: its pages on the shared page mechanism, their checks, the progress
// page that runs the installation, and the installer's dialogs.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "installer/setup.h"
#include "installer/setup_gui.h"
#include "installer/setup_internal.h"
#include "installer/setup_strings.h"
#include "platform/country.h"
#include "platform/shell.h"
#include "ui/wizard.h"

// Builds the installer's window and steers the user through it. create_dialog() resets the shared
// flags, registers the callbacks in setup_callouts, has make_pages() build the pages and shows the
// first one. From there the pages table sets the route: a page's check function stores the user's
// choices in the installer's globals and may name another page to go to. finish() schedules
// run_install(), which runs do_install() on the interface thread and then points the progress page
// at success or failure. destroy_dialog() takes down the callbacks and the window together.
int setup_finished = 0;
// The page now on show, kept current by the wizard_page_shown hook; run_install() compares it with
// the progress page before moving on by itself.
QWidget *hwnd_current = nullptr;

namespace {

enum {
    PAGE_WELCOME = 200,
    PAGE_NOTICES = 250,
    PAGE_COMPONENTS = 580,
    PAGE_DEST = 320,
    PAGE_MAKEDIR = 330,
    PAGE_CONFIG = 340,
    PAGE_READY = 585,
    PAGE_PROGRESS = 570,
    PAGE_DONE = 590,
    PAGE_FAILED = 595,
};
// These numbers become object names such as "item 203", and item() finds a control by that name,
// so a number must be unique among the controls of its page.
enum {
    ID_VERSIONS = 203,
    ID_GSVER = 581,
    ID_ARROWS = 582,
    ID_PEVOLA = 583,
    ID_GS = 584,
    ID_GS_NOTE = 587,
    ID_DIR = 52,
    ID_GSDIR = 322,
    ID_NEWDIR = 331,
    ID_UPDATE_CONFIG = 106,
    ID_KEEP_BACKUP = 107,
    ID_OBJECT = 586,
    ID_LOG = 571,
    ID_COPY = 572,
    ID_BACKUP_TEXT = 591,
    ID_OBJECT_TEXT = 592,
    ID_REASON = 596,
    ID_MISSING_PATH = 351,
};

int check_gsver(QWidget *page);
int check_dir(QWidget *page);
int make_dir(QWidget *page);
int finish(QWidget *page);
int done(QWidget *page);

// The columns hold the page, its Back target, its Next target and the check for leaving it. A
// check that returns 0 accepts the Next column; a page id leads there instead. The progress page
// points at itself both ways until run_install() changes its next entry. The row with id 0 ends
// the table, and the loops over it stop there.
WIZPAGE pages[] = {
    {PAGE_WELCOME, PAGE_WELCOME, PAGE_NOTICES, nullptr, nullptr},
    {PAGE_NOTICES, PAGE_WELCOME, PAGE_COMPONENTS, nullptr, nullptr},
    {PAGE_COMPONENTS, PAGE_NOTICES, PAGE_DEST, check_gsver, nullptr},
    {PAGE_DEST, PAGE_COMPONENTS, PAGE_MAKEDIR, check_dir, nullptr},
    {PAGE_MAKEDIR, PAGE_DEST, PAGE_CONFIG, make_dir, nullptr},
    {PAGE_CONFIG, PAGE_DEST, PAGE_READY, nullptr, nullptr},
    {PAGE_READY, PAGE_DEST, PAGE_PROGRESS, finish, nullptr},
    {PAGE_PROGRESS, PAGE_PROGRESS, PAGE_PROGRESS, nullptr, nullptr},
    {PAGE_DONE, PAGE_PROGRESS, PAGE_DONE, done, nullptr},
    {PAGE_FAILED, PAGE_PROGRESS, PAGE_FAILED, done, nullptr},
    {0, 0, 0, nullptr, nullptr},
};

// Parent of the pages and of the boxes shown over them; null while there is no window, which is
// how create_dialog() knows that it has to build one.
QDialog *frame = nullptr;

QString text_of(int id) { return QString::fromUtf8(load_string(id)); }

// A page not built yet, an id not found on it or a control of another type gives null, so the
// helpers below test the result before using it.
template <class T>
T *item(int page, int id) {
    WIZPAGE *p = find_page_from_id(page);
    return p && p->hwnd ? p->hwnd->findChild<T *>(QString("item %1").arg(id)) : nullptr;
}

QWidget *page_widget(int id) {
    WIZPAGE *p = find_page_from_id(id);
    return p ? p->hwnd : nullptr;
}

// A control that can't be found reads as an empty string, the same as a field left blank.
std::string field(int page, int id) {
    QLineEdit *e = item<QLineEdit>(page, id);
    return e ? e->text().toStdString() : std::string();
}

// A disabled box counts as off even when it is ticked, so an option the user can't reach is not
// installed.
bool checked(int page, int id) {
    QCheckBox *b = item<QCheckBox>(page, id);
    return b && b->isEnabled() && b->isChecked();
}

void set_label(int page, int id, const QString &text) {
    if (QLabel *l = item<QLabel>(page, id)) l->setText(text);
}

// Hides the window and ends the event loop; the frame itself stays allocated until
// destroy_dialog().
void quit_setup() {
    setup_finished = 1;
    if (frame) frame->hide();
    QCoreApplication::quit();
}

// Cancel: during the installation it asks the installation to stop after the archive in
// hand; before it, the program ends without having installed anything.
void cancel(QWidget *) {
    if (installing) {
        // The log may have stopped in the middle of a line; a newline then goes first, so that the
        // word gets a line of its own.
        const std::string log = setup_log_text();
        setup_addmess(!log.empty() && log.back() != '\n' ? "\ncancelling\n" : "cancelling\n");
        // This is only a request: nothing is interrupted here. run_install() looks at the flag
        // afterwards and counts the run as failed even if do_install() returned 0.
        cancelling = 1;
        return;
    }
    quit_setup();
}

// Text that is not a version in the supported range is replaced by the default, and the user stays
// on the page to look at it.
int check_gsver(QWidget *) {
    int v;
    if (!gsver_valid(field(PAGE_COMPONENTS, ID_GSVER), &v)) {
        if (QLineEdit *e = item<QLineEdit>(PAGE_COMPONENTS, ID_GSVER))
            e->setText(QString::fromStdString(setup_version_text(SETUP_GS_DEFAULT)));
        return PAGE_COMPONENTS;
    }
    // gsver must be set before install_init(), which derives gs_basedir from it. The destination
    // page was built with the earlier name, so its label is refreshed as well.
    gsver = v;
    install_init();
    set_label(PAGE_DEST, ID_GSDIR, QString::fromStdString(gs_basedir));
    return 0;
}

// Blank input stays on the page. A relative name is made absolute, so "tools" with the working
// directory /work gives /work/tools. An existing directory skips the page that offers to create
// it, and temp_is_set() then decides whether the configuration page is skipped too; a directory
// that does not exist returns 0 and leads to PAGE_MAKEDIR.
int check_dir(QWidget *) {
    const std::string typed = field(PAGE_DEST, ID_DIR);
    if (typed.empty()) return PAGE_DEST;
    destdir = absolute_path(typed);
    set_label(PAGE_MAKEDIR, ID_NEWDIR, QString::fromStdString(destdir));
    if (is_dir(destdir)) return temp_is_set() ? PAGE_READY : PAGE_CONFIG;
    return 0;
}

// If the directory can't be created, the user is warned and sent back to type another; otherwise
// the route is the same as for a directory that already existed.
int make_dir(QWidget *) {
    if (mkdirall(destdir) != 0) {
        message_box((std::string(load_string(870)) + "\n" + destdir).c_str(), MB_WARNING);
        return PAGE_DEST;
    }
    return temp_is_set() ? PAGE_READY : 0;
}

void run_install();

// Copies the check boxes of three pages into the globals before the run starts. The page is the
// timer's context object, so the start is dropped if the page is destroyed first.
int finish(QWidget *page) {
    install_pevola = checked(PAGE_COMPONENTS, ID_PEVOLA);
    install_gs = checked(PAGE_COMPONENTS, ID_GS);
    install_autoexec = checked(PAGE_CONFIG, ID_UPDATE_CONFIG);
    install_autoexecbak = checked(PAGE_CONFIG, ID_KEEP_BACKUP);
    install_group = checked(PAGE_READY, ID_OBJECT);
    // Command 58: the installation starts once the progress page is shown.
    QTimer::singleShot(0, page, run_install);
    return 0;
}

int done(QWidget *) {
    quit_setup();
    return 0;
}

// The whole installation runs inside this one call, so the window reacts in the meantime only
// while events are processed, by pump_messages() or by a dialog's own loop.
void run_install() {
    QWidget *progress = page_widget(PAGE_PROGRESS);
    if (!progress) return;
    for (int id : {WIZ_NEXT, WIZ_BACK})
        if (QPushButton *b = wizard_button(progress, id)) b->setEnabled(false);
    // Must be set before do_install(): while it is 1, cancel() asks for a stop instead of ending
    // the program.
    installing = 1;
    const int rc = do_install();
    WIZPAGE *p = find_page_from_id(PAGE_PROGRESS);
    // A cancelled run counts as a failure whatever do_install() returned. A reason already in
    // error_message is kept; string 885 is the fallback.
    if (rc != 0 || cancelling) {
        failed = 1;
        if (error_message.empty()) error_message = load_string(885);
        p->next = PAGE_FAILED;
        set_label(PAGE_FAILED, ID_REASON, QString::fromStdString(error_message));
        setup_addmess((error_message + "\n").c_str());
    } else {
        p->next = PAGE_DONE;
    }
    // The next entry is already set at this point, so a click on Next leads to a result page and
    // not back to this one.
    if (QPushButton *next = wizard_button(progress, WIZ_NEXT)) next->setEnabled(true);
    if (QPushButton *c = wizard_button(progress, WIZ_CANCEL)) c->setEnabled(false);
    installing = 0;
    if (!config_backup.empty())
        set_label(PAGE_DONE, ID_BACKUP_TEXT, QString::fromStdString(message_text(878, config_backup)));
    if (object_created) set_label(PAGE_DONE, ID_OBJECT_TEXT, text_of(877));
    // Moves on by itself once this function has returned, but only if the progress page is still
    // on show; if the user has already left it, a further step would skip a page.
    QTimer::singleShot(0, progress, [progress] {
        if (hwnd_current == progress) next_page(progress);
    });
}

// The argument is ignored: the whole log is fetched again and replaces the text, then the view
// moves to the newest line.
void refresh_log(const char *) {
    auto *log = item<QPlainTextEdit>(PAGE_PROGRESS, ID_LOG);
    if (!log) return;
    log->setPlainText(QString::fromUtf8(setup_log_text().c_str()));
    log->moveCursor(QTextCursor::End);
    log->ensureCursorVisible();
}

// Lets repaints and clicks through while the installation holds the interface thread; a click on
// Cancel reaches cancel() this way.
void pump_messages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The missing-archive dialog (350): the archive's path to look at again, or Cancel.
int missing_archive(std::string &path) {
    QDialog dlg(frame);
    dlg.setObjectName("dialog 350");
    dlg.setWindowTitle(text_of(S_MISSING_TITLE));
    auto *layout = new QVBoxLayout(&dlg);
    auto *text = new QLabel(text_of(S_MISSING_TEXT), &dlg);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *edit = new QLineEdit(QString::fromStdString(path), &dlg);
    edit->setObjectName(QString("item %1").arg(ID_MISSING_PATH));
    edit->setMinimumWidth(420);
    layout->addWidget(edit);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(text_of(S_OK), &dlg);
    ok->setObjectName("item 1");
    ok->setDefault(true);
    auto *no = new QPushButton(text_of(S_CANCEL), &dlg);
    no->setObjectName("item 2");
    row->addWidget(ok);
    row->addWidget(no);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(no, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Closing the dialog counts as Cancel: the result is 2 and path keeps its value. A result of 1
    // means path holds the edited text, which is not checked here.
    if (dlg.exec() != QDialog::Accepted) return 2;
    path = edit->text().toStdString();
    return 1;
}

// The frame (150): closing it ends the program, or, during the installation, cancels it.
class MainDlg : public QDialog {
public:
    MainDlg() = default;

protected:
    // QDialog calls this for the Escape key, which would otherwise close the window without
    // passing through cancel().
    void reject() override { cancel(hwnd_current); }
    void closeEvent(QCloseEvent *e) override {
        // Ignoring the event leaves the window open, so cancel() decides: during a run it stays
        // up, otherwise quit_setup() hides it.
        e->ignore();
        cancel(hwnd_current);
    }
};

// Without an id the label gets no name, which suits fixed text; a label that set_label() has to
// find later needs one.
QLabel *text(QWidget *page, const QString &s, int id = 0) {
    auto *l = new QLabel(s, page);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (id) l->setObjectName(QString("item %1").arg(id));
    wizard_page_body(page)->addWidget(l);
    return l;
}

QCheckBox *check_box(QWidget *page, int id, int string_id, bool on) {
    auto *b = new QCheckBox(text_of(string_id), page);
    b->setObjectName(QString("item %1").arg(id));
    b->setChecked(on);
    wizard_page_body(page)->addWidget(b);
    return b;
}

// Builds the pages before the first is shown, so a check can already change labels on pages
// further on. The fields take their starting values from the globals, so init_setup() has to run
// first.
void make_pages() {
    auto *layout = new QVBoxLayout(frame);
    auto add = [&](int id, int heading) {
        QWidget *page = wizard_make_page(frame, id, text_of(heading), cancel);
        wizard_button(page, WIZ_BACK)->setText(text_of(S_BACK));
        wizard_button(page, WIZ_NEXT)->setText(text_of(S_NEXT));
        wizard_button(page, WIZ_CANCEL)->setText(text_of(S_CANCEL));
        layout->addWidget(page);
        return page;
    };
    auto end_page = [](QWidget *page) {
        wizard_page_body(page)->addStretch(1);
    };

    QWidget *welcome = add(PAGE_WELCOME, S_WELCOME_HEAD);
    text(welcome, text_of(S_WELCOME_TEXT));
    text(welcome, QString::fromStdString(string_printf("%d.%02d - %d.%02d", 9, 50, 10, 99)),
         ID_VERSIONS);
    text(welcome, text_of(S_WELCOME_NEXT));
    wizard_button(welcome, WIZ_BACK)->setEnabled(false);
    end_page(welcome);

    QWidget *notices = add(PAGE_NOTICES, S_NOTICES_HEAD);
    text(notices, text_of(S_NOTICES_TEXT));
    end_page(notices);

    QWidget *components = add(PAGE_COMPONENTS, S_COMPONENTS_HEAD);
    text(components, text_of(S_COMPONENTS_TEXT));
    check_box(components, ID_PEVOLA, S_INSTALL_PEVOLA, install_pevola);
    QCheckBox *gs = check_box(components, ID_GS, S_INSTALL_GS, install_gs);
    auto *form = new QFormLayout;
    auto *row = new QHBoxLayout;
    auto *version = new QLineEdit(components);
    version->setObjectName(QString("item %1").arg(ID_GSVER));
    // Five characters hold the longest form, such as "10.99".
    version->setMaxLength(5);
    version->setMaximumWidth(version->fontMetrics().horizontalAdvance("00.000") + 16);
    // A scroll bar serves as a pair of arrows: with the range 0 to 2 and the value 1 there is room
    // for one step either way.
    auto *arrows = new QScrollBar(Qt::Vertical, components);
    arrows->setObjectName(QString("item %1").arg(ID_ARROWS));
    arrows->setRange(0, 2);
    arrows->setValue(1);
    arrows->setFixedHeight(version->sizeHint().height());
    row->addWidget(version);
    row->addWidget(arrows);
    row->addStretch(1);
    auto *version_label = new QLabel(text_of(S_VERSION_LABEL), components);
    version_label->setBuddy(version);
    form->addRow(version_label, row);
    wizard_page_body(components)->addLayout(form);
    QLabel *note = text(components, QString(), ID_GS_NOTE);
    if (!gszip_exists(gsver)) {
        // Nothing to install: the viewer is set up for the system's Ghostscript.
        gs->setChecked(false);
        gs->setEnabled(false);
        note->setText(system_gs ? QString::fromStdString(message_text(
                                      S_GS_SYSTEM, setup_version_text(gsver)))
                                : text_of(S_GS_NONE));
    }
    end_page(components);
    version->setText(QString::fromStdString(setup_version_text(gsver)));
    // The upper arrow arrives as SliderSingleStepSub and raises the version by one hundredth:
    // "9.99" is 999, plus 1 is 1000, shown as "10.00". parse_gsver() keeps the result within the
    // limits and starts from the default if the text is not a version. The reset is delayed
    // because Qt emits this signal before it applies the new slider position.
    QObject::connect(arrows, &QScrollBar::actionTriggered, arrows, [arrows, version](int a) {
        const int step = a == QAbstractSlider::SliderSingleStepSub ? 1
                         : a == QAbstractSlider::SliderSingleStepAdd ? -1 : 0;
        if (step)
            version->setText(QString::fromStdString(
                setup_version_text(parse_gsver(version->text().toStdString(), step))));
        // The bar is only a pair of arrows: it always stands in the middle.
        QTimer::singleShot(0, arrows, [arrows] { arrows->setValue(1); });
    });

    QWidget *dest = add(PAGE_DEST, S_DEST_HEAD);
    text(dest, text_of(S_DEST_TEXT));
    text(dest, QString::fromStdString(gs_basedir), ID_GSDIR);
    auto *dest_form = new QFormLayout;
    auto *dir = new QLineEdit(QString::fromStdString(destdir), dest);
    dir->setObjectName(QString("item %1").arg(ID_DIR));
    dir->setMaxLength(4095);
    dest_form->addRow(text_of(S_DEST_LABEL), dir);
    wizard_page_body(dest)->addLayout(dest_form);
    end_page(dest);

    QWidget *makedir = add(PAGE_MAKEDIR, S_MAKEDIR_HEAD);
    text(makedir, text_of(S_MAKEDIR_TEXT));
    text(makedir, QString::fromStdString(destdir), ID_NEWDIR);
    end_page(makedir);

    // The system configuration page is in use when TEMP is not set.
    const bool config_page = !emx || !temp_is_set();
    // When the page is skipped its two boxes also start unticked, since finish() reads them even
    // if the user never saw them.
    if (!config_page) install_autoexec = 0;
    QWidget *config = add(PAGE_CONFIG, S_CONFIG_HEAD);
    text(config, text_of(S_CONFIG_TEXT));
    check_box(config, ID_UPDATE_CONFIG, S_UPDATE_CONFIG, config_page);
    check_box(config, ID_KEEP_BACKUP, S_KEEP_BACKUP, config_page);
    end_page(config);
    // Replaces the table's Back target, so that Back from the ready page does not land on a
    // configuration page that was skipped.
    find_page_from_id(PAGE_READY)->prev = config_page ? PAGE_CONFIG : PAGE_DEST;

    QWidget *ready = add(PAGE_READY, S_READY_HEAD);
    text(ready, text_of(S_READY_TEXT));
    text(ready, text_of(S_OBJECT_TEXT));
    check_box(ready, ID_OBJECT, S_CREATE_OBJECT, true);
    wizard_button(ready, WIZ_NEXT)->setText(text_of(S_INSTALL));
    end_page(ready);

    QWidget *progress = add(PAGE_PROGRESS, S_PROGRESS_HEAD);
    text(progress, text_of(S_PROGRESS_TEXT));
    auto *log = new QPlainTextEdit(progress);
    log->setObjectName(QString("item %1").arg(ID_LOG));
    log->setReadOnly(true);
    log->setLineWrapMode(QPlainTextEdit::NoWrap);
    wizard_page_body(progress)->addWidget(log, 1);
    auto *copy = new QPushButton(text_of(S_COPY), progress);
    copy->setObjectName(QString("item %1").arg(ID_COPY));
    wizard_page_body(progress)->addWidget(copy, 0, Qt::AlignLeft);
    QObject::connect(copy, &QPushButton::clicked, log, [log] {
        // Copies the user's selection if there is one and the whole log if not; moving the cursor
        // to the end then clears the highlight.
        if (!log->textCursor().hasSelection()) log->selectAll();
        log->copy();
        log->moveCursor(QTextCursor::End);
    });
    wizard_button(progress, WIZ_BACK)->setEnabled(false);

    // Both result pages are built in advance because the outcome is not known yet; run_install()
    // fills the labels that start empty.
    for (int id : {PAGE_DONE, PAGE_FAILED}) {
        QWidget *result = add(id, id == PAGE_DONE ? S_DONE_HEAD : S_FAILED_HEAD);
        if (id == PAGE_DONE) {
            text(result, text_of(S_DONE_TEXT));
            text(result, QString(), ID_BACKUP_TEXT);
            text(result, QString(), ID_OBJECT_TEXT);
        } else {
            text(result, text_of(S_FAILED_TEXT));
            QLabel *reason = text(result, QString(), ID_REASON);
            QFont f = reason->font();
            f.setBold(true);
            reason->setFont(f);
            text(result, text_of(S_FAILED_NOTE));
        }
        wizard_button(result, WIZ_NEXT)->setText(text_of(S_EXIT));
        // Back stays: it leads to the log, which names what was unpacked before a failure.
        wizard_button(result, WIZ_CANCEL)->setEnabled(false);
        end_page(result);
    }
}

}  // namespace

int message_box(const char *text, int style) {
    QMessageBox box(frame);
    box.setWindowTitle(text_of(S_BOX_TITLE));
    box.setText(QString::fromUtf8(text ? text : ""));
    if (style & MB_CRITICAL)
        box.setIcon(QMessageBox::Critical);
    else if (style & MB_WARNING)
        box.setIcon(QMessageBox::Warning);
    // With a Cancel button, any answer but OK counts as Cancel, closing the box included. Without
    // one, the result is MBID_OK however the box was closed.
    if (style & MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok ? MBID_OK : MBID_CANCEL;
    }
    box.exec();
    return MBID_OK;
}

QDialog *setup_frame() { return frame; }

// Returns 0 when the window is there and 1 when it could not be built. A second call with the
// window open changes nothing, so a run in progress keeps its flags.
int create_dialog() {
    if (frame) return 0;
    // The table outlives the window, so page pointers and the progress page's next entry may be
    // left from an earlier window and are reset before the pages are made.
    for (WIZPAGE *p = pages; p->id; p++) p->hwnd = nullptr;
    wizard_pages = pages;
    find_page_from_id(PAGE_PROGRESS)->next = PAGE_PROGRESS;
    wizard_page_shown = [](QWidget *page) { hwnd_current = page; };
    setup_finished = 0;
    failed = 0;
    cancelling = 0;
    installing = 0;
    setup_callouts.log_changed = refresh_log;
    setup_callouts.pump = pump_messages;
    setup_callouts.missing_archive = missing_archive;

    frame = new MainDlg;
    frame->setObjectName("dialog 150");
    frame->setWindowTitle(text_of(S_TITLE));
    make_pages();
    if (!find_page_from_id(PAGE_WELCOME)->hwnd) {
        destroy_dialog();
        return 1;
    }
    frame->resize(580, 440);
    frame->show();
    goto_page(nullptr, PAGE_WELCOME);
    return 0;
}

// The callbacks go first, so that none can reach widgets being deleted. The pages are children of
// the frame and go with it, hence the cleared pointers. The wizard's own pointers are reset only
// if they still refer to this table, and a call without a window deletes null, which does nothing.
void destroy_dialog() {
    setup_callouts = SETUP_CALLOUTS{};
    for (WIZPAGE *p = pages; p->id; p++) p->hwnd = nullptr;
    if (wizard_pages == pages) {
        wizard_pages = nullptr;
        wizard_page_shown = nullptr;
    }
    hwnd_current = nullptr;
    delete frame;
    frame = nullptr;
}

// Returns without asking for the five country codes listed. Otherwise a button ends the dialog
// with its own id, 361 to 364, while closing the dialog gives 0 and leaves the language as it is.
void check_language() {
    const int country = pev_country_code();
    if (country == 0 || country == 1 || country == 44 || country == 61 || country == 99)
        return;
    QDialog dlg;
    dlg.setObjectName("dialog 365");
    dlg.setWindowTitle("Select Language");
    auto *layout = new QVBoxLayout(&dlg);
    auto *row = new QHBoxLayout;
    const char *names[] = {"English", "Deutsch", "Fran\u00e7ais", "Italiano"};
    const int preferred = setup_language_for_locale();
    for (int i = 0; i < 4; i++) {
        const int id = 361 + i;
        auto *b = new QPushButton(QString::fromUtf8(names[i]), &dlg);
        b->setObjectName(QString("item %1").arg(id));
        if (id == preferred) b->setDefault(true);
        QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, id] { dlg.done(id); });
        row->addWidget(b);
    }
    layout->addLayout(row);
    const int chosen = dlg.exec();
    // 361, the English button, needs no load here; if loading one of the others reports failure,
    // 361 is loaded in its place.
    if (chosen >= 362 && chosen <= 364 && !load_language(chosen)) load_language(361);
}
