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

int map_page(int index) {
    DOCUMENT *doc = psfile.doc;
    if (doc && doc->pageorder == DESCEND) return static_cast<int>(doc->numpages) - index - 1;
    return index;
}
