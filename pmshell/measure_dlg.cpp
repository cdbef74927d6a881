// The Measure window (modeless) and the calculator of its unit (dialog 2000, modal).
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

#include "measure/measure.h"
#include "platform/shell.h"
#include "pmshell/conf.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "view/command.h"

namespace {

// Shows a start point, a finish point, and the difference, length and angle between them in a
// chosen unit, and lets that unit be changed through a matrix calculator. measure_show opens the
// single window, measure_setpoint keeps the start point in the two variables here, and
// measure_paint fills in the rest against it. CalcDlg works on its own copy of the matrix and unit
// and writes to option only when Ok succeeds; the window then refreshes its unit name and numbers.
// Controls are found by object names of the form "item N", so the numbers in the constructors and
// in the handlers have to agree.
float measure_lastx, measure_lasty;

QString qs(const std::string &s) { return QString::fromStdString(s); }
QString str(int id) { return QString::fromUtf8(load_string(id)); }

// --- Calculator (2000) ---------------------------------------------------------------------

class CalcDlg : public QDialog {
public:
    // The dialog edits copies in matrix_ and unit_, so Cancel leaves the matrix and unit in option
    // as they were.
    CalcDlg(QWidget *owner) : QDialog(owner) {
        setObjectName("dialog 2000");
        setWindowTitle(str(4591));
        std::memcpy(matrix_, option.measure_matrix, sizeof matrix_);
        unit_ = option.measure_unit;
        // The unit later selects a radio button by its offset from MEASURE_PT, and a stored value
        // out of range would find no button to check.
        if (unit_ < MEASURE_PT || unit_ > MEASURE_CUSTOM) unit_ = MEASURE_PT;
        auto *layout = new QVBoxLayout(this);
        auto *grid = new QGridLayout;
        const char *names[] = {"xx", "xy", "yx", "yy", "tx", "ty"};
        for (int i = 0; i < 6; i++) {
            grid->addWidget(new QLabel(names[i], this), 0, i);
            grid->addWidget(edit(2001 + i), 1, i);
        }
        layout->addLayout(grid);
        auto *units = new QHBoxLayout;
        auto *group = new QButtonGroup(this);
        for (int i = 0; i < 4; i++) {
            auto *r = new QRadioButton(QString::fromUtf8(load_string(2030 + i)), this);
            r->setObjectName(QString("item %1").arg(2007 + i));
            // The group id equals the number in the object name, and idClicked hands it to
            // calc_command as the command.
            group->addButton(r, 2007 + i);
            units->addWidget(r);
        }
        layout->addLayout(units);
        auto *ops = new QGridLayout;
        ops->addWidget(edit(2012), 0, 0);
        ops->addWidget(edit(2013), 0, 1);
        ops->addWidget(button(2014, str(4592)), 0, 2);
        ops->addWidget(edit(2015), 1, 0);
        ops->addWidget(button(2016, str(4593)), 1, 2);
        ops->addWidget(edit(2017), 2, 0);
        ops->addWidget(edit(2018), 2, 1);
        ops->addWidget(button(2019, str(4594)), 2, 2);
        ops->addWidget(button(2020, "&initmatrix"), 3, 0);
        ops->addWidget(button(2021, "in&vertmatrix"), 3, 1);
        layout->addLayout(ops);
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        box->button(QDialogButtonBox::Ok)->setObjectName("item 1");
        box->button(QDialogButtonBox::Cancel)->setObjectName("item 2");
        QPushButton *help = box->addButton(QDialogButtonBox::Help);
        help->setObjectName("item 54");
        connect(help, &QPushButton::clicked, [] {
            set_help_topic(722);
            get_help();
        });
        connect(box, &QDialogButtonBox::accepted, this, [this] { ok(); });
        connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(box);

        // From here on the fields are filled through field(), which finds only what edit() has
        // already made, so this has to follow the building of the grids.
        update_dialog_ctm();
        put(2012, option.measure_translate_x);
        put(2013, option.measure_translate_y);
        put(2015, option.measure_rotate);
        put(2017, option.measure_scale_x);
        put(2018, option.measure_scale_y);
        // The reverse of the sum in calc_command: MEASURE_PT checks button 2007, MEASURE_PT + 2
        // checks 2009. Both rely on the four units having consecutive values.
        group->button(2007 + (unit_ - MEASURE_PT))->setChecked(true);
        calc_enable_custom(unit_ == MEASURE_CUSTOM);
        connect(group, &QButtonGroup::idClicked, this, [this](int id) { calc_command(id); });
    }

    // calc_command: one calculator command; 1 when it handled the id.
    int calc_command(int id) {
        float a, b;
        switch (id) {
        case 2007: case 2008: case 2009:
            // The three fixed units map by offset, so 2008 gives MEASURE_PT + 1. Their matrix
            // replaces whatever was in the fields, which are then locked.
            unit_ = MEASURE_PT + (id - 2007);
            matrix_set_unit(matrix_, unit_);
            update_dialog_ctm();
            calc_enable_custom(false);
            return 1;
        case 2010:
            // The matrix is left as it stands, so a custom unit starts from the numbers of the
            // unit chosen before it.
            unit_ = MEASURE_CUSTOM;
            calc_enable_custom(true);
            return 1;
        case 2014:
            // The typed matrix is read back first, so that edits made by hand are part of what is
            // translated. Wrong input still returns 1: the command was recognised, and get() has
            // already reported the field.
            if (!dialog_get_ctm(true) || !get(2012, &a, true) || !get(2013, &b, true)) return 1;
            matrix_translate(matrix_, a, b, matrix_);
            break;
        case 2016:
            if (!dialog_get_ctm(true) || !get(2015, &a, true)) return 1;
            matrix_rotate(matrix_, a, matrix_);
            break;
        case 2019:
            if (!dialog_get_ctm(true) || !get(2017, &a, true) || !get(2018, &b, true)) return 1;
            matrix_scale(matrix_, a, b, matrix_);
            break;
        case 2020:
            // The fields are not read here, so this also works when one of them holds something
            // that is not a number.
            matrix_identity(matrix_);
            break;
        case 2021:
            if (!dialog_get_ctm(true)) return 1;
            // A result other than 0 means there is no inverse to show; the fields keep the matrix
            // that was typed.
            if (matrix_invert(matrix_, matrix_) != 0) {
                gserror(2023, nullptr, MB_WARNING, SND_NONUMBER);
                return 1;
            }
            break;
        default:
            return 0;
        }
        update_dialog_ctm();
        return 1;
    }

private:
    // Returns null for a number that edit() did not create; put() and get() use the result
    // unchecked, so they may be called only with the numbers of edit fields.
    QLineEdit *field(int id) const { return findChild<QLineEdit *>(QString("item %1").arg(id)); }

    QLineEdit *edit(int id) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString("item %1").arg(id));
        e->setMaxLength(63);
        e->setMinimumWidth(70);
        return e;
    }

    QPushButton *button(int id, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString("item %1").arg(id));
        // Without this, Enter in a field could press one of the calculator's buttons instead of
        // the dialog's own.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, id] { calc_command(id); });
        return b;
    }

    // Writes the number through local_number, while get() passes the text through c_number before
    // parsing. The two conversions belong together: changing one alone would make the dialog
    // misread its own output.
    void put(int id, float v) { field(id)->setText(local_number(qs(measure_format(v)))); }

    // dialog_get_float_error: a field that does not hold a number is reported (when asked)
    // and gets the focus with its text selected.
    bool get(int id, float *v, bool report) {
        QLineEdit *e = field(id);
        if (measure_parse(c_number(e->text().left(63)), v)) return true;
        if (report) {
            gserror(2022, nullptr, MB_WARNING, SND_NONUMBER);
            e->setFocus();
            e->selectAll();
        }
        return false;
    }

    // All six fields are parsed into a local array before the copy, so a bad field leaves matrix_
    // whole instead of half replaced.
    bool dialog_get_ctm(bool report) {
        float m[6];
        for (int i = 0; i < 6; i++)
            if (!get(2001 + i, &m[i], report)) return false;
        std::memcpy(matrix_, m, sizeof m);
        return true;
    }

    // Values closer to zero than measure_fthreshold become exactly 0 in matrix_ itself, not just
    // on show. This clears the small remainders that float arithmetic leaves, for instance after a
    // rotation.
    void update_dialog_ctm() {
        for (float &v : matrix_)
            if (std::abs(v) < measure_fthreshold) v = 0;
        for (int i = 0; i < 6; i++) put(2001 + i, matrix_[i]);
    }

    void calc_enable_custom(bool on) {
        for (int id = 2001; id <= 2021; id++) {
            // The radio buttons stay enabled, otherwise a fixed unit could not be left again.
            if (id >= 2007 && id <= 2011) continue;
            if (QWidget *w = findChild<QWidget *>(QString("item %1").arg(id))) w->setEnabled(on);
        }
    }

    // Reads the matrix from the fields even when they are disabled, so what is stored is what is
    // shown. With a bad matrix field it returns before touching option, and the dialog stays open.
    void ok() {
        if (!dialog_get_ctm(true)) return;
        std::memcpy(option.measure_matrix, matrix_, sizeof matrix_);
        option.measure_unit = unit_;
        float v;
        // A field that holds no number keeps the value it had.
        if (get(2012, &v, false)) option.measure_translate_x = v;
        if (get(2013, &v, false)) option.measure_translate_y = v;
        if (get(2015, &v, false)) option.measure_rotate = v;
        if (get(2017, &v, false)) option.measure_scale_x = v;
        if (get(2018, &v, false)) option.measure_scale_y = v;
        accept();
    }

    float matrix_[6];
    int unit_;
};

// --- Measure window ------------------------------------------------------------------------

class MeasureDlg : public QDialog {
public:
    // Closing deletes the window, and measure_window, being a QPointer, turns null with it. That
    // is how measure_open and the other functions notice that it is gone.
    MeasureDlg() : QDialog(hwnd_frame) {
        setObjectName("dialog 2100");
        setWindowTitle(str(4596));
        setAttribute(Qt::WA_DeleteOnClose);
        setModal(false);
        auto *grid = new QGridLayout(this);
        auto value = [this](int id) {
            auto *l = new QLabel(this);
            l->setObjectName(QString("item %1").arg(id));
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setMinimumWidth(l->fontMetrics().averageCharWidth() * 10);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            return l;
        };
        grid->addWidget(new QLabel(str(4597), this), 0, 0);
        grid->addWidget(value(2102), 0, 1);
        grid->addWidget(new QLabel("x", this), 1, 1, Qt::AlignRight);
        grid->addWidget(new QLabel("y", this), 1, 2, Qt::AlignRight);
        for (int r = 0; r < 3; r++) {
            grid->addWidget(new QLabel(str(4598 + r), this), 2 + r, 0);
            // The rows are start, finish and difference: r = 1 gives 2105 and 2106, the finish
            // pair that measure_paint fills.
            grid->addWidget(value(2103 + 2 * r), 2 + r, 1);
            grid->addWidget(value(2104 + 2 * r), 2 + r, 2);
        }
        grid->addWidget(new QLabel(str(4601), this), 5, 0);
        grid->addWidget(value(2109), 5, 1);
        grid->addWidget(new QLabel(str(4602), this), 6, 0);
        grid->addWidget(value(2110), 6, 1);
        grid->addWidget(new QLabel(QString::fromUtf8("\u00b0"), this), 6, 2);
        auto *change = new QPushButton(str(4603), this);
        change->setObjectName("item 2101");
        change->setAutoDefault(false);
        auto *cancel = new QPushButton(str(4604), this);
        cancel->setObjectName("item 2");
        grid->addWidget(change, 7, 0);
        grid->addWidget(cancel, 7, 2);
        connect(change, &QPushButton::clicked, this, [this] {
            CalcDlg calc(this);
            calc.exec();
            // Done after Cancel as well, where it changes no unit. Setting the old start point
            // again converts it to the new unit and puts the finish back on the start until the
            // next measure_paint.
            measure_dialog_unit();
            measure_setpoint(measure_lastx, measure_lasty);
        });
        connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    }

    void set(int id, const std::string &text) {
        if (auto *l = findChild<QLabel *>(QString("item %1").arg(id)))
            l->setText(local_number(qs(text)));
    }

    void measure_dialog_unit() {
        set(2102, load_string(measure_unit_name_id(option.measure_unit)));
    }
};

QPointer<MeasureDlg> measure_window;

}  // namespace

void measure_show() {
    if (measure_window) {
        measure_window->raise();
        measure_window->activateWindow();
        return;
    }
    // The pointer has to be set before measure_setpoint is called, since that returns at once
    // without a window.
    measure_window = new MeasureDlg;
    measure_window->measure_dialog_unit();
    measure_setpoint(0, 0);
    measure_window->show();
    measure_window->activateWindow();
}

int measure_open() { return measure_window ? 1 : 0; }

// The start point is stored only while the window is open. It ends in measure_paint with the same
// point, so finish equals start and no old difference stays on show.
void measure_setpoint(float x, float y) {
    if (!measure_window) return;
    measure_lastx = x;
    measure_lasty = y;
    MEASURE_TEXTS t = measure_texts(x, y, x, y);
    measure_window->set(2103, t.start_x);
    measure_window->set(2104, t.start_y);
    measure_paint(x, y);
}

// May be called repeatedly as the finish point moves; it leaves the stored start point alone.
void measure_paint(float x, float y) {
    if (!measure_window) return;
    MEASURE_TEXTS t = measure_texts(measure_lastx, measure_lasty, x, y);
    measure_window->set(2105, t.finish_x);
    measure_window->set(2106, t.finish_y);
    measure_window->set(2107, t.dx);
    measure_window->set(2108, t.dy);
    measure_window->set(2109, t.length);
    measure_window->set(2110, t.angle);
}
