// The texts of the status bar that describe the document. The interpreter thread replaces
// the document record (a new document, the pages of a PDF once its head has run), so they
// are taken under the request lock.
#include <cstdio>
#include <cstring>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/interp.h"
#include "resources/strings.h"
#include "view/view.h"

std::string status_file_name() {
    if (!request_mutex()) return "";
    std::string name = psfile.name;
    release_mutex();
    return name.substr(name.find_last_of('/') + 1);
}

std::string status_page_text() {
    if (!request_mutex()) return "";
    std::string text;
    char buf[512];
    if (psfile.name.empty()) {
        // nothing open: no page text
    } else if (psfile.doc && psfile.doc->numpages == 0) {
        // No pages are listed: there is no "n of 0", only the page shown now.
        std::snprintf(buf, sizeof buf, "%s%d", load_string(612), psfile.pagenum);
        text = buf;
    } else if (const DOCUMENT *doc = psfile.doc) {
        const char *label = " ";
        int n = psfile.pagenum;
        if (n >= 1 && unsigned(n) <= doc->numpages) {
            const char *l = doc->pages[map_page(n - 1)].label;
            if (l && *l) label = l;
        }
        std::snprintf(buf, sizeof buf, load_string(620), label, n, int(doc->numpages));
        text = buf;
        if (zoom) text += load_string(635);
    } else if (gsdll.state == ISTATE_IDLE) {
        text = load_string(652);
    } else {
        std::snprintf(buf, sizeof buf, "%s%d", load_string(612), psfile.pagenum);
        text = buf;
    }
    release_mutex();
    return text;
}
