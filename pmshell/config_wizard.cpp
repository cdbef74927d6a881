// The configuration wizard ("Easy Configure"): which Ghostscript is installed and where,
// the extra fonts, the printer list and the desktop entry; on Finish the settings are
// written and "Configured" set.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QMenuBar>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/desktop_entry.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "pmshell/conf.h"
#include "ui/modeless.h"
#include "pmshell/pm_windows.h"
#include "pmshell/startup.h"
#include "ui/wizard.h"
#include "resources/strings.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "view/command.h"

namespace {

constexpr int PAGE_WELCOME = 381, PAGE_VERSION = 382, PAGE_PRINTERS = 383,
              PAGE_OBJECT = 385, PAGE_READY = 386, PAGE_RESULT = 387;
// These ids match the "item N" object names by which item() finds a control. make_pages() writes
// several of the names as literals, such as "item 390", so both places must change together.
constexpr int ID_VERSION = 390, ID_ARROWS = 391, ID_GSDIR = 392, ID_FONTS = 393,
              ID_PRINTERS = 394, ID_OBJECT = 397, ID_RESULT = 399, ID_REASON = 400;
const char GS_DATA_ROOT[] = "/usr/share/ghostscript";

int check_gsver(QWidget *page);
int config_finish(QWidget *page);
int wiz_exit(QWidget *page);

// The row with id 0 ends the table, and close_wizard() walks until it meets that row. The result
// page names itself in both directions, so it leads to no other page; wiz_exit closes the wizard
// from there.
WIZPAGE pages[] = {
    {PAGE_WELCOME, PAGE_WELCOME, PAGE_VERSION, nullptr, nullptr},
    {PAGE_VERSION, PAGE_WELCOME, PAGE_PRINTERS, check_gsver, nullptr},
    {PAGE_PRINTERS, PAGE_VERSION, PAGE_OBJECT, nullptr, nullptr},
    {PAGE_OBJECT, PAGE_PRINTERS, PAGE_READY, nullptr, nullptr},
    {PAGE_READY, PAGE_OBJECT, PAGE_RESULT, config_finish, nullptr},
    {PAGE_RESULT, PAGE_RESULT, PAGE_RESULT, wiz_exit, nullptr},
    {0, 0, 0, nullptr, nullptr},
};

// Set while the wizard is open. config_wizard() tests it to avoid opening a second one, and
// close_wizard() to do its work once.
QDialog *hwnd_wizard = nullptr;
int gsver = GS_REVISION_DEFAULT;

// Finds a control by page and number. The result is null when the page has no window, as after the
// wizard has closed, or holds no such control of type T, so callers generally test it.
template <class T>
T *item(int page, int id) {
    WIZPAGE *p = find_page_from_id(page);
    return p && p->hwnd ? p->hwnd->findChild<T *>(QString("item %1").arg(id)) : nullptr;
}

// A missing field reads as empty text, which the version parser then refuses like any other bad
// entry.
QString field(int page, int id) {
    QLineEdit *e = item<QLineEdit>(page, id);
    return e ? e->text() : QString();
}

bool is_dir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The data directories of installed interpreters are named by the version's directory
// form ("10.00.0"); the revision is made from its parts as the library reports it.
int revision_of(int major, int minor, int patch) {
    // From 10 on the patch level is part of the number: 10.02.1 gives 10000 + 20 + 1 = 10021.
    // Below that it is dropped, so 9.56.1 gives 956.
    return major >= 10 ? major * 1000 + minor * 10 + patch : major * 100 + minor;
}

// The patch level of an installed major.minor, 0 when none is installed.
int installed_patch(int major, int minor) {
    int best = 0;
    if (DIR *d = opendir(GS_DATA_ROOT)) {
        while (dirent *e = readdir(d)) {
            int a, b, c;
            char tail;
            // The final %c catches trailing text: "10.00.0" converts three items and is taken,
            // while "10.00.0x" converts four and is passed over.
            if (std::sscanf(e->d_name, "%d.%d.%d%c", &a, &b, &c, &tail) == 3 && a == major &&
                b == minor && c > best)
                best = c;
        }
        closedir(d);
    }
    return best;
}

// The newest interpreter installed in the system's layout, or 0.
int installed_version() {
    int best = 0;
    if (DIR *d = opendir(GS_DATA_ROOT)) {
        while (dirent *e = readdir(d)) {
            int a, b, c;
            char tail;
            if (std::sscanf(e->d_name, "%d.%d.%d%c", &a, &b, &c, &tail) != 3) continue;
            int v = revision_of(a, b, c);
            // Versions outside the accepted range are skipped, so a newer but unsupported one does
            // not hide an older usable one.
            if (v >= GS_REVISION_MIN && v <= GS_REVISION_MAX && v > best) best = v;
        }
        closedir(d);
    }
    return best;
}

// The version the wizard offers when the field holds none: the settings' one when it is
// installed, else the newest installed one.
int default_version() {
    std::string dir = std::string(GS_DATA_ROOT) + "/" + gs_version_dir(option.gsversion);
    if (is_dir(dir)) return option.gsversion;
    int v = installed_version();
    // With nothing installed the settings' version is offered anyway, so the field still starts
    // with a well-formed version.
    return v ? v : option.gsversion;
}

// The version field holds "%d.%02d" (major, minor); anything else is no version.
bool parse_version_parts(const QString &text, int *major, int *minor) {
    // Exactly two digits must follow the dot: "9.56" and "10.02" pass, "10.2" does not.
    static const QRegularExpression form("^(\\d{1,2})\\.(\\d\\d)$");
    QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return false;
    *major = m.captured(1).toInt();
    *minor = m.captured(2).toInt();
    return true;
}

// The field has no patch level, so it is taken from the data directories: "10.02" becomes 10021
// when 10.02.1 is the highest patch installed, and 10020 when there is none. *version is set only
// on success.
bool parse_version(const QString &text, int *version) {
    int major, minor;
    if (!parse_version_parts(text, &major, &minor)) return false;
    *version = revision_of(major, minor, installed_patch(major, minor));
    return true;
}

// add_gsver: the field's version moved by `step` minor versions, kept within the
// versions the viewer accepts; the offered default when the field holds none.
int add_gsver(QWidget *, int step) {
    int major, minor;
    if (!parse_version_parts(field(PAGE_VERSION, ID_VERSION), &major, &minor))
        return default_version();
    // Counting in hundredths lets a step carry into the major version: 9.99 plus one is 999 + 1 =
    // 1000, hence 10.00, and one step back gives 9.99 again. A step of 0 just reads the field.
    int index = major * 100 + minor + step;
    major = index / 100;
    minor = index % 100;
    int v = revision_of(major, minor, installed_patch(major, minor));
    if (v < GS_REVISION_MIN) v = GS_REVISION_MIN;
    // The upper limit is rounded down to patch level 0; a maximum of 10079, for example, would
    // give 10070.
    if (v > GS_REVISION_MAX) v = GS_REVISION_MAX - GS_REVISION_MAX % 10;
    return v;
}

// Returns 0 for an accepted version. Otherwise it puts the default version into the field and
// returns this page's own id. Changing the field also fires textChanged, which brings the folder
// into line.
int check_gsver(QWidget *) {
    int v;
    if (parse_version(field(PAGE_VERSION, ID_VERSION), &v) && v >= GS_REVISION_MIN &&
        v <= GS_REVISION_MAX) {
        gsver = v;
        return 0;
    }
    if (QLineEdit *e = item<QLineEdit>(PAGE_VERSION, ID_VERSION))
        e->setText(QString::fromStdString(gs_version_text(default_version())));
    return PAGE_VERSION;
}

// gsdir_fix: a directory that ends in a version takes the new one in its place.
void gsdir_fix(const QString &version_dir) {
    QLineEdit *e = item<QLineEdit>(PAGE_VERSION, ID_GSDIR);
    if (!e) return;
    QString dir = e->text();
    static const QRegularExpression long_form("\\d+\\.\\d\\d\\.\\d+$");
    static const QRegularExpression short_form("\\d+\\.\\d\\d$");
    // The long form has to be tried first: in a folder ending in "9.56.10" the short form would
    // match "56.10" and leave the "9." standing.
    QRegularExpressionMatch m = long_form.match(dir);
    if (!m.hasMatch()) m = short_form.match(dir);
    // A folder that does not end in a version was named by the user and is left alone, as is text
    // too short to be more than a version.
    if (!m.hasMatch() || dir.size() <= 5) return;
    // Everything before the match is kept: "/opt/gs/10.00.0" with the new version "10.02.1"
    // becomes "/opt/gs/10.02.1".
    dir = dir.left(m.capturedStart()) + version_dir;
    if (dir != e->text()) e->setText(dir);
}

void set_result(int string_id, int reason_id) {
    if (QLabel *l = item<QLabel>(PAGE_RESULT, ID_RESULT))
        l->setText(QString::fromUtf8(load_string(string_id)));
    // A reason of 0 leaves the reason label as it is. config_finish() depends on this when it sets
    // the general failure text after config_now() may have shown a reason.
    if (reason_id)
        if (QLabel *l = item<QLabel>(PAGE_RESULT, ID_REASON))
            l->setText(QString::fromUtf8(load_string(reason_id)));
}

// Cancelling shows the result page instead of closing at once; the wizard ends from that page. No
// setting has been written by then.
void wizard_cancel(QWidget *page) {
    set_result(890, 0);
    goto_page(page, PAGE_RESULT);
}

int config_finish(QWidget *page) {
    // The buttons are disabled before the work starts, so that it cannot be set off a second time
    // or cancelled halfway.
    for (int id : {WIZ_NEXT, WIZ_BACK, WIZ_CANCEL})
        if (QPushButton *b = wizard_button(page, id)) b->setEnabled(false);
    if (config_now()) set_result(889, 0);
    // The result is 0 after a failure too; the outcome is told by the labels of the result page.
    return 0;
}

void close_wizard();

int wiz_exit(QWidget *) {
    close_wizard();
    return 0;
}

// The frame dialog (380): closing it in any way ends the wizard.
class CfgMainDlg : public QDialog {
public:
    explicit CfgMainDlg(QWidget *owner) : QDialog(owner) {}

protected:
    // Neither override calls the base class, because close_wizard() itself hides the window and
    // schedules its deletion.
    void reject() override { close_wizard(); }
    void closeEvent(QCloseEvent *) override { close_wizard(); }
};

QLabel *text(QWidget *page, const QString &s) {
    auto *l = new QLabel(s, page);
    l->setWordWrap(true);
    wizard_page_body(page)->addWidget(l);
    return l;
}

QLineEdit *line(QWidget *page, QFormLayout *form, int id, const QString &label) {
    auto *e = new QLineEdit(page);
    e->setObjectName(QString("item %1").arg(id));
    e->setMaxLength(256);
    form->addRow(label, e);
    return e;
}

QString str(int id) { return QString::fromUtf8(load_string(id)); }

void make_pages(QDialog *frame) {
    auto *layout = new QVBoxLayout(frame);
    wizard_set_button_texts(str(4579), str(4580), str(4581));
    auto add = [&](int id, int heading) {
        QWidget *page = wizard_make_page(frame, id, str(heading), wizard_cancel);
        layout->addWidget(page);
        return page;
    };

    QWidget *welcome = add(PAGE_WELCOME, 4561);
    text(welcome, str(4562));
    wizard_button(welcome, WIZ_BACK)->setEnabled(false);

    QWidget *ver = add(PAGE_VERSION, 4563);
    text(ver, str(4564));
    auto *form = new QFormLayout;
    auto *row = new QHBoxLayout;
    auto *version = new QLineEdit(ver);
    version->setObjectName("item 390");
    version->setMaxLength(8);
    auto *arrows = new QScrollBar(Qt::Vertical, ver);
    arrows->setObjectName("item 391");
    // A range of 0 to 2 with the value at 1 leaves room for a step either way, so both arrows stay
    // usable.
    arrows->setRange(0, 2);
    arrows->setValue(1);
    arrows->setFixedHeight(version->sizeHint().height());
    row->addWidget(version);
    row->addWidget(arrows);
    row->addStretch(1);
    auto *version_label = new QLabel(str(4565), ver);
    version_label->setBuddy(version);
    form->addRow(version_label, row);
    line(ver, form, ID_GSDIR, str(4566));
    line(ver, form, ID_FONTS, str(4567));
    wizard_page_body(ver)->addLayout(form);
    wizard_page_body(ver)->addStretch(1);
    // Typing and the arrows both end up here, so the folder follows the version. While the text is
    // only half typed add_gsver() returns the default version, and the folder still gets a
    // complete one.
    QObject::connect(version, &QLineEdit::textChanged, version, [] {
        gsdir_fix(QString::fromStdString(gs_version_dir(add_gsver(nullptr, 0))));
    });
    QObject::connect(arrows, &QScrollBar::actionTriggered, arrows, [arrows, version](int a) {
        // The upper arrow of a vertical bar subtracts from its value but must raise the version,
        // hence the reversed signs. Other actions, such as a page step, leave the version alone.
        int step = a == QAbstractSlider::SliderSingleStepSub ? 1
                   : a == QAbstractSlider::SliderSingleStepAdd ? -1 : 0;
        if (step)
            version->setText(QString::fromStdString(gs_version_text(add_gsver(nullptr, step))));
        // The bar is only a pair of arrows: it always stands in the middle.
        QTimer::singleShot(0, arrows, [arrows] { arrows->setValue(1); });
    });

    QWidget *printers = add(PAGE_PRINTERS, 4568);
    text(printers, str(4569));
    auto *update = new QCheckBox(str(4570), printers);
    update->setObjectName("item 394");
    update->setChecked(true);
    wizard_page_body(printers)->addWidget(update);
    wizard_page_body(printers)->addStretch(1);

    QWidget *object = add(PAGE_OBJECT, 4571);
    text(object, str(4572));
    auto *create = new QCheckBox(str(4573), object);
    create->setObjectName("item 397");
    create->setChecked(true);
    wizard_page_body(object)->addWidget(create);
    wizard_page_body(object)->addStretch(1);

    QWidget *ready = add(PAGE_READY, 4574);
    text(ready, str(4575));
    wizard_button(ready, WIZ_NEXT)->setText(str(4576));

    QWidget *result = add(PAGE_RESULT, 4560);
    QLabel *res = text(result, str(4577));
    res->setObjectName("item 399");
    QLabel *reason = text(result, "");
    reason->setObjectName("item 400");
    wizard_page_body(result)->addStretch(1);
    // On the last page this button runs wiz_exit(); Back and Cancel are disabled because the work
    // is already done or given up.
    wizard_button(result, WIZ_NEXT)->setText(str(4578));
    wizard_button(result, WIZ_BACK)->setEnabled(false);
    wizard_button(result, WIZ_CANCEL)->setEnabled(false);

    // Page 382's fields start with the settings' version, or the installed one.
    const int v = default_version();
    // This fires textChanged while the folder field is still empty, and gsdir_fix() finds no
    // version there to replace. The folder is filled in just after.
    version->setText(QString::fromStdString(gs_version_text(v)));
    item<QLineEdit>(PAGE_VERSION, ID_GSDIR)
        ->setText(QString::fromStdString(std::string(GS_DATA_ROOT) + "/" + gs_version_dir(v)));
    item<QLineEdit>(PAGE_VERSION, ID_FONTS)->setText("/usr/share/fonts/type1");
}

void set_main_enabled(bool on) {
    if (!hwnd_frame) return;
    if (hwnd_frame->centralWidget()) hwnd_frame->centralWidget()->setEnabled(on);
    if (hwnd_frame->menuBar()) hwnd_frame->menuBar()->setEnabled(on);
}

// Every way out of the wizard ends here: the last page's button, Escape and the window's close
// box. Clearing hwnd_wizard first makes a nested or repeated call return at once.
void close_wizard() {
    if (!hwnd_wizard) return;
    QDialog *w = hwnd_wizard;
    hwnd_wizard = nullptr;
    set_main_enabled(true);
    // The pages are deleted together with the frame, so their pointers are cleared to let item()
    // return null instead of reaching into deleted widgets.
    for (WIZPAGE *p = pages; p->id; p++) p->hwnd = nullptr;
    wizard_page_shown = nullptr;
    hwnd_modeless = nullptr;
    w->hide();
    // Deletion is put off because this may be running inside a signal or event handler of the very
    // same dialog.
    w->deleteLater();
    if (hwnd_frame) hwnd_frame->activateWindow();
    // This comes last, when the main window is enabled again and the wizard's state is cleared. It
    // also runs after a cancelled wizard.
    post_command_line();
}

std::string library_for(const std::string &dir, int version) {
    // The major version sits in the thousands from 10 on and in the hundreds before: 10021 / 1000
    // = 10, and 956 / 100 = 9.
    const int major = version >= 1000 ? version / 1000 : version / 100;
    const std::string so = "libgs.so." + std::to_string(major);
    // For each subdirectory the name with the major version is tried before the plain one. If no
    // file is found, the bare name is returned, and the loader then searches the system's library
    // path.
    for (const char *sub : {"/bin/", "/lib/"})
        for (const std::string &name : {so, std::string("libgs.so")})
            if (is_file(dir + sub + name)) return dir + sub + name;
    return so;
}

// The library is looked up as the loader will look it up when the interpreter starts.
bool library_loads(const std::string &path) {
    void *h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!h) return false;
    // Opening a file only shows that it is a library; this symbol tells that it offers the
    // interpreter's interface. The handle is closed again, since this is just a test.
    const bool ok = dlsym(h, "gsapi_revision") != nullptr;
    dlclose(h);
    return ok;
}

}  // namespace

int config_wizard_open() { return hwnd_wizard ? 1 : 0; }

void config_wizard() {
    if (hwnd_wizard) {
        hwnd_wizard->raise();
        hwnd_wizard->activateWindow();
        return;
    }
    wizard_pages = pages;
    // Keeps hwnd_modeless on the page now shown; close_wizard() clears both the callback and the
    // pointer.
    wizard_page_shown = [](QWidget *page) { hwnd_modeless = page; };
    auto *frame = new CfgMainDlg(hwnd_frame);
    frame->setObjectName("dialog 380");
    frame->setWindowTitle(QString::fromUtf8(load_string(4560)));
    frame->setModal(false);
    hwnd_wizard = frame;
    make_pages(frame);
    if (!find_page_from_id(PAGE_WELCOME)->hwnd) {
        hwnd_wizard = nullptr;
        delete frame;
        message_box("Failed to create config_wizard", MB_PLAIN);
        return;
    }
    frame->resize(520, 360);
    frame->show();
    goto_page(nullptr, PAGE_WELCOME);
    // The main window is disabled only after the pages exist, so the failure return above leaves
    // it usable.
    set_main_enabled(false);
    frame->activateWindow();
}

int config_now() {
    const std::string dir = field(PAGE_VERSION, ID_GSDIR).toStdString();
    const std::string fonts = field(PAGE_VERSION, ID_FONTS).toStdString();
    QCheckBox *object = item<QCheckBox>(PAGE_OBJECT, ID_OBJECT);
    QCheckBox *printers = item<QCheckBox>(PAGE_PRINTERS, ID_PRINTERS);
    // The version is read through add_gsver(), like the one that drives the folder field. A
    // checkbox that cannot be found counts as a no.
    CONFIG_ANSWERS answers{add_gsver(nullptr, 0), dir, fonts,
                           object && object->isChecked(),
                           printers && printers->isChecked()};
    int reason = 0;
    const int rc = config_apply(answers, &reason);
    // A failure with reason 0 was already reported by the step that failed, so no reason is shown
    // here.
    if (rc && reason) set_result(889, reason);
    return rc;
}

// Works from the settings and the installed directories alone, without the wizard's controls, so
// config_write_preconfigured() can call it with no window open.
CONFIG_ANSWERS config_defaults() {
    const int v = default_version();
    return CONFIG_ANSWERS{v, std::string(GS_DATA_ROOT) + "/" + gs_version_dir(v),
                          "/usr/share/fonts/type1", false, true};
}

namespace {

// The interpreter options the answers name, and the string id of what is wrong with them
// (0 when the library loads and its files are there).
struct Interpreter {
    std::string gsdll, gsinclude, gsother;
};
// Fills *out before testing anything, so the contents count only when the result is 0. 857 means
// the library does not load, 858 that gs_init.ps is not in the first include directory.
int check_answers(const CONFIG_ANSWERS &a, Interpreter *out) {
    out->gsdll = library_for(a.gs_dir, a.gs_version);
    out->gsinclude = default_gsinclude_from_path(a.gs_dir);
    out->gsother = "-dNOPLATFONTS";
    if (!a.fonts_dir.empty()) out->gsother += " -sFONTPATH=\"" + a.fonts_dir + "\"";
    if (!library_loads(out->gsdll)) return 857;
    // The include path is a list separated by colons, of which the first entry is tested:
    // "/a/lib:/a/fonts" gives "/a/lib". Without a colon, find() returns npos and substr() takes
    // the whole text.
    const std::string first = out->gsinclude.substr(0, out->gsinclude.find(':'));
    if (!is_file(first + "/gs_init.ps")) return 858;
    return 0;
}

}  // namespace

int config_write_preconfigured(const std::string &path) {
    Interpreter in;
    const CONFIG_ANSWERS a = config_defaults();
    if (const int reason = check_answers(a, &in)) {
        std::fprintf(stderr, "pevpm: %s\n", english_string(reason));
        return 1;
    }
    PROFILE *p = profile_open(path.c_str());
    if (!p) return 1;
    const std::string version = std::to_string(a.gs_version);
    // The array holds bare pointers, so version and the strings in `in` must live until the loop
    // has written them.
    const std::pair<const char *, const char *> keys[] = {
        {"Version", "2.9"},
        {"Configured", "1"},
        {"GSversion", version.c_str()},
        {"GhostscriptDLL", in.gsdll.c_str()},
        {"GhostscriptInclude", in.gsinclude.c_str()},
        {"GhostscriptOther", in.gsother.c_str()},
    };
    for (const auto &[key, value] : keys) profile_write_string(p, "Options", key, value);
    // The result of closing decides whether the file was written, so success is not reported
    // before this.
    if (!profile_close(p)) {
        std::fprintf(stderr, "pevpm: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

int config_apply(const CONFIG_ANSWERS &a, int *reason) {
    // Nothing is set before the checks pass: the settings written at exit must still find
    // the interpreter where the last good configuration put it.
    Interpreter in;
    const int wrong = check_answers(a, &in);
    if (reason) *reason = wrong;
    if (wrong) return 1;
    const std::string &gsdll = in.gsdll, &gsinclude = in.gsinclude, &gsother = in.gsother;
    // The desktop entry is made before any option is set, so its failure leaves the options
    // untouched. *reason is 0 in that case, because pevola_create_objects() has shown its own
    // message.
    if (a.desktop_entry && pevola_create_objects()) return 1;
    option.gsversion = a.gs_version;
    option.gsdll = gsdll;
    option.gsinclude = gsinclude;
    option.gsother = gsother;
    // The outcome of the refresh does not stop the configuration.
    if (a.printer_list) config_printer_list_refresh();
    // Must be set before write_profile(), so that the written settings include it.
    option.configured = 1;
    write_profile();
    return 0;
}

int pevola_create_objects() {
    // The entry names its icon; an installed program has it in the system's theme already,
    // one run from where it was built gives the user a copy.
    for (const char *icon : {"pevola.svg", "../../share/icons/hicolor/scalable/apps/pevola.svg"}) {
        // The first icon found is used and the search stops. Finding none is no failure, since the
        // entry is written either way.
        if (is_file(pev_exe_dir() + icon)) {
            desktop_icon_write(pev_exe_dir() + icon);
            break;
        }
    }
    if (desktop_entry_write(szExePath + "pevpm") == 0) return 0;
    gserror(860, nullptr, MB_PLAIN, SND_ERROR);
    return 1;
}
