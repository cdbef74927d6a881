// What stops or confuses a person using the viewer for the first time, on the real widgets
// with a stand-in page: the page dialog's typing, a window larger than the screen, keys
// after a menu, files that are no documents, whole tooltips, printing without a printer,
// and the lasting fit modes.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "interp/display.h"
#include "interp/interp.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/startup.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/command.h"
#include "view/menus.h"
#include "view/view.h"

namespace {

// A structured document of `n` pages held by the test; the interpreter is pretended to wait
// at a shown page.
class FakeDocument {
public:
    explicit FakeDocument(int n, int current, std::vector<std::string> labels)
        : labels_(std::move(labels)), pages_(n), select_(n) {
        labels_.resize(n);
        for (int i = 0; i < n; i++) pages_[i].label = labels_[i].data();
        doc_.pages = pages_.data();
        doc_.numpages = n;
        // A real file: commands that reopen the document find it.
        file_ = (std::filesystem::temp_directory_path() /
                 ("pvfirstuse-" + std::to_string(getpid()) + ".ps")).string();
        std::ofstream(file_) << "%!PS-Adobe-3.0\n%%Pages: " << n << "\n%%EndComments\n";
        psfile.name = file_;
        psfile.doc = &doc_;
        psfile.page_select = select_.data();
        psfile.pagenum = current;
        gsdll.state = ISTATE_PAGE;
    }
    ~FakeDocument() {
        psfile.doc = nullptr;
        psfile.page_select = nullptr;
        psfile = psfile_empty();
        gsdll.state = ISTATE_CLOSED;
        pending.now = pending.pagenum = pending.resize = pending.abort = 0;
        zoom = 0;
        history_reset();
        std::filesystem::remove(file_);
    }
    DOCUMENT doc_{};

private:
    std::string file_;
    std::vector<std::string> labels_;
    std::vector<DOC_PAGE> pages_;
    std::vector<int> select_;
};

class FirstUse : public ::testing::Test {
protected:
    void SetUp() override {
        open_viewer(640, 480);
        unexpected_boxes.clear();
    }
    void TearDown() override {
        close_viewer();
        EXPECT_EQ(fake.locks, 0) << "the device lock was left held";
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
        unexpected_boxes.clear();
    }
    static void show_page(int w, int h) {
        fake_page(w, h, 8, [](int, int) { return 0u; });
        display.width = w;
        display.height = h;
        fake_attach();
    }
};

}  // namespace

// G opens the page dialog with its entry field focused and its text selected: the keys a
// person types go there, replace the text, and Enter goes to the page asked for, by label
// or, where no label begins with the number, by place. The labels of this collection
// repeat (1 ... 12, 1 ... 12, ...), so a list search would land elsewhere.
TEST_F(FirstUse, GoToPageTakesTheTypedKeysInItsEntryField) {
    std::vector<std::string> labels;
    for (int i = 0; i < 60; i++) labels.push_back(std::to_string(i % 12 + 1));
    FakeDocument doc(60, 5, labels);
    show_page(300, 300);
    struct Case {
        const char *typed;
        int page;
    } cases[] = {{"40", 40}, {"11", 11}, {"7", 7}, {"59", 59}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::string focused, shown;
        on_next_modal([&](QWidget *w) {
            QWidget *f = w->focusWidget();
            focused = f ? f->objectName().toStdString() : "(none)";
            if (auto *e = qobject_cast<QLineEdit *>(f)) shown = e->selectedText().toStdString();
            QTest::keyClicks(f ? f : w, c.typed);
            QTest::keyClick(f ? f : w, Qt::Key_Return);
            if (w->isVisible()) static_cast<QDialog *>(w)->reject();
        });
        pending.pagenum = 0;
        pevola_command(207);
        pump(20);
        EXPECT_EQ(focused, "item 532") << "the entry field has the focus";
        EXPECT_EQ(shown, labels[size_t(psfile.pagenum - 1)]) << "its text is selected";
        EXPECT_EQ(pending.pagenum, c.page);
    }
    fake_detach();
}

// A window saved on a larger screen (or at another scale) comes back inside the screen it
// opens on, title bar and frame included.
TEST_F(FirstUse, RestoredWindowFitsTheAvailableScreen) {
    const QRect avail = hwnd_frame->screen()->availableGeometry();
    struct Case {
        int x, y, w, h;
    } cases[] = {{0, 0, 1746, 1648}, {-30, 50, avail.width() + 10, avail.height()},
                 {200, 300, 400, avail.height() - 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        option.frame_x = c.x;
        option.frame_y = c.y;
        option.frame_width = c.w;
        option.frame_height = c.h;
        option.frame_maximized = 0;
        ASSERT_EQ(restore_window_position(), 0);
        pump(30);
        const QRect f = hwnd_frame->frameGeometry();
        EXPECT_TRUE(avail.contains(f)) << "frame " << f.x() << "," << f.y() << " " << f.width()
                                       << "x" << f.height() << " on " << avail.width() << "x"
                                       << avail.height();
    }
}

// A menu closed with Esc gives the keys back to the page at once.
TEST_F(FirstUse, PageKeysWorkAgainAfterAMenuIsClosedWithEscape) {
    std::vector<std::string> labels;
    for (int i = 0; i < 9; i++) labels.push_back(std::to_string(i + 1));
    FakeDocument doc(9, 3, labels);
    show_page(300, 300);
    hwnd_frame->activateWindow();
    hwnd_bmp->setFocus();
    pump(20);
    QMenuBar *bar = hwnd_frame->menuBar();
    QAction *file = bar->actions().value(0);
    ASSERT_NE(file, nullptr);
    bar->setActiveAction(file);
    ASSERT_TRUE(wait_for([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    pump(30);
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    QWidget *f = QApplication::focusWidget();
    EXPECT_EQ(f, static_cast<QWidget *>(hwnd_bmp))
        << "the keys go to " << (f ? f->objectName().toStdString() : "nothing");
    pending.pagenum = 0;
    QTest::keyClick(f ? f : hwnd_frame, Qt::Key_N);
    pump(20);
    EXPECT_EQ(pending.pagenum, 4) << "N goes on to the next page";
    fake_detach();
}

// A file that is neither PostScript nor PDF is never given to the interpreter: the one plain
// sentence is the whole message, on every road a file comes in by.
TEST_F(FirstUse, AFileThatIsNoDocumentIsRefusedWithOneSentence) {
    const std::string dir = std::filesystem::temp_directory_path() / "pvnodocXXXXXX";
    std::string tmpl = dir;
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"notes.txt", "Shopping: bread, milk.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmpl + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::string text;
        close_next_message_box(&text);
        pm_dispatch(SHELL_CLIENT, SHELL_WM_COMMAND, IDM_COMMAND_LINE,
                    reinterpret_cast<intptr_t>(strdup(path.c_str())));
        ASSERT_TRUE(wait_for([&] { return !text.empty(); }, 3000)) << "no message";
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
        EXPECT_NE(text.find("neither"), std::string::npos) << text;
        EXPECT_EQ(text.find("follow"), std::string::npos) << "no log follows: " << text;
        PSFILE *queued = pending.psfile.exchange(nullptr);
        EXPECT_EQ(queued, nullptr) << "the file went to the interpreter";
        if (queued) e_free_psfile(queued);
        pending.now = 0;
    }
    std::filesystem::remove_all(tmpl);
}

// The button bar's tooltips and status texts are shown whole.
TEST_F(FirstUse, ButtonTextsAreShownWhole) {
    for (int id : {252, 253, 203, 206}) {
        auto *b = hwnd_button->findChild<QToolButton *>(QString::number(id));
        ASSERT_NE(b, nullptr);
        std::string label;
        for (const ButtonDef &d : button_list())
            if (d.id == id) label = d.label;
        EXPECT_EQ(b->toolTip().toStdString(), label) << id;
        EXPECT_GT(b->toolTip().size(), 16) << id;
    }
}

// With no printer queue at all, Print and Print File say so in one plain sentence and offer
// printing to a file, which makes a PDF file unless the user chose another device.
TEST_F(FirstUse, WithoutAPrinterPrintingSaysSoAndOffersAPdfFile) {
    // Nothing listens there: the spooler has no queue to offer.
    setenv("CUPS_SERVER", "127.0.0.1:9", 1);
    const std::string path = std::filesystem::temp_directory_path() /
                             ("pvprint-" + std::to_string(getpid()) + ".ps");
    std::ofstream(path) << "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\nshowpage\n"
                           "%%Page: 2 2\nshowpage\n%%EOF\n";
    PSFILE *opened = pevola_openfile(path.c_str());
    ASSERT_NE(opened, nullptr);
    psfile = std::move(*opened);
    delete opened;
    psfile.pagenum = 1;
    std::string sentence, device;
    bool tofile = false;
    on_next_modal([&](QWidget *w) {
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->isVisible() && l->text().contains("printer")) sentence = l->text().toStdString();
        if (auto *d = w->findChild<QComboBox *>("device")) device = d->currentText().toStdString();
        if (auto *t = w->findChild<QCheckBox *>("tofile")) tofile = t->isChecked();
        static_cast<QDialog *>(w)->reject();
    });
    pevola_command(110);
    pump(30);
    EXPECT_EQ(sentence, "No printer is set up on this computer.");
    EXPECT_EQ(device, "pdfwrite");
    EXPECT_TRUE(tofile);

    std::string text;
    on_next_modal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        text = box ? box->text().toStdString() : w->windowTitle().toStdString();
        if (auto *d = qobject_cast<QDialog *>(w)) d->reject();
    });
    pevola_command(112);
    ASSERT_TRUE(wait_for([&] { return !text.empty(); }, 3000)) << "Print File said nothing";
    EXPECT_NE(text.find("No printer is set up on this computer."), std::string::npos) << text;
    unsetenv("CUPS_SERVER");
    psfile_free(&psfile);
    psfile = psfile_empty();
    std::filesystem::remove(path);
}

// View > Fit Page and Fit Width are modes that last: the page is fitted when they are
// chosen, again when the window is resized, and until a resolution is chosen by hand. Full
// screen shows the whole page, and the window gets its resolution back after it.
TEST_F(FirstUse, FitPageAndFitWidthLastUntilAResolutionIsChosen) {
    FakeDocument doc(3, 1, {"1", "2", "3"});
    show_page(300, 300);
    display.orientation = 0;
    option.xdpi = option.ydpi = 72;
    int pw = 0, ph = 0;
    get_page_paper(1, &pw, &ph);
    ASSERT_GT(pw, 0);
    QAction *fit_page = hwnd_frame->action(4641), *fit_width = hwnd_frame->action(4642);
    ASSERT_NE(fit_page, nullptr);
    ASSERT_NE(fit_width, nullptr);
    auto whole_page_fits = [&] {
        const double w = pw * option.xdpi / 72, h = ph * option.xdpi / 72;
        const int cw = hwnd_bmp->width(), ch = hwnd_bmp->height();
        return w <= cw + 0.5 && h <= ch + 0.5 && (w >= cw - 2 || h >= ch - 2);
    };
    fit_page->trigger();
    pump(30);
    EXPECT_TRUE(fit_page->isChecked());
    EXPECT_TRUE(whole_page_fits()) << option.xdpi;
    hwnd_frame->resize(900, 760);
    EXPECT_TRUE(wait_for(whole_page_fits, 3000)) << "after a resize: " << option.xdpi;
    fit_width->trigger();
    pump(30);
    EXPECT_FALSE(fit_page->isChecked());
    EXPECT_NEAR(pw * option.xdpi / 72, hwnd_bmp->width(), 2.0);
    hwnd_frame->resize(700, 760);
    EXPECT_TRUE(wait_for([&] { return std::abs(pw * option.xdpi / 72 - hwnd_bmp->width()) < 2; },
                         3000));
    // Zoom In by hand ends the mode.
    pm_dispatch(SHELL_CLIENT, SHELL_WM_COMMAND, 252, 0);
    pump(20);
    EXPECT_FALSE(fit_width->isChecked());
    const float chosen = option.xdpi;
    hwnd_frame->resize(800, 700);
    pump(300);
    EXPECT_EQ(option.xdpi, chosen);
    EXPECT_GT(zoom_percent(), 0);

    pevola_fullscreen();
    ASSERT_TRUE(wait_for([] { return hwnd_fullscreen && hwnd_fullscreen->isVisible(); }, 2000));
    EXPECT_TRUE(wait_for([&] {
        const double w = pw * option.xdpi / 72, h = ph * option.xdpi / 72;
        return h <= hwnd_fullscreen->height() + 0.5 && w <= hwnd_fullscreen->width() + 0.5 &&
               (h >= hwnd_fullscreen->height() - 2 || w >= hwnd_fullscreen->width() - 2);
    }, 3000)) << "full screen shows the whole page: " << option.xdpi;
    pevola_fullscreen_end();
    pump(30);
    EXPECT_EQ(option.xdpi, chosen);
    fake_detach();
}

// PS to EPS of a document of several pages makes the EPS file of the page on display: its
// prolog and setup, that page alone, its trailer, and "%%Pages: 1".
TEST(PsToEps, ADocumentOfSeveralPagesGivesThePageOnDisplay) {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("pvthree-" + std::to_string(getpid()) + ".ps");
    std::ofstream(path) << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n%%Pages: 3\n"
                           "%%EndComments\n%%BeginProlog\n/prolog-mark pop\n%%EndProlog\n"
                           "%%BeginSetup\n/setup-mark pop\n%%EndSetup\n"
                           "%%Page: i 1\n(first) pop showpage\n"
                           "%%Page: ii 2\n(second) pop showpage\n"
                           "%%Page: iii 3\n(third) pop showpage\n"
                           "%%Trailer\n/trailer-mark pop\n%%EOF\n";
    PSFILE *p = pevola_openfile(path.c_str());
    ASSERT_NE(p, nullptr);
    psfile = std::move(*p);
    delete p;
    ASSERT_NE(psfile.doc, nullptr);
    ASSERT_EQ(psfile.doc->numpages, 3u);
    psfile.pagenum = 2;
    FILE *in = std::fopen(path.c_str(), "rb");
    FILE *out = std::tmpfile();
    ASSERT_TRUE(in && out);
    EXPECT_EQ(write_eps_from_document(out, in, BBOX{10, 20, 300, 400, 1}), 0);
    std::fclose(in);
    std::string eps(size_t(std::ftell(out)), '\0');
    std::rewind(out);
    ASSERT_EQ(std::fread(eps.data(), 1, eps.size(), out), eps.size());
    std::fclose(out);
    psfile_free(&psfile);
    psfile = psfile_empty();
    std::filesystem::remove(path);
    EXPECT_NE(eps.find("%%BoundingBox: 10 20 300 400"), std::string::npos) << eps;
    EXPECT_NE(eps.find("%%Pages: 1"), std::string::npos) << eps;
    EXPECT_EQ(eps.find("%%Pages: 3"), std::string::npos) << eps;
    for (const char *kept : {"prolog-mark", "setup-mark", "(second)", "trailer-mark"})
        EXPECT_NE(eps.find(kept), std::string::npos) << kept;
    for (const char *left : {"(first)", "(third)"})
        EXPECT_EQ(eps.find(left), std::string::npos) << left;
}
