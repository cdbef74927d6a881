// pevcli links: shows one page through the interpreter thread, as the viewer does, and
// lists the links that page reported.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/pevcli.h"
#include "cli/page_list.h"
#include "cli/show_page.h"
#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/settings.h"

namespace {

const char links_usage[] = "usage: pevcli links FILE PAGE\n";

}  // namespace

int cmd_links(int argc, char **argv) {
    if (argc != 2) {
        fputs(links_usage, stderr);
        return 2;
    }
    long long page;
    if (!parse_page_number(argv[1], &page)) {
        fprintf(stderr, "pevcli links: bad page number '%s'\n", argv[1]);
        return 2;
    }
    init_options();
    option.depth = 24;
    option.xdpi = option.ydpi = 18;  // the links do not depend on the bitmap
    option.auto_orientation = 1;
    bool paged = false;
    PSFILE *p = show_page_open("links", argv[0], page, &paged);
    if (!p) return 2;
    std::vector<PDFLINK> links;
    PageShow show;
    show.command = "links";
    show.pages = PageList::single(page);
    show.on_page = [&links](int) {
        PDFLINK l;
        std::vector<PDFLINK> newest_first;
        for (int i = 0; pdf_get_link(i, &l); i++) newest_first.push_back(l);
        links.assign(newest_first.rbegin(), newest_first.rend());
        return std::string();
    };
    if (show_page(p, paged, show) != 0) return 2;
    // One line a link: rectangle in points, target page (0: unknown), border, colour, and
    // the address of a link out of the document.
    for (const PDFLINK &l : links) {
        printf("rect %d %d %d %d page %d border %g %g %g", l.rect[0], l.rect[1], l.rect[2],
               l.rect[3], l.page, l.border[0], l.border[1], l.border[2]);
        if (l.color_valid) printf(" color %g %g %g", l.color[0], l.color[1], l.color[2]);
        if (!l.uri.empty()) {
            // One word on one line whatever the document put in it.
            std::string word;
            for (unsigned char c : l.uri) {
                char hex[4];
                snprintf(hex, sizeof hex, "%%%02X", c);
                word += c <= ' ' || c == 0x7f ? std::string(hex) : std::string(1, (char)c);
            }
            printf(" uri %s", word.c_str());
        }
        printf("\n");
    }
    return 0;
}
