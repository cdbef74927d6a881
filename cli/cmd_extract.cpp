// pevcli extract FILE PAGES OUT.ps [--reverse]: Extract without the dialogs.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/pevcli.h"
#include "cli/print_common.h"
#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "settings/settings.h"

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
    if (psfile.ispdf) {
        std::fputs("pevcli extract: a PDF is converted with the viewer's Extract or with "
                   "pevcli print --device ps2write\n", stderr);
        psfile_free(&psfile);
        return 2;
    }
    std::string pages = std::strcmp(plain[1], "all") == 0 ? "" : plain[1];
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
