/*
 * Runs the printing dialogs with Qt and carries their answers into option, psfile and the device
 * and queue settings. Each dialog is a local QDialog that is filled from stored state, blocks in
 * exec, and has its controls read after exec returns; on Cancel it returns before the storing step
 * at its end. Printer Setup leads to the others: uniprint hands back an options line, Properties
 * and Advanced PostScript Options save on their own OK, and Properties opens Edit Properties,
 * passing the property in editpropname. print_dialogs_register has to run first, as it hands over
 * the two dialogs the printing code opens and puts spool_or_offer_a_file in front of the spool
 * command.
 */
#include "pmshell/print_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "platform/shell.h"
#include "pmshell/core_calls.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"

// A property key: the first character is the kind, 's' for string or 'd' for number, and the rest
// is the name, so "sFoo" is the string property Foo. PropDlgProc sets it just before
// EditPropDlgProc reads it.
std::string editpropname;

namespace {

// Index into the sound table; play_sound ignores values outside 0 to 7.
constexpr int SOUND_ERROR = 4;

// Settings, paths and device names are in the local 8-bit encoding, so they go through here on the
// way to a control and through ss on the way back. Using the UTF-8 conversion of str for them
// would garble names that are not plain ASCII.
QString qs(const std::string &s) { return QString::fromLocal8Bit(s.c_str()); }
QString str(int id) { return QString::fromUtf8(load_string(id)); }
// Undoes qs. A character the local encoding lacks does not survive the trip.
std::string ss(const QString &s) { return s.toLocal8Bit().toStdString(); }

// buttons: OK, Cancel and Help, with the system's ids as object names.
QDialogButtonBox *buttons(QDialog &dlg) {
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    box->button(QDialogButtonBox::Ok)->setObjectName("item 1");
    box->button(QDialogButtonBox::Cancel)->setObjectName("item 2");
    // Help has a role of its own in the box, so a click neither accepts nor rejects and the dialog
    // stays open.
    QPushButton *help = box->addButton(QDialogButtonBox::Help);
    help->setObjectName("item 54");
    QObject::connect(help, &QPushButton::clicked, [] { get_help(); });
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    return box;
}

// Returns the widget it was given, so that one can be created, named and kept in a single
// expression. Ownership does not change: the dialog passed as parent deletes the widget.
template <typename W>
W *named(W *w, const char *name) {
    w->setObjectName(name);
    return w;
}

// The devices the Printer Setup offers: those of the settings that the library has, when
// the library can say which it has.
std::vector<std::string> offered_devices() {
    std::vector<std::string> devices;
    get_devices(devices);
    std::vector<std::string> offered = interpreter_devices();
    // An empty answer means the library could not say what it has, not that it has nothing, so
    // nothing is filtered out.
    if (offered.empty()) return devices;
    std::vector<std::string> missing = check_devices(devices, offered);
    std::vector<std::string> out;
    // Copies in the order of the settings and drops what check_devices returned: with a, b and c
    // in the settings and a returned as missing, the result is b, c.
    for (const std::string &d : devices)
        if (std::find(missing.begin(), missing.end(), d) == missing.end()) out.push_back(d);
    return out;
}

// The label of the page at a list position counted from 0. map_page turns the position into an
// index into the document's pages; a page without a label shows its position from 1, so position 0
// gives "1". Needs psfile.doc to be set, which DeviceDlgProc checks before it calls this.
QString page_label(int position) {
    const char *label = psfile.doc->pages[map_page(position)].label;
    return label ? QString::fromLocal8Bit(label) : QString::number(position + 1);
}

}  // namespace

// --- Queue choice ------------------------------------------------------------------------------

int SpoolDlgProc(const std::vector<QUEUE> &queues, int preselect) {
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog spool");
    dlg.setWindowTitle(str(4605));
    auto *layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(str(4606), &dlg));
    auto *list = named(new QListWidget(&dlg), "queue");
    for (const QUEUE &q : queues) list->addItem(qs(q.description));
    // A preselect outside the list, such as -1, is ignored here.
    if (preselect >= 0 && preselect < list->count()) list->setCurrentRow(preselect);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    layout->addWidget(list);
    layout->addWidget(buttons(dlg));
    if (dlg.exec() != QDialog::Accepted) return 0;
    // Goes by the selection and not the current row, as a list can have a current row with nothing
    // selected. Row 0 is returned as 1, which keeps 0 free for "no choice".
    QList<QListWidgetItem *> sel = list->selectedItems();
    if (sel.isEmpty()) return 0;
    return list->row(sel.first()) + 1;
}

// --- Advanced PostScript Options ---------------------------------------------------------------

int AdvPSDlgProc(const std::string &queue) {
    // The whole record is read, four fields are changed after OK and the record is written back,
    // so anything else in it keeps its value.
    QUEUE_PS_OPTIONS o = get_queue_ps_options(queue);
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog advps");
    dlg.setWindowTitle(str(4607));
    auto *layout = new QGridLayout(&dlg);
    auto *pre = named(new QCheckBox(str(4611), &dlg), "prectrld");
    auto *post = named(new QCheckBox(str(4612), &dlg), "postctrld");
    pre->setChecked(o.pre_ctrld != 0);
    post->setChecked(o.post_ctrld != 0);
    layout->addWidget(pre, 0, 0, 1, 3);
    layout->addWidget(post, 1, 0, 1, 3);
    // Adds one row of label, edit field and browse button and returns the edit field, whose text
    // is read after OK. The browse button's object name is the field's with " browse" added, as in
    // "prolog browse".
    auto file_row = [&](int row, int caption, const char *name, const std::string &value) {
        auto *edit = named(new QLineEdit(qs(value), &dlg), name);
        edit->setMaxLength(256);
        auto *browse = named(new QPushButton(str(4608), &dlg), (std::string(name) + " browse").c_str());
        // Push buttons in a QDialog are auto-default unless told otherwise, and could then take
        // the Enter key that is meant for OK.
        browse->setAutoDefault(false);
        // The pointer is captured by value because edit is a local of file_row, which has returned
        // long before a click comes. The field changes only when get_filename reports success.
        QObject::connect(browse, &QPushButton::clicked, [edit] {
            set_help_topic(703);
            std::string name = ss(edit->text());
            if (get_filename(name, 0, 5, 0, 703)) edit->setText(qs(name));
        });
        auto *label = new QLabel(str(caption), &dlg);
        label->setBuddy(edit);
        layout->addWidget(label, row, 0);
        layout->addWidget(edit, row, 1);
        layout->addWidget(browse, row, 2);
        return edit;
    };
    QLineEdit *prolog = file_row(2, 4609, "prolog", o.prolog);
    QLineEdit *epilog = file_row(3, 4610, "epilog", o.epilog);
    layout->addWidget(buttons(dlg), 4, 0, 1, 3);
    if (dlg.exec() != QDialog::Accepted) return 2;
    o.pre_ctrld = pre->isChecked();
    o.post_ctrld = post->isChecked();
    // The cut comes after the conversion and counts bytes, while the field's own limit counts
    // characters; in a multi-byte encoding a text within the field's limit can still be longer
    // than 255 bytes.
    o.prolog = ss(prolog->text()).substr(0, 255);
    o.epilog = ss(epilog->text()).substr(0, 255);
    set_queue_ps_options(queue, o);
    return 1;
}

// --- Edit Properties ---------------------------------------------------------------------------

int EditPropDlgProc(const std::string &device) {
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog editprop");
    dlg.setWindowTitle(str(4613));
    auto *layout = new QGridLayout(&dlg);
    auto *name = named(new QLineEdit(&dlg), "name");
    auto *values = named(new QLineEdit(&dlg), "values");
    name->setMaxLength(256);
    values->setMaxLength(256);
    // The two radio buttons share the dialog as parent, so Qt keeps them exclusive: checking one
    // clears the other, and it is enough to ask string alone for the kind later.
    auto *number = named(new QRadioButton(str(4614), &dlg), "number");
    auto *string = named(new QRadioButton(str(4615), &dlg), "string");
    auto *del = named(new QPushButton(str(4616), &dlg), "delete");
    del->setAutoDefault(false);
    // An existing property is split into its parts: "sFoo" checks the string button and puts Foo
    // in the name field. property_values gets the key whole, with its kind character.
    if (!editpropname.empty()) {
        (editpropname[0] == 's' ? string : number)->setChecked(true);
        name->setText(qs(editpropname.substr(1)));
        // Joins the values with commas and none in front, so A4 and A5 show as "A4,A5".
        std::string list;
        for (const std::string &v : property_values(device, editpropname))
            list += (list.empty() ? "" : ",") + v;
        values->setText(qs(list.substr(0, 254)));
    } else {
        number->setChecked(true);
    }
    layout->addWidget(new QLabel(str(4617), &dlg), 0, 0);
    layout->addWidget(name, 0, 1, 1, 2);
    layout->addWidget(new QLabel(str(4618), &dlg), 1, 0);
    layout->addWidget(values, 1, 1, 1, 2);
    layout->addWidget(number, 2, 1);
    layout->addWidget(string, 2, 2);
    layout->addWidget(del, 3, 0);
    layout->addWidget(buttons(dlg), 3, 1, 1, 2);
    // Delete closes the dialog through accept just as OK does, so exec gives the same result for
    // both and this flag tells them apart.
    bool deleted = false;
    QObject::connect(del, &QPushButton::clicked, [&] {
        deleted = true;
        dlg.accept();
    });
    if (dlg.exec() != QDialog::Accepted) return 2;
    // Kind and name are taken from the controls as they stand now, not from editpropname, so
    // Delete acts on what the fields say and a changed name is stored under the new name.
    char kind = string->isChecked() ? 's' : 'd';
    if (deleted)
        property_delete(device, kind, ss(name->text()));
    else
        property_store(device, kind, ss(name->text()), ss(values->text()));
    return 1;
}

// --- Properties --------------------------------------------------------------------------------

int PropDlgProc(const std::string &device) {
    std::vector<PROPERTY> props;
    // A third result beside OK and Cancel: 0 when the properties cannot be read, and no dialog is
    // shown.
    if (!get_properties(device, props)) return 0;
    // The text the person sees for a property without a value. The stored form is not_defined, and
    // the two are exchanged in show_property and in the handler for changed text.
    const QString shown_not_defined = QString::fromUtf8(load_string(623));

    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog properties");
    dlg.setWindowTitle(str(4619).replace("%s", qs(device)));
    auto *layout = new QGridLayout(&dlg);
    auto *property = named(new QComboBox(&dlg), "property");
    auto *value = named(new QComboBox(&dlg), "value");
    value->setEditable(true);
    auto *edit = named(new QPushButton(str(4620), &dlg), "edit");
    auto *add = named(new QPushButton(str(4621), &dlg), "new");
    edit->setAutoDefault(false);
    add->setAutoDefault(false);
    auto *x = named(new QLineEdit(&dlg), "xoffset");
    auto *y = named(new QLineEdit(&dlg), "yoffset");
    x->setMaxLength(126);
    y->setMaxLength(126);
    layout->addWidget(new QLabel(str(4622), &dlg), 0, 0);
    layout->addWidget(property, 0, 1);
    layout->addWidget(edit, 0, 2);
    layout->addWidget(new QLabel(str(4623), &dlg), 1, 0);
    layout->addWidget(value, 1, 1);
    layout->addWidget(add, 1, 2);
    layout->addWidget(new QLabel(str(4624), &dlg), 2, 0);
    layout->addWidget(x, 2, 1);
    layout->addWidget(new QLabel(str(4625), &dlg), 3, 0);
    layout->addWidget(y, 3, 1);
    layout->addWidget(buttons(dlg), 4, 0, 1, 3);

    // Set while the code itself changes the combo boxes. Clearing and refilling them emits the
    // same signals as the person's choices, and without this flag the empty text left by
    // value->clear() would be written over the property about to be shown.
    bool filling = false;
    // Shows the property at index: entry 0 is the "not defined" text and the allowed values
    // follow. With no allowed values the box is disabled. A current value that is not among the
    // entries is still shown, as edit text.
    auto show_property = [&](int index) {
        filling = true;
        value->clear();
        if (index >= 0 && index < int(props.size())) {
            std::vector<std::string> allowed = property_values(device, props[size_t(index)].key);
            value->addItem(shown_not_defined);
            for (const std::string &v : allowed) value->addItem(qs(v));
            value->setEnabled(!allowed.empty());
            const std::string &current = props[size_t(index)].value;
            int at = current == not_defined ? 0 : value->findText(qs(current), Qt::MatchExactly);
            if (at >= 0)
                value->setCurrentIndex(at);
            else
                value->setEditText(qs(current));
        }
        filling = false;
    };
    // Reads properties and offsets again, rebuilds the property box and goes back to the first
    // property. It runs once before the dialog opens and again after each visit to Edit
    // Properties.
    auto fill = [&] {
        filling = true;
        props.clear();
        get_properties(device, props);
        property->clear();
        for (const PROPERTY &p : props) property->addItem(qs(p.key.substr(1)));
        property->setEnabled(!props.empty());
        value->setEnabled(!props.empty());
        edit->setEnabled(!props.empty());
        std::string xo, yo;
        device_offsets(device, xo, yo);
        x->setText(qs(xo));
        y->setText(qs(yo));
        filling = false;
        property->setCurrentIndex(props.empty() ? -1 : 0);
        // Called directly because the signal cannot be relied on: adding the first item already
        // makes index 0 current while filling is set, so setting it to 0 again emits nothing.
        show_property(property->currentIndex());
    };
    QObject::connect(property, &QComboBox::currentIndexChanged, [&](int i) {
        if (!filling) show_property(i);
    });
    // Runs for typed text as well as for a chosen entry and puts the value into props at once.
    // That keeps a change when another property is selected; the settings are written only by
    // properties_save after OK.
    QObject::connect(value, &QComboBox::currentTextChanged, [&](const QString &text) {
        int i = property->currentIndex();
        if (filling || i < 0 || i >= int(props.size())) return;
        props[size_t(i)].value = text == shown_not_defined ? not_defined : ss(text);
    });
    // Opens Edit Properties for the selected property, or with an empty editpropname for a new
    // one. The help topic is switched for the inner dialog and put back afterwards.
    auto run_edit = [&](bool existing) {
        int i = property->currentIndex();
        editpropname = existing && i >= 0 && i < int(props.size()) ? props[size_t(i)].key : "";
        set_help_topic(705);
        EditPropDlgProc(device);
        set_help_topic(704);
        fill();  // what was not saved yet is gone, as the list is read again
    };
    QObject::connect(edit, &QPushButton::clicked, [&] { run_edit(true); });
    QObject::connect(add, &QPushButton::clicked, [&] { run_edit(false); });
    fill();
    if (dlg.exec() != QDialog::Accepted) return 2;
    properties_save(device, props, ss(x->text()), ss(y->text()));
    return 1;
}

// --- uniprint ----------------------------------------------------------------------------------

int UniDlgProc(std::string &options) {
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog uniprint");
    dlg.setWindowTitle(str(4640));
    auto *layout = new QVBoxLayout(&dlg);
    auto *list = named(new QListWidget(&dlg), "models");
    // This label also holds the chosen path: it starts with the file in the current options,
    // follows the selected row, and is what OK reads. The current file therefore stays the choice
    // even if the search does not find it.
    auto *file = named(new QLabel(qs(upp_file_of_options(options)), &dlg), "file");
    // A placeholder entry in a disabled list, replaced when the search ends.
    list->addItem(QString::fromUtf8(load_string(770)));
    list->setEnabled(false);
    layout->addWidget(list);
    layout->addWidget(file);
    layout->addWidget(buttons(dlg));
    // Filled by the timer and read by the row handler. Row i of the list stands for files[i], so
    // the vector is sorted before the rows are added and its order must not change after that.
    std::vector<UPP_FILE> files;
    // The list is filled once the dialog shows, so that it is seen while directories are read.
    QTimer::singleShot(0, &dlg, [&] {
        files = enum_upp_path(option.gsinclude);
        std::sort(files.begin(), files.end(),
                  [](const UPP_FILE &a, const UPP_FILE &b) { return a.description < b.description; });
        list->clear();
        for (const UPP_FILE &f : files) list->addItem(qs(f.description));
        for (size_t i = 0; i < files.size(); i++) {
            if (qs(files[i].path) == file->text()) {
                list->setCurrentRow(int(i));
                list->scrollToItem(list->item(int(i)), QAbstractItemView::PositionAtTop);
            }
        }
        list->setEnabled(true);
    });
    QObject::connect(list, &QListWidget::currentRowChanged, [&](int row) {
        // Clearing the list can report row -1, which must not be used as an index.
        if (row >= 0 && row < int(files.size())) file->setText(qs(files[size_t(row)].path));
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    if (dlg.exec() != QDialog::Accepted) return 0;
    // The options are replaced as a whole: the path /x/a.upp gives "@/x/a.upp" with the quotes as
    // part of the text. With no path they stay as they were, though the result is still 1.
    if (!file->text().isEmpty()) options = "\"@" + ss(file->text()) + "\"";
    return 1;
}

// --- Printer Setup -----------------------------------------------------------------------------

int DeviceDlgProc(const std::vector<QUEUE> &queues) {
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog printer setup");
    dlg.setWindowTitle(str(4605));
    auto *outer = new QVBoxLayout(&dlg);
    auto *grid = new QGridLayout;
    outer->addLayout(grid);

    auto *device = named(new QComboBox(&dlg), "device");
    auto *device_label = new QLabel(str(4626), &dlg);
    device_label->setBuddy(device);
    auto *resolution = named(new QComboBox(&dlg), "resolution");
    auto *res_label = new QLabel(str(4627), &dlg);
    res_label->setBuddy(resolution);
    // Editable, so a resolution that is not listed can be typed; OK stores the text and not an
    // index.
    resolution->setEditable(true);
    auto *options_edit = named(new QLineEdit(&dlg), "options");
    auto *options_label = new QLabel(str(4628), &dlg);
    options_label->setBuddy(options_edit);
    options_edit->setMaxLength(256);
    auto *properties = named(new QPushButton(str(4629), &dlg), "properties");
    auto *uniprint = named(new QPushButton("uniprint...", &dlg), "uniprint");
    auto *advanced = named(new QPushButton(str(4630), &dlg), "advanced");
    for (QPushButton *b : {properties, uniprint, advanced}) b->setAutoDefault(false);
    auto *postscript = named(new QCheckBox(str(4631), &dlg), "postscript");
    auto *tofile = named(new QCheckBox(str(4632), &dlg), "tofile");
    auto *fixed = named(new QCheckBox(str(4633), &dlg), "fixedmedia");
    auto *queue = named(new QListWidget(&dlg), "queue");
    auto *queue_label = new QLabel(str(4634), &dlg);
    queue_label->setBuddy(queue);
    auto *pages = named(new QListWidget(&dlg), "pages");
    auto *all = named(new QPushButton(str(4514), &dlg), "all");
    auto *odd = named(new QPushButton(str(4515), &dlg), "odd");
    auto *even = named(new QPushButton(str(4516), &dlg), "even");
    auto *reverse = named(new QCheckBox(str(4517), &dlg), "reverse");
    for (QPushButton *b : {all, odd, even}) b->setAutoDefault(false);

    grid->addWidget(device_label, 0, 0);
    grid->addWidget(device, 0, 1);
    grid->addWidget(res_label, 1, 0);
    grid->addWidget(resolution, 1, 1);
    grid->addWidget(options_label, 2, 0);
    grid->addWidget(options_edit, 2, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(properties);
    row->addWidget(uniprint);
    row->addWidget(advanced);
    grid->addLayout(row, 3, 0, 1, 2);
    grid->addWidget(postscript, 4, 0, 1, 2);
    grid->addWidget(tofile, 5, 0, 1, 2);
    grid->addWidget(fixed, 6, 0, 1, 2);
    grid->addWidget(queue_label, 7, 0);
    grid->addWidget(queue, 8, 0, 1, 2);
    grid->addWidget(new QLabel(str(4635), &dlg), 0, 2);
    grid->addWidget(pages, 1, 2, 8, 1);
    auto *page_row = new QHBoxLayout;
    page_row->addWidget(all);
    page_row->addWidget(odd);
    page_row->addWidget(even);
    page_row->addWidget(reverse);
    grid->addLayout(page_row, 9, 2);
    grid->addWidget(buttons(dlg), 10, 0, 1, 3);
    if (queues.empty()) {
        // Said at the top, in plain words, with printing to a file ticked below it.
        auto *none = named(new QLabel(str(4637), &dlg), "no printer");
        none->setWordWrap(true);
        QFont bold = none->font();
        bold.setBold(true);
        none->setFont(bold);
        outer->insertWidget(0, none);
    }

    // Devices and their resolutions.
    for (const std::string &d : offered_devices()) device->addItem(qs(d));
    // The chosen device (the built-in PDF file at first) is offered even where the
    // settings' list lacks it, unless the interpreter is known to lack it.
    if (option.printer_device[0] && device->findText(qs(option.printer_device)) < 0) {
        // An empty list again means the library cannot say, and the chosen device is then offered.
        const std::vector<std::string> known = interpreter_devices();
        if (known.empty() ||
            std::find(known.begin(), known.end(), option.printer_device) != known.end())
            device->insertItem(0, qs(option.printer_device));
    }
    // Loads all that depends on the device: whether Properties can be used, the options line and
    // the resolutions, of which the first is selected. It replaces what was in those controls, so
    // the stored resolution can only be selected after it has run.
    auto device_selected = [&] {
        std::string name = ss(device->currentText());
        std::vector<PROPERTY> props;
        properties->setEnabled(!name.empty() && get_properties(name, props));
        options_edit->setText(qs(get_device_options(name).substr(0, 126)));
        resolution->clear();
        for (const std::string &r : get_device_resolutions(name)) resolution->addItem(qs(r));
        // A device the settings' list lacks (the chosen one, offered besides it) keeps the
        // resolution stored with it.
        if (!resolution->count() && name == option.printer_device && option.printer_resolution[0])
            resolution->addItem(qs(option.printer_resolution));
        resolution->setCurrentIndex(resolution->count() ? 0 : -1);
        bool has = resolution->count() > 0 && !postscript->isChecked();
        resolution->setEnabled(has);
        res_label->setEnabled(has);
    };
    QObject::connect(device, &QComboBox::currentIndexChanged, [&](int) { device_selected(); });
    int at = device->findText(qs(option.printer_device), Qt::MatchExactly);
    device->setCurrentIndex(at >= 0 ? at : (device->count() ? 0 : -1));
    // Called directly because setCurrentIndex emits nothing when the index does not change, for
    // example when the stored device is the first entry, which became current as the box was
    // filled.
    device_selected();
    // A stored resolution that is not in the list leaves the first entry selected.
    int r = resolution->findText(qs(option.printer_resolution), Qt::MatchExactly);
    if (r >= 0) resolution->setCurrentIndex(r);

    // Queues.
    int remembered = 0;
    for (size_t i = 0; i < queues.size(); i++) {
        queue->addItem(qs(queues[i].description));
        if (queues[i].name == option.printer_queue) remembered = int(i);
    }
    if (!queues.empty()) queue->setCurrentRow(remembered);
    // Without a queue only a file is left as target, so the options are set to that before the
    // check boxes are filled from them.
    if (queues.empty()) {
        option.print_to_file = 1;
        option.print_postscript = 0;
    }
    postscript->setChecked(option.print_postscript != 0);
    tofile->setChecked(option.print_to_file != 0);
    fixed->setChecked(option.print_fixed_media != 0);

    // Brings the controls in line with the two check boxes. PostScript output goes to a queue, so
    // it rules out printing to a file; unticking tofile here emits toggled and runs refresh once
    // more inside this call, which ends there because tofile is then clear.
    auto refresh = [&] {
        bool ps = postscript->isChecked();
        if (ps && tofile->isChecked()) tofile->setChecked(false);
        for (QWidget *w : std::initializer_list<QWidget *>{device, device_label, options_edit,
                                                          options_label, uniprint})
            w->setEnabled(!ps);
        tofile->setEnabled(!ps && !queues.empty());
        // This can turn Properties off but never on. Only device_selected turns it on again, since
        // it knows whether the device has properties.
        properties->setEnabled(!ps && properties->isEnabled());
        advanced->setEnabled(ps);
        bool file = tofile->isChecked();
        queue->setEnabled(!file && !queues.empty());
        queue_label->setEnabled(!file && !queues.empty());
        postscript->setEnabled(!queues.empty());
        // Printing to a file leaves no queue selected. When a queue is needed again and none is
        // selected, the remembered row is selected, not one clicked in between.
        if (file)
            queue->clearSelection();
        else if (!queues.empty() && queue->selectedItems().isEmpty())
            queue->setCurrentRow(remembered);
    };
    QObject::connect(postscript, &QCheckBox::toggled, [&](bool on) {
        // Has to come before refresh, which keeps Properties enabled only if it already is.
        if (!on) device_selected();  // the resolution list comes back
        refresh();
        if (on) {
            resolution->setEnabled(false);
            res_label->setEnabled(false);
            properties->setEnabled(false);
        }
    });
    QObject::connect(tofile, &QCheckBox::toggled, [&](bool) { refresh(); });
    refresh();
    // The check box got its state before its handler was connected, and device_selected ran before
    // that, so a stored PostScript choice needs the handler's last step repeated here.
    if (postscript->isChecked()) {
        resolution->setEnabled(false);
        res_label->setEnabled(false);
        properties->setEnabled(false);
    }

    // Pages.
    const bool with_pages = psfile.doc && psfile.doc->numpages > 0 && psfile.page_select;
    if (with_pages) {
        const int n = int(psfile.doc->numpages);
        // pagenum counts from 1 and the list from 0. With 10 pages, pagenum 3 gives 2, 0 gives 0
        // and 12 gives 9.
        psfile.page_current = std::clamp(psfile.pagenum - 1, 0, n - 1);
        psfile.page_multiple = 1;
        // Only the current page is selected at first.
        for (int i = 0; i < n; i++) psfile.page_select[i] = i == psfile.page_current;
        psfile.page_reverse = option.print_reverse;
        // A click toggles one page and leaves the others alone; the odd and even buttons also need
        // several rows selected at once.
        pages->setSelectionMode(QAbstractItemView::MultiSelection);
        for (int i = 0; i < n; i++) {
            pages->addItem(page_label(i));
            pages->item(i)->setSelected(psfile.page_select[i] != 0);
        }
        pages->scrollToItem(pages->item(psfile.page_current));
        reverse->setChecked(psfile.page_reverse != 0);
        QObject::connect(all, &QPushButton::clicked, [pages] { pages->selectAll(); });
        // Goes by position, not by label: rows count from 0, so the first, third and fifth pages
        // are rows 0, 2 and 4 and "odd" is parity 0. Rows of the other parity are deselected.
        auto odd_even = [pages](int parity) {
            for (int i = 0; i < pages->count(); i++) pages->item(i)->setSelected(i % 2 == parity);
        };
        // odd_even is copied into the handler because it is a local of this block, which has ended
        // before the button can be clicked.
        QObject::connect(odd, &QPushButton::clicked, [odd_even] { odd_even(0); });
        QObject::connect(even, &QPushButton::clicked, [odd_even] { odd_even(1); });
    } else {
        if (psfile.doc || psfile.ispdf) psfile.page_multiple = 0;
        pages->addItem(str(4636));
        for (QWidget *w : std::initializer_list<QWidget *>{pages, all, odd, even, reverse})
            w->setEnabled(false);
    }
    QObject::connect(queue, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    QObject::connect(pages, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);

    QObject::connect(uniprint, &QPushButton::clicked, [&] {
        // Switching the device runs device_selected before setCurrentIndex returns, so the options
        // read below are those stored for uniprint and not the previous device's.
        if (device->currentText() != "uniprint") {
            int u = device->findText("uniprint", Qt::MatchExactly);
            if (u < 0) {
                play_sound(SOUND_ERROR);
                return;
            }
            device->setCurrentIndex(u);
        }
        set_help_topic(703);
        std::string opts = ss(options_edit->text());
        // Only the field changes here; the line is stored for the device when Printer Setup itself
        // is closed with OK.
        if (UniDlgProc(opts)) options_edit->setText(qs(opts));
    });
    // The options belong to the queue and are saved by the inner dialog's own OK, so cancelling
    // Printer Setup afterwards does not take them back.
    QObject::connect(advanced, &QPushButton::clicked, [&] {
        int row = queue->currentRow();
        if (row >= 0 && row < int(queues.size())) AdvPSDlgProc(queues[size_t(row)].name);
    });
    QObject::connect(properties, &QPushButton::clicked, [&] {
        std::string name = ss(device->currentText());
        std::vector<PROPERTY> props;
        // Asked again at the click, so that a failure is heard as a sound; PropDlgProc would just
        // return 0.
        if (!get_properties(name, props)) {
            play_sound(SOUND_ERROR);
            return;
        }
        set_help_topic(704);
        PropDlgProc(name);
        set_help_topic(703);
    });

    if (dlg.exec() != QDialog::Accepted) return 0;

    // snprintf cuts a text that is too long for the fixed array and still ends it with a null.
    std::snprintf(option.printer_device, sizeof option.printer_device, "%s",
                  ss(device->currentText()).c_str());
    std::snprintf(option.printer_resolution, sizeof option.printer_resolution, "%s",
                  ss(resolution->currentText()).c_str());
    option.print_postscript = postscript->isChecked();
    option.print_to_file = tofile->isChecked();
    option.print_fixed_media = fixed->isChecked();
    // When printing to a file the stored queue is left alone, so it is remembered for the next
    // time. Otherwise the selected row counts first, then the current one, then row 0, which
    // exists as queues is not empty.
    if (!option.print_to_file && !queues.empty()) {
        int row = queue->currentRow();
        QList<QListWidgetItem *> sel = queue->selectedItems();
        if (!sel.isEmpty()) row = queue->row(sel.first());
        option.printer_queue = queues[size_t(row >= 0 ? row : 0)].name;
    }
    if (with_pages) {
        psfile.page_reverse = reverse->isChecked();
        // Row i was filled from page_select[i], so the selection goes back by the same index.
        for (int i = 0; i < pages->count(); i++) psfile.page_select[i] = pages->item(i)->isSelected();
        option.print_reverse = psfile.page_reverse;
    }
    // Options are kept per device, under the name chosen in the box.
    set_device_options(ss(device->currentText()), ss(options_edit->text()).substr(0, 128));
    return 1;
}

namespace {

// The spool command that was in place before spool_or_offer_a_file took over. It is null until
// print_dialogs_register has run, and the wrapper is installed only when it is not null, so the
// wrapper can call it without a check.
int (*spool_command)(const char *, const char *) = nullptr;

// Print File asked from the menu: with no queue to send a file to, the person is told so
// before choosing a file, and offered the document as a PDF file instead.
int spool_or_offer_a_file(const char *file, const char *queue) {
    std::vector<QUEUE> queues;
    get_ports(queues);
    // A file named by the caller goes straight through, even without queues; only a request
    // without a file is stopped here.
    if (file || !queues.empty()) return spool_command(file, queue);
    play_sound(SOUND_ERROR);
    // With no document open there is nothing to offer as a file, so a plain warning is all that is
    // shown.
    if (psfile.name.empty()) {
        message_box(load_string(4637), MB_WARNING);
        return 0;
    }
    QMessageBox box(QMessageBox::Warning, str(4605), str(4638), QMessageBox::Cancel, pm_owner());
    box.setObjectName("no printer");
    QPushButton *to_file = box.addButton(str(4639), QMessageBox::AcceptRole);
    box.setDefaultButton(to_file);
    box.exec();
    // Cancel, or closing the box in another way, does nothing further and returns 0.
    if (box.clickedButton() != to_file) return 0;
    // Print to File, on the device the person chose before (a PDF file unless they did).
    pevola_command(111);
    return 1;
}

}  // namespace

void print_dialogs_register() {
    // The braces clear the structure, so a field not set below does not hold a random pointer.
    PRINT_DIALOGS d{};
    d.device_dialog = DeviceDlgProc;
    d.queue_dialog = SpoolDlgProc;
    set_print_dialogs(d);
    print_register_commands();
    // The command table is taken, its spool entry is exchanged and the table is handed back, which
    // leaves the other commands as they were.
    PrintCommands c = print_commands();
    spool_command = c.spool;
    if (spool_command) {
        c.spool = spool_or_offer_a_file;
        set_print_commands(c);
    }
}
