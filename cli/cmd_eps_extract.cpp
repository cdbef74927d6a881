// pevcli eps-extract: the PostScript or the preview section of a DOS EPS file, as Edit |
// Extract EPS writes it.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/pevcli.h"
#include "docmodel/psfile.h"
#include "view/view.h"
#include "eps/eps.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"

int cmd_eps_extract(int argc, char **argv) {
    if (argc != 3 || (std::strcmp(argv[1], "ps") != 0 && std::strcmp(argv[1], "preview") != 0)) {
        fputs("usage: pevcli eps-extract FILE ps|preview OUT\n", stderr);
        return 2;
    }
    init_options();
    quiet_shell_reset();
    PSFILE *p = pevola_openfile(argv[0]);
    if (!p) {
        fprintf(stderr, "pevcli eps-extract: cannot open %s\n", argv[0]);
        for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
        return 2;
    }
    // The open may have warned (a bad header): that is part of the answer.
    for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
    psfile_free(&psfile);
    psfile = *p;
    delete p;
    quiet_shell_queue_filename(argv[2]);
    quiet_shell_set_echo(true);
    int done = eps_command(std::strcmp(argv[1], "ps") == 0 ? IDM_EXTRACTPS : IDM_EXTRACTPRE);
    quiet_shell_set_echo(false);
    psfile_free(&psfile);
    return done ? 0 : 2;
}
