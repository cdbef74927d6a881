// libFuzzer target for the DSC scanner: any bytes must give either no document or an index
// whose ranges lie inside the file, in order, with media pointers into the document's own
// list; copying every range and printing the listing must not fault. The block reader's
// scan and copies must also equal those made one psfgets line at a time, warnings included.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "docmodel/document.h"
#include "docmodel/dscdump.h"
#include "docmodel/reference.h"

// The scanner's warnings: kept, to compare the two ways of scanning.
static std::string warnings;
void gs_addmess(const char *str)
{
    warnings += str;
}
void gs_addmess_count(const char *str, int count)
{
    warnings.append(str, static_cast<size_t>(count));
}
// The same warnings, shown to the user: the log above holds them already.
void pserror(const char *) {}
// No window here: exhausted memory reports on standard error only.
int shell_on_window_thread() { return 0; }
int message_box(const char *, int) { return 1; }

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

std::string listing(const DOCUMENT *doc)
{
    std::string s;
    if (doc)
        dsc_dump_rows(*doc, "fuzz", [&](const char *row) { s += row; });
    return s;
}

// copied: what a copy function writes and returns, and where it leaves the source.
std::string copied(FILE *from, PS_OFFSET begin, PS_OFFSET end, const char *comment, bool plain)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *to = open_memstream(&buf, &size);
    check(to != nullptr);
    char *line = plain ? pscopyuntil_reference(from, to, begin, end, comment)
                       : pscopyuntil(from, to, begin, end, comment);
    std::fclose(to);
    std::string s(buf, size);
    std::free(buf);
    s += '\0';
    if (line)
        s += line;
    std::free(line);
    s += '\0' + std::to_string(ftello(from));
    return s;
}

void same_copy(FILE *f, PS_OFFSET begin, PS_OFFSET end, const char *comment)
{
    std::string fast = copied(f, begin, end, comment, false);
    if (comment)
        fast += copied(f, -1, end, nullptr, false);
    std::string plain = copied(f, begin, end, comment, true);
    if (comment)
        plain += copied(f, -1, end, nullptr, true);
    check(fast == plain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f)
        return 0;
    // Both ways of passing over lines, where the processor has both.
    ps_stride_kernel(static_cast<int>(size & 1));
    warnings.clear();
    DOCUMENT *doc = psscan(f);
    std::string fast_warnings = warnings;
    warnings.clear();
    DOCUMENT *plain = psscan_reference(f);
    check((doc != nullptr) == (plain != nullptr));
    check(listing(doc) == listing(plain));
    check(fast_warnings == warnings);
    psfree(plain);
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
        for (unsigned int i = 0; i < doc->numpages; i++)
            same_copy(f, doc->pages[i].begin, doc->pages[i].end, "%%Page:");
        same_copy(f, doc->header.begin, doc->trailer.end, nullptr);
        psfree(doc);
    }
    std::fclose(f);
    return 0;
}
