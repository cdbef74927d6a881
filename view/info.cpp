// The document summary of the Info dialog and of `pevcli info`.
#include <cstdio>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "view/view.h"

// The summary is read from the document record under the request lock: the interpreter
// thread may be replacing it.
static std::vector<INFO_ROW> summary();

// An empty result means the request lock was not obtained; with no file open there is still one
// row, so a caller can tell the two apart.
std::vector<INFO_ROW> info_init() {
    if (!request_mutex()) return {};
    std::vector<INFO_ROW> rows = summary();
    release_mutex();
    return rows;
}

// Must run with the request lock held, as psfile.doc is followed throughout. Rows come in
// ascending item order, 411 to 421.
static std::vector<INFO_ROW> summary() {
    std::vector<INFO_ROW> rows;
    if (psfile.name.empty()) {
        rows.push_back({411, load_string(611)});
        return rows;
    }
    rows.push_back({411, psfile.name});
    const DOCUMENT *doc = psfile.doc;
    std::string type;
    // The type is joined from prefixes and one final kind: a gzip file with ctrld set and a plain
    // DOCUMENT gives "gzip ", then string 633, then 629.
    if (psfile.gzip) type += "gzip ";
    if (psfile.bzip2) type += "bzip2 ";
    if (psfile.ctrld) type += load_string(633);
    else if (psfile.pjl) type += load_string(634);
    // ispdf is tested first, so it wins even when a DOCUMENT exists. A non-zero psfile.preview is
    // itself the string id; zero falls back to 625.
    if (psfile.ispdf) type += load_string(631);
    else if (doc && doc->epsf) type += load_string(psfile.preview ? psfile.preview : 625);
    else if (doc) type += load_string(629);
    else type += load_string(option.ignore_dsc ? 632 : 630);
    rows.push_back({412, type});
    char buf[512];
    if (doc) {
        rows.push_back({413, doc->title ? doc->title : ""});
        rows.push_back({414, doc->date ? doc->date : ""});
        std::snprintf(buf, sizeof buf, "%d %d %d %d", doc->boundingbox[0], doc->boundingbox[1],
                      doc->boundingbox[2], doc->boundingbox[3]);
        rows.push_back({415, buf});
        rows.push_back({416, doc->orientation == PORTRAIT    ? load_string(616)
                             : doc->orientation == LANDSCAPE ? load_string(615)
                                                             : ""});
        rows.push_back({417, doc->pageorder == ASCEND    ? load_string(617)
                             : doc->pageorder == DESCEND ? load_string(618)
                             : doc->pageorder == SPECIAL ? load_string(619)
                                                         : ""});
        buf[0] = '\0';
        // buf still holds the bounding box, so it is emptied first for documents without default
        // media.
        if (const DOC_MEDIA *m = doc->default_page_media)
            std::snprintf(buf, sizeof buf, "%s %d %d", m->name ? m->name : "", m->width,
                          m->height);
        rows.push_back({418, buf});
        std::snprintf(buf, sizeof buf, "%u", doc->numpages);
        rows.push_back({419, buf});
        buf[0] = '\0';
        // pagenum counts from 1 but map_page takes an index from 0. The range check keeps a bad
        // index out of pages[] and leaves the row empty.
        int index = map_page(psfile.pagenum - 1);
        if (doc->numpages && index >= 0 && index < static_cast<int>(doc->numpages)) {
            const char *label = doc->pages[index].label;
            std::snprintf(buf, sizeof buf, "\"%s\"   %d", label ? label : "", psfile.pagenum);
        }
        rows.push_back({420, buf});
    } else {
        // Blank rows for the same eight items keep the list at eleven rows with or without a
        // DOCUMENT.
        for (int item = 413; item <= 420; item++) rows.push_back({item, ""});
    }
    std::snprintf(buf, sizeof buf, "%d x %d", display.width, display.height);
    rows.push_back({421, buf});
    return rows;
}

