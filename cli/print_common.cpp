#include "cli/print_common.h"

#include <cstdio>
#include <string>

#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/shell_quiet.h"
#include "view/view.h"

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

std::string cli_count_pdf_pages() {
    multithread = 0;  // this thread is the interpreter's
    if (!gs_load_dll()) return "the interpreter library could not be loaded";
    std::string why;
    if (gs_dll_init(gsdll.callback, 0) != 0) {
        why = "the interpreter could not be started";
    } else {
        execute_code = 0;
        int code = gsdll.proc_execute_begin();
        if (!code) code = pdf_head();
        if (!code && psfile.doc) code = pdf_trailer();
        if (code) why = "the interpreter reported an error while counting the pages";
        else if (!psfile.doc) why = "the interpreter did not count the pages";
        if (execute_code >= 0) gsdll.proc_execute_end();
        gsdll.proc_exit();
    }
    gs_free_dll();
    while (quiet_shell_wait_message(0)) {
    }
    return why;
}
