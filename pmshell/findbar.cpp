// The find bar, and the page on display kept across a text run.
#include "pmshell/findbar.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/interp.h"
#include "interp/textfilter.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"
#include "text/text.h"
#include "view/view.h"

namespace {

enum {
    IDS_SEARCHING = 778,
    IDS_FIND_LABEL = 4410,
    IDS_N_OF_M = 4411,
    IDS_NO_MATCH = 4412,
    IDS_NEXT = 4413,
    IDS_PREVIOUS = 4414,
    IDS_CLOSE = 4415,
    IDS_PLACEHOLDER = 4416,
};

// The most matches the bar counts; a search that finds more stops there.
constexpr int MAX_MATCHES = 100000;
// Typing is searched once it pauses this long.
constexpr int TYPING_PAUSE_MS = 200;

QString text_of(int id) { return QString::fromUtf8(load_string(id)); }

struct Match {
    int page;  // display page, from 1
    int box[4];
};

// The edit field: Enter and Shift+Enter step through the matches, Esc closes the bar.
class FindEdit : public QLineEdit {
public:
    std::function<void(bool forward)> step;
    std::function<void()> close;

protected:
    void keyPressEvent(QKeyEvent *e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            step(!(e->modifiers() & Qt::ShiftModifier));
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

class FindBar : public QToolBar {
public:
    explicit FindBar(PmFrame *frame);
    void retranslate();
    void take_keys(PmFrame *frame);
    void open();
    void close_bar();
    void step(bool forward);
    bool take_text_run();
    void paint(QPainter &p, const PmImage *image) const;
    int current() const { return current_; }
    int count() const { return (int)matches_.size(); }

private:
    void search();
    void show_current();
    void show_count();

    QLabel *label_;
    FindEdit *edit_;
    QToolButton *previous_, *next_, *close_;
    QLabel *count_label_;
    QTimer typing_;
    QAction *open_action_, *next_action_, *previous_action_;
    QList<QKeySequence> find_next_keys_;  // F3 of Find Next, lent to the bar while it is open
    std::vector<Match> matches_;
    int current_ = -1;
    bool waiting_ = false;  // a text run for the bar is under way
};

// The bar of the frame on screen (a new frame gets its own).
QPointer<FindBar> bar;

FindBar::FindBar(PmFrame *frame) : QToolBar(frame) {
    setObjectName("find bar");
    setMovable(false);
    setFloatable(false);
    label_ = new QLabel(this);
    edit_ = new FindEdit;
    edit_->setObjectName("find text");
    edit_->setClearButtonEnabled(true);
    edit_->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
    edit_->step = [this](bool forward) { step(forward); };
    edit_->close = [this] { close_bar(); };
    previous_ = new QToolButton(this);
    previous_->setObjectName("find previous");
    previous_->setIcon(QIcon::fromTheme("go-up", style()->standardIcon(QStyle::SP_ArrowUp)));
    next_ = new QToolButton(this);
    next_->setObjectName("find next");
    next_->setIcon(QIcon::fromTheme("go-down", style()->standardIcon(QStyle::SP_ArrowDown)));
    count_label_ = new QLabel(this);
    count_label_->setObjectName("find count");
    close_ = new QToolButton(this);
    close_->setIcon(
        QIcon::fromTheme("window-close", style()->standardIcon(QStyle::SP_DialogCloseButton)));
    addWidget(label_);
    addWidget(edit_);
    addWidget(previous_);
    addWidget(next_);
    addWidget(count_label_);
    QWidget *stretch = new QWidget(this);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(stretch);
    addWidget(close_);
    connect(previous_, &QToolButton::clicked, this, [this] { step(false); });
    connect(next_, &QToolButton::clicked, this, [this] { step(true); });
    connect(close_, &QToolButton::clicked, this, [this] { close_bar(); });
    typing_.setSingleShot(true);
    connect(&typing_, &QTimer::timeout, this, [this] { search(); });
    connect(edit_, &QLineEdit::textChanged, this, [this] { typing_.start(TYPING_PAUSE_MS); });

    // Ctrl+F opens the bar; F3 and Shift+F3 step while it is open.
    open_action_ = new QAction(this);
    next_action_ = new QAction(this);
    previous_action_ = new QAction(this);
    connect(open_action_, &QAction::triggered, this, [this] { open(); });
    connect(next_action_, &QAction::triggered, this, [this] { step(true); });
    connect(previous_action_, &QAction::triggered, this, [this] { step(false); });
    next_action_->setShortcut(QKeySequence(Qt::Key_F3));
    previous_action_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    next_action_->setEnabled(false);
    previous_action_->setEnabled(false);
    frame->addAction(open_action_);
    frame->addAction(next_action_);
    frame->addAction(previous_action_);
    frame->addToolBar(Qt::BottomToolBarArea, this);
    toggleViewAction()->setVisible(false);
    hide();
}

void FindBar::retranslate() {
    label_->setText(text_of(IDS_FIND_LABEL));
    edit_->setPlaceholderText(text_of(IDS_PLACEHOLDER));
    previous_->setToolTip(text_of(IDS_PREVIOUS));
    next_->setToolTip(text_of(IDS_NEXT));
    close_->setToolTip(text_of(IDS_CLOSE));
    show_count();
}

// The keys of Find (the dialog of the Edit menu) that the bar answers: Ctrl+F always, F3
// while the bar is open.
void FindBar::take_keys(PmFrame *frame) {
    QList<QKeySequence> open_keys = QKeySequence::keyBindings(QKeySequence::Find);
    if (!open_keys.contains(QKeySequence(Qt::CTRL | Qt::Key_F)))
        open_keys << QKeySequence(Qt::CTRL | Qt::Key_F);
    if (QAction *find = frame->action(166)) {
        QList<QKeySequence> keys = find->shortcuts();
        for (const QKeySequence &k : open_keys) keys.removeAll(k);
        find->setShortcuts(keys);
        // The menu item no longer names the key the bar took.
        QString text = find->text();
        if (text.contains('\t')) find->setText(text.section('\t', 0, 0));
    }
    open_action_->setShortcuts(open_keys);
    find_next_keys_.clear();
    if (QAction *find_next = frame->action(167)) {
        find_next_keys_ = find_next->shortcuts();
        if (isVisible()) find_next->setShortcuts({});
    }
}

void FindBar::open() {
    if (!isVisible()) {
        show();
        next_action_->setEnabled(true);
        previous_action_->setEnabled(true);
        if (QAction *find_next = hwnd_frame ? hwnd_frame->action(167) : nullptr)
            find_next->setShortcuts({});
    }
    edit_->setFocus();
    edit_->selectAll();
    if (!edit_->text().isEmpty() && matches_.empty()) search();
}

void FindBar::close_bar() {
    typing_.stop();
    if (waiting_) text_run_cancel();
    waiting_ = false;
    matches_.clear();
    current_ = -1;
    display.show_find = 0;
    next_action_->setEnabled(false);
    previous_action_->setEnabled(false);
    if (QAction *find_next = hwnd_frame ? hwnd_frame->action(167) : nullptr)
        find_next->setShortcuts(find_next_keys_);
    hide();
    if (hwnd_bmp) hwnd_bmp->setFocus();
    pm_image_repaint();
}

void FindBar::show_count() {
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    pal.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    if (waiting_) {
        count_label_->setText(text_of(IDS_SEARCHING));
    } else if (edit_->text().trimmed().isEmpty()) {
        count_label_->clear();
    } else if (matches_.empty()) {
        // No match: said by a colour, as desktop find bars do, and in words beside it.
        count_label_->setText(text_of(IDS_NO_MATCH));
        pal.setColor(QPalette::Base, QColor(255, 205, 205));
        pal.setColor(QPalette::Text, Qt::black);
    } else {
        char buf[128];
        std::snprintf(buf, sizeof buf, load_string(IDS_N_OF_M), current_ + 1,
                      (int)matches_.size());
        count_label_->setText(QString::fromUtf8(buf));
    }
    edit_->setPalette(pal);
}

// The matches of the typed text in the whole document. Without the document's words yet,
// a text run is asked for, and the search goes on when it has ended.
void FindBar::search() {
    matches_.clear();
    current_ = -1;
    display.show_find = 0;
    std::string find = edit_->text().trimmed().toStdString();
    if (find.empty() || psfile.name.empty()) {
        show_count();
        pm_image_repaint();
        return;
    }
    if (psfile.text_name.empty()) {
        if (!waiting_ && !pstotext_running() && request_mutex()) {
            psfile.text_extract = 0;
            pending.text = 1;
            pending.now = 1;
            release_mutex();
            waiting_ = true;
        }
        show_count();
        return;
    }
    FILE *tf = fopen(psfile.text_name.c_str(), "r");
    if (tf) {
        // The Find command's place in the text file stays where it was.
        long offset = psfile.text_offset;
        int page = psfile.text_page;
        int box[4];
        std::copy(psfile.text_box, psfile.text_box + 4, box);
        std::string pattern = text_find_pattern(find);
        psfile.text_offset = 0;
        psfile.text_page = 0;
        while ((int)matches_.size() < MAX_MATCHES && text_find_slow(tf, pattern.c_str(), 1)) {
            Match m;
            m.page = text_display_page(psfile.text_page);
            std::copy(psfile.text_box, psfile.text_box + 4, m.box);
            matches_.push_back(m);
            fseek(tf, psfile.text_offset, SEEK_SET);
        }
        fclose(tf);
        psfile.text_offset = offset;
        psfile.text_page = page;
        std::copy(box, box + 4, psfile.text_box);
    }
    // The first match from the page on display on.
    for (size_t i = 0; i < matches_.size() && current_ < 0; i++)
        if (matches_[i].page >= psfile.pagenum) current_ = (int)i;
    if (current_ < 0 && !matches_.empty()) current_ = 0;
    show_current();
}

void FindBar::step(bool forward) {
    if (!isVisible()) return;
    if (typing_.isActive()) {
        typing_.stop();
        search();
        return;
    }
    if (matches_.empty()) {
        if (!waiting_) search();
        return;
    }
    int n = (int)matches_.size();
    current_ = (current_ + (forward ? 1 : n - 1)) % n;
    show_current();
}

// Shows the current match: on the page on display at once, else that page is asked for
// with the match to be shown when it comes.
void FindBar::show_current() {
    show_count();
    if (current_ < 0) {
        pm_image_repaint();
        return;
    }
    const Match &m = matches_[current_];
    std::copy(m.box, m.box + 4, psfile.text_box);
    if (m.page == psfile.pagenum && gsdll.state.load() == ISTATE_PAGE) {
        display.show_find = 1;
        scroll_to_find();
        pm_image_repaint();
        return;
    }
    display.show_find = 0;
    if (!request_mutex()) return;
    psfile.text_found = 1;
    pending.pagenum = m.page;
    history_add(m.page);
    pending.now = 1;
    release_mutex();
}

bool FindBar::take_text_run() {
    if (!waiting_) return false;
    waiting_ = false;
    if (isVisible()) search();
    return true;
}

void FindBar::paint(QPainter &p, const PmImage *image) const {
    if (!isVisible() || matches_.empty() || !bitmap.valid) return;
    const float h = float(image->height());
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (int i = 0; i < (int)matches_.size(); i++) {
        const Match &m = matches_[i];
        if (m.page != psfile.pagenum) continue;
        float x0 = float(m.box[0]), y0 = float(m.box[1]), x1 = float(m.box[2]),
              y1 = float(m.box[3]);
        map_pt_to_pixel(&x0, &y0);
        map_pt_to_pixel(&x1, &y1);
        // The current match stands out in a stronger colour (and is inverted as Find marks).
        QColor c = i == current_ ? QColor(255, 150, 40) : QColor(255, 235, 90);
        p.fillRect(QRectF(QPointF(x0, h - y0), QPointF(x1, h - y1)).normalized(), c);
    }
    p.restore();
}

// Where the page on display was scrolled to when a text run took it away.
struct Place {
    bool kept = false;
    std::string document;
    int page = 0, width = 0, height = 0, x = 0, y = 0;
} place;

}  // namespace

void find_bar_attach(PmFrame *frame) {
    if (!bar || bar->parent() != frame) bar = new FindBar(frame);
    bar->take_keys(frame);
    bar->retranslate();
}

bool find_bar_take_text_run() { return bar && bar->take_text_run(); }

void find_bar_paint(QPainter &p, const PmImage *image) {
    if (bar && !image->is_fullscreen()) bar->paint(p, image);
}

int find_bar_current() { return bar ? bar->current() : -1; }
int find_bar_count() { return bar ? bar->count() : 0; }

void text_run_keep_place() {
    place.kept = false;
    if (!bitmap.valid || psfile.name.empty()) return;
    if (!pstotext_running() && pstotext_page_shown.load() <= 0 && pstotext_page_taken() <= 0)
        return;
    place.kept = true;
    place.document = psfile.name;
    place.page = psfile.pagenum;
    place.width = bitmap.width;
    place.height = bitmap.height;
    place.x = scroll_x;
    place.y = scroll_y;
}

void text_run_restore_place() {
    if (!place.kept) return;
    place.kept = false;
    if (!hwnd_image || place.document != psfile.name || place.page != psfile.pagenum ||
        place.width != bitmap.width || place.height != bitmap.height)
        return;
    if (place.x != scroll_x) hwnd_image->scroll(false, PM_SB_AMOUNT, (place.x - scroll_x) & 0xffff);
    if (place.y != scroll_y) hwnd_image->scroll(true, PM_SB_AMOUNT, (place.y - scroll_y) & 0xffff);
}

bool text_run_cancel() {
    if (!pstotext_running() && !pending.text) return false;
    if (request_mutex()) {
        pending.text = 0;
        pending.abort = 1;
        release_mutex();
    }
    return true;
}
