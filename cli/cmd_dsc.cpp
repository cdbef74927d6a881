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

// The document is opened as the viewer opens it (a gzip document through its decompressed
// scratch copy, whose offsets the listing then gives; PDF and DOS EPS recognised, page labels
// completed), and what the viewer would say in a message box goes to standard error.
static int dsc_list(const char *name)
{
    init_options();
    quiet_shell_reset();
    PSFILE *p = pevola_openfile(name);
    for (const std::string &b : quiet_shell_boxes()) {
        std::fputs(b.c_str(), stderr);
        if (b.empty() || b.back() != '\n') std::fputc('\n', stderr);
    }
    if (!p) {
        std::fprintf(stderr, "pevcli: cannot read '%s'\n", name);
        return 2;
    }
    // A long document lists tens of thousands of rows: written in large blocks.
    static char out_buffer[64 * 1024];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    if (p->doc)
        dsc_dump_rows(*p->doc, name, [](const char *row) { std::fputs(row, stdout); });
    else
        std::printf("No DSC comments\n");
    e_free_psfile(p);
    // Whether standard output took it all is checked, and said, once for every subcommand.
    return 0;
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
    std::fclose(f);
    return dsc_list(name);
}
