/*
 * Helpers around two pieces of shared state: psfile, the current document, and printer.prog, the
 * running job. A command first makes a file current; for a PDF it can then run the head through
 * the interpreter, which fills psfile.doc with the pages. Once a job has been started, the wait
 * here turns its end into an exit status. Messages held back by the quiet shell are printed to
 * standard error and then cleared.
 */
#include "cli/print_common.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/exec.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "view/view.h"

int cli_open_document(const char *command, const char *name) {
    PSFILE *p = pevola_openfile(name);
    if (!p) {
        cli_report_boxes(command);
        std::fprintf(stderr, "pevcli %s: cannot open %s\n", command, name);
        return 0;
    }
    // The previous document is released before its record is overwritten. Afterwards only the
    // record p is deleted, without psfile_free, because psfile now holds its contents.
    psfile_free(&psfile);
    psfile = *p;
    delete p;
    return 1;
}

int cli_report_boxes(const char *command) {
    std::vector<std::string> boxes = quiet_shell_boxes();
    for (const std::string &b : boxes) std::fprintf(stderr, "pevcli %s: %s\n", command, b.c_str());
    quiet_shell_reset();
    return int(boxes.size());
}

std::string cli_count_pdf_pages(bool first_page_boxes) {
    multithread = 0;  // this thread is the interpreter's
    if (!gs_load_dll()) return "the interpreter library could not be loaded";
    std::string why;
    if (gs_dll_init(gsdll.callback, 0) != 0) {
        why = "the interpreter could not be started";
    } else {
        // Cleared so that the test before proc_execute_end does not see a value left by an earlier
        // run.
        execute_code = 0;
        int code = gsdll.proc_execute_begin();
        // Each further step runs only while code is 0; after an error the interpreter is still
        // shut down and the library released.
        if (!code) code = pdf_head();
        // The first page reports its boxes (a page without a crop box: its media box).
        if (first_page_boxes && !code && psfile.doc && psfile.doc->numpages > 0)
            code = pdf_page_init(pdf_page_number(1));
        if (!code && psfile.doc) code = pdf_trailer();
        if (code)
            why = first_page_boxes ? "the interpreter reported an error"
                                   : "the interpreter reported an error while counting the pages";
        else if (!psfile.doc) why = "the interpreter did not count the pages";
        if (execute_code >= 0) gsdll.proc_execute_end();
        gsdll.proc_exit();
    }
    gs_free_dll();
    while (quiet_shell_wait_message(0)) {
    }
    return why;
}

namespace {

// How long an ended pevcli gives its runner to clean up before it is killed.
constexpr int RUNNER_STOP_MS = 5000;

// The handler only stores the number; the waiting loop does the work outside signal context.
volatile sig_atomic_t end_signal = 0;
void on_end_signal(int sig) { end_signal = sig; }

}  // namespace

int cli_wait_job(const char *command) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction mine {}, old[3];
    mine.sa_handler = on_end_signal;
    sigemptyset(&mine.sa_mask);
    for (int i = 0; i < 3; i++) {
        sigaction(signals[i], nullptr, &old[i]);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (old[i].sa_handler != SIG_IGN) sigaction(signals[i], &mine, nullptr);
    }
    int status = 0;
    // Waiting in slices of 100 ms lets a signal be noticed soon even when it arrives between the
    // two tests.
    while (!wait_pgm(&printer.prog, 100, &status) && !end_signal) {
    }
    if (end_signal) {
        pid_t pid = printer.prog.process_id;
        kill(pid, SIGTERM);
        if (!wait_pgm(&printer.prog, RUNNER_STOP_MS, &status)) {
            kill(pid, SIGKILL);
            wait_pgm(&printer.prog, -1, &status);
        }
    }
    // Restored before the raise below, which would otherwise only reach on_end_signal and store
    // the number again.
    for (int i = 0; i < 3; i++) sigaction(signals[i], &old[i], nullptr);
    if (end_signal) raise(end_signal);  // the scratch directory goes, then pevcli

    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "pevcli %s: pevgs was ended by signal %d (%s)\n", command,
                     WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        std::fprintf(stderr, "pevcli %s: the job failed (pevgs exit status %d)\n", command,
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 1;
}
