// pevcli info: the Info dialog's document summary as "Label: value" lines.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/pevcli.h"
#include "cli/print_common.h"
#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/msglog.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "view/view.h"

int cmd_info(int argc, char **argv) {
    if (argc != 1) {
        fputs("usage: pevcli info FILE\n", stderr);
        return 2;
    }
    init_options();
    quiet_shell_reset();
    gs_clearmess();
    PSFILE *p = pevola_openfile(argv[0]);
    if (!p) {
        fprintf(stderr, "pevcli info: cannot open %s\n", argv[0]);
        for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
        return 2;
    }
    psfile_free(&psfile);
    psfile = *p;  // the summary describes the current document
    delete p;
    if (psfile.ispdf) {
        std::string why = cli_count_pdf_pages(true);
        if (!why.empty()) {
            fprintf(stderr, "pevcli info: %s\n", why.c_str());
            for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
            std::string log = gs_copymess();
            if (!log.empty()) fprintf(stderr, "--- interpreter messages ---\n%s", log.c_str());
            psfile_free(&psfile);
            return 2;
        }
    }
    if (psfile.ispdf) {
        // A page box the viewer could not use is said, with the box as the document gave it;
        // the lines below then show the box that takes its place.
        std::string log = gs_copymess();
        for (size_t at = 0; (at = log.find(pdf_box_refused, at)) != std::string::npos;) {
            size_t end = log.find('\n', at);
            if (at == 0 || log[at - 1] == '\n')
                fprintf(stderr, "pevcli info: %s\n", log.substr(at, end - at).c_str());
            at = end == std::string::npos ? log.size() : end;
        }
    }
    static const struct {
        int item;
        const char *label;
    } labels[] = {{411, "Name"},         {412, "Type"},          {413, "Title"},
                  {414, "Date"},         {415, "Bounding box"},  {416, "Orientation"},
                  {417, "Page order"},   {418, "Default media"}, {419, "Pages"},
                  {420, "Current page"}, {421, "Bitmap"}};
    for (const INFO_ROW &row : info_init()) {
        for (const auto &l : labels) {
            if (l.item != row.item || l.item >= 420) continue;  // no page shown, no bitmap
            printf("%s: %s\n", l.label, row.text.c_str());
        }
    }
    if (psfile.ispdf && psfile.doc && psfile.doc->numpages > 0) {
        // The bounding box above is the first page's crop box; its media box as well.
        const int *m = psfile.doc->default_page_boundingbox;
        printf("Media box: %d %d %d %d\n", m[0], m[1], m[2], m[3]);
    }
    psfile_free(&psfile);
    return 0;
}
