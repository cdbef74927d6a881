// The small dialogs: input, file, single and multiple page selection, Info, About, and the
// message log window; copying the page to the clipboard.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLocale>
#include <QRegularExpression>
#include <QTextCursor>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/shell.h"
#include "pmshell/core_calls.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/textsel.h"
#include "resources/strings.h"

// Strings from load_string are UTF-8, so Qt texts made from them are decoded here rather than by
// the local 8-bit codec that file names and page labels use.
QString qstr(int id) { return QString::fromUtf8(load_string(id)); }

// The whole text must be one number in C form, with optional sign, fraction and exponent. Where
// the decimal point is a comma, "612.5" becomes "612,5", while "1.2.3" and "10 pt" come back
// unchanged.
QString local_number(const QString &c_text) {
    static const QRegularExpression number("^[+-]?\\d+(\\.\\d+)?([eE][+-]?\\d+)?$");
    if (!number.match(c_text).hasMatch()) return c_text;
    QString out = c_text;
    return out.replace('.', QLocale().decimalPoint());
}

// Works the other way from local_number, for text a person typed: "  3,5 " becomes "3.5" in a
// comma locale. It does not check that the text is a number, so the caller must.
std::string c_number(const QString &text) {
    QString t = text.trimmed();
    const QString point = QLocale().decimalPoint();
    if (point != ".") t.replace(point, ".");
    return t.toStdString();
}

void localise_buttons(QWidget *) {}

namespace {
// True while the input dialog is up. Its exec() runs a nested event loop, in which another request
// for input can arrive.
bool get_string_busy;

// Clicking Help calls get_help and leaves the dialog open. No topic is passed, so a dialog with
// its own topic sets it first, as show_log does.
QPushButton *help_button(QDialogButtonBox *box) {
    QPushButton *b = box->addButton(QDialogButtonBox::Help);
    b->setObjectName("item 54");
    QObject::connect(b, &QPushButton::clicked, [] { get_help(); });
    return b;
}

// The dialog's button row with the system's ids: OK (1), and Cancel (2) and Help (54) when
// asked for; OK accepts and Cancel rejects the dialog.
QDialogButtonBox *dialog_buttons(QDialog &dlg, bool cancel_and_help) {
    auto *buttons = new QDialogButtonBox(
        cancel_and_help ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok,
        &dlg);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("item 1");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    if (cancel_and_help) {
        buttons->button(QDialogButtonBox::Cancel)->setObjectName("item 2");
        help_button(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    }
    return buttons;
}

// The position is a row of the page list; map_page turns it into an index of doc->pages. A page
// without a label gives an empty string, so it still takes up a row and later rows keep their
// positions. The caller must have checked that psfile.doc is set.
QString page_label(int position) {
    const DOCUMENT *doc = psfile.doc;
    const char *label = doc->pages[map_page(position)].label;
    return label ? QString::fromLocal8Bit(label) : QString();
}
}  // namespace

// --- Input (51) ----------------------------------------------------------------------------

int get_string(const char *prompt, std::string &answer) {
    // A second request is turned away with 0, the same result as Cancel, and its answer is left as
    // it was.
    if (get_string_busy) {
        message_box(load_string(4535), MB_PLAIN);
        return 0;
    }
    get_string_busy = true;
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog 51");
    dlg.setWindowTitle(qstr(4500));
    auto *layout = new QVBoxLayout(&dlg);
    // The prompt must not be null, since a std::string is built from it. The limit of 255 counts
    // bytes.
    auto *label = new QLabel(QString::fromUtf8(std::string(prompt).substr(0, 255).c_str()), &dlg);
    label->setObjectName("item 53");
    label->setWordWrap(true);
    auto *edit = new QLineEdit(&dlg);
    edit->setObjectName("item 52");
    edit->setMaxLength(256);
    edit->setText(QString::fromUtf8(answer.substr(0, 255).c_str()));
    // The proposed answer starts out selected, so the first key typed replaces it.
    edit->selectAll();
    label->setBuddy(edit);
    auto *buttons = dialog_buttons(dlg, true);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    edit->setFocus();
    // exec() returns when the dialog closes. The answer is written after OK alone, so Cancel keeps
    // the caller's text.
    const int ok = dlg.exec() == QDialog::Accepted;
    if (ok)
        answer = edit->text().toStdString().substr(0, 256);
    // Cleared after OK and Cancel alike; if it stayed set, each later request would be refused as
    // busy.
    get_string_busy = false;
    return ok;
}

// --- Files -----------------------------------------------------------------------------------

// file_type_filters: the dialog's type list for filter `filter`: string 800 + filter split
// at "|", the first part being the initial type; each type a list of ";"-separated patterns.
QStringList file_type_filters(int filter) {
    // "*.ps;*.eps|*.pdf" gives two types, the first with two patterns. Empty parts are dropped,
    // and an empty list becomes "*", so at least one type remains for the code below.
    QStringList types = QString::fromUtf8(load_string(800 + filter)).split('|', Qt::SkipEmptyParts);
    if (types.isEmpty())
        types << "*";
    // Surplus types go from the end, which keeps the first one, the initial choice, in place.
    while (types.size() > 11)
        types.removeLast();
    // Each type under a name a person reads, then its patterns, as desktop dialogs show them.
    static const std::pair<const char *, int> names[] = {
        {"*.ps", 4501}, {"*.eps", 4502}, {"*.epi", 4503}, {"*.pdf", 4504}, {"*.prn", 4505},
        {"*.bmp", 4506}, {"*.tif", 4507}, {"*.wmf", 4508}, {"*.txt", 4509}, {"*", 4510},
    };
    QStringList out;
    for (const QString &t : types) {
        QString patterns = t;
        patterns.replace(';', ' ');
        const QStringList list = patterns.split(' ', Qt::SkipEmptyParts);
        // A type with several patterns gets the general name 4511. A single pattern is looked up
        // in the table, and one not found there serves as its own name.
        QString name = list.size() > 1 ? qstr(4511) : QString();
        for (const auto &[pattern, words] : names)
            if (name.isEmpty() && list.size() == 1 && list.first() == pattern)
                name = qstr(words);
        if (name.isEmpty())
            name = t;
        // Patterns match either case, as they always have; EPSI files also go by .epsi.
        QStringList both;
        for (const QString &p : list) {
            QStringList forms{p};
            // "*.epi" ends up as "*.epi *.EPI *.epsi *.EPSI". The test for ".epi." catches
            // patterns with a further suffix, such as "*.epi.gz".
            if (p.endsWith(".epi") || p.contains(".epi."))
                forms << QString(p).replace(".epi", ".epsi");
            for (const QString &q : forms) {
                both << q;
                // A pattern without letters, such as "*", equals its upper case and is added once.
                if (q.toUpper() != q)
                    both << q.toUpper();
            }
        }
        both.removeDuplicates();
        // Qt takes the patterns from the parentheses, so this layout is needed for the filter to
        // work. Both values are filled in by one arg() call, so a percent sign in the name is not
        // taken for a placeholder.
        out << QString("%1 (%2)").arg(name, both.join(' '));
    }
    out.removeDuplicates();
    // The last choice lets any file be opened, as on every desktop.
    if (!out.last().endsWith("(*)"))
        out << qstr(4510) + " (*)";
    return out;
}

// On entry name is the file to propose, or empty; on success it becomes the chosen path in the
// local 8-bit encoding. A result of 0 leaves it alone. A title_id or help_id of 0 leaves the title
// or help topic as it is.
int get_filename(std::string &name, int save, int filter, int title_id, int help_id) {
    if (help_id)
        set_help_topic(help_id);
    QFileDialog dlg(pm_owner());
    dlg.setObjectName("file dialog");
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (title_id)
        dlg.setWindowTitle(QString::fromUtf8(load_string(title_id)));
    QStringList filters = file_type_filters(filter);
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.first());
    // Without a proposed name the dialog opens in the current directory, which an earlier
    // successful choice has set to its own folder.
    if (name.empty()) {
        dlg.setDirectory(QDir::current());
    } else {
        QFileInfo fi(QString::fromLocal8Bit(name.c_str()));
        dlg.setDirectory(fi.absolutePath());
        dlg.selectFile(fi.fileName());
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return 0;
    const QString chosen = dlg.selectedFiles().first();
    std::string full = chosen.toLocal8Bit().constData();
    // The Open dialog's file is a document to show: one that is none is refused here, in
    // one sentence, and never reaches the interpreter.
    if (!save && title_id == 702 && filter == 0 && is_regular_file(full) &&
        !looks_like_document(full)) {
        play_sound(4);
        message_box(non_document_text(full).c_str(), MB_WARNING);
        return 0;
    }
    if (!save) {
        // Opened just to learn whether it can be read, then closed again. A file to be saved skips
        // this, as it need not exist yet.
        FILE *f = std::fopen(full.c_str(), "rb");
        if (!f) {
            play_sound(4);
            message_box(load_string(606), MB_WARNING);
            return 0;
        }
        std::fclose(f);
    }
    name = full;
    // The process's current directory follows the choice, so relative paths elsewhere resolve
    // against the new folder too.
    QDir::setCurrent(QFileInfo(chosen).absolutePath());
    return 1;
}

// --- Page selection (530, 531) -------------------------------------------------------------

namespace {
// The selected rows form one run of at least two.
bool contiguous_range(QListWidget *list, int *first, int *last) {
    // f is the first selected row and l the latest one seen; a gap shows when l is not i - 1. Rows
    // 3, 4, 5 give 3 and 5. Rows 3 and 5 alone fail at the gap, and row 3 alone fails because l -
    // f is 0. The outputs are written on success only.
    int f = -1, l = -1;
    for (int i = 0; i < list->count(); i++) {
        if (!list->item(i)->isSelected())
            continue;
        if (f < 0)
            f = i;
        else if (l != i - 1)
            return false;
        l = i;
    }
    if (f < 0 || l - f < 1)
        return false;
    *first = f;
    *last = l;
    return true;
}

// Works within the selected run if there is one, otherwise on the whole list. Odd and even count
// pages from 1, so odd pages are even rows: with rows 2 to 6 selected, odd leaves rows 2, 4 and 6,
// which are pages 3, 5 and 7. That result is no longer a run, so a following click on even covers
// the whole list.
void select_odd_even(QListWidget *list, bool odd) {
    int first = 0, last = list->count() - 1;
    if (!contiguous_range(list, &first, &last)) {
        first = 0;
        last = list->count() - 1;
    }
    for (int i = first; i <= last; i++)
        list->item(i)->setSelected(odd ? (i % 2 == 0) : (i % 2 == 1));
    // An empty list has no item to scroll to.
    if (first < list->count())
        list->scrollToItem(list->item(first), QAbstractItemView::PositionAtTop);
}
}  // namespace

// ppage counts from 1 on entry and exit, while psfile and the list rows count from 0. The psfile
// fields are prepared before the dialog opens and carry that preparation even after Cancel; *ppage
// changes on OK alone.
int get_page(int *ppage, int multiple, int allow_all) {
    if (!psfile.doc)
        return 0;
    const int n = int(psfile.doc->numpages);
    if (n == 0) {
        play_sound(2);
        message_box(load_string(613), MB_WARNING);
        return 0;
    }
    // A page outside the document moves to the nearest end: of 10 pages, 0 gives position 0 and 12
    // gives position 9. The clamp needs n to be at least 1, which the test above ensures.
    psfile.page_current = std::clamp(*ppage - 1, 0, n - 1);
    psfile.page_multiple = multiple;
    // page_select may be null, so each use is guarded. Otherwise it needs room for n entries, one
    // per position.
    if (psfile.page_select) {
        for (int i = 0; i < n; i++)
            psfile.page_select[i] = (multiple && allow_all) || i == psfile.page_current;
    }

    QDialog dlg(pm_owner());
    dlg.setObjectName(multiple ? "dialog 531" : "dialog 530");
    dlg.setWindowTitle(qstr(multiple ? 4513 : 4512));
    auto *layout = new QVBoxLayout(&dlg);
    auto *list = new QListWidget(&dlg);
    list->setObjectName("item 533");
    // Row i stands for position i throughout this method, so the list must not be sorted or
    // filtered.
    for (int i = 0; i < n; i++)
        list->addItem(page_label(i));
    // One of these two stays null: edit belongs to single selection, reverse to multiple.
    QLineEdit *edit = nullptr;
    QCheckBox *reverse = nullptr;
    if (!multiple) {
        edit = new QLineEdit(&dlg);
        edit->setObjectName("item 532");
        layout->addWidget(edit);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setCurrentRow(psfile.page_current);
        edit->setText(page_label(psfile.page_current));
        edit->selectAll();
        // textEdited reports typing but not setText, so filling the field from a clicked row
        // starts no new search. The first label that begins with the text wins, whatever its case:
        // with labels i, ii, 1, typing "1" picks row 2. An emptied field matches the first row.
        QObject::connect(edit, &QLineEdit::textEdited, list, [list](const QString &t) {
            for (int i = 0; i < list->count(); i++) {
                if (list->item(i)->text().startsWith(t, Qt::CaseInsensitive)) {
                    list->setCurrentRow(i);
                    return;
                }
            }
            // A number that begins no label is the page's place in the document: the labels
            // of a collection (1, 2, 1, 1, 2, ...) name many pages and lead to none of them.
            bool number = false;
            const int place = t.trimmed().toInt(&number, 10);
            if (number && place >= 1 && place <= list->count())
                list->setCurrentRow(place - 1);
        });
        QObject::connect(list, &QListWidget::itemClicked, edit,
                         [edit](QListWidgetItem *it) { edit->setText(it->text()); });
        QObject::connect(edit, &QLineEdit::returnPressed, &dlg, &QDialog::accept);
    } else {
        // In this mode a plain click toggles a row, with no modifier key needed.
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        for (int i = 0; i < n; i++)
            list->item(i)->setSelected((psfile.page_select && psfile.page_select[i]) ||
                                       i == psfile.page_current);
        // Five rows stay visible above the current page: for row 20 the list starts at row 15. Up
        // to row 5 the top of the list already shows them.
        if (psfile.page_current > 5)
            list->scrollToItem(list->item(psfile.page_current - 5),
                               QAbstractItemView::PositionAtTop);
        auto *row = new QHBoxLayout;
        auto *all = new QPushButton(qstr(4514), &dlg);
        all->setObjectName("item 535");
        auto *odd = new QPushButton(qstr(4515), &dlg);
        odd->setObjectName("item 536");
        auto *even = new QPushButton(qstr(4516), &dlg);
        even->setObjectName("item 537");
        reverse = new QCheckBox(qstr(4517), &dlg);
        reverse->setObjectName("item 538");
        reverse->setChecked(psfile.page_reverse);
        for (QPushButton *b : {all, odd, even}) {
            b->setEnabled(psfile.page_multiple != 0);
            // Without this, Return could press one of these buttons when it has the focus, instead
            // of OK.
            b->setAutoDefault(false);
            row->addWidget(b);
        }
        row->addWidget(reverse);
        QObject::connect(all, &QPushButton::clicked, list, [list] { list->selectAll(); });
        QObject::connect(odd, &QPushButton::clicked, list, [list] { select_odd_even(list, true); });
        QObject::connect(even, &QPushButton::clicked, list,
                         [list] { select_odd_even(list, false); });
        layout->addLayout(row);
    }
    // Index 0 puts the list above the entry field or button row, which was added earlier.
    layout->insertWidget(0, list);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    auto *buttons = dialog_buttons(dlg, true);
    layout->addWidget(buttons);
    if (edit) {
        // What a person types goes to the entry field, replacing the label shown there;
        // the list only follows it.
        QWidget::setTabOrder(edit, list);
        edit->setFocus();
    }
    if (dlg.exec() != QDialog::Accepted)
        return 0;
    if (!multiple) {
        // The chosen row decides the result; the text in the entry field is not read.
        QList<QListWidgetItem *> sel = list->selectedItems();
        if (sel.isEmpty())
            return 0;  // nothing chosen: as Cancel
        psfile.page_current = list->row(sel.first());
        if (psfile.page_select) {
            for (int i = 0; i < n; i++)
                psfile.page_select[i] = i == psfile.page_current;
        }
    } else {
        psfile.page_reverse = reverse->isChecked();
        // The first selected row becomes the current page: rows 4 and 7 give position 4 and *ppage
        // 5. With nothing selected it stays at position 0.
        psfile.page_current = 0;
        for (int i = 0; i < n; i++) {
            if (list->item(i)->isSelected()) {
                psfile.page_current = i;
                break;
            }
        }
        if (psfile.page_select) {
            for (int i = 0; i < n; i++)
                psfile.page_select[i] =
                    psfile.page_multiple ? list->item(i)->isSelected() : i == psfile.page_current;
        }
    }
    *ppage = psfile.page_current + 1;
    return 1;
}

// --- Info (410) and About (50) -------------------------------------------------------------

void show_info() {
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog 410");
    dlg.setWindowTitle(qstr(4518));
    auto *layout = new QVBoxLayout(&dlg);
    auto *form = new QFormLayout;
    std::vector<INFO_ROW> rows = info_init();
    // Item numbers and caption strings run in step: item 413 takes caption 4519 + 413 - 411 =
    // 4521. An item without a row from info_init keeps an empty value.
    for (int item = 411; item <= 421; item++) {
        auto *value = new QLabel(&dlg);
        value->setObjectName(QString("item %1").arg(item));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        for (const INFO_ROW &r : rows)
            if (r.item == item)
                value->setText(QString::fromLocal8Bit(r.text.c_str()));
        // A loaded bitmap's size in pixels replaces whatever info_init gave for this item.
        if (item == 421 && bitmap.valid && gsdll.device.load())
            value->setText(QString("%1 x %2").arg(bitmap.width).arg(bitmap.height));
        form->addRow(qstr(4519 + item - 411), value);
    }
    layout->addLayout(form);
    auto *buttons = dialog_buttons(dlg, false);
    layout->addWidget(buttons);
    dlg.exec();
}

namespace {

// Picture 355 of the About box: a page under a magnifying glass, black on white, 64 x 64.
QImage about_picture() {
    QImage img(64, 64, QImage::Format_Mono);
    // Index 0 is white and 1 is black, so fill(0) clears to white and Qt::color1 draws black.
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    QPainter p(&img);
    p.setPen(QPen(Qt::color1, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygon({{8, 4}, {36, 4}, {46, 14}, {46, 58}, {8, 58}}));
    p.drawPolyline(QPolygon({{36, 4}, {36, 14}, {46, 14}}));
    for (int y = 22; y <= 34; y += 6)
        p.drawLine(14, y, 30, y);
    p.setPen(QPen(Qt::color1, 3));
    // The lens has its centre at (38, 40) and radius 11. The handle starts at (46, 48), about 11.3
    // from the centre, so it meets the rim.
    p.drawEllipse(QPoint(38, 40), 11, 11);
    p.setPen(QPen(Qt::color1, 5));
    p.drawLine(46, 48, 58, 60);
    return img;
}

// The About box; a double click on the line of the program's name shows its picture.
class AboutDlg : public QDialog {
public:
    explicit AboutDlg(QWidget *owner) : QDialog(owner) {
        picture_ = new QLabel(this);
        // The picture is in no layout; it stays hidden until mouseDoubleClickEvent places it by
        // hand.
        picture_->setObjectName("bitmap 355");
        picture_->setFixedSize(64, 64);
        picture_->hide();
    }
    // dialog units: a quarter of the average character width, an eighth of the line height
    QPoint from_dialog_units(int x, int y) const {
        // y counts upward from the dialog's lower edge, while Qt counts down from the top, hence
        // height() minus the offset. With a character width of 8, a line height of 16 and a dialog
        // 300 high, (8, 10) becomes (16, 280).
        const QFontMetrics fm = fontMetrics();
        return QPoint(x * fm.averageCharWidth() / 4, height() - y * fm.height() / 8);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override {
        // a is the lower left corner and b the upper right, so b has the smaller Qt y.
        // normalized() swaps them; without it the rectangle would have a negative height.
        const QPoint a = from_dialog_units(8, 10), b = from_dialog_units(224, 18);
        const QRect hot = QRect(a, b).normalized();
        if (e->button() == Qt::LeftButton && hot.contains(e->position().toPoint())) {
            const QPoint corner = from_dialog_units(250, 12);  // lower left of the picture
            picture_->setPixmap(QPixmap::fromImage(about_picture()));
            // move() takes the upper left corner, so the picture's height of 64 is taken off.
            picture_->move(corner.x(), corner.y() - 64);
            picture_->show();
            // Raised so that the dialog's labels do not cover it.
            picture_->raise();
            return;
        }
        QDialog::mouseDoubleClickEvent(e);
    }

private:
    QLabel *picture_;
};

}  // namespace

void show_about() {
    AboutDlg dlg(pm_owner());
    dlg.setObjectName("dialog 50");
    dlg.setWindowTitle(qstr(4530));
    auto *layout = new QVBoxLayout(&dlg);
    auto *title = new QLabel(QString("<b>Pevola</b> %1").arg(load_string(874)), &dlg);
    auto *text = new QLabel(qstr(4531), &dlg);
    text->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(text);
    auto *buttons = dialog_buttons(dlg, false);
    layout->addWidget(buttons);
    // Room for the picture right of the name line.
    dlg.setMinimumWidth(dlg.fontMetrics().averageCharWidth() * 250 / 4 + 72);
    // Room for 22 vertical dialog units, the picture's 64 pixels and the button row; a line height
    // of 16 makes this 44 + 64 plus the buttons.
    dlg.setMinimumHeight(dlg.fontMetrics().height() * 22 / 8 + 64 + buttons->sizeHint().height());
    dlg.exec();
}

// --- Message log (570) -----------------------------------------------------------------------

bool looks_like_document(const std::string &path) {
    // Signatures are sought in the first 1024 bytes alone. A file that cannot be opened leaves n
    // at 0 and so counts as no document.
    unsigned char head[1024] = {};
    size_t n = 0;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    // Built with its length, so zero bytes in binary data do not cut the search short.
    const std::string start(reinterpret_cast<const char *>(head), n);
    // What the program opens: PostScript (perhaps after a printer's escapes), PDF, DOS EPS
    // and gzip-compressed documents.
    return start.find("%!") != std::string::npos || start.find("%PDF-") != std::string::npos ||
           (n >= 4 && head[0] == 0xc5 && head[1] == 0xd0 && head[2] == 0xd3 && head[3] == 0xc6) ||
           (n >= 2 && head[0] == 0x1f && head[1] == 0x8b);
}

// stat follows symbolic links, so a link to a regular file counts. Directories, devices and
// missing paths do not.
bool is_regular_file(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string non_document_text(const std::string &path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. "/tmp/a.txt" gives "a.txt".
    const std::string base = path.substr(path.find_last_of('/') + 1);
    char buf[1024];
    // String 4536 serves as the format with a single text argument, so it may hold one %s and no
    // other conversion. Longer results are cut to fit buf.
    std::snprintf(buf, sizeof buf, load_string(4536),
                  ("\"" + link_address_text(base) + "\"").c_str());
    return buf;
}

std::string document_failure_text(const std::string &path) {
    // The file's content picks the sentence: 3021 when it carries a known signature, 3020 when it
    // does not or cannot be read.
    const bool known = looks_like_document(path);
    const std::string base = path.substr(path.find_last_of('/') + 1);
    char buf[1024];
    std::snprintf(buf, sizeof buf, load_string(known ? 3021 : 3020),
                  ("\"" + link_address_text(base) + "\"").c_str());
    return buf;
}

void gs_showmess() { show_log(std::string()); }

void show_log(const std::string &headline) {
    // Set before the dialog runs, so that its Help button opens this topic.
    set_help_topic(717);
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog 570");
    dlg.setWindowTitle(qstr(4532));
    auto *layout = new QVBoxLayout(&dlg);
    if (!headline.empty()) {
        auto *plain = new QLabel(QString::fromUtf8(headline.c_str()), &dlg);
        plain->setObjectName("item 573");
        plain->setWordWrap(true);
        layout->addWidget(plain);
    }
    auto *edit = new QPlainTextEdit(&dlg);
    edit->setObjectName("item 571");
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    edit->setFont(mono);
    // The log holds bytes from the interpreter; line ends may be CR LF.
    QString text = QString::fromLocal8Bit(gs_showmess_text().c_str());
    // Pairs must go first: with the order reversed, "a\r\nb" would gain an empty line between a
    // and b.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    edit->setPlainText(text);
    // The end of the log, where the latest messages stand, is shown first. The text is taken once,
    // so messages arriving later do not appear in an open window.
    edit->moveCursor(QTextCursor::End);
    edit->ensureCursorVisible();
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(&dlg);
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("item 1");
    // The action role lets the button copy without closing the window.
    QPushButton *copy = buttons->addButton(qstr(4533), QDialogButtonBox::ActionRole);
    copy->setObjectName("item 572");
    copy->setAutoDefault(false);
    help_button(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(copy, &QPushButton::clicked, edit, [edit] {
        // A selection is copied as it stands; without one the whole log is. Moving the cursor
        // afterwards drops the selection, so the next press copies everything again.
        if (!edit->textCursor().hasSelection())
            edit->selectAll();
        edit->copy();
        edit->moveCursor(QTextCursor::End);
    });
    layout->addWidget(buttons);
    dlg.resize(640, 420);
    dlg.exec();
}

// --- Clipboard -------------------------------------------------------------------------------

void copy_clipboard() {
    // Read once, so that the same device is locked and unlocked even if gsdll.device changes in
    // between.
    unsigned char *dev = gsdll.device.load();
    if (!dev || !bitmap.valid || !gsdll.proc_lock_device) {
        play_sound(4);
        message_box(load_string(4534), MB_CRITICAL);
        return;
    }
    // Selected text takes precedence over the page image; this exit comes before the lock is
    // taken.
    if (copy_selected_text())
        return;
    // From here to the unlock there must be no early return, or the device would stay locked. The
    // bitmap's pointer and fields are refreshed under the lock, and valid is tested again because
    // the first test was made without it.
    gsdll.proc_lock_device(dev, 1);
    refresh_bitmap_pointer();
    scan_bitmap(&bitmap);
    QImage page;
    if (bitmap.valid && bitmap.pbmi && bitmap.depth != 4) {
        // QImage has no format with 4 bits per pixel, so that depth takes the other branch.
        const QImage::Format format = bitmap.depth == 1   ? QImage::Format_Mono
                                      : bitmap.depth == 8 ? QImage::Format_Indexed8
                                                          : QImage::Format_BGR888;
        // This view borrows the device's pixels and copies nothing. page must therefore become an
        // independent image before the lock is released, which mirroring and converting achieve.
        QImage view(static_cast<const uchar *>(bitmap.bits), bitmap.width, bitmap.height,
                    bitmap_row_bytes(&bitmap), format);
        if (bitmap.depth != 24) view.setColorTable(colour_table(bitmap));
        // The clipboard keeps its own copy, the right way up.
        page = view.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
    } else if (bitmap.valid && bitmap.pbmi) {
        // 16 colours: expand each row, bottom row last
        QImage expanded(bitmap.width, bitmap.height, QImage::Format_Indexed8);
        expanded.setColorTable(colour_table(bitmap));
        const int bpl = bitmap_row_bytes(&bitmap);
        for (int row = 0; row < bitmap.height; row++) {
            const unsigned char *src = bitmap.bits + size_t(row) * bpl;
            uchar *dst = expanded.scanLine(bitmap.height - 1 - row);
            // Each byte holds two pixels, the left one in the high half: 0x3a gives colour 3 at x
            // = 0 and colour 10 at x = 1.
            for (int x = 0; x < bitmap.width; x++)
                dst[x] = (x & 1) ? (src[x / 2] & 0x0f) : (src[x / 2] >> 4);
        }
        page = expanded.convertToFormat(QImage::Format_RGB32);
    }
    // page now owns its pixels, so the clipboard is filled after the unlock. If no image could be
    // made, page is null and the clipboard keeps what it had.
    gsdll.proc_lock_device(dev, 0);
    if (!page.isNull())
        QApplication::clipboard()->setImage(page);
}
