// pevcli print FILE [--queue Q] [--device D [--resolution R]] [--to-file OUT] [--reverse]
// [PAGES]: a print job on the viewer's roads, without the dialogs.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

#include "cli/pevcli.h"
#include "cli/print_common.h"
#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "settings/options.h"
#include "settings/settings.h"

namespace {

const char usage[] =
    "usage: pevcli print FILE [--queue Q] [--device D [--resolution R]] [--to-file OUT]\n"
    "                         [--reverse] [PAGES]\n";

std::string absolute(const char *name) {
    if (!name || name[0] == '/') return name ? name : "";
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + "/" + name;
}

int fail(const char *text, const std::string &detail = "") {
    std::fprintf(stderr, "pevcli print: %s%s\n", text, detail.c_str());
    psfile_free(&psfile);
    return 2;
}

}  // namespace

int cmd_print(int argc, char **argv) {
    std::string file, queue, device, resolution, output, pages;
    bool have_queue = false, reverse = false;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--queue") {
            ok = value(queue);
            have_queue = true;
        } else if (a == "--device") {
            ok = value(device);
        } else if (a == "--resolution") {
            ok = value(resolution);
        } else if (a == "--to-file") {
            ok = value(output);
        } else if (a == "--reverse") {
            reverse = true;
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
    if (file.empty() || (!output.empty() && device.empty()) || (device.empty() && !resolution.empty())) {
        std::fputs(usage, stderr);
        return 2;
    }
    file = absolute(file.c_str());
    if (!output.empty()) output = absolute(output.c_str());

    init_options();
    settings_init_paths();
    read_profile(szIniFile.c_str());  // device properties and queue options
    quiet_shell_reset();

    if (output.empty()) {
        int found = spl_find_queue(queue, nullptr);
        quiet_shell_reset();
        if (found != 0)
            return fail(have_queue ? "unknown queue " : "no default queue",
                        have_queue ? "\"" + queue + "\"" : "");
    }
    if (!device.empty()) {
        std::vector<std::string> offered = interpreter_devices_here();
        if (offered.empty()) return fail("cannot ask the interpreter for its devices");
        if (!check_devices({device}, offered).empty())
            return fail("unknown device ", "\"" + device + "\"");
        if (device.size() >= sizeof option.printer_device) return fail("device name too long");
        if (resolution.size() >= sizeof option.printer_resolution)
            return fail("resolution too long");
    }

    if (!cli_open_document("print", file.c_str())) return 2;
    if (!pages.empty()) {
        std::string error;
        if (!select_pages(pages, error)) return fail(error.c_str());
    } else if (psfile.doc && psfile.doc->numpages > 0) {
        std::string error;
        select_pages("", error);
    }
    psfile.page_reverse = reverse;

    option.printer_queue = queue;
    option.print_postscript = device.empty();
    option.print_to_file = !output.empty();
    std::snprintf(option.printer_device, sizeof option.printer_device, "%s", device.c_str());
    std::snprintf(option.printer_resolution, sizeof option.printer_resolution, "%s",
                  resolution.c_str());
    if (!output.empty()) quiet_shell_queue_filename(output);

    if (!dfreopen()) {
        cli_report_boxes("print");
        return fail("cannot read ", file);
    }
    int started = pevola_cprint(printer.psname, printer.optname);
    dfclose();
    if (started) started = start_runner();
    int reported = cli_report_boxes("print");
    if (started) {
        // The job runs in the runner; a script wants it done when this command returns.
        int status = 0;
        wait_pgm(&printer.prog, -1, &status);
        psfile_free(&psfile);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    psfile_free(&psfile);
    return reported ? 1 : 0;
}
