// The paper the page is shown on, and the order in which the document's pages are shown.
#include <strings.h>

#include "docmodel/psfile.h"
#include "settings/options.h"

int get_paper_size_index() {
    for (int i = 0; papersizes[i].name; i++)
        if (strcasecmp(papersizes[i].name, option.medianame) == 0) return i;
    return -1;
}

int get_paper_width() {
    int i = get_paper_size_index();
    if (i < 0) return option.media_rotate ? option.user_height : option.user_width;
    return option.media_rotate ? papersizes[i].height : papersizes[i].width;
}

int get_paper_height() {
    int i = get_paper_size_index();
    if (i < 0) return option.media_rotate ? option.user_width : option.user_height;
    return option.media_rotate ? papersizes[i].width : papersizes[i].height;
}

// A box fits a paper when its upper right corner lies on it; producers round the corners
// of a box that fills the paper outwards, by a point or so.
static bool box_fits(const int *bb, int width, int height) {
    const int slack = 2;
    return bb[2] <= width + slack && bb[3] <= height + slack;
}

void get_page_paper(int page, int *width, int *height) {
    int w = get_paper_width(), h = get_paper_height();
    const DOCUMENT *doc = psfile.doc;
    if (doc && !psfile.ispdf) {
        const DOC_PAGE *pg = nullptr;
        if (page >= 1 && page <= static_cast<int>(doc->numpages))
            pg = &doc->pages[map_page(page - 1)];
        if (pg && pg->media && pg->media->width > 0 && pg->media->height > 0 &&
            !psfile.media_chosen) {
            w = option.media_rotate ? pg->media->height : pg->media->width;
            h = option.media_rotate ? pg->media->width : pg->media->height;
        }
        const bool no_orientation = doc->orientation == ORIENT_NONE &&
                                    doc->default_page_orientation == ORIENT_NONE &&
                                    (!pg || pg->orientation == ORIENT_NONE);
        if (option.auto_orientation && no_orientation) {
            const int *bb = pg && (pg->boundingbox[2] > pg->boundingbox[0] &&
                                   pg->boundingbox[3] > pg->boundingbox[1])
                                ? pg->boundingbox
                                : doc->boundingbox;
            if (bb[2] > bb[0] && bb[3] > bb[1] && !box_fits(bb, w, h) && box_fits(bb, h, w)) {
                int t = w;
                w = h;
                h = t;
            }
        }
    }
    *width = w;
    *height = h;
}

int map_page(int index) {
    DOCUMENT *doc = psfile.doc;
    if (doc && doc->pageorder == DESCEND) return static_cast<int>(doc->numpages) - index - 1;
    return index;
}
