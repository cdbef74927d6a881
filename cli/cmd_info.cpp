// pevcli info: the Info dialog's document summary as "Label: value" lines.
#include <cstdio>
#include <string>

#include "cli/pevcli.h"
#include "docmodel/psfile.h"
#include "view/view.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"

int cmd_info(int argc, char **argv) {
    if (argc != 1) {
        fputs("usage: pevcli info FILE\n", stderr);
        return 2;
    }
    init_options();
    quiet_shell_reset();
    PSFILE *p = pevola_openfile(argv[0]);
    if (!p) {
        fprintf(stderr, "pevcli info: cannot open %s\n", argv[0]);
        for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "%s\n", b.c_str());
        return 2;
    }
    psfile_free(&psfile);
    psfile = *p;  // the summary describes the current document
    delete p;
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
    psfile_free(&psfile);
    return 0;
}
