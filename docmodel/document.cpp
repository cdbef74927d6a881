/*
 * Holds the paper size table, the allocation helpers and the release of a scanned document. The
 * helpers never return null: when memory runs out they go through dm_fatal_memory, which ends the
 * process, so callers need no check of their own.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docmodel/document.h"
#include "docmodel/memfatal.h"
#include "platform/shell.h"

DOC_MEDIA papersizes[] = {
    {const_cast<char *>("Letter"), 612, 792},
    {const_cast<char *>("LetterSmall"), 612, 792},
    {const_cast<char *>("Tabloid"), 792, 1224},
    {const_cast<char *>("Ledger"), 1224, 792},
    {const_cast<char *>("Legal"), 612, 1008},
    {const_cast<char *>("Statement"), 396, 612},
    {const_cast<char *>("Executive"), 540, 720},
    {const_cast<char *>("A3"), 842, 1190},
    {const_cast<char *>("A4"), 595, 842},
    {const_cast<char *>("A4Small"), 595, 842},
    {const_cast<char *>("A5"), 420, 595},
    {const_cast<char *>("B4"), 729, 1032},
    {const_cast<char *>("B5"), 516, 729},
    {const_cast<char *>("Folio"), 612, 936},
    {const_cast<char *>("Quarto"), 610, 780},
    {const_cast<char *>("10x14"), 720, 1008},
    {nullptr, 0, 0},
};

void dm_fatal_memory()
{
    static const char text[] = "Fatal Error: Dynamic memory exhausted.\n";
    // Standard error first: it needs no memory and no window. Then the message box, on the
    // window thread only; what failed is mostly one large allocation, and the box has a
    // good chance of the memory it needs.
    std::fputs(text, stderr);
    if (shell_on_window_thread())
        message_box(text, MB_CRITICAL);
    std::exit(-1);
}

void *dm_calloc(size_t count, size_t size)
{
    // A zero count or size becomes 1, because calloc may answer null for an empty request and that
    // would pass for exhausted memory.
    void *p = std::calloc(count ? count : 1, size ? size : 1);
    if (!p)
        dm_fatal_memory();
    return p;
}

void *dm_realloc(void *ptr, size_t size)
{
    // Size 0 could free the block and return null, which would also look like exhaustion.
    void *p = std::realloc(ptr, size ? size : 1);
    if (!p)
        dm_fatal_memory();
    return p;
}

char *dm_strdup(const char *text)
{
    char *p = strdup(text);
    if (!p)
        dm_fatal_memory();
    return p;
}

// Labels and media names go first, since they are reached through the arrays freed below. The
// media pointers of the pages and default_page_media point into the media array, so they are not
// freed themselves.
void psfree(DOCUMENT *doc)
{
    if (!doc)
        return;
    if (doc->pages) {
        for (unsigned int i = 0; i < doc->numpages; i++)
            std::free(doc->pages[i].label);
    }
    if (doc->media) {
        for (unsigned int i = 0; i < doc->nummedia; i++)
            std::free(doc->media[i].name);
    }
    std::free(doc->title);
    std::free(doc->date);
    std::free(doc->pages);
    std::free(doc->media);
    std::free(doc->doseps);
    std::free(doc);
}
