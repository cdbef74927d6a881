// libFuzzer target for the DSC scanner: any bytes must give either no document or an index
// whose ranges lie inside the file, in order, with media pointers into the document's own
// list; copying every range and printing the listing must not fault.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docmodel/document.h"
#include "docmodel/dscdump.h"

// The scanner's warnings go to the message log; the fuzzer has no use for them.
void gs_addmess(const char *) {}
void gs_addmess_count(const char *, int) {}

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void check_span(const DOC_SPAN &s, long size)
{
    if (s.len == 0)
        return;
    check(s.begin >= 0 && s.begin <= s.end && s.end <= size);
}

FILE *sink_file()
{
    static FILE *f = std::fopen("/dev/null", "wb");
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f)
        return 0;
    DOCUMENT *doc = psscan(f);
    if (doc) {
        long n = static_cast<long>(size);
        for (const DOC_SPAN *s : {&doc->header, &doc->preview, &doc->defaults, &doc->prolog,
                                  &doc->setup, &doc->trailer})
            check_span(*s, n);
        check(doc->header.len > 0);
        check(doc->numpages == 0 || doc->pages);
        for (unsigned int i = 0; i < doc->numpages; i++) {
            const DOC_PAGE &p = doc->pages[i];
            check(p.begin >= 0 && p.begin <= p.end && p.end <= n);
            if (i > 0)
                check(doc->pages[i - 1].end <= p.begin);
            check(!p.media || (p.media >= doc->media && p.media < doc->media + doc->nummedia));
            check(!p.label || std::strlen(p.label) < 257);
        }
        check(!doc->default_page_media || (doc->default_page_media >= doc->media &&
                                           doc->default_page_media < doc->media + doc->nummedia));
        for (unsigned int i = 0; i < doc->nummedia; i++)
            check(doc->media[i].name && doc->media[i].width != 0 && doc->media[i].height != 0);

        dsc_dump_rows(*doc, "fuzz", [](const char *row) { check(row && *row); });
        FILE *out = sink_file();
        for (unsigned int i = 0; i < doc->numpages && out; i++) {
            char *stop = pscopyuntil(f, out, doc->pages[i].begin, doc->pages[i].end, "%%Page:");
            std::free(stop);
            pscopy(f, out, -1, doc->pages[i].end);
        }
        if (out)
            pscopy(f, out, doc->header.begin, doc->trailer.end);
        psfree(doc);
    }
    std::fclose(f);
    return 0;
}
