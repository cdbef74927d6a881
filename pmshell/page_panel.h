// The page panel (View > Page Panel, F9): down the left of the page, every page of the
// document as a small picture with its label under it, the page on display marked and kept
// in sight; a click goes to the page as Go To Page does.
//
// The pictures never hold up the page the user asked for: they are drawn by a second
// process, `pevcli render` of a list of pages at the panel's size into a private folder,
// started once the page on display has been shown, the pages near it first, and run at a
// low priority. A page's picture is shown once its file is complete (the next page's file
// has begun, or the process has ended). Closing the document or opening another stops the
// process and removes the folder. Whether the panel shows is the setting "PagePanel".
//
// Window thread only.
#pragma once
#include <QAbstractListModel>
#include <QListView>
#include <QProcess>
#include <QTimer>
#include <string>
#include <vector>

class QGridLayout;

// The pages as the panel lists them: labels, the shape of each page, and which pictures
// are ready in the folder.
class PmPageModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    struct Page {
        QString label;
        QSizeF shape;       // the page's width and height as shown, in points
        bool ready = false; // its picture file is complete
        bool failed = false;
    };
    void set_pages(std::vector<Page> pages, const QString &dir);
    const std::vector<Page> &pages() const { return pages_; }
    void set_ready(int page, bool failed = false);  // page from 1
    int current = 0;                                 // the page on display, from 1
    QString picture_file(int page) const;            // the file of page (from 1)
    // The height of the document's tallest page as a share of its longer side (1 for an
    // upright page): how high an entry's picture may be.
    qreal tallest() const { return tallest_; }

private:
    std::vector<Page> pages_;
    QString dir_;
    qreal tallest_ = 1;
};

class PmPagePanel : public QListView {
    Q_OBJECT
public:
    explicit PmPagePanel(QWidget *parent);
    ~PmPagePanel() override;

    // document_changed: another document, or none (UM_TITLE): the drawing stops, the
    // pictures go, the labels of the new document are listed.
    void document_changed();
    // page_shown: a page has come (UM_PAGE): it is marked and scrolled into sight, and the
    // pictures still missing are drawn.
    void page_shown();
    // show_panel: the panel shown (with its pictures drawn) or hidden (the drawing stops).
    void show_panel(bool on);

    // For the tests: the running drawing process (0: none) and the private folder ("" when
    // there is none).
    qint64 renderer_pid() const;
    QString folder() const { return QString::fromLocal8Bit(dir_.c_str()); }
    PmPageModel *page_model() const { return model_; }
    // The picture size asked of the renderer, in device pixels.
    int picture_pixels() const;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void reload_pages();
    void keep_in_sight();
    void start_renderer();
    void stop_renderer();
    void renderer_finished(int generation, int exit_code, QProcess::ExitStatus status);
    void collect(bool finished);
    void remove_folder();
    std::vector<std::vector<int>> batches() const;

    PmPageModel *model_;
    QProcess *renderer_ = nullptr;
    int generation_ = 0;
    std::vector<int> batch_;        // the pages the running process draws, ascending
    size_t collected_ = 0;          // how many of them are ready or given up
    QTimer poll_;
    std::string doc_;               // the document the pictures are of
    std::string dir_;               // their private folder
};

// page_panel_attach: makes the panel and puts it beside the button bar in the frame's
// layout `grid`. page_panel: the panel (null before it is made).
void page_panel_attach(QGridLayout *grid);
PmPagePanel *page_panel();
// The frame's and the image window's calls: the panel shown as option.page_panel says,
// another document (UM_TITLE), a page come (UM_PAGE). Nothing happens without a panel.
void page_panel_layout();
void page_panel_document_changed();
void page_panel_page_shown();
