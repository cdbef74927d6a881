// The printing dialogs with the real Qt widgets (offscreen): what they show for the
// settings and the document, and what OK stores.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "docmodel/psfile.h"
#include "view/view.h"
#include "pmshell/print_dialogs.h"
#include "print/print.h"
#include "settings/options.h"
#include "settings/profile.h"
#include "settings/settings.h"

namespace {

using Strings = std::vector<std::string>;

// with_dialog: runs `show` while `act` gets the dialog it opened (the innermost one).
template <typename Show>
auto with_dialog(Show show, std::function<void(QDialog &)> act) {
    // Set before act runs, so a tick that arrives while act is itself inside a nested event loop
    // does not run it a second time.
    bool acted = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Null until show() has opened its dialog. A modal widget that is not a QDialog also gives
        // null here, and the next tick looks again.
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg || acted) return;
        acted = true;
        act(*dlg);
    });
    // Started before show(), which blocks in the dialog's own event loop; the ticks are delivered
    // there. So act has to close the dialog, or show() would not return.
    poll.start(10);
    auto result = show();
    EXPECT_TRUE(acted);
    return result;
}

template <typename W>
W *find(QDialog &dlg, const char *name) {
    // Looks through the whole widget tree for an object name and a type together; a widget of the
    // right name but another class counts as missing.
    W *w = dlg.findChild<W *>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// click() runs the connected slots before it returns, so a test looks at the widgets before it
// calls this.
void ok(QDialog &dlg) { find<QPushButton>(dlg, "item 1")->click(); }

// Keeps the order of the box, so comparing the result checks the sequence as well as the texts.
Strings items(QComboBox *box) {
    Strings out;
    for (int i = 0; i < box->count(); i++) out.push_back(box->itemText(i).toStdString());
    return out;
}

class PrintDialogs : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char tmpl[] = "/tmp/pevpdlgXXXXXX";
        dir = mkdtemp(tmpl);
        // Set before the two settings calls, so that what they look up in the environment already
        // names this test's directory. The last argument 1 replaces a value left by the test
        // before.
        setenv("SYSTEM_INI", (dir + "/system.ini").c_str(), 1);
        settings_init_paths();
        init_options();
        // psfile is a global shared by the tests; it is emptied on both sides of a test so that no
        // document is carried into the next one.
        psfile_free(&psfile);
    }
    void TearDown() override {
        psfile_free(&psfile);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void open_pages() {
        std::string path = std::string(PEVOLA_TEST_DATA) + "/print/labelled.ps";
        PSFILE *p = pevola_openfile(path.c_str());
        ASSERT_NE(p, nullptr);
        // The global takes over the opened document by assignment, and psfile_free in TearDown
        // releases it from there.
        psfile = *p;
        delete p;
        // Page numbers count from 1, list rows from 0: page 2 is the row item(1) that the setup
        // dialog shows selected.
        psfile.pagenum = 2;
    }
    std::string ini(const char *section, const char *key) {
        PROFILE *p = profile_open(szIniFile.c_str());
        std::string v = profile_read_text(p, section, key, "<none>");
        profile_cleanup(p);
        return v;
    }
};

// The first text is the queue's name, which the settings store; the second is the description,
// which the dialog lists.
const std::vector<QUEUE> two_queues = {{"alpha", "Alpha laser"}, {"beta", "Beta inkjet"}};

TEST_F(PrintDialogs, PrinterSetupOffersTheLibrarysDevicesAndStoresTheChoice) {
    open_pages();
    // A stored choice from the list (the built-in one, a PDF file, is offered besides it).
    std::snprintf(option.printer_device, sizeof option.printer_device, "djet500");
    // "beta" is the second entry of two_queues, hence the current row 1 expected below.
    option.printer_queue = "beta";
    option.print_reverse = 0;
    int r = with_dialog([] { return DeviceDlgProc(two_queues); }, [](QDialog &dlg) {
        auto *device = find<QComboBox>(dlg, "device");
        // os2prn of the built-in list is no device of this library.
        EXPECT_EQ(items(device), Strings{"djet500"});
        auto *res = find<QComboBox>(dlg, "resolution");
        EXPECT_EQ(items(res), (Strings{"300x300", "150x150", "100x100", "75x75"}));
        EXPECT_EQ(res->currentText(), "300x300");
        res->setCurrentIndex(1);
        auto *queue = find<QListWidget>(dlg, "queue");
        EXPECT_EQ(queue->currentRow(), 1);
        EXPECT_EQ(queue->item(0)->text(), "Alpha laser");
        auto *pages = find<QListWidget>(dlg, "pages");
        ASSERT_EQ(pages->count(), 5);
        EXPECT_EQ(pages->item(2)->text(), "iii");
        EXPECT_TRUE(pages->item(1)->isSelected());  // the page shown
        // Replaces the selection of page 2 by rows 0, 2 and 4, which come back from OK as the
        // flags {1, 0, 1, 0, 1}.
        find<QPushButton>(dlg, "odd")->click();
        find<QCheckBox>(dlg, "reverse")->setChecked(true);
        find<QLineEdit>(dlg, "options")->setText("-dQUIET");
        ok(dlg);
    });
    EXPECT_EQ(r, 1);
    EXPECT_STREQ(option.printer_device, "djet500");
    EXPECT_STREQ(option.printer_resolution, "150x150");
    EXPECT_EQ(option.printer_queue, "beta");
    EXPECT_EQ(option.print_reverse, 1);
    // OK puts the order in two places: the option, and the open document that the flags in
    // page_select belong to.
    EXPECT_EQ(psfile.page_reverse, 1);
    EXPECT_EQ(std::vector<int>(psfile.page_select, psfile.page_select + 5),
              (std::vector<int>{1, 0, 1, 0, 1}));
    // The free options are kept per device, in a section made of the device's name and " Options".
    EXPECT_EQ(ini("djet500 Options", "Options"), "-dQUIET");
}

TEST_F(PrintDialogs, WithoutQueuesOutputGoesToAFileAndThePostScriptRoadLocksTheDevice) {
    // Starts at 1 on purpose: with no queue to send to, OK has to turn it back to 0 and set
    // print_to_file instead.
    option.print_postscript = 1;
    with_dialog([] { return DeviceDlgProc({}); }, [](QDialog &dlg) {
        auto *tofile = find<QCheckBox>(dlg, "tofile");
        EXPECT_TRUE(tofile->isChecked());
        EXPECT_FALSE(tofile->isEnabled());
        EXPECT_FALSE(find<QCheckBox>(dlg, "postscript")->isEnabled());
        EXPECT_FALSE(find<QListWidget>(dlg, "queue")->isEnabled());
        // No document pages: the list says "All" and stays shut.
        auto *pages = find<QListWidget>(dlg, "pages");
        EXPECT_EQ(pages->item(0)->text(), "All");
        EXPECT_FALSE(pages->isEnabled());
        ok(dlg);
    });
    EXPECT_EQ(option.print_to_file, 1);
    EXPECT_EQ(option.print_postscript, 0);

    // The first dialog stored 1 here; it is cleared so that the second one starts from printing to
    // a queue.
    option.print_to_file = 0;
    with_dialog([] { return DeviceDlgProc(two_queues); }, [](QDialog &dlg) {
        auto *ps = find<QCheckBox>(dlg, "postscript");
        // The toggled signal is handled inside this call, so the enabled states can be read on the
        // next line. Both directions are tried: checked locks device, resolution and file output
        // and opens "advanced"; unchecked reverses that for the two looked at.
        ps->setChecked(true);
        EXPECT_FALSE(find<QComboBox>(dlg, "device")->isEnabled());
        EXPECT_FALSE(find<QComboBox>(dlg, "resolution")->isEnabled());
        EXPECT_FALSE(find<QCheckBox>(dlg, "tofile")->isEnabled());
        EXPECT_TRUE(find<QPushButton>(dlg, "advanced")->isEnabled());
        ps->setChecked(false);
        EXPECT_TRUE(find<QComboBox>(dlg, "resolution")->isEnabled());
        EXPECT_FALSE(find<QPushButton>(dlg, "advanced")->isEnabled());
        find<QPushButton>(dlg, "item 2")->click();
    });
}

TEST_F(PrintDialogs, QueueChoiceWithNothingSelectedCountsAsCancel) {
    int r = with_dialog([] { return SpoolDlgProc(two_queues, 1); }, [](QDialog &dlg) {
        auto *list = find<QListWidget>(dlg, "queue");
        EXPECT_EQ(list->currentRow(), 1);
        // Deselects the row but leaves it the current one, so currentRow() would still say 1. The
        // dialog has to go by the selection to return 0.
        list->clearSelection();
        ok(dlg);
    });
    EXPECT_EQ(r, 0);
    // The preselected index counts from 0 but the result from 1, since 0 means cancel: row 0 gives
    // 1.
    r = with_dialog([] { return SpoolDlgProc(two_queues, 0); }, [](QDialog &dlg) { ok(dlg); });
    EXPECT_EQ(r, 1);
}

TEST_F(PrintDialogs, PropertiesStoreNotDefinedAsItsOwnTextAndEditAddsProperties) {
    // With no name set the dialog adds a property; further down a name is set and the same dialog
    // edits that one.
    editpropname.clear();
    int r = with_dialog([] { return EditPropDlgProc("ljet4"); }, [](QDialog &dlg) {
        find<QLineEdit>(dlg, "name")->setText("Bits Per Pixel");
        find<QLineEdit>(dlg, "values")->setText("1, 8");
        EXPECT_TRUE(find<QRadioButton>(dlg, "number")->isChecked());
        ok(dlg);
    });
    EXPECT_EQ(r, 1);
    // The blanks are dropped from name and values, and a number gets the prefix d: "Bits Per
    // Pixel" becomes dBitsPerPixel and "1, 8" becomes "1,8". The choices go to the " values"
    // section, the first of them to the device's own section as the current value.
    EXPECT_EQ(ini("ljet4 values", "dBitsPerPixel"), "1,8");
    EXPECT_EQ(ini("ljet4", "dBitsPerPixel"), "1");

    r = with_dialog([] { return PropDlgProc("ljet4"); }, [](QDialog &dlg) {
        auto *value = find<QComboBox>(dlg, "value");
        EXPECT_EQ(items(value), (Strings{"[Not defined]", "1", "8"}));
        EXPECT_EQ(value->currentText(), "1");
        value->setCurrentIndex(0);
        find<QLineEdit>(dlg, "xoffset")->setText("7");
        ok(dlg);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ini("ljet4", "dBitsPerPixel"), "[Not defined]");
    EXPECT_EQ(ini("ljet4 Options", "Xoffset"), "7");

    editpropname = "dBitsPerPixel";
    with_dialog([] { return EditPropDlgProc("ljet4"); }, [](QDialog &dlg) {
        // The prefix d is taken off again for editing.
        EXPECT_EQ(find<QLineEdit>(dlg, "name")->text(), "BitsPerPixel");
        EXPECT_EQ(find<QLineEdit>(dlg, "values")->text(), "1,8");
        // Closes the dialog too, without OK, and removes the property from both sections.
        find<QPushButton>(dlg, "delete")->click();
    });
    EXPECT_EQ(ini("ljet4", "dBitsPerPixel"), "<none>");
    EXPECT_EQ(ini("ljet4 values", "dBitsPerPixel"), "<none>");
}

TEST_F(PrintDialogs, AdvancedOptionsBelongToTheirQueue) {
    with_dialog([] { return AdvPSDlgProc("alpha"); }, [](QDialog &dlg) {
        find<QCheckBox>(dlg, "prectrld")->setChecked(true);
        find<QLineEdit>(dlg, "prolog")->setText("/etc/prolog.ps");
        ok(dlg);
    });
    with_dialog([] { return AdvPSDlgProc("beta"); }, [](QDialog &dlg) {
        // Alpha's setting is already stored at this point, so a box checked here would mean that
        // the queues share it.
        EXPECT_FALSE(find<QCheckBox>(dlg, "prectrld")->isChecked());
        find<QCheckBox>(dlg, "postctrld")->setChecked(true);
        ok(dlg);
    });
    EXPECT_EQ(ini("alpha", "PreCtrlD"), "1");
    // An unchecked box is written out as 0, not left out of the section.
    EXPECT_EQ(ini("alpha", "PostCtrlD"), "0");
    EXPECT_EQ(ini("alpha", "Prolog"), "/etc/prolog.ps");
    EXPECT_EQ(ini("beta", "PreCtrlD"), "0");
    EXPECT_EQ(ini("beta", "PostCtrlD"), "1");
}

TEST_F(PrintDialogs, UniprintPutsTheChosenFileIntoTheOptions) {
    std::string upp = dir + "/m.upp";
    // The quoted first line is the name the list shows for the file.
    std::ofstream(upp) << "\"Model M\"\n";
    option.gsinclude = dir;
    std::string options;
    int r = with_dialog([&] { return UniDlgProc(options); }, [](QDialog &dlg) {
        auto *list = find<QListWidget>(dlg, "models");
        // Gives the dialog's event loop time to fill the list before it is read. With the dialog
        // as context object the call is dropped if the dialog is gone by then.
        QTimer::singleShot(50, &dlg, [list, &dlg] {
            ASSERT_EQ(list->count(), 1);
            EXPECT_EQ(list->item(0)->text(), "Model M");
            list->setCurrentRow(0);
            ok(dlg);
        });
    });
    EXPECT_EQ(r, 1);
    // The result is the path behind an @, the whole in double quotes.
    EXPECT_EQ(options, "\"@" + upp + "\"");
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The last argument 0 keeps a platform the caller has chosen. It has to come before
    // QApplication, which reads the variable when it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
