#include "cli/print_common.h"

#include <cstdio>
#include <string>

#include "docmodel/psfile.h"
#include "view/view.h"
#include "platform/shell_quiet.h"

int cli_open_document(const char *command, const char *name) {
    PSFILE *p = pevola_openfile(name);
    if (!p) {
        cli_report_boxes(command);
        std::fprintf(stderr, "pevcli %s: cannot open %s\n", command, name);
        return 0;
    }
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
