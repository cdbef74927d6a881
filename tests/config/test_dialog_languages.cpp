// Every dialog in every language, as a person on a German, French or Italian desktop sees
// it: no English text that has a translation, no label showing a literal "&", numbers in the
// user's locale; and the defaults a first start meets.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <set>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/shell.h"
#include "measure/measure.h"
#include "pmshell/conf.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/print_dialogs.h"
#include "pmshell/startup.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/command.h"
#include "view/view.h"

namespace {

// A text as it is compared: without mnemonics, blanks at the ends, a closing colon or dots.
QString plain(QString s) {
    s.replace("&&", "\x01");
    s.remove('&');
    s.remove('~');
    s.replace("\x01", "&");
    s = s.trimmed();
    while (s.endsWith(':') || s.endsWith('.') || s.endsWith("\u2026")) s.chop(1);
    return s.trimmed();
}

// The English texts that the language in use translates, and Qt's own button words.
std::set<QString> translated_english() {
    std::set<QString> out;
    for (const STRING_ENTRY &e : english_strings()) {
        QString t = plain(QString::fromUtf8(e.text));
        // A word that reads the same in the language ("Type :" in French) is no fault.
        if (plain(QString::fromUtf8(load_string(e.id))) == t) continue;
        if (t.size() >= 2 && !t.contains('%')) out.insert(t);
    }
    // Qt's own button words, where its translation says them otherwise ("No" is Italian too).
    for (const char *qt : {"Cancel", "Help", "Close", "Yes", "No", "Apply", "Reset", "Save",
                           "Restore Defaults", "&Yes", "&No"})
        if (QCoreApplication::translate("QPlatformTheme", qt) != QString::fromUtf8(qt))
            out.insert(plain(QString::fromUtf8(qt)));
    return out;
}

// What a person can read in `w`: its title, labels, buttons, group titles, list choices and
// tabs; hidden parts too when `all` (the wizard's other pages).
std::vector<std::pair<QString, QWidget *>> texts_of(QWidget *w, bool all) {
    std::vector<std::pair<QString, QWidget *>> out{{w->windowTitle(), w}};
    for (QWidget *c : w->findChildren<QWidget *>()) {
        if (!all && !c->isVisibleTo(w)) continue;
        if (auto *l = qobject_cast<QLabel *>(c)) out.push_back({l->text(), c});
        if (auto *b = qobject_cast<QAbstractButton *>(c)) out.push_back({b->text(), c});
        if (auto *g = qobject_cast<QGroupBox *>(c)) out.push_back({g->title(), c});
        if (auto *t = qobject_cast<QTabWidget *>(c))
            for (int i = 0; i < t->count(); i++) out.push_back({t->tabText(i), c});
        if (auto *cb = qobject_cast<QComboBox *>(c))
            for (int i = 0; i < cb->count(); i++) out.push_back({cb->itemText(i), c});
        if (auto *e = qobject_cast<QLineEdit *>(c)) out.push_back({e->placeholderText(), c});
    }
    return out;
}

// The faults of dialog `name` as shown now: English texts with a translation (not in
// English), and labels that show an "&" as it stands.
std::vector<std::string> faults(QWidget *w, const std::string &name, bool english,
                                bool all = false) {
    static std::set<QString> words;
    words = translated_english();
    std::vector<std::string> out;
    for (auto &[text, widget] : texts_of(w, all)) {
        if (auto *l = qobject_cast<QLabel *>(widget); l && !l->buddy() &&
            l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text())) {
            QString t = l->text();
            t.replace("&&", "");
            if (t.contains('&'))
                out.push_back(name + ": the label \"" + l->text().toStdString() +
                              "\" shows its \"&\"");
        }
        if (!english && words.count(plain(text)))
            out.push_back(name + ": \"" + text.toStdString() + "\" is English");
    }
    return out;
}

struct Dialog {
    const char *name;
    std::function<void()> open;  // opens it modal (closed by the watcher), or modeless
    const char *modeless;        // object name of a modeless window, else null
};

class DialogLanguages : public ::testing::Test {
protected:
    void SetUp() override {
        open_viewer();
        measure_init_options();
        unexpected_boxes.clear();
        // A real document of three pages, for the dialogs that read or reopen it.
        path_ = std::filesystem::temp_directory_path() /
                ("pvdialogs-" + std::to_string(getpid()) + ".ps");
        std::ofstream(path_) << "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n"
                                "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n"
                                "%%Page: 3 3\nshowpage\n%%EOF\n";
        PSFILE *p = pevola_openfile(path_.c_str());
        ASSERT_NE(p, nullptr);
        psfile = std::move(*p);
        delete p;
        psfile.pagenum = 1;
        gsdll.state = ISTATE_IDLE;
        setenv("CUPS_SERVER", "127.0.0.1:9", 1);
    }
    void TearDown() override {
        pevola_command(361);
        QLocale::setDefault(QLocale::c());
        unsetenv("CUPS_SERVER");
        unsetenv("LANG");
        gsdll.state = ISTATE_CLOSED;
        psfile_free(&psfile);
        psfile = psfile_empty();
        std::filesystem::remove(path_);
        close_viewer();
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
    std::string path_;
};

std::vector<Dialog> every_dialog() {
    std::string answer = "1";
    return {
        {"Info", [] { pevola_command(108); }, nullptr},
        {"About", [] { pevola_command(354); }, nullptr},
        {"Input", [] { std::string a = "1"; get_string("?", a); }, nullptr},
        {"Select Page", [] { int p = 1; get_page(&p, 0, 0); }, nullptr},
        {"Select Pages", [] { int p = 1; get_page(&p, 1, 1); }, nullptr},
        {"Sounds", [] { change_sounds(); }, nullptr},
        {"Advanced Configure", [] { install_gsdll(); }, nullptr},
        {"Display Settings", [] { display_settings(); }, nullptr},
        {"PDF to PostScript", [] { get_pdf2ps_options(); }, nullptr},
        {"Printer Setup", [] { DeviceDlgProc({{"lp", "A printer"}}); }, nullptr},
        {"Printer choice", [] { SpoolDlgProc({{"lp", "A printer"}}, 0); }, nullptr},
        {"Properties", [] { PropDlgProc("pdfwrite"); }, nullptr},
        {"Edit Properties", [] { editpropname.clear(); EditPropDlgProc("pdfwrite"); }, nullptr},
        {"Advanced PostScript Options", [] { AdvPSDlgProc("lp"); }, nullptr},
        {"uniprint", [] { std::string o; UniDlgProc(o); }, nullptr},
        {"Messages", [] { gs_showmess(); }, nullptr},
        // Asked on a desktop of the language's country while another language is set:
        // the box speaks the country's language.
        {"Select Language", [] {
             const int l = option.language;
             const char *lang[] = {"en_AU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8"};
             setenv("LANG", lang[l - 361], 1);
             option.language = l == 361 ? 362 : 361;
             load_language(option.language);
             check_language();
             option.language = l;
             load_language(l);
             unsetenv("LANG");
         }, nullptr},
        {"PS to EPS", [] { pevola_command(105); }, nullptr},
        {"Print without a printer", [] { pevola_command(112); }, nullptr},
        {"Measure", [] { measure_show(); }, "dialog 2100"},
        {"Configuration wizard", [] { config_wizard(); }, "dialog 380"},
        {"Help", [] { help_contents(); }, "help"},
    };
}

}  // namespace

// Walks every dialog in each language; in English only the "&" check applies.
TEST_F(DialogLanguages, EveryDialogSpeaksTheChosenLanguage) {
    std::vector<std::string> found;
    for (int language : {361, 362, 363, 364}) {
        pevola_command(language);
        ASSERT_EQ(option.language, language);
        const bool english = language == 361;
        const std::string tag = std::to_string(language) + " ";
        for (const Dialog &d : every_dialog()) {
            SCOPED_TRACE(d.name);
            if (d.modeless) {
                d.open();
                pump(30);
                QWidget *w = nullptr;
                for (QWidget *t : QApplication::topLevelWidgets())
                    if (t->objectName() == d.modeless && t->isVisible()) w = t;
                if (!w) {
                    found.push_back(tag + d.name + ": did not open");
                    continue;
                }
                for (auto &f : faults(w, tag + d.name, english, true)) found.push_back(f);
                w->close();
                if (auto *dlg = qobject_cast<QDialog *>(w)) dlg->reject();
                pump(30);
                continue;
            }
            // Dialogs that open further ones (a file dialog after PS to EPS) are closed
            // one by one; the first is the one looked at. The watch ends with the dialog.
            bool seen = false;
            QTimer watch;
            watch.setInterval(10);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                QWidget *w = QApplication::activeModalWidget();
                if (!w || !w->isVisible()) return;
                if (!seen)
                    for (auto &f : faults(w, tag + d.name, english)) found.push_back(f);
                seen = true;
                if (auto *dlg = qobject_cast<QDialog *>(w)) dlg->reject(); else w->close();
            });
            watch.start();
            d.open();
            pump(30);
            watch.stop();
            if (!seen) found.push_back(tag + d.name + ": did not open");
        }
    }
    unexpected_boxes.clear();
    for (const std::string &f : found) ADD_FAILURE() << f;
}

// Numbers shown to the user are written in the user's locale and read in either form; the
// settings keep them as numbers.
TEST_F(DialogLanguages, NumbersFollowTheUsersLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    option.xdpi = option.ydpi = 68.152f;
    option.zoom_xdpi = option.zoom_ydpi = 300;
    struct Case {
        const char *typed;
        float x, y;
    } cases[] = {{"120,5", 120.5f, 120.5f}, {"120.5", 120.5f, 120.5f}, {"72,5 80", 72.5f, 80}};
    std::string shown;
    on_next_modal([&](QWidget *w) {
        shown = w->findChild<QLineEdit *>("item 591")->text().toStdString();
        static_cast<QDialog *>(w)->reject();
    });
    display_settings();
    pump(10);
    EXPECT_EQ(shown, "68,152");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        on_next_modal([&](QWidget *w) {
            w->findChild<QLineEdit *>("item 591")->setText(c.typed);
            w->findChild<QPushButton *>("item 1")->click();
        });
        display_settings();
        pump(10);
        EXPECT_FLOAT_EQ(option.xdpi, c.x);
        EXPECT_FLOAT_EQ(option.ydpi, c.y);
    }
    // The Measure window too.
    measure_show();
    measure_setpoint(10.5f, 20);
    measure_paint(129.4f, 20);
    QWidget *m = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == "dialog 2100" && t->isVisible()) m = t;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->findChild<QLabel *>("item 2107")->text().toStdString(), "118,9");
    m->close();
    pump(10);
}

// A first start shows an EPS clipped to its box and prints to a PDF file; a settings file
// that says otherwise is kept.
TEST(FirstStartDefaults, EpsIsClippedAndPrintingMakesPdfUnlessTheSettingsSayOtherwise) {
    init_options();
    EXPECT_EQ(option.epsf_clip, 1);
    EXPECT_STREQ(option.printer_device, "pdfwrite");
    const std::string ini = std::filesystem::temp_directory_path() / "pvdefaults.ini";
    std::ofstream(ini) << "[Options]\nEpsfClip=0\nPrinter=ljet4,600x600\n";
    read_profile(ini.c_str());
    EXPECT_EQ(option.epsf_clip, 0);
    EXPECT_STREQ(option.printer_device, "ljet4");
    std::filesystem::remove(ini);
}

// The menus name keys as the desktop does in the language: "Strg++" in German, never
// "Ctrl++" beside "Strg+C", nor "BkSp"; full screen is named by its desktop key F11.
TEST_F(DialogLanguages, MenuKeysAreNamedInTheLanguage) {
    pevola_command(362);
    std::vector<std::string> wrong;
    for (QAction *a : hwnd_frame->findChildren<QAction *>()) {
        const QString text = a->text();
        const int tab = text.indexOf('\t');
        if (tab < 0) continue;
        const QString key = text.mid(tab + 1);
        if (key.contains("Ctrl") || key.contains("BkSp"))
            wrong.push_back(text.toStdString());
    }
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_TRUE(hwnd_frame->action(252)->text().endsWith("\tStrg++"))
        << hwnd_frame->action(252)->text().toStdString();
    EXPECT_TRUE(hwnd_frame->action(212)->text().endsWith("\tF11"));
}
