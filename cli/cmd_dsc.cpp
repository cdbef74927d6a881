// pevcli dsc FILE: the scanner's view of a document, as the debug listing prints it.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/pevcli.h"
#include "docmodel/document.h"
#include "docmodel/dscdump.h"
#include "interp/msglog.h"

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
