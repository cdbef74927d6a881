// Print jobs against a private CUPS that the tests start and stop: the queue list, raw jobs
// arriving byte for byte, jobs through pevgs on real devices, shell characters in names,
// and a queue that refuses.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "docmodel/psfile.h"
#include "interp/pdf.h"
#include "view/command.h"
#include "platform/exec.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "print_fixture.h"
#include "settings/options.h"

namespace {

// Unquoted in a shell, this name would end a command, start others and open a pipe. The fixture
// files this queue's jobs under the plain name "shell".
const char shell_queue[] = "q;x&y$(z)|w`v`";

class Spooler : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test tries to print
        // without the private spooler.
        if (cups.pid == 0) GTEST_FAIL() << cups.error;
    }
    // print: the Print command on the current document (the dispatcher's reopen included).
    int print() {
        EXPECT_EQ(dfreopen(), 1);
        // Returns 1 when a runner was started and 0 otherwise. A raw job that was sent, a
        // cancelled one and a refused one all give 0, so the tests also look at the messages and
        // at the jobs that arrived.
        int r = pevola_print();
        dfclose();
        return r;
    }
    // wait_runner: waits for the runner of the last job to end.
    void wait_runner() {
        int status = -1;
        // printer.prog is filled in by the command that started the runner, so this belongs after
        // a print() or pevola_extract() that returned 1.
        ASSERT_EQ(wait_pgm(&printer.prog, 60000, &status), 1);
        // The runner must have ended by itself with code 0; one killed by a signal fails too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // extract_text: what Extract writes for the current selection.
    std::string extract_text() {
        // Uses the same page_select and page_reverse as printing, so both must be set before the
        // call. The file is closed before it is read back, or buffered text could be missing.
        std::string out = dir + "/expected.ps";
        FILE *f = std::fopen(out.c_str(), "wb");
        EXPECT_EQ(dfreopen(), 1);
        psfile_extract(f);
        dfclose();
        std::fclose(f);
        return read_file(out);
    }
    // Takes page numbers from 1 and sets flags from 0: select({2, 5}) clears all flags, then sets
    // 1 and 4. The order of the arguments has no effect. A document with known pages must be open,
    // because numpages bounds the clearing.
    void select(std::initializer_list<int> pages) {
        for (unsigned i = 0; i < psfile.doc->numpages; i++) psfile.page_select[i] = 0;
        for (int p : pages) psfile.page_select[p - 1] = 1;
    }
};

TEST_F(Spooler, QueueListHasDescriptionsAndTheDefaultAndHidesFileQueues) {
    std::vector<QUEUE> queues;
    ASSERT_TRUE(get_ports(queues));
    std::vector<std::string> seen;
    for (const QUEUE &q : queues) seen.push_back(q.name + "=" + q.description);
    // Sorted because the test does not depend on the order in which the spooler names its queues.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"capture=Capture printer",
                                              std::string(shell_queue) + "=Queue with shell characters",
                                              "refusing=Refusing printer"}));
    std::string name;
    std::string driver;
    // A name that is not set is filled in with the default queue; a given name is only looked up,
    // with 0 for found and -1 for unknown.
    EXPECT_EQ(spl_find_queue(name, &driver), 0);
    EXPECT_EQ(name, "capture");
    name = "tofile";
    EXPECT_EQ(spl_find_queue(name, nullptr), 0);  // it exists, it is only not offered
    name = "no-such-queue";
    EXPECT_EQ(spl_find_queue(name, nullptr), -1);
}

TEST_F(Spooler, RawPrintOfChosenPagesArrivesByteForByteWithCtrlDPrologAndEpilog) {
    open(data_file("labelled.ps"));
    select({2, 5});
    psfile.page_reverse = 1;
    write_file(dir + "/prolog.ps", "%!PS\n% prolog of the queue\n");
    write_file(dir + "/epilog.ps", "% epilog of the queue\n");
    // The two numbers switch the Ctrl-D before and after the job, the two paths are prolog and
    // epilog.
    set_queue_ps_options("capture", {1, 1, dir + "/prolog.ps", dir + "/epilog.ps"});
    option.print_postscript = 1;
    option.printer_queue = "capture";
    // The order on the wire is Ctrl-D (byte 4), prolog, the chosen pages, epilog, Ctrl-D.
    const std::string expected = "\x04" + read_file(dir + "/prolog.ps") + extract_text() +
                                 read_file(dir + "/epilog.ps") + "\x04";
    // Makes sure the expected text is itself reversed: of pages 2 and 5 the last one, labelled v,
    // comes first and is renumbered 1.
    ASSERT_NE(expected.find("%%Page: v 1"), std::string::npos);

    // The spooler runs on through all tests, so a queue may already hold jobs. The count before
    // printing is the index of the next one: before for the first job here, before + 1 for the
    // second.
    size_t before = cups.jobs("capture").size();
    EXPECT_EQ(print(), 0);  // sent raw: no runner
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(cups.wait_job("capture", before), expected);
    EXPECT_EQ(printer.prog.valid, 0);
    EXPECT_TRUE(scratch_files().empty());

    // Without the Ctrl-D settings and with a prolog that is gone: the job goes on without.
    set_queue_ps_options("capture", {0, 0, dir + "/missing.ps", ""});
    select({1});
    psfile.page_reverse = 0;
    const std::string plain = extract_text();
    EXPECT_EQ(print(), 0);
    EXPECT_EQ(cups.wait_job("capture", before + 1), plain);
    // One sound over both prints: the lost prolog is signalled although the job arrives complete.
    EXPECT_EQ(quiet_shell_sounds(), std::vector<int>{4});
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Spooler, InterpreterRoadPrintsThroughPevgsOnARealDevice) {
    open(data_file("labelled.ps"));
    select({1, 3, 4});
    option.print_postscript = 0;
    option.printer_queue = "capture";
    std::strcpy(option.printer_device, "pxlmono");
    std::strcpy(option.printer_resolution, "300");
    size_t before = cups.jobs("capture").size();
    ASSERT_EQ(print(), 1) << boxes();
    EXPECT_EQ(printer.prog.valid, 1);
    // The runner feeds the queue and deletes its two job files at its end, so the job and the
    // scratch directory are looked at only after that.
    wait_runner();
    std::string job = cups.wait_job("capture", before);
    // PCL XL: the language's stream header, and one page description per page.
    EXPECT_NE(job.find(") HP-PCL XL;"), std::string::npos);
    EXPECT_NE(job.find("@PJL"), std::string::npos);
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Spooler, InterpreterRoadReachesAQueueWithShellCharactersInItsName) {
    open(data_file("labelled.ps"));
    select({2, 3, 5});
    option.print_postscript = 0;
    option.printer_queue = shell_queue;
    // A PDF as the job's content lets pdfinfo count the pages that went through the queue: three
    // were chosen, three must arrive.
    std::strcpy(option.printer_device, "pdfwrite");
    std::strcpy(option.printer_resolution, "72");
    size_t before = cups.jobs("shell").size();
    ASSERT_EQ(print(), 1) << boxes();
    wait_runner();
    std::string job = cups.wait_job("shell", before);
    ASSERT_EQ(job.compare(0, 5, "%PDF-"), 0);
    write_file(dir + "/job.pdf", job);
    EXPECT_EQ(run("pdfinfo '" + dir + "/job.pdf' | grep -q '^Pages: *3$'"), 0);
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Spooler, PrintFileSendsAFileWithShellCharactersUnchanged) {
    // Blanks, both kinds of quotes, a semicolon and two command substitutions, all legal in a file
    // name.
    const std::string name = dir + "/a b;$(touch pwned)'q\"`id`.ps";
    std::string content = read_file(data_file("labelled.ps"));
    // The length is given because the text holds a zero byte, where a plain C string would end: 3
    // control bytes and 12 characters make 15.
    content += std::string("\x04\x00\xff binary tail", 15);
    write_file(name, content);
    size_t before = cups.jobs("shell").size();
    // The blanks in front are not part of the name and have to be skipped; the blank inside it has
    // to stay.
    EXPECT_EQ(pevola_spool(("  " + name).c_str(), shell_queue), 1) << boxes();
    EXPECT_EQ(cups.wait_job("shell", before), content);
    EXPECT_EQ(option.printer_queue, shell_queue);
    // Had a shell expanded the name, touch would have left this file in the working directory or
    // beside the document.
    EXPECT_EQ(access("pwned", F_OK), -1);
    EXPECT_EQ(access((dir + "/pwned").c_str(), F_OK), -1);

    // The command line's /S form reaches the same.
    quiet_shell_reset();
    print_register_commands();
    // The queue's name follows /S directly and ends at the first blank; everything after that is
    // the file, with its own blanks.
    std::string line = std::string("/S") + "capture " + name;
    size_t captured = cups.jobs("capture").size();
    pevola_command_line(strdup(line.c_str()));
    EXPECT_EQ(cups.wait_job("capture", captured), content);
    // Takes the registered commands out again so that later tests do not find them.
    set_print_commands(PrintCommands{});
}

TEST_F(Spooler, ARefusingQueueGivesAClearMessageAndLeavesNoScratchFile) {
    open(data_file("labelled.ps"));
    select({1});
    option.print_postscript = 1;
    option.printer_queue = "refusing";
    // A raw job that went out gives 0 as well, so the message and the empty queue below are what
    // show the refusal.
    EXPECT_EQ(print(), 0);
    std::string said = boxes();
    EXPECT_NE(said.find("refusing"), std::string::npos) << said;
    EXPECT_NE(said.find("not accepting"), std::string::npos) << said;
    EXPECT_EQ(quiet_shell_sounds(), (std::vector<int>{4, 4}));
    EXPECT_TRUE(scratch_files().empty());
    EXPECT_TRUE(cups.jobs("refusing").empty());

    // Clears what the shell has recorded, so that the message looked for next comes from
    // pevola_spool and not from the print before.
    quiet_shell_reset();
    EXPECT_EQ(pevola_spool(data_file("labelled.ps").c_str(), "refusing"), 0);
    EXPECT_NE(boxes().find("not accepting"), std::string::npos);
}

TEST_F(Spooler, AnUnknownQueueAsksForOneAndCancelSendsNothing) {
    open(data_file("labelled.ps"));
    select({1});
    option.print_postscript = 1;
    option.printer_queue = "gone";
    // Static because the callback below has no captures and can still reach these.
    static int offered = -1;
    static std::vector<std::string> names;
    PRINT_DIALOGS d{};
    d.queue_dialog = [](const std::vector<QUEUE> &queues, int preselect) {
        names.clear();
        for (const QUEUE &q : queues) names.push_back(q.name);
        offered = preselect;
        // The callback answers like SpoolDlgProc: 0 for cancel, otherwise the index plus 1.
        return 0;  // Cancel
    };
    set_print_dialogs(d);
    EXPECT_EQ(print(), 0);
    // The same three queues as get_ports lists; the file queue is not among them.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(offered, 0);  // the remembered queue is gone: the first
    EXPECT_EQ(quiet_shell_help_topic(), 718);
    EXPECT_TRUE(scratch_files().empty());

    // Choosing one sends the job there and remembers it.
    d.queue_dialog = [](const std::vector<QUEUE> &queues, int) {
        // Searches by name, as the place of "capture" in the list is not fixed. Index 0 is
        // returned as 1, which keeps it apart from cancel.
        for (size_t i = 0; i < queues.size(); i++)
            if (queues[i].name == "capture") return int(i) + 1;
        return 0;
    };
    set_print_dialogs(d);
    size_t before = cups.jobs("capture").size();
    EXPECT_EQ(print(), 0);
    EXPECT_FALSE(cups.wait_job("capture", before).empty());
    EXPECT_EQ(option.printer_queue, "capture");
}

TEST_F(Spooler, PdfConvertsToPostScriptThroughTheRunner) {
    const std::string pdf = dir + "/doc.pdf";
    ASSERT_EQ(run("ps2pdf '" + data_file("labelled.ps") + "' '" + pdf + "'"), 0);
    open(pdf);
    ASSERT_EQ(pdf_makedoc(1, 5), 1);  // as the viewer learns the pages when it shows the PDF
    // Needs the pages made just before, since select() reads psfile.doc->numpages.
    select({1, 2, 4});
    const std::string out = dir + "/converted.ps";
    // The answers for the page and file name questions are laid ready first, because
    // pevola_extract() asks while it runs.
    quiet_shell_queue_page(1);
    quiet_shell_queue_filename(out);
    ASSERT_EQ(pevola_extract(), 1) << boxes();
    wait_runner();
    EXPECT_EQ(read_file(out).compare(0, 4, "%!PS"), 0);
    EXPECT_EQ(run(std::string("'") + PEVCLI + "' info '" + out + "' | grep -q '^Pages: 3$'"), 0);
    // Rendering page 3, the last one, shows that the converted file can be drawn to its end and
    // not only counted.
    EXPECT_EQ(run(std::string("'") + PEVCLI + "' render '" + out + "' 3 '" + dir +
                  "/p3.png' --dpi 20 >/dev/null 2>&1"),
              0);
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Spooler, PevcliPrintReachesTheRoadsAndRefusesUnknownQueuesAndDevices) {
    const std::string in = data_file("labelled.ps");
    const std::string cli = std::string("'") + PEVCLI + "' print '" + in + "'";
    // Each of the three refusals ends with code 2: an unknown queue, an unknown device, and page 9
    // of a document with five.
    EXPECT_EQ(run(cli + " --queue nowhere 2>/dev/null"), 2);
    EXPECT_EQ(run(cli + " --queue capture --device nosuchdevice 2>/dev/null"), 2);
    EXPECT_EQ(run(cli + " --queue capture 9 2>/dev/null"), 2);

    size_t before = cups.jobs("capture").size();
    EXPECT_EQ(run(cli + " 2-3"), 0);  // raw into the default queue
    std::string job = cups.wait_job("capture", before);
    // The labels stay while the ordinals start again at 1: pages 2 and 3 arrive as "ii 1" and "iii
    // 2".
    EXPECT_EQ(lines_starting(job, "%%Page:"), (std::vector<std::string>{"%%Page: ii 1", "%%Page: iii 2"}));

    const std::string pdf = dir + "/out.pdf";
    EXPECT_EQ(run(cli + " --device pdfwrite --to-file '" + pdf + "' --reverse 1,5"), 0);
    EXPECT_EQ(run("pdfinfo '" + pdf + "' | grep -q '^Pages: *2$'"), 0);
}

}  // namespace
