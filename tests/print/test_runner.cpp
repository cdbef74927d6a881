// pevgs, run inside the test's process on Qt's offscreen platform with the real library:
// the failure rules, the end of a job, the two job files and the window's text.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "print_fixture.h"
#include "runner/runner.h"

namespace {

struct Outcome {
    bool ended_by_itself = true;  // the program ended without the test closing it
    bool window_open_at_end = false;
    int exit_code = -1;
    std::string text;
    std::string title;
    std::vector<std::string> boxes;
};

// run_runner: runs pevgs with `args` (after the program name). Message boxes are read and
// answered (Yes where they ask); once the job has ended with the window staying, the window
// is looked at, `at_end` is run once when given (it may open modal windows: they are
// answered, a file dialog with `file_chosen`, and `on_chosen` is run as the dialog takes
// it), and the window is closed as a user would.
Outcome run_runner(std::vector<std::string> args, std::function<void()> at_end = {},
                   const std::string &file_chosen = "", std::function<void()> on_chosen = {}) {
    Outcome out;
    std::vector<std::string> all{"pevgs"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    QTimer poll;
    bool end_run = false;
    QElapsedTimer asked;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                out.boxes.push_back(box->text().toStdString());
                if (QAbstractButton *yes = box->button(QMessageBox::Yes)) yes->click();
                else box->accept();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                // Typed into the name field as a person would: the dialog's own selectFile
                // leaves the field alone while it has the focus, which it gets on a machine
                // that activates the dialog in time. Taken only once the name holds (and
                // again, if a busy machine lost the first answer).
                const QString chosen =
                    QFileInfo(QString::fromStdString(file_chosen)).absoluteFilePath();
                if (QFileInfo(dialog->selectedFiles().value(0)).absoluteFilePath() != chosen) {
                    if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                        name->setText(chosen);
                    else
                        dialog->selectFile(chosen);
                    return;
                }
                if (dialog->property("answered").isValid() && asked.elapsed() < 1000) return;
                if (on_chosen && !dialog->property("answered").isValid())
                    QObject::connect(dialog, &QFileDialog::fileSelected, on_chosen);
                dialog->setProperty("answered", true);
                asked.restart();
                // Later: its question whether to replace the file runs a loop of its own,
                // which this timer must be free to answer.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
            return;
        }
        if (!runner_window_stays()) return;
        QMainWindow *win = runner_window();
        if (!win) return;
        if (at_end && !end_run) {
            end_run = true;
            QTimer::singleShot(0, win, at_end);
            return;
        }
        out.ended_by_itself = false;
        out.window_open_at_end = win->isVisible();
        out.text = runner_log_text();
        out.title = win->windowTitle().toStdString();
        win->close();
    });
    poll.start(25);
    out.exit_code = runner_main(int(argv.size()) - 1, argv.data());
    poll.stop();
    return out;
}

class Runner : public PrintTest {
protected:
    std::string opt, job;
    void write_job(const std::string &options, const std::string &postscript) {
        opt = scratch + "/pvoptRUN";
        job = scratch + "/pvjobRUN";
        write_file(opt, options);
        write_file(job, postscript);
    }
    static bool has(const std::string &text, const std::string &part) {
        return text.find(part) != std::string::npos;
    }
};

const char lib[] = "libgs.so.10";

TEST_F(Runner, ACleanJobEndsByItselfAndDeletesBothFiles) {
    const std::string pdf = dir + "/out.pdf";
    write_job("-dNOPAUSE\n-sDEVICE=pdfwrite\n-sOutputFile=\"" + pdf + "\"\n",
              read_file(data_file("labelled.ps")));
    Outcome o = run_runner({lib, opt, job});
    EXPECT_TRUE(o.ended_by_itself);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(run("pdfinfo '" + pdf + "' | grep -q '^Pages: *5$'"), 0);
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Runner, AnInterpreterErrorIsShownTheWindowStaysOpenAndTheExitSaysSo) {
    write_job("-dNOPAUSE\n-sDEVICE=nullpage\n", "%!\n(before the error) =\nno_such_operator\n");
    Outcome o = run_runner({lib, opt, job});
    EXPECT_FALSE(o.ended_by_itself);
    EXPECT_TRUE(o.window_open_at_end);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(has(o.text, "before the error")) << o.text;
    EXPECT_TRUE(has(o.text, "undefined")) << o.text;
    EXPECT_TRUE(has(o.text, "no_such_operator")) << o.text;
    EXPECT_TRUE(has(o.text, "gsdll_execute_cont returns -")) << o.text;
    EXPECT_TRUE(scratch_files().empty());  // closing the window still deletes the job
}

TEST_F(Runner, DebugKeepsTheFilesAndTheWindowAndLogsWhatItWasGiven) {
    // 50 bytes: each byte is a percent, so the title ends at 50%.
    std::string ps = "%!\n";
    ps.resize(49, ' ');
    ps += "\n";
    ASSERT_EQ(ps.size(), 50u);
    write_job("-dNOPAUSE\n-sDEVICE=nullpage\n", ps);
    Outcome o = run_runner({"-D", lib, opt, job});
    EXPECT_FALSE(o.ended_by_itself);
    EXPECT_EQ(o.exit_code, 0);  // the job itself went well
    EXPECT_TRUE(has(o.text, "gsdllname=libgs.so.10\n"));
    EXPECT_TRUE(has(o.text, "option file=" + opt + "\n"));
    EXPECT_TRUE(has(o.text, "input file=" + job + "\n"));
    EXPECT_TRUE(has(o.text, "gsdll_init returns 0\n"));
    EXPECT_TRUE(has(o.text, "gsdll_exit returns 0\n"));
    EXPECT_EQ(o.title, "50% - Pevola Print");
    EXPECT_EQ(scratch_files().size(), 2u);
}

TEST_F(Runner, AMissingLibraryIsReportedAndTheWindowStays) {
    write_job("-dNOPAUSE\n", "%!\n");
    Outcome o = run_runner({"/no/such/dir/libgs-missing.so", opt, job});
    EXPECT_FALSE(o.ended_by_itself);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(has(o.text, "Can't load Ghostscript DLL /no/such/dir/libgs-missing.so \n"
                            "DosLoadModule rc = "))
        << o.text;
    EXPECT_EQ(o.boxes, std::vector<std::string>{"Can't load DLL /no/such/dir/libgs-missing.so"});
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Runner, AWrongCommandLineShowsTheUsageAndRunsNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string extra;
    };
    write_job("-dNOPAUSE\n", "%!\n");
    const std::vector<Case> cases = {
        {{"/x", lib, "opt", "in"}, ""},
        {{lib, "opt"}, ""},
        {{lib, "opt", dir + "/missing.ps"}, "Can't find file '" + dir + "/missing.ps'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.size());
        Outcome o = run_runner(c.args);
        EXPECT_FALSE(o.ended_by_itself);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_TRUE(has(o.text, "Usage: pevgs [/d] dllpath optionfile inputfile\n"
                                "optionfile and inputfile will be deleted on exit\n"));
        EXPECT_TRUE(has(o.text, c.extra));
        EXPECT_FALSE(has(o.text, "Loaded Ghostscript DLL"));
    }
    EXPECT_EQ(scratch_files().size(), 2u);  // not named, so not deleted
}

TEST_F(Runner, OnlyTheJobsOwnScratchFilesAreDeleted) {
    struct Case {
        std::string option;  // the argument file named on the command line
        bool deleted;
    };
    write_file(dir + "/notes.txt", "-dNOPAUSE\n");
    write_file(scratch + "/notes.txt", "-dNOPAUSE\n");
    write_file(scratch + "/pvoptOWN", "-dNOPAUSE\n");
    ASSERT_EQ(symlink((dir + "/notes.txt").c_str(), (scratch + "/pvoptLNK").c_str()), 0);
    const std::vector<Case> cases = {
        {dir + "/notes.txt", false},      // outside the scratch directory
        {scratch + "/notes.txt", false},  // not a name of ours
        {scratch + "/pvoptLNK", true},    // the link goes, what it points to stays
        {scratch + "/pvoptOWN", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        // The job file is missing: usage, nothing runs, and the end deletes what is ours.
        Outcome o = run_runner({lib, c.option, dir + "/missing.ps"});
        struct stat st;
        EXPECT_EQ(lstat(c.option.c_str(), &st) != 0, c.deleted);
    }
    // The link a PDF job reads its document through goes with the job files; the document
    // stays, and so does a file that is not ours given in the link's place.
    ASSERT_EQ(symlink((dir + "/notes.txt").c_str(), (scratch + "/pvdDOC").c_str()), 0);
    for (const std::string &link : {scratch + "/pvdDOC", dir + "/notes.txt"}) {
        SCOPED_TRACE(link);
        run_runner({"/i", link, lib, dir + "/notes.txt", dir + "/missing.ps"});
    }
    struct stat st;
    EXPECT_NE(lstat((scratch + "/pvdDOC").c_str(), &st), 0);
    EXPECT_EQ(read_file(dir + "/notes.txt"), "-dNOPAUSE\n");
    EXPECT_EQ(read_file(scratch + "/notes.txt"), "-dNOPAUSE\n");
}

TEST_F(Runner, TheLogSavedOnAFullDiskLeavesTheOldFileWhole) {
    write_job("-dNOPAUSE\n-sDEVICE=nullpage\n",
              "%!\n1 1 100 { (a line of the log, long enough to fill the disk) = pop } for\n"
              "no_such_operator\n");
    const std::string saved = dir + "/job.log";
    write_file(saved, "an older log\n");
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    Outcome o = run_runner(
        {lib, opt, job},
        [&] {
            QAction *save = runner_window()->findChild<QAction *>("item 103");
            if (save) save->trigger();
            setrlimit(RLIMIT_FSIZE, &old_limit);
        },
        saved,
        [&] {
            // Save As of the log onto a disk with room for 64 bytes, from the moment the
            // name is chosen: the dialog itself works on a disk with room.
            struct rlimit small = old_limit;
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        });
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(read_file(saved), "an older log\n");
    ASSERT_FALSE(o.boxes.empty());
    EXPECT_EQ(o.boxes.back(), "Can't create file " + saved + ": " + std::strerror(EFBIG));
    EXPECT_EQ(run("ls -A '" + dir + "' | grep -q '^\\.job.log'"), 1);  // nothing beside it
}

TEST_F(Runner, ATalkativeJobRepaintsItsTextAFewTimesASecond) {
    // About 300 KB of output in pieces of one line: every line used to repaint the window.
    write_job("-dNOPAUSE\n-sDEVICE=nullpage\n",
              "%!\n1 1 6000 { (a line of the interpreter's talk, fifty bytes long) = pop } for\n"
              "(the last line) =\n");
    QElapsedTimer timer;
    timer.start();
    Outcome o = run_runner({"/d", lib, opt, job});
    const double seconds = timer.elapsed() / 1000.0;
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_TRUE(has(o.text, "the last line\n")) << o.text.substr(o.text.size() - 200);
    EXPECT_LE(runner_text_updates(), int(seconds * 5) + 5) << seconds << " s";
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when listed by the build
    use_private_cups({});                       // no test here needs a queue
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
