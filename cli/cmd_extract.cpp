// pevcli extract FILE PAGES OUT.ps [--reverse]: Extract without the dialogs. A PDF is
// converted to PostScript as the viewer's Extract converts it, through the runner.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/pevcli.h"
#include "cli/print_common.h"
#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "settings/settings.h"

namespace {

int fail(int status, const std::string &text) {
    std::fprintf(stderr, "pevcli extract: %s\n", text.c_str());
    psfile_free(&psfile);
    return status;
}

// extract_pdf: the selected pages of the open PDF converted to PostScript into `output`,
// waiting for the runner. Its pages are counted first, as the viewer counts them when it
// shows the document.
int extract_pdf(std::string output, const std::string &pages, int reverse) {
    if (output.empty() || output[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) output = std::string(cwd) + "/" + output;
    }
    // A job file on a disk at its size limit fails its write, which is reported, rather
    // than ending pevcli.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string why = cli_count_pdf_pages();
    cli_report_boxes("extract");
    if (!why.empty()) return fail(1, why + " in " + psfile.name);
    std::string error;
    if (!select_pages(pages, error)) return fail(2, error);
    psfile.page_reverse = reverse;
    runner_start.batch = 1;
    int started = pevola_pdf2ps(output.c_str());
    cli_report_boxes("extract");
    if (!started) return fail(1, "the conversion was not started");
    int rc = cli_wait_job("extract");
    psfile_free(&psfile);
    return rc;
}

}  // namespace

int cmd_extract(int argc, char **argv) {
    const char *usage = "usage: pevcli extract FILE PAGES OUT.ps [--reverse]\n";
    int reverse = 0;
    std::vector<const char *> plain;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--reverse") == 0)
            reverse = 1;
        else
            plain.push_back(argv[i]);
    }
    if (plain.size() != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    init_options();
    quiet_shell_reset();
    if (!cli_open_document("extract", plain[0])) return 2;
    std::string pages = std::strcmp(plain[1], "all") == 0 ? "" : plain[1];
    if (psfile.ispdf) return extract_pdf(plain[2], pages, reverse);
    std::string error;
    int ok = psfile_extract_pages(plain[2], pages, reverse, error);
    cli_report_boxes("extract");
    psfile_free(&psfile);
    if (!ok) {
        std::fprintf(stderr, "pevcli extract: %s\n", error.c_str());
        return 2;
    }
    return 0;
}
