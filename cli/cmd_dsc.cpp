// pevcli dsc FILE: the scanner's view of a document, as the debug listing prints it.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>

#include "cli/pevcli.h"
#include "docmodel/document.h"
#include "docmodel/dscdump.h"
#include "docmodel/psfile.h"
#include "view/view.h"
#include "platform/msglog.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"

// A gzip document is scanned as the viewer reads it: through its decompressed scratch
// copy, whose offsets the listing then gives.
static int dsc_gzip(const char *name)
{
    init_options();
    quiet_shell_reset();
    PSFILE *p = pevola_openfile(name);
    std::fputs(gs_copymess().c_str(), stderr);
    if (!p) {
        for (const std::string &b : quiet_shell_boxes()) std::fprintf(stderr, "%s\n", b.c_str());
        std::fprintf(stderr, "pevcli: cannot read '%s'\n", name);
        return 2;
    }
    if (p->doc)
        dsc_dump_rows(*p->doc, name, [](const char *row) { std::fputs(row, stdout); });
    else
        std::printf("No DSC comments\n");
    e_free_psfile(p);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int cmd_dsc(int argc, char **argv)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: pevcli dsc FILE\n");
        return 2;
    }
    const char *name = argv[0];
    FILE *f = std::fopen(name, "rb");
    if (!f) {
        std::fprintf(stderr, "pevcli: cannot open '%s': %s\n", name, std::strerror(errno));
        return 2;
    }
    // A directory opens but cannot be read; find that out before scanning.
    errno = 0;
    int c = std::fgetc(f);
    if (c == EOF && std::ferror(f)) {
        int err = errno ? errno : EIO;
        std::fprintf(stderr, "pevcli: cannot read '%s': %s\n", name, std::strerror(err));
        std::fclose(f);
        return 2;
    }
    if (c == 0x1f && std::fgetc(f) == 0x8b) {
        std::fclose(f);
        return dsc_gzip(name);
    }
    DOCUMENT *doc = psscan(f);
    std::fclose(f);
    // The scanner's warnings go to the log; here the user reads them on standard error.
    std::string warnings = gs_copymess();
    std::fputs(warnings.c_str(), stderr);
    if (!doc) {
        std::printf("No DSC comments\n");
        return 0;
    }
    dsc_dump_rows(*doc, name, [](const char *row) { std::fputs(row, stdout); });
    psfree(doc);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
