// The page panel: the pages as small pictures drawn by a second process, their labels at
// once.
#include "pmshell/page_panel.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QProcessEnvironment>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdio>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/paths.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "view/command.h"
#include "view/view.h"

namespace {

// Lists the document's pages with small pictures that a separate pevcli process writes into a
// private folder. PmPageModel holds each page's label, shape and state, PageDelegate paints them,
// and PmPagePanel runs one process at a time on a batch of pages, the nearest first. While it
// runs, a timer calls collect to mark pages whose files are whole; when it ends, renderer_finished
// settles the rest and starts the next batch. Document data is read only between request_mutex and
// release_mutex. Stopping the process has to come before removing the folder it writes to.
constexpr int BOX = 96;     // the square a picture fits, in window pixels
constexpr int MARGIN = 6;
// A page that takes longer than this to draw as a picture is left without one.
constexpr const char *PAGE_TIMEOUT = "30";

// Set by page_panel_attach and cleared by the panel's destructor; the page_panel functions at the
// end do nothing while it is null.
PmPagePanel *the_panel = nullptr;

// Has to give the same names as the "/p-%d.png" pattern passed to the process in start_renderer,
// or no picture would be found.
QString file_of(const QString &dir, int page) {
    return dir + "/p-" + QString::number(page) + ".png";
}

// "1-5,9,12-14" from ascending page numbers.
QString page_list_text(const std::vector<int> &pages) {
    // Each turn takes the longest run of consecutive numbers starting at i. For 1, 2, 3, 5 the
    // first run ends at j = 2 and gives "1-3", then i = 3 gives "5", so the text is "1-3,5". A run
    // of two is written as a range too.
    QString out;
    for (size_t i = 0; i < pages.size();) {
        size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) j++;
        if (!out.isEmpty()) out += ',';
        out += QString::number(pages[i]);
        if (j > i) out += '-' + QString::number(pages[j]);
        i = j + 1;
    }
    return out;
}

// Automatic orientation wins over a chosen one. With swap_landscape set the two landscape names
// change places, so IDM_LANDSCAPE gives "seascape".
const char *orientation_name() {
    if (option.auto_orientation) return "auto";
    switch (option.orientation) {
    case IDM_LANDSCAPE: return option.swap_landscape ? "seascape" : "landscape";
    case IDM_SEASCAPE: return option.swap_landscape ? "landscape" : "seascape";
    case IDM_UPSIDEDOWN: return "upside-down";
    default: return "portrait";
    }
}

// Each entry: the page's picture (or, until it comes, a blank page of its shape) in a
// square, standing on the label under it; the page on display framed in the highlight
// colour, its label in bold.
class PageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The height depends on the document and the font but not on the row, which the uniform item
    // sizes set in the panel require. The last 2 pixels are the gap between picture and label.
    QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &index) const override {
        return QSize(BOX + 2 * MARGIN, box_height(index) + 2 * MARGIN + opt.fontMetrics.height() + 2);
    }
    // As high as the document's tallest page needs: a document of wide pages lists closer.
    static int box_height(const QModelIndex &index) {
        const auto *model = static_cast<const PmPageModel *>(index.model());
        // With 842 by 595 pages only, tallest() is about 0.707, so the box is 68 pixels high
        // instead of 96. It never falls below BOX / 4, which is 24.
        return model ? std::max(BOX / 4, int(BOX * model->tallest() + 0.5)) : BOX;
    }
    void paint(QPainter *p, const QStyleOptionViewItem &opt,
               const QModelIndex &index) const override {
        const auto *model = static_cast<const PmPageModel *>(index.model());
        // The delegate reads the model's pages directly instead of through data(), so the row is
        // checked here.
        if (index.row() >= (int)model->pages().size()) return;
        const PmPageModel::Page &page = model->pages()[index.row()];
        const bool current = index.row() + 1 == model->current;
        const QRect r = opt.rect;
        const int height = box_height(index);
        const QRect box(r.x() + (r.width() - BOX) / 2, r.y() + MARGIN, BOX, height);
        QPixmap picture;
        if (page.ready) {
            const QString file = model->picture_file(index.row() + 1);
            // The file is read from disk only on a cache miss, since paint runs often. If loading
            // fails, picture stays null and the page is drawn blank.
            if (!QPixmapCache::find(file, &picture) && picture.load(file))
                QPixmapCache::insert(file, picture);
        }
        // A loaded picture decides the shape itself; before that the page's own size does, and a
        // plain upright sheet stands in when that size is empty. In a box of 96 by 96, 595 by 842
        // scales to about 68 by 96.
        QSizeF shape = picture.isNull() ? page.shape : QSizeF(picture.size());
        if (shape.isEmpty()) shape = QSizeF(595, 842);
        shape.scale(QSizeF(BOX, height), Qt::KeepAspectRatio);
        // Standing on the label, so that a wide page's label is not left far below it.
        QRectF sheet(0, 0, std::max(4.0, shape.width()), std::max(4.0, shape.height()));
        sheet.moveCenter(QRectF(box).center());
        // The first move centres the sheet across the box, this one changes only its height. The
        // sum is used because QRect::bottom() would be one pixel less.
        sheet.moveBottom(box.y() + height);
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        if (picture.isNull()) {
            p->fillRect(sheet, QColor(250, 250, 250));
        } else {
            p->drawPixmap(sheet, picture, QRectF(picture.rect()));
        }
        const QPalette &pal = opt.palette;
        if (current) {
            p->setPen(QPen(pal.color(QPalette::Highlight), 3));
            p->drawRect(sheet.adjusted(-2, -2, 2, 2));
        } else {
            p->setPen(pal.color(QPalette::Mid));
            p->drawRect(sheet.adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        QRect text(r.x() + 2, box.bottom() + 3, r.width() - 4, opt.fontMetrics.height());
        QFont font = opt.font;
        // Made bold before the text is shortened, so that the width is measured with the font it
        // is drawn in.
        font.setBold(current);
        p->setFont(font);
        p->setPen(pal.color(QPalette::WindowText));
        p->drawText(text, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetrics(font).elidedText(page.label, Qt::ElideMiddle, text.width()));
        p->restore();
    }
};

}  // namespace

// --- The pages ----------------------------------------------------------------------------

int PmPageModel::rowCount(const QModelIndex &parent) const {
    // A flat list: only the root has rows, an entry has no children.
    return parent.isValid() ? 0 : int(pages_.size());
}

QVariant PmPageModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= (int)pages_.size()) return QVariant();
    const Page &page = pages_[index.row()];
    if (role == Qt::DisplayRole) return page.label;
    if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        char buf[300];
        // The text resource has to take a string and two ints in this order, in every language. A
        // result longer than the buffer is cut.
        std::snprintf(buf, sizeof buf, load_string(4901), page.label.toUtf8().constData(),
                      index.row() + 1, int(pages_.size()));
        return QString::fromUtf8(buf);
    }
    return QVariant();
}

void PmPageModel::set_pages(std::vector<Page> pages, const QString &dir) {
    beginResetModel();
    pages_ = std::move(pages);
    dir_ = dir;
    // The reset forgets the page on display, so a caller that wants to keep it has to set it
    // again, as start_renderer does.
    current = 0;
    tallest_ = pages_.empty() ? 1.0 : 0.0;
    for (const Page &p : pages_) {
        const qreal longer = std::max(p.shape.width(), p.shape.height());
        // The height as a part of the longer side: 1 for an upright page, about 0.707 for 842 by
        // 595. A page without a size counts as 1, so that it gets the full box.
        tallest_ = std::max(tallest_, longer > 0 ? p.shape.height() / longer : 1.0);
    }
    endResetModel();
}

// Page numbers start at 1 and others are ignored. A page ends up either ready or failed, and
// batches() passes over both, so neither is drawn again until set_pages brings fresh entries.
void PmPageModel::set_ready(int page, bool failed) {
    if (page < 1 || page > (int)pages_.size()) return;
    Page &p = pages_[page - 1];
    p.ready = !failed;
    p.failed = failed;
    const QModelIndex i = index(page - 1);
    emit dataChanged(i, i);
}

QString PmPageModel::picture_file(int page) const { return file_of(dir_, page); }

// --- The panel ----------------------------------------------------------------------------

PmPagePanel::PmPagePanel(QWidget *parent) : QListView(parent) {
    setObjectName("page panel");
    model_ = new PmPageModel(this);
    setModel(model_);
    setItemDelegate(new PageDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(BOX / 3);
    // The keys stay with the page.
    setFocusPolicy(Qt::NoFocus);
    // Room for the scroll bar is always included, so an entry is not cut when the bar appears.
    setFixedWidth(BOX + 2 * MARGIN + 2 * frameWidth() +
                  style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    setAccessibleName(QString::fromUtf8(load_string(4900)));
    connect(this, &QListView::clicked, this, [](const QModelIndex &index) {
        // As Go To Page: the page goes into the history.
        if (!not_dsc() && !order_is_special()) pevola_goto_page(index.row() + 1);
    });
    poll_.setInterval(150);
    // The process is still running at this point, so collect may not trust the last file it finds.
    connect(&poll_, &QTimer::timeout, this, [this] { collect(false); });
    setVisible(false);
}

PmPagePanel::~PmPagePanel() {
    // The process goes first, as it would otherwise still be writing into the folder being
    // removed.
    stop_renderer();
    remove_folder();
    if (the_panel == this) the_panel = nullptr;
}

// Pictures are drawn in device pixels to stay sharp: a ratio of 1.5 gives 144. A ratio below 1
// counts as 1.
int PmPagePanel::picture_pixels() const {
    return int(BOX * std::max<qreal>(1, devicePixelRatioF()) + 0.5);
}

qint64 PmPagePanel::renderer_pid() const {
    return renderer_ && renderer_->state() != QProcess::NotRunning ? renderer_->processId() : 0;
}

void PmPagePanel::reload_pages() {
    std::vector<PmPageModel::Page> pages;
    // Left empty when the mutex is not obtained; start_renderer then does nothing, and page_shown
    // sees a different name and loads the pages again.
    doc_.clear();
    if (request_mutex()) {
        doc_ = psfile.name;
        const DOCUMENT *doc = psfile.doc;
        const int n = doc ? int(doc->numpages) : 0;
        pages.resize(n);
        for (int i = 0; i < n; i++) {
            // map_page turns the position in the list into the document's own index, while the
            // paper and orientation calls below take page numbers from 1.
            const char *label = doc->pages[map_page(i)].label;
            pages[i].label = label ? QString::fromLocal8Bit(label) : QString::number(i + 1);
            int w, h;
            // The pages of a PDF all get the default box here; a picture corrects the shape once
            // it is loaded.
            if (psfile.ispdf) {
                w = doc->default_page_boundingbox[2] - doc->default_page_boundingbox[0];
                h = doc->default_page_boundingbox[3] - doc->default_page_boundingbox[1];
            } else {
                get_page_paper(i + 1, &w, &h);
                const int turned = d_orientation(i + 1);
                // A quarter turn either way exchanges the sides, so 595 by 842 is listed as 842 by
                // 595.
                if (turned == 1 || turned == 3) std::swap(w, h);
            }
            pages[i].shape = QSizeF(w, h);
        }
        release_mutex();
    }
    model_->set_pages(std::move(pages), folder());
}

void PmPagePanel::document_changed() {
    stop_renderer();
    remove_folder();
    reload_pages();
}

// The values are copied and the mutex released first, because reload_pages and start_renderer
// request it themselves.
void PmPagePanel::page_shown() {
    std::string name;
    int page = 0, count = 0;
    if (!request_mutex()) return;
    name = psfile.name;
    page = psfile.pagenum;
    count = psfile.doc ? int(psfile.doc->numpages) : 0;
    release_mutex();
    if (name != doc_) {
        document_changed();
    } else if (count != model_->rowCount()) {
        // A PDF's pages are known once its head has run.
        stop_renderer();
        remove_folder();
        reload_pages();
    }
    const int old = model_->current;
    model_->current = page;
    // Both the page left and the page reached are repainted, so that the frame and bold label
    // move. After a reload the old number is 0 and its row is skipped.
    for (int row : {old - 1, page - 1}) {
        if (row < 0 || row >= model_->rowCount()) continue;
        const QModelIndex i = model_->index(row);
        emit model_->dataChanged(i, i);
    }
    keep_in_sight();
    // A hidden panel still follows the current page, but draws nothing.
    if (!isVisible()) return;
    // A page far from what is being drawn: the pictures near it come first.
    if (renderer_ && page >= 1 && page <= model_->rowCount() &&
        !model_->pages()[page - 1].ready &&
        std::find(batch_.begin(), batch_.end(), page) == batch_.end())
        stop_renderer();
    start_renderer();
}

// Hiding ends the drawing but keeps the folder and the finished pictures, so showing the panel
// again continues from there.
void PmPagePanel::show_panel(bool on) {
    if (on == isVisible()) return;
    setVisible(on);
    if (!on) {
        stop_renderer();
        return;
    }
    if (!request_mutex()) return;
    const bool same = psfile.name == doc_;
    const bool showing = gsdll.state == ISTATE_PAGE || (gsdll.state == ISTATE_IDLE && bitmap.valid);
    release_mutex();
    if (!same) document_changed();
    // Shown while a page is on display: its pictures are drawn now.
    if (showing) page_shown();
}

void PmPagePanel::resizeEvent(QResizeEvent *e) {
    QListView::resizeEvent(e);
    keep_in_sight();
}

void PmPagePanel::keep_in_sight() {
    if (model_->current < 1 || model_->current > model_->rowCount()) return;
    // A page next to the one before moves the list no more than needed; one that was out
    // of sight comes to the middle, with its neighbours on both sides.
    const QModelIndex i = model_->index(model_->current - 1);
    // An entry that is only partly inside the viewport counts as out of sight.
    if (!viewport()->rect().contains(visualRect(i)))
        scrollTo(i, QAbstractItemView::PositionAtCenter);
}

std::vector<std::vector<int>> PmPagePanel::batches() const {
    const auto &pages = model_->pages();
    const int n = int(pages.size());
    // The pages in sight, and a screenful beyond, around the page on display.
    int first = indexAt(QPoint(4, 4)).row() + 1;
    int last = indexAt(QPoint(4, viewport()->height() - 4)).row() + 1;
    if (first < 1) first = std::max(1, model_->current - 2);
    if (last < first) last = first + 8;
    // With pages 5 to 9 in sight out of 20, span is 5 and the range becomes 3 to 14. Those pages
    // form the first batch, 15 to 20 the second, and 1 and 2 the last.
    const int span = last - first + 1;
    first = std::max(1, first - 2);
    last = std::min(n, last + span);
    // When the page on display lies outside the range, as after a scroll by hand, the range moves
    // to that page.
    if (model_->current >= 1 && (model_->current < first || model_->current > last)) {
        first = std::max(1, model_->current - 2);
        last = std::min(n, model_->current + span);
    }
    std::vector<std::vector<int>> out(3);
    for (int p = 1; p <= n; p++) {
        if (pages[p - 1].ready || pages[p - 1].failed) continue;
        out[p < first ? 2 : p > last ? 1 : 0].push_back(p);
    }
    // Empty batches are dropped, so the front one always has work and an empty result means that
    // nothing is left to draw.
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto &b) { return b.empty(); }),
              out.end());
    return out;
}

void PmPagePanel::start_renderer() {
    // One process at a time: calls made while it runs do nothing, and renderer_finished calls
    // again for the next batch.
    if (renderer_ || doc_.empty() || !isVisible()) return;
    const std::vector<std::vector<int>> todo = batches();
    if (todo.empty()) return;
    std::string file;
    std::string media;
    if (!request_mutex()) return;
    // The file stays empty if another document has been opened since the list was made, and
    // nothing is started for the old list.
    if (psfile.name == doc_) file = psfile_name(&psfile);
    if (psfile.media_chosen && get_paper_size_index() >= 0) media = option.medianame;
    release_mutex();
    if (file.empty()) return;
    if (dir_.empty()) {
        dir_ = pev_make_private_dir("pvpanel");
        if (dir_.empty()) {
            gs_addmess("Page panel: no private folder for the pictures\n");
            return;
        }
        std::vector<PmPageModel::Page> pages = model_->pages();
        const int current = model_->current;
        // The model still holds the path from before the folder existed, and picture_file needs
        // the new one. The page on display is saved around this because set_pages resets it.
        model_->set_pages(std::move(pages), folder());
        model_->current = current;
    }
    // Only the first batch is taken; the others are worked out afresh next time, from where the
    // list then stands.
    batch_ = todo.front();
    collected_ = 0;
    QStringList args = {"render", QString::fromLocal8Bit(file.c_str()), page_list_text(batch_),
                        folder() + "/p-%d.png", "--size", QString::number(picture_pixels()),
                        "--orientation", orientation_name(), "--alpha",
                        QString::number(std::max(option.alpha_text, option.alpha_graphics)),
                        "--timeout", PAGE_TIMEOUT};
    if (option.epsf_clip) args << "--epsf-clip";
    if (!media.empty()) args << "--media" << QString::fromLocal8Bit(media.c_str());
    renderer_ = new QProcess(this);
    // Its own scratch files go into the folder too, so that they go with it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", folder());
    env.insert("TEMP", folder());
    renderer_->setProcessEnvironment(env);
    renderer_->setStandardInputFile(QProcess::nullDevice());
    renderer_->setStandardOutputFile(QProcess::nullDevice());
    renderer_->setStandardErrorFile(QProcess::nullDevice());
    // The page the user asked for comes first; and the drawing ends with the viewer.
    renderer_->setChildProcessModifier([] {
        // This runs in the child between fork and exec. The result of nice is looked at but has no
        // effect: without the lower priority the drawing still goes on.
        if (nice(10) == -1) {
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // The handlers keep this number by value, so signals from a process that was stopped meanwhile
    // can be told from those of the present one.
    const int generation = ++generation_;
    connect(renderer_, &QProcess::finished, this,
            [this, generation](int code, QProcess::ExitStatus status) {
                renderer_finished(generation, code, status);
            });
    connect(renderer_, &QProcess::errorOccurred, this, [this, generation](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && generation == generation_) {
            gs_addmess("Page panel: pevcli could not be started\n");
            stop_renderer();
            for (int p : batch_) model_->set_ready(p, true);
        }
    });
    renderer_->start(QString::fromLocal8Bit((pev_exe_dir() + "pevcli").c_str()), args);
    poll_.start();
}

void PmPagePanel::collect(bool finished) {
    // collected_ is the index of the first page in batch_ not yet handed to the model. With batch
    // 3, 4, 5 and files for 3 and 4, page 3 is marked ready and the loop stops at 4, since 5 has
    // not begun. The last page has no successor and waits for finished.
    while (collected_ < batch_.size()) {
        const int page = batch_[collected_];
        if (!QFile::exists(model_->picture_file(page))) break;
        // Pages are written in turn: the next page's file begun means this one is whole.
        const bool whole = finished || (collected_ + 1 < batch_.size() &&
                                        QFile::exists(model_->picture_file(batch_[collected_ + 1])));
        if (!whole) break;
        model_->set_ready(page);
        collected_++;
    }
}

void PmPagePanel::renderer_finished(int generation, int code, QProcess::ExitStatus status) {
    // A process ended by stop_renderer has an older number, and its batch is already cleared.
    if (generation != generation_ || !renderer_) return;
    poll_.stop();
    // A process that ended of itself has written whole files; one that was killed may have
    // left its last file cut.
    collect(status == QProcess::NormalExit);
    if (collected_ < batch_.size() && (code != 0 || status != QProcess::NormalExit)) {
        // The page it stopped at cannot be drawn; the others are tried again.
        model_->set_ready(batch_[collected_], true);
    } else if (collected_ < batch_.size()) {
        // The process ended well but left files out. Without this mark the same pages would be
        // asked for again and again.
        for (size_t i = collected_; i < batch_.size(); i++) model_->set_ready(batch_[i], true);
    }
    // The object is still sending its finished signal, so it may not be deleted directly.
    renderer_->deleteLater();
    renderer_ = nullptr;
    batch_.clear();
    collected_ = 0;
    // Put off until the event loop runs again, so the next process does not start inside the
    // signal of the last.
    QTimer::singleShot(0, this, [this] { start_renderer(); });
}

void PmPagePanel::stop_renderer() {
    poll_.stop();
    if (!renderer_) return;
    // Counted up before waiting, because waitForFinished can deliver the finished signal during
    // the call, and renderer_finished has to ignore it.
    ++generation_;
    QProcess *p = renderer_;
    renderer_ = nullptr;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();  // it removes its scratch files and ends
        // Blocks the caller for up to a second, and up to another after the kill. Pages not yet
        // collected keep no mark, so batches() offers them again.
        if (!p->waitForFinished(1000)) {
            p->kill();
            p->waitForFinished(1000);
        }
    }
    p->deleteLater();
    batch_.clear();
    collected_ = 0;
}

void PmPagePanel::remove_folder() {
    if (dir_.empty()) return;
    pev_remove_private_dir(dir_);
    // An empty dir_ makes start_renderer create a new folder when it next has pages to draw.
    dir_.clear();
}

// --- In the frame -------------------------------------------------------------------------

void page_panel_attach(QGridLayout *grid) {
    // Works once, and only after the button bar exists.
    if (the_panel || !grid || !hwnd_button) return;
    QWidget *owner = grid->parentWidget();
    // The panel goes beside the button bar, in the bar's place in the layout.
    int row = 0, column = 0, rows = 1, columns = 1;
    const int at = grid->indexOf(hwnd_button);
    // Read before removeWidget, which would lose the cell. If the bar is not in the grid, the
    // values set above put the new widget in the first cell.
    if (at >= 0) grid->getItemPosition(at, &row, &column, &rows, &columns);
    grid->removeWidget(hwnd_button);
    auto *side = new QWidget(owner);
    side->setObjectName("side");
    auto *layout = new QHBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    hwnd_button->setParent(side);
    layout->addWidget(hwnd_button);
    the_panel = new PmPagePanel(side);
    layout->addWidget(the_panel);
    side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    grid->addWidget(side, row, column, rows, columns);
}

PmPagePanel *page_panel() { return the_panel; }

void page_panel_layout() {
    if (the_panel) the_panel->show_panel(option.page_panel != 0);
}

void page_panel_document_changed() {
    if (the_panel) the_panel->document_changed();
}

void page_panel_page_shown() {
    if (the_panel) the_panel->page_shown();
}
