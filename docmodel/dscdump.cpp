/*
 * Turns a scanned DOCUMENT into readable text, passing the sink one finished row at a time.
 * dsc_dump_rows goes from the document's own fields through its sections, media and DOS EPS header
 * to the pages, and row does the formatting for all of them. The document is only read, and absent
 * optional parts get a row or an empty text of their own.
 */
#include "docmodel/dscdump.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Rows are short except where a file name, title or label is printed; those are bounded
// only by the file system and the 256-byte line, so the row grows to fit.
__attribute__((format(printf, 2, 3))) void row(const std::function<void(const char *)> &sink,
                                                const char *format, ...)
{
    // The sink gets a pointer into this buffer or into big below, both gone when row returns, so
    // it must copy what it wants to keep. A text of 511 characters still fits here with its
    // terminator; one of 512 takes the second path.
    char small[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        sink(small);
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf has used up the argument list, so it must be started again before the
    // same arguments are formatted a second time.
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    sink(big.c_str());
}

// Subtracting pointers gives the position in the array: an m that points at doc.media + 2 yields
// 2. m must point into this document's media, so callers test for null first.
int media_index(const DOCUMENT &doc, const DOC_MEDIA *m)
{
    return static_cast<int>(m - doc.media);
}

} // namespace

void dsc_dump_rows(const DOCUMENT &doc, const char *name,
                   const std::function<void(const char *)> &sink)
{
    row(sink, "DSC dump for %s\n", name ? name : "");
    row(sink, "espf=%d\n", doc.epsf);
    if (doc.title)
        row(sink, "title=\"%s\"\n", doc.title);
    else
        row(sink, "No title\n");
    if (doc.date)
        row(sink, "date=\"%s\"\n", doc.date);
    else
        row(sink, "No date\n");
    row(sink, "pageorder=%d\n", doc.pageorder);
    // The spans are held by reference, so nothing is copied. The casts in the loop make the 64-bit
    // offsets and lengths match %lld and %llu whatever type the platform uses for them.
    const struct {
        const char *format;
        const DOC_SPAN &span;
    } spans[] = {
        {"header=%lld %lld  %llu\n", doc.header},
        {"preview=%lld %lld  %llu\n", doc.preview},
        {"defaults=%lld %lld  %llu\n", doc.defaults},
        {"prolog=%lld %lld  %llu\n", doc.prolog},
        {"setup=%lld %lld  %llu\n", doc.setup},
        {"trailer=%lld %lld  %llu\n", doc.trailer},
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    for (const auto &s : spans)
        row(sink, s.format, static_cast<long long>(s.span.begin),
            static_cast<long long>(s.span.end), static_cast<unsigned long long>(s.span.len));
#pragma GCC diagnostic pop
    row(sink, "boundingbox=%d %d %d %d\n", doc.boundingbox[0], doc.boundingbox[1],
        doc.boundingbox[2], doc.boundingbox[3]);
    row(sink, "default_page_boundingbox=%d %d %d %d\n", doc.default_page_boundingbox[0],
        doc.default_page_boundingbox[1], doc.default_page_boundingbox[2],
        doc.default_page_boundingbox[3]);
    row(sink, "orientation=%d\n", doc.orientation);
    row(sink, "nummedia=%d\n", static_cast<int>(doc.nummedia));
    for (unsigned int i = 0; i < doc.nummedia; i++)
        row(sink, " media[%d]=%s %d %d\n", static_cast<int>(i), doc.media[i].name,
            doc.media[i].width, doc.media[i].height);
    // The index printed here is the one the same entry has in the media rows above, which count
    // from 0.
    if (const DOC_MEDIA *m = doc.default_page_media)
        row(sink, "default_page_media[%d]=%s %d %d\n", media_index(doc, m), m->name, m->width,
            m->height);
    else
        row(sink, "No default_page_media\n");
    if (const DOSEPS *d = doc.doseps)
        row(sink, "doseps=ps %ld %ld mf %ld %ld tiff %ld %ld checksum %d\n",
            static_cast<long>(d->ps_begin), static_cast<long>(d->ps_length),
            static_cast<long>(d->mf_begin), static_cast<long>(d->mf_length),
            static_cast<long>(d->tiff_begin), static_cast<long>(d->tiff_length),
            static_cast<int>(d->checksum));
    else
        row(sink, "No doseps\n");
    row(sink, "numpages=%d\n", static_cast<int>(doc.numpages));
    for (unsigned int i = 0; i < doc.numpages; i++) {
        const DOC_PAGE &p = doc.pages[i];
        // Pages are numbered from 1 in file order. In a document of 5 pages whose pageorder is
        // DESCEND, the row "page 1" therefore describes the page that dsc_dest_page reports as 5.
        row(sink, "page %d (%s)\n", static_cast<int>(i + 1), p.label ? p.label : "");
        row(sink, "  boundingbox=%d %d %d %d\n", p.boundingbox[0], p.boundingbox[1],
            p.boundingbox[2], p.boundingbox[3]);
        if (p.media)
            row(sink, "  media[%d]=%s %d %d\n", media_index(doc, p.media), p.media->name,
                p.media->width, p.media->height);
        else
            row(sink, "  No media\n");
        row(sink, "  offsets=%lld %lld  %llu\n", static_cast<long long>(p.begin),
            static_cast<long long>(p.end), static_cast<unsigned long long>(p.len));
        row(sink, "  orientation=%d\n", p.orientation);
    }
    row(sink, "End of DSC dump\n");
}
