// pevcli print FILE [--queue Q] [--device D [--resolution R]] [--to-file OUT] [--reverse]
// [--timeout SECONDS] [PAGES]: a print job on the viewer's roads, without the dialogs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/pevcli.h"
#include "cli/print_common.h"
#include "docmodel/psfile.h"
#include "platform/cnum.h"
#include "platform/exec.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "settings/options.h"
#include "settings/settings.h"

namespace {

// One print job is prepared from the command line and followed to its end. The arguments are
// checked first, then the queue or device, and the document is opened after that. The choices go
// into the globals `option`, `psfile`, `printer` and `runner_start`, which the printing code
// shares. pevola_cprint prepares the job, start_runner follows if that succeeded, and cli_wait_job
// gives the exit status.
const char usage[] =
    "usage: pevcli print FILE [--queue Q] [--device D [--resolution R]] [--to-file OUT]\n"
    "                         [--reverse] [--timeout SECONDS] [PAGES]\n";

// In /tmp, "a.ps" becomes "/tmp/a.ps"; an absolute name is kept, null gives an empty string, and
// the name stays relative if the current directory cannot be had. An empty name would become the
// directory itself, so the caller tests for that first.
std::string absolute(const char *name) {
    if (!name || name[0] == '/') return name ? name : "";
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + "/" + name;
}

// Releases the current document as well, so the caller should return at once and not use `psfile`
// again. It is also called before a document has been opened.
int fail(int status, const std::string &text) {
    std::fprintf(stderr, "pevcli print: %s\n", text.c_str());
    psfile_free(&psfile);
    return status;
}

// resolution_valid: "X" or "XxY", each a number of dots per inch from 1 to 10000.
bool resolution_valid(const std::string &text) {
    char *end = nullptr;
    // `end` is left at the first character not read. For "360x180" x is 360 and `end` is at the
    // "x", then y is 180 and `end` is at the terminator; "300dpi" stops at the "d" and is refused.
    float x = c_strtof(text.c_str(), &end);
    auto fits = [](float v) { return std::isfinite(v) && v >= 1 && v <= 10000; };
    if (!end || end == text.c_str() || !fits(x)) return false;
    if (*end == 'x') {
        // Kept apart because the next call overwrites `end`; finding both equal afterwards shows
        // that no number followed, as in "360x".
        const char *y_text = end + 1;
        float y = c_strtof(y_text, &end);
        if (!end || end == y_text || !fits(y)) return false;
    }
    return *end == '\0';
}

}  // namespace

int cmd_print(int argc, char **argv) {
    std::string file, queue, device, resolution, output, pages;
    bool have_queue = false, reverse = false;
    double timeout = 300;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next word and moves the loop's own `i` past it. Without a next word it returns
        // false, which leads to the usage text.
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--queue") {
            ok = value(queue);
            // Affects just the wording of a failed lookup: an unknown queue or no default queue.
            have_queue = true;
        } else if (a == "--device") {
            ok = value(device);
        } else if (a == "--resolution") {
            ok = value(resolution);
        } else if (a == "--to-file") {
            ok = value(output);
        } else if (a == "--reverse") {
            reverse = true;
        } else if (a == "--timeout") {
            std::string t;
            char *end = nullptr;
            ok = value(t);
            float s = ok ? c_strtof(t.c_str(), &end) : 0;
            // The range is written as a negated test so that NaN, which fails both comparisons, is
            // refused too. A missing value skips this message and gets the usage text.
            if (ok && (!end || *end || t.empty() || !(s >= 0 && s <= 1e7))) {
                std::fprintf(stderr, "pevcli print: bad timeout '%s' (seconds, 0 for none)\n",
                             t.c_str());
                return 2;
            }
            timeout = s;
        } else if (a.rfind("--", 0) == 0) {
            ok = false;
        } else if (file.empty()) {
            file = a;
        } else if (pages.empty()) {
            pages = a;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    // A file name or a resolution makes sense only with a device; a device alone is accepted and
    // prints to a queue.
    if (file.empty() || (!output.empty() && device.empty()) || (device.empty() && !resolution.empty())) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (!resolution.empty() && !resolution_valid(resolution)) {
        std::fprintf(stderr,
                     "pevcli print: bad resolution '%s' (dots per inch from 1 to 10000, as 300 "
                     "or 360x180)\n",
                     resolution.c_str());
        return 2;
    }
    // From here on "all" and no PAGES at all are the same case.
    if (pages == "all") pages.clear();
    file = absolute(file.c_str());
    if (!output.empty()) output = absolute(output.c_str());
    // A job file on a disk at its size limit fails its write, which is reported, rather than
    // ending pevcli.
    signal(SIGXFSZ, SIG_IGN);

    init_options();
    settings_init_paths();
    // The profile is read before the command line's values go into `option` further down; the
    // other way round it could overwrite them.
    read_profile(szIniFile.c_str());  // device properties and queue options
    quiet_shell_reset();

    if (output.empty()) {
        QUEUE_INFO info;
        std::string why;
        int found = queue_lookup(queue, &info, &why);
        if (found == QUEUE_NO_SERVICE) return fail(1, why);
        if (found == QUEUE_NONE)
            return fail(2, have_queue ? "unknown queue \"" + queue + "\"" : "no default queue");
        if (info.prints_to_file)
            return fail(2, "queue \"" + queue + "\" prints into a file and is not offered for "
                           "printing (use --device D --to-file OUT)");
    }
    if (!device.empty()) {
        std::vector<std::string> offered = interpreter_devices_here();
        if (offered.empty()) return fail(2, "cannot ask the interpreter for its devices");
        if (!check_devices({device}, offered).empty())
            return fail(2, "unknown device \"" + device + "\"");
        // The final null needs a byte too: an array of 16 would take 15 characters. With this
        // check the snprintf calls below cannot cut a name short.
        if (device.size() >= sizeof option.printer_device) return fail(2, "device name too long");
        if (resolution.size() >= sizeof option.printer_resolution)
            return fail(2, "resolution too long");
    }

    if (!cli_open_document("print", file.c_str())) return 2;
    if (psfile.ispdf && !pages.empty()) {
        // Pages of a PDF are chosen once the interpreter has counted them, as the viewer
        // counts them when it shows the document.
        std::string why = cli_count_pdf_pages();
        cli_report_boxes("print");
        if (!why.empty()) return fail(1, why + " in " + file);
    }
    if (!pages.empty()) {
        std::string error;
        if (!select_pages(pages, error)) return fail(2, error);
    } else if (psfile.doc && psfile.doc->numpages > 0) {
        std::string error;
        select_pages("", error);
    }
    psfile.page_reverse = reverse;

    option.printer_queue = queue;
    // Without a device the job goes out as PostScript; with one, the interpreter's device is used.
    option.print_postscript = device.empty();
    option.print_to_file = !output.empty();
    std::snprintf(option.printer_device, sizeof option.printer_device, "%s", device.c_str());
    std::snprintf(option.printer_resolution, sizeof option.printer_resolution, "%s",
                  resolution.c_str());
    // Answers the file name question that printing to a file asks, so it must be queued after
    // quiet_shell_reset and before pevola_cprint.
    if (!output.empty()) quiet_shell_queue_filename(output);
    runner_start.batch = 1;
    runner_start.timeout = timeout;

    if (!dfreopen()) {
        cli_report_boxes("print");
        return fail(1, "cannot read " + file);
    }
    int started = pevola_cprint(printer.psname, printer.optname);
    // Closed whether or not the job could be prepared, and before the runner starts.
    dfclose();
    // Stays nonzero only if both the preparation and the start succeeded.
    if (started) started = start_runner();
    int reported = cli_report_boxes("print");
    if (!started) {
        psfile_free(&psfile);
        // Sent raw into the queue, or failed (said above, or at least here).
        if (printer.sent) return 0;
        // Said only if no message box has explained the failure already.
        if (!reported) std::fputs("pevcli print: the job was not sent\n", stderr);
        return 1;
    }
    // The job runs in the runner, which writes the interpreter's error lines to standard
    // error; a script wants the job done when this command returns.
    int rc = cli_wait_job("print");
    psfile_free(&psfile);
    return rc;
}
