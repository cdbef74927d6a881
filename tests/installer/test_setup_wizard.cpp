// The installer's wizard on the real widgets (offscreen), walked as a person walks it: Next,
// Back, the version field and its arrows, the directory pages, the installation with its
// log, Cancel before and during it, the failure page for a missing and a damaged archive,
// and the language offered for the country.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "installer/setup.h"
#include "installer/setup_gui.h"
#include "tests/installer/install_fixture.h"

namespace {

// settle: runs what the last action posted (page changes, zero-time timers, repaints)
// until nothing is left to run.
void settle() {
    // The limit turns a window that keeps producing events, such as by a timer that rearms itself,
    // into a test failure instead of a hang.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QAbstractEventDispatcher *events = QAbstractEventDispatcher::instance();
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::sendPostedEvents();
        // processEvents returns false when it found nothing to handle, and that is the only
        // successful way out of the loop.
        if (!events->processEvents(QEventLoop::AllEvents)) return;
    }
    ADD_FAILURE() << "the window never came to rest";
}

// Runs the event loop until `cond` holds or `ms` have passed. Unlike settle it keeps waiting
// through idle moments, so it suits work that takes time. The condition is tried once more after
// the deadline, so a change in the last sleep still counts.
bool wait_for(const std::function<bool()> &cond, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

// Runs `fn` on the next modal dialog once it shows (the dialog runs its own loop).
void on_next_modal(const std::function<void(QWidget *)> &fn) {
    // Call this before the action that opens the dialog, because that action does not return until
    // the dialog closes. The timer lives on the heap since it outlasts this function, and whatever
    // `fn` captures by reference must still exist when the dialog shows.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        // Stopped before `fn` runs, since `fn` may run events itself and a further tick would
        // handle the dialog twice. deleteLater is used because the timer is still emitting its
        // signal here.
        timer->stop();
        timer->deleteLater();
        fn(w);
    });
    timer->start();
}

// The ids shown_page looks through. A page not listed here is reported as 0 even while it is on
// screen.
const int all_pages[] = {200, 250, 580, 320, 330, 340, 585, 570, 590, 595};

// Pages are found by object name, "page 200" for 200. The result is null when there is no frame or
// no such page.
QWidget *page(int id) {
    QDialog *f = setup_frame();
    return f ? f->findChild<QWidget *>(QString("page %1").arg(id)) : nullptr;
}

// A page counts only if it is really visible, so the answer is also 0 once the frame is hidden,
// whichever page was last in front.
int shown_page() {
    for (int id : all_pages)
        if (QWidget *p = page(id); p && p->isVisible()) return id;
    return 0;
}

// Looks inside one page because item ids repeat: 56 is the Next button on the welcome page and
// also on page 585. A wrong widget type gives null just as a wrong id does.
template <class T>
T *control(int page_id, int id) {
    QWidget *p = page(page_id);
    return p ? p->findChild<T *>(QString("item %1").arg(id)) : nullptr;
}

// A missing label yields a readable text instead of a null pointer, so the comparison in the test
// fails and names the id.
QString label(int page_id, int id) {
    QLabel *l = control<QLabel>(page_id, id);
    return l ? l->text() : QString("(no label %1)").arg(id);
}

// Presses a button of the page now shown and lets the page change finish, so the caller can check
// shown_page at once. Qt ignores a click on a disabled button, hence the check beforehand. A
// failed ASSERT leaves only this function; the calling test carries on.
void press(int button) {
    QPushButton *b = control<QPushButton>(shown_page(), button);
    ASSERT_NE(b, nullptr) << "button " << button << " on page " << shown_page();
    ASSERT_TRUE(b->isEnabled()) << "button " << button << " on page " << shown_page();
    b->click();
    settle();
}

// On the result pages the same button 56 ends the program.
void next() { press(56); }
void back() { press(57); }

// Gives each test a fresh InstallWorld and an environment without TEMP or locale settings, which
// would otherwise change the pages shown or the language. The members build on each other: open
// shows the welcome page, to_destination goes on from there, and finish_and_wait starts at page
// 585.
class SetupWizard : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *v : {"TEMP", "TMPDIR", "LANG", "LC_ALL", "LC_MESSAGES"}) {
            const char *value = std::getenv(v);
            // An unset variable is stored as an empty string, which TearDown turns back into an
            // unset one.
            saved_.emplace_back(v, value ? value : "");
            unsetenv(v);
        }
        world_ = std::make_unique<InstallWorld>();
    }
    void TearDown() override {
        // The dialog and the language module go before the world, so no widget outlives the
        // folders it was opened on.
        destroy_dialog();
        free_language();
        world_.reset();
        for (const auto &[name, value] : saved_)
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
    }
    InstallWorld &w() { return *world_; }
    void open() {
        // Can be called again in the same test, provided destroy_dialog has run in between.
        ASSERT_EQ(create_dialog(), 0);
        settle();
        ASSERT_EQ(shown_page(), 200);
    }
    // From the welcome page to the destination page, taking the offered version.
    void to_destination() {
        // The path is 200, 250, 580, 320. Page 580 is left with the version it offers, so that
        // must be an acceptable one.
        next();
        next();
        ASSERT_EQ(shown_page(), 580);
        next();
        ASSERT_EQ(shown_page(), 320);
    }
    // Presses Install and waits up to 20 seconds for the result: 590 for success, 595 for failure.
    // It makes no difference whether the work ends during the press or later, as the page is
    // polled afterwards. A timeout prints the installer's log.
    void finish_and_wait(int result_page) {
        ASSERT_EQ(shown_page(), 585);
        next();
        ASSERT_TRUE(wait_for([&] { return shown_page() == result_page; }, 20000))
            << "on page " << shown_page() << ", log:\n"
            << setup_log_text();
    }

    // Held by pointer so that it can be created after the environment is cleared and destroyed
    // after the dialog, independently of the fixture's own lifetime.
    std::unique_ptr<InstallWorld> world_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace

TEST_F(SetupWizard, WalkingEveryPageInstallsAndReportsWhatItDid) {
    open();
    EXPECT_EQ(setup_frame()->windowTitle().toStdString(), "Pevola Install");
    EXPECT_FALSE(control<QPushButton>(200, 57)->isEnabled());
    EXPECT_EQ(label(200, 203).toStdString(), "9.50 - 10.99");
    next();
    ASSERT_EQ(shown_page(), 250);
    back();
    ASSERT_EQ(shown_page(), 200);
    next();
    next();
    ASSERT_EQ(shown_page(), 580);

    // No Ghostscript archive beside the installer: the system's is offered.
    QLineEdit *version = control<QLineEdit>(580, 581);
    // The offered text comes from the global gsver, so the test does not depend on which
    // Ghostscript the machine has.
    EXPECT_EQ(version->text().toStdString(), setup_version_text(gsver));
    EXPECT_TRUE(control<QCheckBox>(580, 583)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(580, 584)->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(580, 584)->isChecked());
    EXPECT_TRUE(label(580, 587).contains(version->text())) << label(580, 587).toStdString();
    // A version outside what the viewer takes is put right and the page stays.
    version->setText("5.5");
    next();
    EXPECT_EQ(shown_page(), 580);
    // 5.5 lies below the 9.50 that the welcome page names as the lowest version.
    EXPECT_EQ(version->text().toStdString(), "10.00");
    QScrollBar *arrows = control<QScrollBar>(580, 582);
    // Stepping the scroll bar back raises the version, as its upper arrow does: 10.00 becomes
    // 10.01. The two forward steps then give 10.00 and 9.99, so the count runs through the change
    // of the major number.
    arrows->triggerAction(QAbstractSlider::SliderSingleStepSub);
    settle();
    EXPECT_EQ(version->text().toStdString(), "10.01");
    arrows->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    arrows->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    settle();
    EXPECT_EQ(version->text().toStdString(), "9.99");
    version->setText("10.00");
    next();
    ASSERT_EQ(shown_page(), 320);
    // The version 10.00 typed before appears here in the short form, with one decimal.
    EXPECT_EQ(label(320, 322).toStdString(), "gs10.0");

    // A directory that is not there yet: the page that says so, then made.
    QLineEdit *dir = control<QLineEdit>(320, 52);
    EXPECT_EQ(dir->text().toStdString(), w().dir.file("dest"));
    // Neither "new" nor "tools" exists, so both levels have to be made. The slash at the end is
    // dropped before the path is shown on the next page.
    dir->setText(QString::fromStdString(w().dir.file("new/tools/")));
    next();
    ASSERT_EQ(shown_page(), 330);
    EXPECT_EQ(label(330, 331).toStdString(), w().dir.file("new/tools"));
    next();
    EXPECT_TRUE(std::filesystem::is_directory(w().dir.file("new/tools")));
    // TEMP is not set: the CONFIG.SYS page, both boxes checked.
    ASSERT_EQ(shown_page(), 340);
    EXPECT_TRUE(control<QCheckBox>(340, 106)->isChecked());
    EXPECT_TRUE(control<QCheckBox>(340, 107)->isChecked());
    next();
    ASSERT_EQ(shown_page(), 585);
    // The control is still item 56; only its text changes. The mnemonic is removed so the check
    // does not depend on which letter carries it.
    EXPECT_EQ(control<QPushButton>(585, 56)->text().remove('&').toStdString(), "Install");
    back();
    ASSERT_EQ(shown_page(), 340);
    back();
    // Back skips page 330, which is needed only while the directory is absent.
    ASSERT_EQ(shown_page(), 320);
    next();  // now there: straight to the CONFIG.SYS page
    ASSERT_EQ(shown_page(), 340);
    next();
    ASSERT_TRUE(control<QCheckBox>(585, 586)->isChecked());
    finish_and_wait(590);

    // The installer adds its own "pevola" directory below the destination that was typed.
    const std::string pevola = w().dir.file("new/tools/pevola");
    EXPECT_TRUE(exists(pevola + "/bin/pevpm"));
    EXPECT_EQ(label(590, 591).toStdString(),
              "The old config.sys has been renamed to " + w().dir.file("boot/config.000"));
    EXPECT_EQ(label(590, 592).toStdString(), "A desktop entry named Pevola has been created.");
    EXPECT_TRUE(read_file(w().desktop_entry()).find(pevola + "/bin/pevpm") != std::string::npos);
    EXPECT_TRUE(read_file(w().settings()).find("Configured=0\n") != std::string::npos);
    // The log can be read from page 570 while 590 is in front, since hidden pages remain children
    // of the frame.
    const QString log = control<QPlainTextEdit>(570, 571)->toPlainText();
    EXPECT_TRUE(log.contains("  inflating: bin/pevpm")) << log.toStdString();

    // Back leads to the log again, where Copy takes all of it when nothing is selected,
    // and Next returns to the result.
    back();
    ASSERT_EQ(shown_page(), 570);
    EXPECT_FALSE(control<QPushButton>(570, 57)->isEnabled());
    EXPECT_FALSE(control<QPushButton>(570, 2)->isEnabled()) << "nothing left to cancel";
    // Clicked with no selection made, so the clipboard has to match the whole log.
    control<QPushButton>(570, 572)->click();
    EXPECT_EQ(QApplication::clipboard()->text(), log);
    next();
    ASSERT_EQ(shown_page(), 590);

    next();  // Exit
    EXPECT_EQ(setup_finished, 1);
    EXPECT_FALSE(setup_frame()->isVisible());
}

TEST_F(SetupWizard, WithTempSetTheConfigPageIsNeverShown) {
    // Set after SetUp has cleared it and before the wizard opens; TearDown restores the former
    // value.
    setenv("TEMP", w().dir.path().c_str(), 1);
    // With the destination already there, page 330 drops out as well, and a single Next leads from
    // 320 to 585.
    std::filesystem::create_directories(w().dir.file("dest"));
    open();
    to_destination();
    next();
    ASSERT_EQ(shown_page(), 585);
    back();
    EXPECT_EQ(shown_page(), 320);
    next();
    finish_and_wait(590);
    EXPECT_EQ(read_file(w().config()), old_config_sys()) << "CONFIG.SYS is left alone";
    // Nothing was renamed, so the line about the old config.sys stays empty.
    EXPECT_EQ(label(590, 591).toStdString(), "");
}

TEST_F(SetupWizard, CancelBeforeTheInstallationLeavesEverythingAsItWas) {
    // The numbers are presses of Next, so Cancel is tried on pages 200, 580 and 320.
    for (int pages_in : {0, 2, 3}) {
        SCOPED_TRACE(pages_in);
        open();
        for (int i = 0; i < pages_in; i++) next();
        press(2);
        EXPECT_EQ(setup_finished, 1);
        // Checked before destroy_dialog, while there is still a frame to ask. Destroying it lets
        // the next round open a new wizard.
        EXPECT_FALSE(setup_frame()->isVisible());
        destroy_dialog();
        EXPECT_FALSE(exists(w().dir.file("dest")));
        EXPECT_FALSE(exists(w().settings()));
        EXPECT_EQ(read_file(w().config()), old_config_sys());
    }
}

TEST_F(SetupWizard, AMissingArchiveAsksForItThenShowsTheFailedPageWithTheLog) {
    std::filesystem::remove(w().dir.file("src/linux.zip"));
    open();
    to_destination();
    next();  // a destination that is not there yet
    next();
    next();
    std::string asked;
    // Set up before the installation starts, because the dialog appears in the middle of it and
    // blocks until it is answered. Item 351 holds the path that was looked for and item 2 is
    // Cancel.
    on_next_modal([&](QWidget *dlg) {
        asked = dlg->findChild<QLineEdit *>("item 351")->text().toStdString();
        EXPECT_EQ(dlg->windowTitle().toStdString(), "Pevola Setup - Missing ZIP file");
        dlg->findChild<QPushButton *>("item 2")->click();
    });
    finish_and_wait(595);
    EXPECT_EQ(asked, w().dir.file("src/linux.zip"));
    EXPECT_EQ(label(595, 596).toStdString(), "Zip file not found");
    const QString log = control<QPlainTextEdit>(570, 571)->toPlainText();
    EXPECT_TRUE(log.contains("Unzipping " + QString::fromStdString(asked))) << log.toStdString();
    EXPECT_TRUE(log.endsWith("Zip file not found\n")) << log.toStdString();
    // The viewer's directory holds the install log alone; nothing else was touched.
    EXPECT_EQ(dir_entries(w().pevola()), std::vector<std::string>{"linux.log"});
    EXPECT_EQ(read_file(w().config()), old_config_sys());
    EXPECT_FALSE(exists(w().settings()));
    EXPECT_FALSE(exists(w().desktop_entry()));
    // The failed page's note sends the user back to that log.
    back();
    ASSERT_EQ(shown_page(), 570);
    // Next from the log returns to the page the installation ended on, here 595 and in the
    // successful walk 590.
    next();
    ASSERT_EQ(shown_page(), 595);
    next();
    EXPECT_EQ(setup_finished, 1);
}

TEST_F(SetupWizard, TheMissingArchiveDialogTakesAnotherPlace) {
    std::filesystem::create_directories(w().dir.file("disk"));
    // Moved, not copied, so success is possible only from the place typed into the dialog.
    std::filesystem::rename(w().dir.file("src/linux.zip"), w().dir.file("disk/linux.zip"));
    open();
    to_destination();
    next();
    next();
    next();
    on_next_modal([&](QWidget *dlg) {
        dlg->findChild<QLineEdit *>("item 351")->setText(
            QString::fromStdString(w().dir.file("disk/linux.zip")));
        // Item 1 accepts the new path and the same installation goes on from there; the wizard is
        // not walked again.
        dlg->findChild<QPushButton *>("item 1")->click();
    });
    finish_and_wait(590);
    EXPECT_TRUE(exists(w().pevola() + "/bin/pevpm"));
}

TEST_F(SetupWizard, ADamagedArchiveShowsTheFailedPageWithTheReason) {
    // A zip file keeps its directory at the end, so the first 200 bytes alone cannot be opened as
    // an archive. The file does exist, so no dialog asks for it and no handler is set up.
    truncate_file(w().dir.file("src/linux.zip"), 200);
    open();
    to_destination();
    next();
    next();
    next();
    finish_and_wait(595);
    EXPECT_EQ(label(595, 596).toStdString(), "Can't unpack " + w().dir.file("src/linux.zip"));
    const QString log = control<QPlainTextEdit>(570, 571)->toPlainText();
    EXPECT_TRUE(log.contains("error: cannot open")) << log.toStdString();
    EXPECT_FALSE(exists(w().pevola() + "/unzip2.so"));
    EXPECT_EQ(read_file(w().config()), old_config_sys());
}

TEST_F(SetupWizard, CancelDuringTheInstallationStopsAfterTheArchive) {
    open();
    to_destination();
    next();
    next();
    next();
    ASSERT_EQ(shown_page(), 585);
    // Cancel is pressed as soon as the installation runs (the log then grows).
    auto *timer = new QTimer;
    // An interval of 0 fires on each pass of the event loop, so the click comes at the first
    // chance after `installing` is set. Ticks before that do nothing.
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (!installing) return;
        timer->stop();
        timer->deleteLater();
        // Clicked directly: press would call settle and run a nested event loop inside this
        // timer's slot.
        control<QPushButton>(570, 2)->click();
    });
    timer->start();
    finish_and_wait(595);
    EXPECT_EQ(label(595, 596).toStdString(), "Unzip cancelled");
    EXPECT_TRUE(control<QPlainTextEdit>(570, 571)->toPlainText().contains("\ncancelling\n"));
    // The sample is there although the user cancelled, because the unpacking is completed first.
    // The steps after it are left out: CONFIG.SYS is unchanged and no settings are written.
    EXPECT_TRUE(exists(w().pevola() + "/share/pevola/samples/welcome.ps"));
    EXPECT_EQ(read_file(w().config()), old_config_sys());
    EXPECT_FALSE(exists(w().settings()));
}

TEST_F(SetupWizard, ADirectoryThatCannotBeMadeIsReportedAndAskedAgain) {
    // A regular file in the middle of the path makes creating "plain/sub" fail for any user, root
    // included, which removing permissions would not do.
    write_file(w().dir.file("plain"), "a file");
    open();
    to_destination();
    control<QLineEdit>(320, 52)->setText(QString::fromStdString(w().dir.file("plain/sub")));
    next();
    ASSERT_EQ(shown_page(), 330);
    std::string said;
    on_next_modal([&](QWidget *box) {
        said = static_cast<QMessageBox *>(box)->text().toStdString();
        EXPECT_EQ(box->windowTitle().toStdString(), "Pevola Setup");
        // The message box blocks inside the next() below until it is closed, so `said` is filled
        // by the time that call returns.
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    });
    next();
    EXPECT_EQ(said, "Couldn't make directory\n" + w().dir.file("plain/sub"));
    // The wizard goes back to the destination page, where the path can be corrected, and not to
    // the page that offered to make it.
    EXPECT_EQ(shown_page(), 320);
    control<QLineEdit>(320, 52)->setText("");
    next();
    EXPECT_EQ(shown_page(), 320) << "an empty directory is no answer";
}

// Each case sets a locale, answers the language dialog if one is due, and reads the Next button to
// see which language took effect. The last two end in English for different reasons: the German
// module cannot be found, and the Italian user picks English.
TEST_F(SetupWizard, TheCountrysLanguageIsOfferedAndUsedWhenItsModuleIsThere) {
    struct Case {
        const char *locale;
        const char *module_dir;  // "" for the test programs' directory
        bool offered;
        const char *button, *next_text;
    } cases[] = {
        {"en_GB.UTF-8", "", false, nullptr, "&Next >"},
        {"de_DE.UTF-8", "", true, "item 362", "&Weiter >"},
        {"fr_FR.UTF-8", "", true, "item 363", "&Suivant >"},
        {"de_DE.UTF-8", "empty", true, "item 362", "&Next >"},  // no German module: English
        {"it_IT.UTF-8", "", true, "item 361", "&Next >"},       // English chosen
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("LANG", c.locale, 1);
        std::filesystem::create_directories(w().dir.file("empty"));
        // The directory has to be chosen before check_language, which loads the module from it.
        sourcedir = *c.module_dir ? w().dir.file(c.module_dir) + "/" : pev_exe_dir();
        bool shown = false;
        // No handler is set up when no dialog is expected; its timer would stay alive and answer a
        // dialog of a later case.
        if (c.offered) {
            on_next_modal([&](QWidget *dlg) {
                shown = true;
                EXPECT_EQ(dlg->objectName().toStdString(), "dialog 365");
                dlg->findChild<QPushButton *>(c.button)->click();
            });
        }
        // Runs before the wizard is created, so that the pages are built with the chosen
        // language's texts.
        check_language();
        EXPECT_EQ(shown, c.offered);
        open();
        EXPECT_EQ(control<QPushButton>(200, 56)->text().toStdString(), c.next_text);
        destroy_dialog();
        // Unloads the module so the next case starts from English. Otherwise German could still be
        // in place when a later module fails to load.
        free_language();
        unsetenv("LANG");
    }
}

int main(int argc, char **argv) {
    // The final 0 keeps a platform already set by the caller, for instance to watch the wizard on
    // a screen. It must come before QApplication, which picks the platform when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Widgets need a QApplication, so it is created before the tests run and outlives them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
