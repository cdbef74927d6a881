// The small dialogs as a person uses them: input, page selection, the message log, Info,
// the file dialog and help.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "docmodel/psfile.h"
#include "platform/msglog.h"
#include "platform/shell.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "tests/pmshell/gui_helpers.h"

namespace {

// Opens each dialog for real and answers it from inside. A dialog call does not return until its
// dialog is closed, so a test first arms on_next_modal or close_next_message_box, then makes the
// call; the callback checks the widgets, types or clicks, and closes the dialog. What the dialog
// gave back is then read from the return value, the caller's variables and the global psfile. The
// tests that need pages build a Pages, which hooks itself into psfile, and TearDown unhooks it.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { open_viewer(); }
    void TearDown() override {
        // A Pages is a local of the test body and is already destroyed here, so both pointers
        // dangle. They are cleared before close_viewer, which thus runs with no document.
        psfile.doc = nullptr;
        psfile.page_select = nullptr;
        psfile = psfile_empty();
        close_viewer();
    }
};

// A document of `n` pages labelled "p1".."pn", owned by the test.
struct Pages {
    // The vectors get their full size before any pointer is taken, as a later growth would move
    // the strings and the pages. psfile then points into this object, so it must stay in place,
    // uncopied, while a dialog uses it. With n = 0 there is a document but no pages.
    explicit Pages(int n) : pages(n), labels(n), select(n) {
        for (int i = 0; i < n; i++) {
            labels[i] = "p" + std::to_string(i + 1);
            pages[i].label = labels[i].data();
        }
        doc.pages = pages.data();
        doc.numpages = n;
        psfile.doc = &doc;
        psfile.page_select = select.data();
        psfile.name = "/tmp/pages.ps";
    }
    DOCUMENT doc{};
    std::vector<DOC_PAGE> pages;
    std::vector<std::string> labels;
    // One mark per page, all 0 at first; get_page sets them through psfile.page_select.
    std::vector<int> select;
};

}  // namespace

TEST_F(Dialogs, InputDialogGivesTheAnswerAndRefusesASecondCall) {
    std::string inner = "x", busy_text;
    // Neither 0 nor 1, so the 0 expected below can only come from the inner call.
    int inner_result = -1;
    on_next_modal([&](QWidget *w) {
        EXPECT_EQ(w->findChild<QLabel *>("item 53")->text().toStdString(), "Width ?");
        auto *edit = w->findChild<QLineEdit *>("item 52");
        EXPECT_EQ(edit->selectedText().toStdString(), "595") << "the offered answer is selected";
        // asked again while open: refused with a message
        close_next_message_box(&busy_text);
        // The refusal puts up its message box during this call, so the box's closer has to be
        // armed beforehand.
        inner_result = get_string("again", inner);
        // Typing replaces the selected "595"; without the selection the answer would hold both
        // numbers.
        QTest::keyClicks(edit, "612");
        static_cast<QDialog *>(w)->accept();
    });
    std::string answer = "595";
    EXPECT_EQ(get_string("Width ?", answer), 1);
    EXPECT_EQ(answer, "612");
    EXPECT_EQ(inner_result, 0);
    EXPECT_EQ(busy_text, "get_string is busy");

    on_next_modal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    answer = "kept";
    EXPECT_EQ(get_string("Width ?", answer), 0);
    EXPECT_EQ(answer, "kept");
}

TEST_F(Dialogs, SinglePageSelectionFollowsTypingAndNeedsASelection) {
    Pages doc(12);
    on_next_modal([](QWidget *w) {
        auto *list = w->findChild<QListWidget *>("item 533");
        auto *edit = w->findChild<QLineEdit *>("item 532");
        EXPECT_EQ(list->count(), 12);
        EXPECT_EQ(list->currentRow(), 3) << "starts at the page given";
        EXPECT_EQ(edit->text().toStdString(), "p4");
        edit->clear();
        QTest::keyClicks(edit, "P1");  // first label beginning with it, either case
        EXPECT_EQ(list->currentRow(), 0);
        // The field now reads "P11", which moves the choice from p1 to p11 in row 10. Rows count
        // from 0 and pages from 1, so get_page hands back 11.
        QTest::keyClicks(edit, "1");
        EXPECT_EQ(list->currentRow(), 10);
        static_cast<QDialog *>(w)->accept();
    });
    int page = 4;
    EXPECT_EQ(get_page(&page, 0, 0), 1);
    EXPECT_EQ(page, 11);
    EXPECT_EQ(doc.select[10], 1);
    // The page the dialog started at is not left marked once another is chosen.
    EXPECT_EQ(doc.select[3], 0);

    on_next_modal([](QWidget *w) {
        w->findChild<QListWidget *>("item 533")->clearSelection();
        static_cast<QDialog *>(w)->accept();
    });
    page = 5;
    EXPECT_EQ(get_page(&page, 0, 0), 0) << "OK with nothing selected is Cancel";
    EXPECT_EQ(page, 5);
}

TEST_F(Dialogs, PageSelectionRefusesDocumentsWithoutPages) {
    int page = 1;
    EXPECT_EQ(get_page(&page, 0, 0), 0) << "no document: no dialog, no message";
    // Here psfile.doc is set but numpages is 0, and this case does get a message.
    Pages none(0);
    std::string text;
    close_next_message_box(&text);
    EXPECT_EQ(get_page(&page, 0, 0), 0);
    EXPECT_EQ(text, "No page numbering available");
}

// Odd and Even work within one selected run, else on the whole list.
TEST_F(Dialogs, OddAndEvenWorkOnTheSelectedRun) {
    Pages doc(10);
    struct Case {
        std::vector<int> selected;  // 0-based rows selected before pressing
        const char *button;
        std::vector<int> expect;
    };
    // Row 2 is page 3, so odd pages sit in even rows. A single selected row is not treated as a
    // run: row 0 with "item 537" gives rows 1, 3, 5, 7, 9 of the whole list, not an empty
    // selection.
    const Case cases[] = {
        {{2, 3, 4, 5, 6, 7}, "item 536", {2, 4, 6}},           // pages 3..8: odd ones
        {{2, 3, 4, 5, 6, 7}, "item 537", {3, 5, 7}},
        {{2, 6}, "item 536", {0, 2, 4, 6, 8}},                 // two runs: whole list
        {{0}, "item 537", {1, 3, 5, 7, 9}},
    };
    for (const Case &c : cases) {
        std::vector<int> got;
        on_next_modal([&](QWidget *w) {
            auto *list = w->findChild<QListWidget *>("item 533");
            // A row already selected on opening would join the run or make a second one.
            list->clearSelection();
            for (int r : c.selected)
                list->item(r)->setSelected(true);
            w->findChild<QPushButton *>(c.button)->click();
            for (int i = 0; i < list->count(); i++)
                if (list->item(i)->isSelected())
                    got.push_back(i);
            w->findChild<QCheckBox *>("item 538")->setChecked(true);
            static_cast<QDialog *>(w)->accept();
        });
        int page = 1;
        ASSERT_EQ(get_page(&page, 1, 0), 1);
        EXPECT_EQ(got, c.expect) << c.button;
        // The cases share one document, so marks from the case before must be gone: rows 2, 4 and
        // 6 of the first have to read 0 in the second.
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(doc.select[i], std::count(c.expect.begin(), c.expect.end(), i) ? 1 : 0);
        // The page handed back is the first selected one: rows 3, 5, 7 give page 4.
        EXPECT_EQ(page, c.expect.front() + 1);
        EXPECT_EQ(psfile.page_reverse, 1);
    }
}

TEST_F(Dialogs, MessageLogShowsTheNewestLinesAndCopiesAllWhenNothingIsSelected) {
    gs_clearmess();
    for (int i = 0; i < 200; i++)
        gs_addmess(("line " + std::to_string(i) + "\r\n").c_str());
    // Text left from earlier could otherwise pass for the copy.
    QApplication::clipboard()->clear();
    on_next_modal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle().toStdString(), "Pevola - Ghostscript Messages");
        auto *edit = w->findChild<QPlainTextEdit *>("item 571");
        EXPECT_TRUE(edit->textCursor().atEnd()) << "the cursor stands after the newest line";
        w->findChild<QPushButton *>("item 572")->click();
        EXPECT_TRUE(edit->textCursor().atEnd());
        w->findChild<QPushButton *>("item 1")->click();
    });
    gs_showmess();
    QString copied = QApplication::clipboard()->text();
    // The lines were added with "\r\n" but reach the clipboard with "\n" alone.
    EXPECT_TRUE(copied.startsWith("line 0\n"));
    EXPECT_TRUE(copied.endsWith("line 199\n"));
    EXPECT_EQ(szHelpTopic, "Show Messages");
}

// A document may print a NUL byte; the error report after it is what the user needs.
TEST_F(Dialogs, MessageLogShowsWhatFollowsANulByte) {
    gs_clearmess();
    // The length is passed because a C string would end at the NUL: 6 + 1 + 5 + 1 = 13 bytes.
    gs_addmess_count("before\0after\n", 13);
    gs_addmess("Error: /undefined in nosuchop\n");
    QString shown;
    on_next_modal([&shown](QWidget *w) {
        shown = w->findChild<QPlainTextEdit *>("item 571")->toPlainText();
        w->findChild<QPushButton *>("item 1")->click();
    });
    gs_showmess();
    // The NUL appears as the visible symbol U+2400.
    EXPECT_EQ(shown, QString::fromUtf8("before\u2400after\nError: /undefined in nosuchop\n"));
}

TEST_F(Dialogs, InfoShowsTheDocumentSummary) {
    std::map<std::string, std::string> shown;
    on_next_modal([&](QWidget *w) {
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->objectName().startsWith("item "))
                shown[l->objectName().toStdString()] = l->text().toStdString();
        static_cast<QDialog *>(w)->accept();
    });
    show_info();
    EXPECT_EQ(shown["item 411"], "No File");
    EXPECT_EQ(shown["item 419"], "");
}

TEST_F(Dialogs, OpenDialogOffersTheDocumentTypesUnderItsTitle) {
    on_next_modal([&](QWidget *w) {
        auto *dlg = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle().toStdString(), "Open");
        const QStringList filters = dlg->nameFilters();
        ASSERT_GE(filters.size(), 5);
        EXPECT_TRUE(filters.first().contains("*.pdf.gz"));
        EXPECT_TRUE(filters.first().contains("*.PS")) << "either case matches";
        EXPECT_TRUE(filters.first().startsWith("PostScript and PDF documents (*.ps "))
            << filters.first().toStdString();
        // The spaces on both sides make this match the whole pattern, not the start of a longer
        // one.
        EXPECT_TRUE(filters.first().contains(" *.epsi ")) << "EPSI files by either name";
        EXPECT_TRUE(filters.contains("PDF documents (*.pdf *.PDF)"));
        EXPECT_EQ(filters.last().toStdString(), "All files (*)");
        // Closing the window counts as Cancel: the result is 0 and the name stays.
        w->close();
    });
    std::string name = "kept";
    EXPECT_EQ(get_filename(name, 0, 0, 702, 0), 0);
    EXPECT_EQ(name, "kept");
}

TEST_F(Dialogs, HelpShowsKnownTopicsOnly) {
    szHelpTopic = "Keys";
    get_help();
    EXPECT_EQ(help_shown_topic(), "Keys");
    // Removes the "Keys" topic, so that the empty topic below is the unknown name's doing.
    pm_destroy_help();
    szHelpTopic = "No Such Topic";
    get_help();
    EXPECT_EQ(help_shown_topic(), "");
    help_contents();
    EXPECT_EQ(help_shown_topic(), "Overview");
}
