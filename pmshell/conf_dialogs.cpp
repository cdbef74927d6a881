// The configuration dialogs: Sounds (500), Advanced Configure (580), Display Settings (590)
// and PDF to PostScript (460); and the registration of this side's commands and call-outs.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "measure/measure.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "pmshell/conf.h"
#include "pmshell/core_calls.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/startup.h"
#include "resources/strings.h"
#include "settings/settings.h"

namespace {

// The string table holds UTF-8. Settings and file paths in these dialogs go through the local
// 8-bit encoding instead, so the two conversions must not be swapped.
QString str(int id) { return QString::fromUtf8(load_string(id)); }

// OK (1), Cancel (2) and Help (54) in the dialog's button row.
QDialogButtonBox *ok_cancel_help(QDialog &dlg) {
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    box->button(QDialogButtonBox::Ok)->setObjectName("item 1");
    box->button(QDialogButtonBox::Cancel)->setObjectName("item 2");
    QPushButton *help = box->addButton(QDialogButtonBox::Help);
    help->setObjectName("item 54");
    QObject::connect(help, &QPushButton::clicked, [] { get_help(); });
    // The accepted signal is left for the caller to connect, because some dialogs have work to do
    // before they close: Sounds copies its edits back and Advanced Configure disables OK.
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    return box;
}

// --- Sounds --------------------------------------------------------------------------------

// What a row of the sound list stands for.
enum { ROW_CHOICE = 1, ROW_DIR = 2, ROW_FILE = 3 };
// Each row of the sound list carries its kind and its value (a sound key or an absolute path) in
// these roles, so the handlers need not take the shown text apart.
constexpr int ROLE_KIND = Qt::UserRole, ROLE_VALUE = Qt::UserRole + 1;

// The key is what a sound setting stores and the name is what the list shows. An empty key means
// no sound.
struct SoundChoice {
    std::string key;
    QString name;
};

// load_sounds: "<None>", "<Speaker Beep>", then the system sounds.
std::vector<SoundChoice> load_sounds() {
    std::vector<SoundChoice> c{{"", str(691)}, {"beep", str(692)}};
    for (const SYSTEM_SOUND &s : system_sounds()) {
        // The limit counts the two fixed entries, so at most 14 system sounds are added.
        if (c.size() >= 16) break;
        c.push_back({s.key, QString::fromUtf8(s.description)});
    }
    return c;
}

// Returns the index of the choice, or -1 when the setting is none of the keys, which show_event()
// takes to mean the path of a file.
int find_sound_name(const std::vector<SoundChoice> &choices, const std::string &setting) {
    for (size_t i = 0; i < choices.size(); i++)
        if (choices[i].key == setting) return int(i);
    return -1;
}

// Looks at the part after the last dot, in either case: "Bell.WAV" passes and "bell.wav.bak" does
// not.
bool is_sound_file(const QString &name) {
    static const QStringList kinds{"wav", "oga", "ogg"};
    return kinds.contains(QFileInfo(name).suffix().toLower());
}

// Edits a copy of the eight sound settings. Selecting an event runs show_event(), which picks the
// directory and has fill() rebuild the sound list; chosen() then stores the picked row in work_
// for that event. The copy goes back to the real settings on OK, so Cancel drops the edits.
class SoundDlg : public QDialog {
public:
    SoundDlg() : QDialog(pm_owner()) {
        setObjectName("dialog 500");
        setWindowTitle(str(4540));
        choices_ = load_sounds();
        for (int i = 0; i < 8; i++) work_[i] = sound[i].file;
        auto *layout = new QGridLayout(this);
        events_ = new QListWidget(this);
        events_->setObjectName("item 501");
        // The rows keep the order of the sound table, so a row number is also the index into sound
        // and work_.
        for (const SOUND &s : sound) events_->addItem(str(s.name_id));
        list_ = new QListWidget(this);
        list_->setObjectName("item 502");
        dir_label_ = new QLabel(this);
        dir_label_->setObjectName("item 503");
        dir_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *test = new QPushButton(str(4541), this);
        test->setObjectName("item 504");
        // Push buttons in a dialog are auto-default, so without this the Enter key could press
        // Test instead of OK.
        test->setAutoDefault(false);
        test_ = test;
        auto *event_label = new QLabel(str(4542), this);
        event_label->setBuddy(events_);
        auto *sound_label = new QLabel(str(4543), this);
        sound_label->setBuddy(list_);
        layout->addWidget(event_label, 0, 0);
        layout->addWidget(sound_label, 0, 1);
        layout->addWidget(events_, 1, 0);
        layout->addWidget(list_, 1, 1);
        layout->addWidget(dir_label_, 2, 1);
        layout->addWidget(test, 2, 0, Qt::AlignLeft);
        auto *buttons = ok_cancel_help(*this);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            for (int i = 0; i < 8; i++) sound[i].file = work_[i];
            accept();
        });
        layout->addWidget(buttons, 3, 0, 1, 2);
        // This directory is shown for an event that has no file of its own, until another one is
        // opened or a file setting brings its own directory.
        shown_dir_ = QDir("/usr/share/sounds").exists() ? "/usr/share/sounds" : QDir::homePath();
        connect(events_, &QListWidget::currentRowChanged, this, [this](int) { show_event(); });
        connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *it) { chosen(it); });
        // Moving with the keys arrives here, without any click. A mouse click may run chosen()
        // through both connections, which does no harm because it stores the same value twice. The
        // filling_ test keeps a rebuild of the list from counting as a choice by the user.
        connect(list_, &QListWidget::currentItemChanged, this,
                [this](QListWidgetItem *it, QListWidgetItem *) {
                    if (it && !filling_) chosen(it);
                });
        connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *it) {
            if (it->data(ROLE_KIND).toInt() == ROW_DIR) {
                // The path must be copied out before fill() runs, because clearing the list
                // deletes the item that `it` points to.
                shown_dir_ = it->data(ROLE_VALUE).toString();
                fill(nullptr);
            } else if (it->data(ROLE_KIND).toInt() == ROW_FILE) {
                // The first click of the pair has already stored this row through chosen(), so the
                // stored setting is the file under the mouse.
                play_sound_setting(work_[event()]);
            }
        });
        connect(test, &QPushButton::clicked, this, [this] { play_sound_setting(work_[event()]); });
        // This fires currentRowChanged and so fills the sound list for the first time; it has to
        // come after the connections above.
        events_->setCurrentRow(0);
        resize(560, 380);
    }

private:
    // currentRow() is -1 when no row is current, and the maximum with 0 keeps the result a valid
    // index into work_.
    int event() const { return std::max(0, events_->currentRow()); }

    // A file setting shows its directory; any other one the directory shown last.
    void show_event() {
        const std::string &s = work_[event()];
        QString select;
        // A setting that matches no key is read as a path: "/tmp/a/ding.wav" makes "/tmp/a" the
        // shown directory and leaves the full path in select for fill() to find. The setting for
        // no sound matches the first choice, so it keeps the directory shown before.
        if (find_sound_name(choices_, s) < 0 && !s.empty()) {
            QFileInfo fi(QString::fromLocal8Bit(s.c_str()));
            shown_dir_ = fi.absolutePath();
            select = fi.absoluteFilePath();
        }
        fill(&select);
        test_->setEnabled(!s.empty());
    }

    // Rebuilds the list in a fixed order: the choices, the parent directory, the subdirectories,
    // then the sound files. A file row becomes current when its absolute path equals *select_file;
    // null, as passed after opening a directory, selects no file.
    void fill(const QString *select_file) {
        filling_ = true;
        list_->clear();
        const std::string &s = work_[event()];
        for (const SoundChoice &c : choices_) {
            auto *it = new QListWidgetItem(c.name, list_);
            it->setData(ROLE_KIND, ROW_CHOICE);
            it->setData(ROLE_VALUE, QString::fromStdString(c.key));
            if (c.key == s) list_->setCurrentItem(it);
        }
        QDir dir(shown_dir_);
        dir_label_->setText(QDir::toNativeSeparators(dir.absolutePath()));
        if (!dir.isRoot()) {
            auto *up = new QListWidgetItem("[..]", list_);
            up->setData(ROLE_KIND, ROW_DIR);
            // QFileInfo treats the directory's own path as an entry, so its absolutePath() is the
            // parent: "/usr/share/sounds" gives "/usr/share". The root has no parent and gets no
            // such row.
            up->setData(ROLE_VALUE, QFileInfo(dir.absolutePath()).absolutePath());
        }
        for (const QFileInfo &fi :
             dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
            auto *it = new QListWidgetItem("[" + fi.fileName() + "]", list_);
            it->setData(ROLE_KIND, ROW_DIR);
            it->setData(ROLE_VALUE, fi.absoluteFilePath());
        }
        for (const QFileInfo &fi : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
            if (!is_sound_file(fi.fileName())) continue;
            auto *it = new QListWidgetItem(fi.fileName(), list_);
            it->setData(ROLE_KIND, ROW_FILE);
            it->setData(ROLE_VALUE, fi.absoluteFilePath());
            if (select_file && *select_file == fi.absoluteFilePath()) list_->setCurrentItem(it);
        }
        filling_ = false;
    }

    void chosen(QListWidgetItem *it) {
        const int kind = it->data(ROLE_KIND).toInt();
        if (kind == ROW_DIR) return;  // only a double click opens it
        // Paths are stored in the local 8-bit encoding because show_event() decodes them that way,
        // while keys are kept as UTF-8 to compare equal with those in choices_.
        work_[event()] = kind == ROW_FILE
                             ? std::string(it->data(ROLE_VALUE).toString().toLocal8Bit().constData())
                             : it->data(ROLE_VALUE).toString().toStdString();
        test_->setEnabled(!work_[event()].empty());
    }

    std::vector<SoundChoice> choices_;
    // One setting per event, in the order of the sound table. The length must agree with the loops
    // that copy to and from it.
    std::string work_[8];
    QListWidget *events_, *list_;
    QLabel *dir_label_;
    QPushButton *test_;
    QString shown_dir_;
    bool filling_ = false;
};

// --- Display Settings ----------------------------------------------------------------------

const int depth_values[] = {0, 1, 4, 8, 24};
// A combo box index selects an entry in these tables, so their order must match the item lists
// that display_settings() gives to combo().
const int alpha_values[] = {1, 2, 4};
const int draw_values[] = {197, 198, 199};

// Finds the combo box index of an option's value. A value that is not in the table gives index 0,
// so a depth of 16 is shown as the default entry, and pressing OK then stores that entry's 0.
template <size_t N>
int value_to_index(const int (&values)[N], int v) {
    for (size_t i = 0; i < N; i++)
        if (values[i] == v) return int(i);
    return 0;
}

int depth_to_index(int v) { return value_to_index(depth_values, v); }
int alpha_to_index(int v) { return value_to_index(alpha_values, v); }
int draw_to_index(int v) { return value_to_index(draw_values, v); }

// Writes up to six significant digits, so 96 gives "96" and 100.5 gives "100.5". std::to_chars
// ignores the locale and adds no terminator, hence the string is built from the end pointer.
std::string g_text(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// Equal resolutions are shown as one number, which read_resolution() reads back into both axes.
QString resolution_text(float x, float y) {
    const QString a = local_number(QString::fromStdString(g_text(x)));
    return x == y ? a : a + " " + local_number(QString::fromStdString(g_text(y)));
}

// "%f %f": one number sets both; a 0 is 96. False when the text holds no number.
bool read_resolution(const QString &text, float *x, float *y) {
    QStringList parts = text.simplified().split(' ', Qt::SkipEmptyParts);
    float a, b;
    if (parts.isEmpty() || !measure_parse(c_number(parts[0]), &a) || a < 0) return false;
    b = a;
    // A missing, unreadable or negative second number takes the first one's value, whereas a bad
    // first number refuses the whole text. "72 -1" gives 72 by 72, and "0 72" gives 96 by 72.
    if (parts.size() > 1 && (!measure_parse(c_number(parts[1]), &b) || b < 0)) b = a;
    *x = a == 0 ? 96 : a;
    *y = b == 0 ? 96 : b;
    return true;
}

QComboBox *combo(QDialog *dlg, int id, const QStringList &items, int index) {
    auto *c = new QComboBox(dlg);
    c->setObjectName(QString("item %1").arg(id));
    c->addItems(items);
    c->setCurrentIndex(index);
    return c;
}

}  // namespace

int change_sounds() {
    // The topic is set before the dialog runs because its Help button calls get_help() while
    // exec() is still going on.
    set_help_topic(709);
    SoundDlg dlg;
    return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

int install_gsdll() {
    set_help_topic(724);
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog 580");
    dlg.setWindowTitle(str(4544));
    auto *layout = new QVBoxLayout(&dlg);
    auto *form = new QFormLayout;
    QLineEdit *fields[3];
    const int labels[] = {4545, 4546, 4547};
    // The entries of labels, fields and values belong together by index. The fields hold copies,
    // and the options are written after OK, so Cancel changes nothing.
    std::string *values[] = {&option.gsdll, &option.gsinclude, &option.gsother};
    for (int i = 0; i < 3; i++) {
        fields[i] = new QLineEdit(QString::fromLocal8Bit(values[i]->c_str()), &dlg);
        fields[i]->setObjectName(QString("item %1").arg(581 + i));
        fields[i]->setMaxLength(256);
        fields[i]->setMinimumWidth(420);
        form->addRow(str(labels[i]), fields[i]);
    }
    layout->addLayout(form);
    auto *buttons = ok_cancel_help(dlg);
    QPushButton *defaults = buttons->addButton(str(4548), QDialogButtonBox::ResetRole);
    defaults->setObjectName("item 55");
    // This fills the fields only; OK is still needed to store them. Capturing the array by
    // reference is valid because it outlives the exec() call below.
    QObject::connect(defaults, &QPushButton::clicked, &dlg, [&fields] {
        fields[0]->setText(QString::fromLocal8Bit(default_gsdll().c_str()));
        fields[1]->setText(QString::fromLocal8Bit(default_gsinclude().c_str()));
        fields[2]->setText(QString::fromLocal8Bit(default_gsother().c_str()));
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&dlg, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
        dlg.accept();
    });
    layout->addWidget(buttons);
    fields[1]->setFocus();
    if (dlg.exec() != QDialog::Accepted) return 0;
    for (int i = 0; i < 3; i++)
        *values[i] =
        fields[i]->text().toLocal8Bit().constData();
    // Paths entered by hand count as a configuration, just as a finished wizard does.
    option.configured = 1;
    return 1;
}

void display_settings() {
    set_help_topic(710);
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog 590");
    dlg.setWindowTitle(str(4549));
    auto *layout = new QVBoxLayout(&dlg);
    auto *form = new QFormLayout;
    auto *res = new QLineEdit(resolution_text(option.xdpi, option.ydpi), &dlg);
    res->setObjectName("item 591");
    auto *zres = new QLineEdit(resolution_text(option.zoom_xdpi, option.zoom_ydpi), &dlg);
    zres->setObjectName("item 592");
    const QString dflt = str(622);
    QComboBox *depth = combo(&dlg, 593, {dflt, "1", "4", "8", "24"}, depth_to_index(option.depth));
    QComboBox *text_alpha = combo(&dlg, 594, {"1", "2", "4"}, alpha_to_index(option.alpha_text));
    QComboBox *graphics_alpha =
        combo(&dlg, 595, {"1", "2", "4"}, alpha_to_index(option.alpha_graphics));
    QComboBox *draw = combo(&dlg, 596, {dflt, "GpiDrawBits", "WinDrawBitmap"},
                            draw_to_index(option.drawmethod));
    form->addRow(str(4550), res);
    form->addRow(str(4551), zres);
    form->addRow(str(4552), depth);
    form->addRow(str(4553), text_alpha);
    form->addRow(str(4554), graphics_alpha);
    form->addRow(str(4555), draw);
    layout->addLayout(form);
    // Anti-aliasing needs more than 7 bits a pixel; "Default" is the screen's depth.
    auto enable_alpha = [=] {
        // With "Default" chosen on a screen of 4 bits the two boxes are disabled, and on one of 24
        // bits they are enabled. A disabled box keeps its index, and its value is still stored on
        // OK.
        int d = depth_values[depth->currentIndex()];
        if (d == 0) d = display.bitcount;
        text_alpha->setEnabled(d > 7);
        graphics_alpha->setEnabled(d > 7);
    };
    enable_alpha();
    QObject::connect(depth, &QComboBox::currentIndexChanged, &dlg, enable_alpha);
    auto *buttons = ok_cancel_help(dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted) return;

    // The flags separate the work below: changed leads to a repaint, geometry also undoes the
    // zoom, and restart asks for the interpreter to start again.
    bool changed = false, geometry = false, restart = false;
    float x, y;
    // Text without a usable number leaves the old resolution in place, and the other settings are
    // still applied.
    if (read_resolution(res->text(), &x, &y) && (x != option.xdpi || y != option.ydpi)) {
        option.xdpi = x;
        option.ydpi = y;
        remember_resolution();
        changed = geometry = true;
    }
    if (read_resolution(zres->text(), &x, &y) && (x != option.zoom_xdpi || y != option.zoom_ydpi)) {
        option.zoom_xdpi = x;
        option.zoom_ydpi = y;
        changed = geometry = true;
    }
    const int d = depth_values[depth->currentIndex()];
    const int ta = alpha_values[text_alpha->currentIndex()];
    const int ga = alpha_values[graphics_alpha->currentIndex()];
    const int dm = draw_values[draw->currentIndex()];
    // These comparisons need the old values, so they must stay ahead of the assignments below.
    // Depth and text anti-aliasing ask for a restart; a change of graphics anti-aliasing alone
    // does not.
    if (d != option.depth || ta != option.alpha_text) restart = true;
    if (d != option.depth || ta != option.alpha_text || ga != option.alpha_graphics)
        changed = geometry = true;
    option.depth = d;
    option.alpha_text = ta;
    option.alpha_graphics = ga;
    if (dm != option.drawmethod) {
        option.drawmethod = dm;
        changed = true;
    }
    if (!changed) return;
    if (geometry) pevola_unzoom();
    // In the closed state there is no interpreter to resize or restart, and the repaint is enough.
    if (gsdll.state.load() != ISTATE_CLOSED) {
        gs_resize();
        // pending is written while the mutex is held, and release_mutex() is called only after a
        // request that succeeded.
        if (restart && request_mutex()) {
            pending.restart = 1;
            release_mutex();
        }
    }
    pm_image_repaint();
}

// Box i stands for bit 1 << i of the option, so a value of 5 checks the first and third boxes.
// Returns 1 on OK, and 0 on Cancel with the option unchanged.
int get_pdf2ps_options() {
    set_help_topic(702);
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog 460");
    dlg.setWindowTitle(str(4556));
    auto *layout = new QVBoxLayout(&dlg);
    const int labels[] = {4557, 4558, 4559};
    QCheckBox *boxes[3];
    for (int i = 0; i < 3; i++) {
        boxes[i] = new QCheckBox(str(labels[i]), &dlg);
        boxes[i]->setObjectName(QString("item %1").arg(461 + i));
        boxes[i]->setChecked(option.pdf2ps & (1 << i));
        layout->addWidget(boxes[i]);
    }
    auto *buttons = ok_cancel_help(dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted) return 0;
    // Starting from 0 lets an unchecked box clear its bit.
    option.pdf2ps = 0;
    for (int i = 0; i < 3; i++)
        if (boxes[i]->isChecked()) option.pdf2ps |= 1 << i;
    return 1;
}

// Connects menu commands and settings call-outs to the functions of this side. The two dialogs
// that return a result are wrapped in lambdas that drop it.
void conf_register(CommandHooks &hooks) {
    hooks.display_settings = display_settings;
    hooks.advanced_configure = [] { install_gsdll(); };
    hooks.sounds = [] { change_sounds(); };
    hooks.easy_configure = config_wizard;
    hooks.measure = measure_show;
    hooks.load_language = load_language;
    hooks.change_language = change_language;
    settings_callouts.config_wizard = config_wizard;
    settings_callouts.check_language = check_language;
    settings_callouts.read_measure_profile = read_measure_profile;
    settings_callouts.write_measure_profile = write_measure_profile;
    sound_set_beep(pm_beep);
}
