// Languages on the real windows: the menus switch while the viewer runs, their check marks
// stay, messages come in the language, and a desktop of another country is asked once.
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "platform/shell.h"
#include "pmshell/conf.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/command.h"

namespace {

// Strips the "&" mnemonics from a copy of each title, so the menus themselves stay as they are.
QStringList menu_titles() {
    QStringList out;
    for (QAction *a : hwnd_frame->menuBar()->actions()) out << a->text().remove('&');
    return out;
}

// An id without an action counts as unchecked.
bool checked(int id) {
    QAction *a = hwnd_frame->action(id);
    return a && a->isChecked();
}

class Languages : public ::testing::Test {
protected:
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed to let the tests
    // choose the desktop's language through LANG alone.
    void SetUp() override {
        open_viewer();
        unexpected_boxes.clear();
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }
    void TearDown() override {
        // Language and environment outlive a test, so English is restored while the windows still
        // exist and LANG is removed.
        pevola_command(361);
        unsetenv("LANG");
        close_viewer();
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
};

}  // namespace

TEST_F(Languages, MenusSwitchWithoutRestartAndKeepTheirCheckMarks) {
    ASSERT_EQ(menu_titles().first().toStdString(), "File");
    // These three choices differ from the starting state or are made explicit, so that marks
    // merely reset by a language switch would show up in the loop.
    pevola_command(192);  // unit mm
    pevola_command(179);  // Save Settings on Exit off
    pevola_command(222);  // landscape
    ASSERT_TRUE(checked(192));
    ASSERT_FALSE(checked(179));
    // Both titles are needed: Italian keeps "File" and French keeps "Options". English comes last,
    // so the way back is tested too.
    struct Case {
        int id;
        const char *file_menu, *options_menu, *no_document;
    } cases[] = {
        {362, "Datei", "Optionen", "Kein Dokument geöffnet"},
        {363, "Fichier", "Options", "Aucun document ouvert"},
        {364, "File", "Opzioni", "Nessun documento aperto"},
        {361, "File", "Options", "No document open"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        pevola_command(c.id);
        EXPECT_EQ(option.language, c.id);
        // value() yields an empty string for a missing index, so a lost menu fails the comparison
        // instead of stopping the program.
        const QStringList titles = menu_titles();
        EXPECT_EQ(titles.size(), 7);
        EXPECT_EQ(titles.value(0).toStdString(), c.file_menu);
        EXPECT_EQ(titles.value(2).toStdString(), c.options_menu);
        EXPECT_TRUE(checked(c.id)) << "the language's own mark";
        // Exactly one of the four language entries may carry a mark, so the previous language must
        // lose its own.
        for (int other = 361; other <= 364; other++) {
            if (other != c.id) {
                EXPECT_FALSE(checked(other)) << other;
            }
        }
        EXPECT_TRUE(checked(192));
        EXPECT_FALSE(checked(191));
        EXPECT_FALSE(checked(179));
        EXPECT_TRUE(checked(180)) << "Safer";
        EXPECT_TRUE(checked(222));
        EXPECT_TRUE(checked(309)) << "A4 is still found by its name";
        EXPECT_TRUE(hwnd_frame->action(101)->isEnabled());
        // Compared with the command's own availability, not a fixed answer; != 0 turns that result
        // into a bool.
        EXPECT_EQ(hwnd_frame->action(110)->isEnabled(), command_available(110) != 0)
            << "what cannot be done stays grey";
        // Messages follow the language.
        std::string text;
        // Must be set up before command 201, which brings up the "no document" message as nothing
        // is open.
        close_next_message_box(&text);
        pevola_command(201);
        pump(50);
        EXPECT_EQ(text, c.no_document);
    }
    // The loop ended in English, where this string is "2.9".
    EXPECT_EQ(std::string(load_string(874)), "2.9");
}

TEST_F(Languages, AGermanDesktopIsAskedOnceOnAFirstStart) {
    // German desktop with English set: the mismatch that makes check_language ask.
    setenv("LANG", "de_DE.UTF-8", 1);
    option.language = 361;
    int asked = 0;
    on_next_modal([&asked](QWidget *w) {
        asked++;
        EXPECT_EQ(w->objectName().toStdString(), "dialog 365");
        // It speaks the country's language and offers it first.
        EXPECT_EQ(w->windowTitle().toStdString(), "Sprache w\u00e4hlen");
        auto *german = w->findChild<QPushButton *>("item 362");
        // Enter alone would accept the country's language, as its button is both the default and
        // the one with focus.
        EXPECT_TRUE(german->isDefault());
        EXPECT_EQ(w->focusWidget(), german);
        german->click();
    });
    check_language();
    pump(20);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(option.language, 362);
    EXPECT_EQ(menu_titles().value(0).toStdString(), "Datei");
    // The choice fits the country now: not asked again.
    check_language();
    // A longer wait than before, so that a box which opens with a delay would still be noticed.
    pump(200);
    EXPECT_EQ(asked, 1);
    // Checked besides the counter, because the handler was registered for one dialog only and a
    // second box would not raise it.
    EXPECT_TRUE(unexpected_boxes.empty());

    // No country named: nothing is asked.
    setenv("LANG", "C.UTF-8", 1);
    // French is set, but "C" names no country to compare it with.
    option.language = 363;
    check_language();
    pump(200);
    EXPECT_TRUE(unexpected_boxes.empty());
}
