// The configuration wizard as a person walks it: a first start with no settings file, a
// wrong Ghostscript directory, the version field and its arrows, and Cancel.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/desktop_entry.h"
#include "pmshell/conf.h"
#include "ui/modeless.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/startup.h"
#include "settings/settings.h"
#include "tests/pmshell/gui_helpers.h"

namespace {

// A file that cannot be opened gives an empty string rather than an error, so a missing settings
// file or desktop entry shows up as a failed search in the text.
std::string read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Visibility is part of the match, so a wizard that has been closed but whose widget still exists
// counts as gone. The tests rely on nullptr here to tell that the wizard has ended.
QWidget *wizard() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "dialog 380" && w->isVisible()) return w;
    return nullptr;
}

// The page that is shown, by its number; 0 when none.
int shown_page() {
    QWidget *w = wizard();
    if (!w) return 0;
    // The numbers run from 381 to 387 without 384, so a page numbered 384 would be reported as 0.
    for (int id : {381, 382, 383, 385, 386, 387})
        if (QWidget *p = w->findChild<QWidget *>(QString("page %1").arg(id)); p && p->isVisible())
            return id;
    return 0;
}

// Finds a page whether or not it is the one shown, which lets a test fill in a later page before
// walking to it. It gives nullptr once the wizard is closed.
QWidget *page(int id) {
    QWidget *w = wizard();
    return w ? w->findChild<QWidget *>(QString("page %1").arg(id)) : nullptr;
}

// The result is nullptr when the page is absent, and also when the item exists but is not a T.
// Most callers dereference it at once, so a wrong number or type crashes the test instead of
// failing it.
template <class T>
T *control(int page_id, int id) {
    QWidget *p = page(page_id);
    return p ? p->findChild<T *>(QString("item %1").arg(id)) : nullptr;
}

// Pages reuse the same button numbers, so the button is looked up on the page now shown. A failed
// ASSERT leaves only this function and the test goes on, which is why callers check shown_page()
// afterwards.
void press(int button) {
    QPushButton *b = control<QPushButton>(shown_page(), button);
    ASSERT_NE(b, nullptr) << "button " << button << " on page " << shown_page();
    ASSERT_TRUE(b->isEnabled());
    b->click();
    pump(10);
}

std::string installed_dir() {
    return "/usr/share/ghostscript/" + gs_version_dir(GS_REVISION_DEFAULT);
}

class Wizard : public ::testing::Test {
protected:
    // Removing the settings file and the locale variables keeps an earlier test or the machine's
    // own setup from deciding the outcome. The command line starts empty so that leaving the
    // wizard has nothing to run unless the test put it there.
    void SetUp() override {
        open_viewer();
        unexpected_boxes.clear();
        std::filesystem::remove(szIniFile);
        unsetenv("LANG");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        option.gsversion = GS_REVISION_DEFAULT;
        command_line.clear();
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT can leave the wizard open; it has to go before
        // the viewer is closed. The cast relies on the widget named "dialog 380" being a QDialog.
        if (wizard()) static_cast<QDialog *>(wizard())->reject();
        pump(10);
        close_viewer();
        // Read after close_viewer(), so a box recorded during closing fails the test as well.
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
};

}  // namespace

TEST_F(Wizard, FirstStartWalksTheWizardAndWritesTheSettings) {
    // A precondition on the machine: the wizard can only succeed when the default Ghostscript
    // version is really installed here.
    ASSERT_TRUE(std::filesystem::exists(installed_dir() + "/Resource/Init/gs_init.ps"));
    command_line = "/nowhere/waiting.ps";
    pevola_changed();  // no settings file: a first start
    ASSERT_EQ(shown_page(), 381);
    EXPECT_FALSE(hwnd_frame->menuBar()->isEnabled()) << "the main window waits for the wizard";
    EXPECT_EQ(hwnd_modeless.data(), page(381));
    EXPECT_EQ(command_line, "/nowhere/waiting.ps") << "the command line waits too";
    press(56);
    ASSERT_EQ(shown_page(), 382);
    EXPECT_EQ(control<QLineEdit>(382, 390)->text().toStdString(),
              gs_version_text(GS_REVISION_DEFAULT));
    EXPECT_EQ(control<QLineEdit>(382, 392)->text().toStdString(), installed_dir());
    // The space is deliberate: the directory must come out quoted in the GhostscriptOther line
    // checked below.
    control<QLineEdit>(382, 393)->setText("/opt/my fonts");
    press(56);
    ASSERT_EQ(shown_page(), 383);
    press(56);
    ASSERT_EQ(shown_page(), 385);
    EXPECT_TRUE(control<QCheckBox>(385, 397)->isChecked());
    press(56);
    ASSERT_EQ(shown_page(), 386);
    // Qt marks the shortcut letter in a button text with '&', so it is taken out before comparing.
    EXPECT_EQ(control<QPushButton>(386, 56)->text().remove('&').toStdString(), "Finish");
    press(56);
    ASSERT_EQ(shown_page(), 387);
    EXPECT_EQ(control<QLabel>(387, 399)->text().toStdString(), "Configuration successful.");

    const std::string ini = read_text(szIniFile);
    // The newline in the searched text pins the end of the value: "Configured=10" would not match.
    EXPECT_NE(ini.find("Configured=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("GSversion=" + std::to_string(GS_REVISION_DEFAULT) + "\n"),
              std::string::npos);
    // No newline ends this text, so more directories may follow the first two.
    EXPECT_NE(ini.find("GhostscriptInclude=" + installed_dir() + "/Resource/Init:" +
                       installed_dir() + "/lib"),
              std::string::npos);
    EXPECT_NE(ini.find("GhostscriptDLL=libgs.so.10\n"), std::string::npos);
    EXPECT_NE(ini.find("GhostscriptOther=-dNOPLATFONTS -sFONTPATH=\"/opt/my fonts\"\n"),
              std::string::npos);
    // The desktop entry went to the user's applications.
    const std::string entry =
        read_text(std::string(getenv("HOME")) + "/.local/share/applications/pevola.desktop");
    EXPECT_NE(entry.find("Exec=\"" + szExePath + "pevpm\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/postscript;image/x-eps;application/pdf;"),
              std::string::npos);
    // It is the entry installed with the program, and its icon came along.
    EXPECT_EQ(entry, desktop_entry_text(szExePath + "pevpm"));
    EXPECT_NE(entry.find("application/x-gzpostscript;"), std::string::npos);
    EXPECT_NE(entry.find("Icon=pevola\n"), std::string::npos);
    EXPECT_FALSE(read_text(std::string(getenv("HOME")) +
                           "/.local/share/icons/hicolor/scalable/apps/pevola.svg")
                     .empty());

    // Exit: the waiting command line runs and reports the missing file.
    std::string text;
    // Arranged before the click, because the box comes up during the click or the pump after it.
    // The text is written through the pointer, so the variable must live until then.
    close_next_message_box(&text);
    press(56);
    pump(300);
    EXPECT_EQ(wizard(), nullptr);
    EXPECT_TRUE(hwnd_frame->menuBar()->isEnabled());
    EXPECT_EQ(hwnd_modeless.data(), nullptr);
    EXPECT_TRUE(command_line.empty()) << "the command line has gone on";
    EXPECT_NE(text.find("waiting.ps"), std::string::npos) << text;
}

TEST_F(Wizard, WrongGhostscriptDirectoryIsRefusedAndNothingIsWritten) {
    // These values differ from what the wizard would store for the directory typed below, so any
    // overwriting shows in the comparisons at the end.
    option.gsinclude = "/usr/share/ghostscript/good/Resource/Init";
    option.gsdll = "libgs.so.10";
    option.gsother = "-dNOPLATFONTS";
    const std::string gsinclude_before = option.gsinclude, gsdll_before = option.gsdll,
                      gsother_before = option.gsother;
    config_wizard();
    press(56);
    // The path ends in the right version directory, so only its location is wrong and the version
    // itself gives no ground for refusal.
    control<QLineEdit>(382, 392)->setText("/tmp/no-ghostscript-here/" +
                                          QString::fromStdString(gs_version_dir(GS_REVISION_DEFAULT)));
    // Page 385 is not shown yet; control() reaches it all the same. The three presses that follow
    // go through 383 and 385 to 386.
    control<QCheckBox>(385, 397)->setChecked(false);
    press(56);
    press(56);
    press(56);
    ASSERT_EQ(shown_page(), 386);
    press(56);
    ASSERT_EQ(shown_page(), 387);
    EXPECT_EQ(control<QLabel>(387, 399)->text().toStdString(), "Configuration failed.");
    EXPECT_EQ(control<QLabel>(387, 400)->text().toStdString(),
              "You have not installed the Ghostscript library files.  Please read the Pevola "
              "Readme.htm file.");
    EXPECT_FALSE(std::filesystem::exists(szIniFile)) << "no settings are written";
    EXPECT_EQ(option.configured, 0);
    // Nor are they kept for the exit to write: the next start must still find the
    // interpreter where it was.
    EXPECT_EQ(option.gsinclude, gsinclude_before);
    EXPECT_EQ(option.gsdll, gsdll_before);
    EXPECT_EQ(option.gsother, gsother_before);
    EXPECT_FALSE(control<QPushButton>(387, 57)->isEnabled()) << "the result has no way back";
    press(56);
    EXPECT_EQ(wizard(), nullptr);
}

TEST_F(Wizard, VersionFieldStaysAVersionTheViewerAccepts) {
    config_wizard();
    press(56);
    QLineEdit *version = control<QLineEdit>(382, 390);
    QLineEdit *dir = control<QLineEdit>(382, 392);
    QScrollBar *arrows = control<QScrollBar>(382, 391);
    const QString start = version->text();

    // The arrows move by one minor version, and the directory follows.
    arrows->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // The direction is that of a vertical scroll bar: the up arrow is the "Sub" step and raises
    // the version. Adding 10 to the revision number means one minor version.
    EXPECT_EQ(version->text().toStdString(), gs_version_text(GS_REVISION_DEFAULT + 10));
    EXPECT_EQ(dir->text().toStdString(),
              "/usr/share/ghostscript/" + gs_version_dir(GS_REVISION_DEFAULT + 10));
    arrows->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(version->text(), start);
    EXPECT_EQ(dir->text().toStdString(), installed_dir());

    // At either end the arrows stay there.
    version->setText("10.99");
    // 10.99 is the highest version the arrows reach and 9.50 the lowest. A step up from the first
    // or down from the second leaves the text as it was.
    arrows->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(version->text().toStdString(), "10.99");
    version->setText("9.50");
    arrows->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(version->text().toStdString(), "9.50");
    // The directory follows typed text as well as the arrows: setting 9.50 put "9.50.0" at its
    // end.
    EXPECT_TRUE(dir->text().endsWith("/9.50.0"));

    // A directory without a version at its end is left alone.
    dir->setText("/opt/gs");
    version->setText("10.00");
    EXPECT_EQ(dir->text().toStdString(), "/opt/gs");

    // No version at all: corrected to the offered one, and the page stays.
    for (const char *bad : {"10.0", "5.50", "x", "10.000"}) {
        // "10.0" has one digit too few after the point and "10.000" one too many, "5.50" lies
        // below the accepted range, and "x" is no number.
        version->setText(bad);
        press(56);
        EXPECT_EQ(shown_page(), 382) << bad;
        EXPECT_EQ(version->text().toStdString(), gs_version_text(GS_REVISION_DEFAULT)) << bad;
    }
    // The corrected text is itself accepted, so the same button now moves on, and button 57 comes
    // back to the version page.
    press(56);
    EXPECT_EQ(shown_page(), 383);
    press(57);
    EXPECT_EQ(shown_page(), 382);
}

TEST_F(Wizard, CancelShowsTheResultAndExitRunsTheWaitingCommandLine) {
    command_line = "/nowhere/waiting.ps";
    config_wizard();
    ASSERT_EQ(shown_page(), 381);
    // Button 2 goes from the first page straight to the result page, passing over the pages
    // between.
    press(2);
    ASSERT_EQ(shown_page(), 387);
    EXPECT_EQ(control<QLabel>(387, 399)->text().toStdString(), "Configuration cancelled.");
    EXPECT_FALSE(std::filesystem::exists(szIniFile));
    // the posted line reports the missing file
    std::string text;
    close_next_message_box(&text);
    press(56);
    pump(300);
    EXPECT_EQ(wizard(), nullptr);
    EXPECT_TRUE(command_line.empty());
    EXPECT_TRUE(hwnd_frame->centralWidget()->isEnabled());
    EXPECT_NE(text.find("waiting.ps"), std::string::npos) << text;
}
