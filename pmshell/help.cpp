// The help window: the pages under resources/help/ in a browser with a contents list, an
// index, and lookup by the help-topic texts that the dialogs and commands set.
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"

// The pages are compiled into the library; a static library must register them itself.
static void init_help_pages() { Q_INIT_RESOURCE(help); }

namespace {

// Both tables use this type, but with different meanings: in help_index_entries `topic` is the
// word shown to the reader and `page` is a topic name, not a file. An index entry therefore has to
// go through page_for before anything can be opened.
struct HelpTopic {
    const char *topic;  // the help-topic text (strings 701..725 and the dialogs' topics)
    const char *page;   // file under resources/help/
};

// In contents order.
const HelpTopic help_topics[] = {
    {"Overview", "overview.html"},
    {"Open", "open.html"},
    {"Page Selection", "page-selection.html"},
    {"Keys", "keys.html"},
    {"Media", "media.html"},
    {"Print", "print.html"},
    {"Properties", "properties.html"},
    {"Edit Properties", "properties.html"},
    {"Spooler", "spooler.html"},
    {"Display Settings", "display-settings.html"},
    {"Sounds", "sounds.html"},
    {"Advanced Configure", "advanced-configure.html"},
    {"Measure", "measure.html"},
    {"Installation", "installation.html"},
    {"Show Messages", "show-messages.html"},
    {"Text Extract and Find", "text.html"},
    {"zlib", "zlib.html"},
    {"PS to EPS", "ps-to-eps.html"},
    {"EPS Preview", "eps-preview.html"},
    {"Clipboard", "clipboard.html"},
    {"Common Problems", "common-problems.html"},
};

// Index entries: a word a reader looks for, and the topic that explains it.
const HelpTopic help_index_entries[] = {
    {"Bounding box", "Overview"},       {"Button bar", "Overview"},
    {"Clipboard", "Clipboard"},         {"Compressed files (gzip)", "zlib"},
    {"Coordinates", "Overview"},        {"Drag and drop", "Open"},
    {"EPS files", "Open"},              {"EPS preview", "EPS Preview"},
    {"Find text", "Text Extract and Find"}, {"Bounding box of a page", "PS to EPS"},
    {"Fit window to page", "Display Settings"}, {"Full screen", "Keys"},
    {"Ghostscript", "Advanced Configure"}, {"Go to page", "Page Selection"},
    {"Landscape", "Media"},             {"Links in PDF files", "Overview"},  {"Measuring distances", "Measure"},
    {"Messages from Ghostscript", "Show Messages"}, {"Orientation", "Media"},
    {"Page order Special", "Common Problems"}, {"Paper size", "Media"},
    {"PDF files", "Open"},              {"Printer queues", "Spooler"},
    {"Printing", "Print"},              {"Resolution", "Display Settings"},
    {"Scrolling", "Keys"},              {"Status bar", "Overview"},
    {"Zoom", "Keys"},
};

// Scans help_topics for the whole text, ignoring case: "print" gives print.html, while "Prin" or
// an empty text gives nullptr. Callers must test for null.
const char *page_for(const QString &topic) {
    for (const HelpTopic &t : help_topics)
        if (topic.compare(QLatin1String(t.topic), Qt::CaseInsensitive) == 0)
            return t.page;
    return nullptr;
}

// Contents list, index and outside callers all change the page through show_topic. The dialog has
// no parent, so nothing in Qt deletes it; pm_destroy_help does.
class HelpWindow : public QDialog {
public:
    HelpWindow() : QDialog(nullptr) {
        setObjectName("help");
        setWindowTitle(QString::fromUtf8(load_string(604)));
        auto *split = new QSplitter(this);
        tabs_ = new QTabWidget(split);
        contents_ = new QListWidget;
        contents_->setObjectName("contents");
        for (const HelpTopic &t : help_topics) {
            // Shares properties.html with "Properties", so listing it would show the same page
            // twice. It stays in the table because lookups by that text must still work.
            if (QString(t.topic) == "Edit Properties")
                continue;
            contents_->addItem(t.topic);
        }
        auto *index_page = new QWidget;
        auto *index_box = new QVBoxLayout(index_page);
        index_box->setContentsMargins(0, 0, 0, 0);
        auto *search = new QLineEdit(index_page);
        search->setPlaceholderText(QString::fromUtf8(load_string(4589)));
        search->setObjectName("index search");
        index_ = new QListWidget(index_page);
        index_->setObjectName("index");
        for (const HelpTopic &e : help_index_entries) {
            // The item shows the word and carries its topic name as user data: "Zoom" holds
            // "Keys", which show_topic then turns into keys.html.
            auto *item = new QListWidgetItem(QString::fromUtf8(e.topic), index_);
            item->setData(Qt::UserRole, QString::fromUtf8(e.page));
        }
        // The table is not in strict alphabetical order. Sorting moves whole items, so each keeps
        // its topic, and the search below then finds the alphabetically first match.
        index_->sortItems();
        index_box->addWidget(search);
        index_box->addWidget(index_);
        tabs_->addTab(contents_, QString::fromUtf8(load_string(4587)));
        tabs_->addTab(index_page, QString::fromUtf8(load_string(4588)));
        browser_ = new QTextBrowser(split);
        browser_->setObjectName("browser");
        browser_->setSearchPaths({":/help"});
        browser_->setOpenExternalLinks(true);
        // Pane 1 is the browser, because it was the second widget created with the splitter as
        // parent. Extra width goes mainly to the page, not the lists.
        split->setStretchFactor(1, 3);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(split);
        resize(760, 520);
        // The rows' texts are topic names themselves, so they need no user data. Moving through
        // the list with the arrow keys changes the page too.
        connect(contents_, &QListWidget::currentTextChanged, this,
                [this](const QString &t) { show_topic(t); });
        connect(index_, &QListWidget::itemActivated, this, [this](QListWidgetItem *it) {
            show_topic(it->data(Qt::UserRole).toString());
        });
        connect(index_, &QListWidget::itemClicked, this, [this](QListWidgetItem *it) {
            show_topic(it->data(Qt::UserRole).toString());
        });
        // Typing only moves the selection; the page changes when the entry is clicked or
        // activated. "pr" selects "Printer queues", an emptied field selects the first row, and a
        // text without a match leaves the selection alone.
        connect(search, &QLineEdit::textChanged, this, [this](const QString &t) {
            for (int i = 0; i < index_->count(); i++) {
                if (index_->item(i)->text().startsWith(t, Qt::CaseInsensitive)) {
                    index_->setCurrentRow(i);
                    return;
                }
            }
        });
    }
    // An unknown topic returns false and leaves both the page and topic_ as they were.
    bool show_topic(const QString &topic) {
        const char *page = page_for(topic);
        if (!page)
            return false;
        browser_->setSource(QUrl(QString("qrc:/help/") + page));
        topic_ = topic;
        return true;
    }
    // Tab numbers here and in show_index follow the order of the addTab calls in the constructor.
    void show_contents() { tabs_->setCurrentIndex(0); }
    void show_index() { tabs_->setCurrentIndex(1); }
    QString topic() const { return topic_; }

private:
    QTabWidget *tabs_;
    QListWidget *contents_;
    QListWidget *index_;
    QTextBrowser *browser_;
    // Empty until show_topic first succeeds. Links followed inside the browser do not change it.
    QString topic_;
};

// Null until help is first needed. Closing the dialog only hides it, so the pointer stays valid
// and the last topic is kept.
HelpWindow *help_window;

HelpWindow *help() {
    if (!help_window) {
        // Must come before any page is loaded, since setSource reads from these resources.
        init_help_pages();
        help_window = new HelpWindow;
    }
    return help_window;
}

}  // namespace

void get_help() {
    const QString topic = QString::fromUtf8(szHelpTopic.c_str());
    // Tested before help() is called, so an unknown topic does not even create the window.
    if (!page_for(topic))
        return;  // a topic the help does not know shows nothing
    HelpWindow *h = help();
    h->show_topic(topic);
    h->show();
    h->raise();
    h->activateWindow();
}

void help_contents() {
    HelpWindow *h = help();
    // Only a new window starts at the overview; one opened again keeps the page it had.
    if (h->topic().isEmpty())
        h->show_topic("Overview");
    h->show_contents();
    h->show();
    h->raise();
}

void help_index() {
    HelpWindow *h = help();
    if (h->topic().isEmpty())
        h->show_topic("Overview");
    h->show_index();
    h->show();
    h->raise();
}

// help_shown_topic: the topic the help window shows ("" when it is not open); for tests.
std::string help_shown_topic() {
    // A hidden window still remembers its topic, so visibility has to be checked as well.
    if (!help_window || !help_window->isVisible())
        return std::string();
    return help_window->topic().toStdString();
}

void pm_destroy_help() {
    delete help_window;
    // Without this reset, help() would return the deleted window instead of building a new one.
    help_window = nullptr;
}
