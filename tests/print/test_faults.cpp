// Printing under faults and hostile input, as a script meets it through `pevcli print`: every
// job ends in bounded time, a failure is a message and a non-zero exit, and nothing is left
// behind (no runner, no scratch file, no half-written output); output files are the files
// named, whatever their bytes.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "docmodel/psfile.h"
#include "interp/pdf.h"
#include "platform/exec.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "print_fixture.h"
#include "settings/options.h"
#include "settings/profile.h"
#include "settings/settings.h"

namespace {

using Strings = std::vector<std::string>;

constexpr int BOUND_MS = 120000;

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::string command_name(pid_t pid) {
    std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// A small DSC document whose page `bad` (from 1) runs `code` instead of drawing.
std::string document_with(int pages, int bad, const std::string &code) {
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
    for (int p = 1; p <= pages; p++) {
        ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
        ps += p == bad ? code + "\n" : "100 100 moveto 200 200 lineto stroke showpage\n";
    }
    return ps + "%%EOF\n";
}

// words_pdf: a PDF of five pages in `dir`, each with its number as a word ("Page two").
std::string words_pdf(const std::string &dir) {
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n";
    const char *words[] = {"one", "two", "three", "four", "five"};
    for (int p = 0; p < 5; p++)
        ps += "%%Page: " + std::to_string(p + 1) + " " + std::to_string(p + 1) +
              "\n/Helvetica findfont 24 scalefont setfont 100 700 moveto (Page " + words[p] +
              ") show showpage\n";
    write_file(dir + "/words.ps", ps + "%%EOF\n");
    const std::string pdf = dir + "/words.pdf";
    EXPECT_EQ(run("ps2pdf '" + dir + "/words.ps' '" + pdf + "'"), 0);
    return pdf;
}

// words_in: the page words pdftotext finds in a PDF, or, for PostScript, in the PDF the
// interpreter makes of it ("two four").
std::string words_in(const std::string &file) {
    std::string pdf = file;
    if (read_file(file).compare(0, 2, "%!") == 0) {
        pdf = file + ".check.pdf";
        if (run("ps2pdf '" + file + "' '" + pdf + "'") != 0) return "(not PostScript)";
    }
    Ran text = run_process({"/usr/bin/pdftotext", pdf, "-"}, 30000);
    std::string words;
    for (const char *w : {"one", "two", "three", "four", "five"})
        if (text.out.find(std::string("Page ") + w) != std::string::npos)
            words += (words.empty() ? "" : " ") + std::string(w);
    return words;
}

class PevcliPrint : public PrintTest {
protected:
    std::string out;  // where outputs go: a directory of their own

    void SetUp() override {
        PrintTest::SetUp();
        out = dir + "/out";
        mkdir(out.c_str(), 0755);
    }
    void TearDown() override {
        for (pid_t pid : processes_with(dir)) kill(pid, SIGKILL);
        PrintTest::TearDown();
    }
    // pevcli: `pevcli print ARGS` with the test's scratch directory; `shell` runs first in
    // a shell that then becomes pevcli (a size limit).
    Ran pevcli(const Strings &args, const Strings &env = {}, const std::string &shell = "") {
        Strings argv;
        if (!shell.empty()) argv = {"/bin/sh", "-c", shell + " && exec \"$@\"", "sh"};
        argv.push_back(PEVCLI);
        argv.push_back("print");
        argv.insert(argv.end(), args.begin(), args.end());
        Strings all = {"TEMP=" + scratch, "TMPDIR=" + scratch};
        all.insert(all.end(), env.begin(), env.end());
        return run_process(argv, BOUND_MS, all);
    }
    // expect_nothing_left: no runner of this test still running, nothing in the scratch
    // directory, no hidden output begun in `out`.
    void expect_nothing_left() {
        EXPECT_TRUE(wait_until([&] { return processes_with(scratch).empty(); }, 10000))
            << "a runner is left";
        EXPECT_EQ(scratch_files(), Strings{});
        EXPECT_EQ(run("ls -A '" + out + "' | grep -q '^\\.'"), 1) << "hidden output left";
    }
    // out_files: the names in `out`, sorted.
    Strings out_files() {
        Strings names;
        if (DIR *d = opendir(out.c_str())) {
            while (dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // start_endless: pevcli printing a page that never ends, run on the thread `t`; true
    // once its runner is at work, with the two process ids. When it is not, the thread has
    // been joined.
    bool start_endless(std::thread &t, Ran &ran, pid_t &cli, pid_t &runner) {
        write_file(dir + "/loop.ps", document_with(1, 1, "{} loop"));
        std::atomic<bool> ended{false};
        t = std::thread([&] {
            ran = pevcli({dir + "/loop.ps", "--device", "pdfwrite", "--to-file",
                          out + "/loop.pdf", "--timeout", "0"});
            ended = true;
        });
        cli = runner = 0;
        bool started = wait_until(
            [&] {
                for (pid_t pid : processes_with(dir)) {
                    if (command_name(pid) == "pevcli") cli = pid;
                    if (command_name(pid) == "pevgs") runner = pid;
                }
                return (cli && runner) || ended;
            },
            30000);
        if (started && cli && runner) return true;
        t.join();
        ADD_FAILURE() << "pevcli did not start its runner: " << ran.err;
        return false;
    }
};

TEST_F(PevcliPrint, AFailingJobEndsWithTheInterpretersWordsAndLeavesNothing) {
    struct Case {
        const char *name;
        std::string document;
        Strings args;        // after the output name
        std::string shell;   // a limit set before pevcli starts
        Strings said;        // parts of what standard error must hold
        const char *device = "ppmraw";
    } cases[] = {
        {"an erroring page", document_with(3, 2, "no_such_operator"), {}, "",
         {"undefined", "no_such_operator", "pevcli print: the job failed"}},
        {"stop at top level", document_with(2, 2, "stop"), {}, "", {"gsdll_execute_cont returns"}},
        {"quit at top level", document_with(2, 1, "quit"), {}, "",
         {"The document ended the interpreter (quit)"}},
        {"a pipe opened by the document", document_with(1, 1, "(%pipe%id) (w) file"), {}, "",
         {"invalidfileaccess"}},
        // A size limit stands in for a full disk: the job file fits, the output does not.
        {"a full disk", document_with(3, 0, ""), {"--resolution", "300"}, "ulimit -f 2048",
         {"ioerror", "job.ppm was not written (File too large); it stays as it was"}},
        // A device that writes its file as it closes and reports a failure there only in
        // words, with a success.
        {"a full disk under ps2write", document_with(3, 0, ""), {}, "ulimit -f 64",
         {"ERROR: ioerror", "job.ppm was not written (File too large); it stays as it was"},
         "ps2write"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/doc.ps", c.document);
        write_file(out + "/job.ppm", "the old output\n");
        Strings args = {dir + "/doc.ps", "--device", c.device, "--to-file", out + "/job.ppm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ran r = pevcli(args, {}, c.shell);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code(), 1) << r.err;
        for (const std::string &s : c.said) EXPECT_TRUE(has(r.err, s)) << r.err;
        EXPECT_EQ(read_file(out + "/job.ppm"), "the old output\n");  // untouched
        expect_nothing_left();
    }
}

TEST_F(PevcliPrint, ALoopingPageIsGivenUpAfterTheTimeout) {
    write_file(dir + "/loop.ps", document_with(2, 2, "{} loop"));
    Ran r = pevcli({dir + "/loop.ps", "--device", "pdfwrite", "--to-file", out + "/loop.pdf",
                    "--timeout", "1"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_TRUE(has(r.err, "took longer than 1 s")) << r.err;
    EXPECT_EQ(out_files(), Strings{});
    expect_nothing_left();

    Ran bad = pevcli({dir + "/loop.ps", "--device", "pdfwrite", "--to-file", out + "/x.pdf",
                      "--timeout", "soon"});
    EXPECT_EQ(bad.exit_code(), 2);
}

TEST_F(PevcliPrint, EndingPevcliEndsItsRunner) {
    std::thread t;
    Ran ran;
    pid_t cli = 0, runner = 0;
    if (!start_endless(t, ran, cli, runner)) return;
    kill(cli, SIGTERM);
    t.join();
    EXPECT_FALSE(ran.timed_out);
    EXPECT_TRUE(WIFSIGNALED(ran.status) && WTERMSIG(ran.status) == SIGTERM) << ran.status;
    expect_nothing_left();
    EXPECT_EQ(out_files(), Strings{});
}

TEST_F(PevcliPrint, ARunnerEndedBySignalIsReportedAndItsOutputGoes) {
    std::thread t;
    Ran ran;
    pid_t cli = 0, runner = 0;
    if (!start_endless(t, ran, cli, runner)) return;
    kill(runner, SIGKILL);
    t.join();
    EXPECT_EQ(ran.exit_code(), 1);
    EXPECT_TRUE(has(ran.err, "pevgs was ended by signal 9")) << ran.err;
    expect_nothing_left();
    EXPECT_EQ(out_files(), Strings{});
}

TEST_F(PevcliPrint, ARunnerWhoseOutputPipeClosesSaysSoAndEnds) {
    // The runner on its own, as pevcli starts it: its output goes to a command that ends
    // at once, as lp does when the queue refuses the job.
    const std::string opt = scratch + "/pvoptPIPE", job = scratch + "/pvjobPIPE";
    write_file(opt, "-dNOPAUSE\n-sDEVICE=ppmraw\n-r300\n-sOutputFile=%pipe%true\n");
    write_file(job, document_with(3, 0, ""));
    Ran r = run_process({PEVGS, "/b", "/t", "60", "libgs.so.10", opt, job}, BOUND_MS,
                        {"TEMP=" + scratch});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code(), 1) << "status " << r.status << "\n" << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(scratch_files(), Strings{});
}

TEST_F(PevcliPrint, OutputNamesAreTheFilesWrittenWhateverTheirBytes) {
    const std::string doc = data_file("labelled.ps");
    const Strings names = {
        "back\\slash.pdf", "\xff\xfe" "bad.pdf", "quote\"d.pdf", "50%.pdf", "%d.pdf",
        "trailing\\",      "blank name.pdf",     "line\nbreak.pdf", "-dash.pdf", "%pipe%x.pdf",
        "caf\xc3\xa9.pdf"};
    write_file(out + "/bad.pdf", "unrelated\n");
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Ran r = pevcli({doc, "--device", "pdfwrite", "--to-file", out + "/" + name, "1"});
        EXPECT_EQ(r.exit_code(), 0) << r.err;
        EXPECT_EQ(read_file(out + "/" + name).compare(0, 5, "%PDF-"), 0);
        expect_nothing_left();
    }
    EXPECT_EQ(read_file(out + "/bad.pdf"), "unrelated\n");
    EXPECT_EQ(out_files().size(), names.size() + 1);
}

TEST_F(PevcliPrint, RasterDevicesWriteOneFilePerPage) {
    const std::string doc = data_file("labelled.ps");
    // Several pages under one name: refused, nothing written.
    Ran joined = pevcli({doc, "--device", "pngalpha", "--resolution", "10", "--to-file",
                         out + "/all.png", "1-3"});
    EXPECT_EQ(joined.exit_code(), 1);
    EXPECT_TRUE(has(joined.err, "writes one file per page")) << joined.err;
    EXPECT_EQ(out_files(), Strings{});
    expect_nothing_left();

    // A name with a page number conversion: one file per page, named by its page.
    Ran each = pevcli({doc, "--device", "pngalpha", "--resolution", "10", "--to-file",
                       out + "/page-%02d.png", "--reverse", "2,4,5"});
    EXPECT_EQ(each.exit_code(), 0) << each.err;
    EXPECT_EQ(out_files(), (Strings{"page-02.png", "page-04.png", "page-05.png"}));
    for (const char *n : {"page-02.png", "page-04.png", "page-05.png"})
        EXPECT_EQ(read_file(out + "/" + n).compare(1, 3, "PNG"), 0) << n;
    expect_nothing_left();

    // One page, one name: the file as named.
    Ran one = pevcli({doc, "--device", "pngalpha", "--resolution", "10", "--to-file",
                      out + "/one.png", "3"});
    EXPECT_EQ(one.exit_code(), 0) << one.err;
    EXPECT_EQ(read_file(out + "/one.png").compare(1, 3, "PNG"), 0);
    expect_nothing_left();
}

TEST_F(PevcliPrint, ChosenPagesOfAPdfPrint) {
    const std::string pdf = words_pdf(dir);
    Ran r = pevcli({pdf, "--device", "pdfwrite", "--to-file", out + "/sel.pdf", "2,4"});
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(words_in(out + "/sel.pdf"), "two four");
    expect_nothing_left();
}

TEST_F(PevcliPrint, PdfToPostScriptReplacesItsTargetOnlyWhenComplete) {
    const std::string pdf = words_pdf(dir);
    const std::string target = out + "/conv.ps";
    auto extract = [&](const Strings &args, const std::string &shell = "") {
        Strings argv = {"/bin/sh", "-c", (shell.empty() ? "true" : shell) + " && exec \"$@\"",
                        "sh", PEVCLI, "extract"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, BOUND_MS, {"TEMP=" + scratch, "TMPDIR=" + scratch});
    };

    Ran done = extract({pdf, "2,4", target});
    EXPECT_EQ(done.exit_code(), 0) << done.err;
    EXPECT_EQ(lines_starting(read_file(target), "%%Pages:"), Strings{"%%Pages: 2"});
    EXPECT_EQ(words_in(target), "two four");
    unlink((target + ".check.pdf").c_str());
    expect_nothing_left();

    // A full disk (a size limit: the interpreter's converter reports it only in words).
    write_file(target, "the old output\n");
    Ran full = extract({pdf, "all", target}, "ulimit -f 64");
    EXPECT_FALSE(full.timed_out);
    EXPECT_EQ(full.exit_code(), 1) << full.err;
    EXPECT_TRUE(has(full.err, "conv.ps was not written (File too large); it stays as it was"))
        << full.err;
    EXPECT_EQ(read_file(target), "the old output\n");
    expect_nothing_left();

    // The viewer's Extract of a PDF, its runner killed at once: the old file, nothing beside.
    open(pdf);
    ASSERT_EQ(pdf_makedoc(1, 5), 1);  // as the viewer learns the pages when it shows the PDF
    for (int i = 0; i < 5; i++) psfile.page_select[i] = 1;
    write_file(dir + "/killed-runner", "#!/bin/sh\nkill -9 $$\n");
    chmod((dir + "/killed-runner").c_str(), 0755);
    runner_program = dir + "/killed-runner";
    int started = pevola_pdf2ps(target.c_str());
    runner_program = "pevgs";
    ASSERT_EQ(started, 1) << boxes();
    int status = 0;
    ASSERT_EQ(wait_pgm(&printer.prog, 30000, &status), 1);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_file(target), "the old output\n");
    expect_nothing_left();
}

TEST_F(PevcliPrint, PdfsPrintAndConvertWhateverBytesTheirNamesHold) {
    const std::string pdf = words_pdf(dir);
    const Strings names = {"\xff\xfe" "bad.pdf", "50%.pdf",        "%pipe%x.pdf",
                           "pipe|x.pdf",           "line\nbreak.pdf", "quote\"d.pdf",
                           "back\\slash.pdf",     "blank name.pdf", "(paren.pdf"};
    mkdir((dir + "/in").c_str(), 0755);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string doc = dir + "/in/" + name;
        write_file(doc, read_file(pdf));
        Ran printed = pevcli({doc, "--device", "pdfwrite", "--to-file", out + "/p.pdf", "2"});
        EXPECT_EQ(printed.exit_code(), 0) << printed.err;
        EXPECT_EQ(words_in(out + "/p.pdf"), "two");
        expect_nothing_left();
        Ran converted = run_process({PEVCLI, "extract", doc, "3", out + "/c.ps"}, BOUND_MS,
                                    {"TEMP=" + scratch, "TMPDIR=" + scratch});
        EXPECT_EQ(converted.exit_code(), 0) << converted.err;
        EXPECT_EQ(words_in(out + "/c.ps"), "three");
        expect_nothing_left();
        run("rm -f '" + out + "'/*");
    }
}

TEST_F(PevcliPrint, ResolutionsPropertyValuesAndALongScratchDirectory) {
    const std::string doc = data_file("labelled.ps");
    for (const char *r : {"0", "-5", "nan", "inf", "1e30", "300x", "x300", "abc"}) {
        Ran bad = pevcli({doc, "--device", "pdfwrite", "--resolution", r, "--to-file",
                          out + "/r.pdf", "1"});
        EXPECT_EQ(bad.exit_code(), 2) << r;
        EXPECT_TRUE(has(bad.err, "bad resolution")) << r << ": " << bad.err;
    }
    EXPECT_EQ(out_files(), Strings{});

    // A property whose value holds a blank is one argument (not a second file to run).
    PROFILE *p = profile_open(szIniFile.c_str());
    ASSERT_NE(p, nullptr);
    profile_write_string(p, "pdfwrite", "sPDFTitle", "Hello World");
    profile_close(p);
    Ran titled = pevcli({doc, "--device", "pdfwrite", "--to-file", out + "/t.pdf", "1"});
    EXPECT_EQ(titled.exit_code(), 0) << titled.err;
    EXPECT_EQ(read_file(out + "/t.pdf").compare(0, 5, "%PDF-"), 0);

    // A scratch directory of 103 characters.
    std::string longdir = dir + "/";
    while (longdir.size() < 103) longdir += "y";
    mkdir(longdir.c_str(), 0700);
    Ran deep = pevcli({doc, "--device", "pdfwrite", "--to-file", out + "/deep.pdf", "1"},
                      {"TEMP=" + longdir, "TMPDIR=" + longdir});
    EXPECT_EQ(deep.exit_code(), 0) << deep.err;
    EXPECT_EQ(read_file(out + "/deep.pdf").compare(0, 5, "%PDF-"), 0);
}

TEST_F(PevcliPrint, StartsWithoutThePrintingSystemsLibraries) {
    Ran ldd = run_process({"/usr/bin/ldd", PEVCLI}, 30000);
    ASSERT_EQ(ldd.exit_code(), 0);
    for (const char *lib : {"libcups", "libgnutls", "libkrb5", "libavahi", "libdbus"})
        EXPECT_FALSE(has(ldd.out, lib)) << lib;
    Ran runner = run_process({"/usr/bin/ldd", PEVGS}, 30000);
    EXPECT_FALSE(has(runner.out, "libcups"));
}

// --- With the private spooler -----------------------------------------------------------------

class PrintFaults : public PevcliPrint {
protected:
    void SetUp() override {
        PevcliPrint::SetUp();
        if (cups.pid == 0) GTEST_FAIL() << cups.error;
    }
};

TEST_F(PrintFaults, ARefusingQueueEndsTheJobWithItsReason) {
    const std::string doc = data_file("labelled.ps");
    for (const Strings &road : {Strings{"--queue", "refusing", "--device", "pdfwrite"},
                                Strings{"--queue", "refusing"}}) {
        SCOPED_TRACE(road.size());
        Strings args = {doc, "1"};
        args.insert(args.end(), road.begin(), road.end());
        Ran r = pevcli(args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code(), 1) << r.err;
        EXPECT_TRUE(has(r.err, "not accepting")) << r.err;
        expect_nothing_left();
    }
    EXPECT_TRUE(cups.jobs("refusing").empty());
}

TEST_F(PrintFaults, AQueueThatCannotTakeTheJobIsNamedForWhatItIs) {
    const std::string doc = data_file("labelled.ps");
    Ran tofile = pevcli({doc, "--queue", "tofile"});
    EXPECT_EQ(tofile.exit_code(), 2);
    EXPECT_TRUE(has(tofile.err, "prints into a file")) << tofile.err;

    Ran unreachable = pevcli({doc, "--queue", "capture"}, {"CUPS_SERVER=127.0.0.1:1"});
    EXPECT_EQ(unreachable.exit_code(), 1);
    EXPECT_TRUE(has(unreachable.err, "cannot be reached")) << unreachable.err;
    EXPECT_FALSE(has(unreachable.err, "unknown queue"));

    // Without the printing system's library: no queue, and the reason.
    cups_library = "libcups-missing.so.0";
    std::vector<QUEUE> queues;
    EXPECT_FALSE(get_ports(queues));
    std::string name = "capture";
    EXPECT_NE(spl_find_queue(name, nullptr), 0);
    EXPECT_EQ(pevola_spool(doc.c_str(), "capture"), 0);
    cups_library = "libcups.so.2";
    Strings said = quiet_shell_boxes();
    ASSERT_EQ(said.size(), 2u);
    for (const std::string &s : said)
        EXPECT_EQ(s.rfind("The printing system's library libcups-missing.so.0 could not be loaded", 0), 0u) << s;
    EXPECT_TRUE(get_ports(queues));
}

TEST_F(PrintFaults, AnEndlessPrologOrAFullDiskFailsTheRawJobWithAMessage) {
    const std::string doc = data_file("labelled.ps");
    const size_t before = cups.jobs("capture").size();
    set_queue_ps_options("capture", {0, 0, "/dev/zero", ""});
    Ran endless = pevcli({doc, "--queue", "capture", "1"});
    EXPECT_FALSE(endless.timed_out);
    EXPECT_EQ(endless.exit_code(), 1);
    EXPECT_TRUE(has(endless.err, "/dev/zero is not a regular file of at most 64 MB")) << endless.err;
    expect_nothing_left();

    // A job file beyond the size limit: its name and the reason.
    set_queue_ps_options("capture", {0, 0, "", ""});
    std::string big = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n";
    for (int i = 0; i < 40000; i++) big += "% a comment line that makes the job large, 64 bytes\n";
    write_file(dir + "/big.ps", big + "showpage\n%%EOF\n");
    Ran full = pevcli({dir + "/big.ps", "--queue", "capture"}, {}, "ulimit -f 1024");
    EXPECT_EQ(full.exit_code(), 1);
    EXPECT_TRUE(has(full.err, "The print job could not be written to ")) << full.err;
    EXPECT_TRUE(has(full.err, "File too large")) << full.err;
    expect_nothing_left();
    EXPECT_EQ(cups.jobs("capture").size(), before);  // nothing half-sent
}

TEST_F(PrintFaults, PrintFileSendsOnlyAFile) {
    EXPECT_EQ(pevola_spool("/dev/zero", "capture"), 0);
    EXPECT_EQ(boxes(), "/dev/zero is not a regular file and cannot be printed.");
}

}  // namespace
