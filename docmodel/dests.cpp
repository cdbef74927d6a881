// Named destinations of a PostScript document: the page on which a "/DEST pdfmark" defines
// each name, so that a link to the name can go there before that page was ever shown.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "docmodel/psfile.h"

namespace {

// The destinations of the document last asked about, keyed by name: file offsets of the
// lines that define them.
struct DestIndex {
    std::string file;
    time_t mtime = 0;
    long length = -1;
    std::map<std::string, long> offsets;
};
DestIndex cache;
std::mutex cache_lock;

// The name of the "/Dest /NAME" in a line that holds a "/DEST" mark.
std::string dest_name(const char *line, size_t len) {
    const char key[] = "/Dest";
    const char *end = line + len;
    for (const char *p = line; (p = static_cast<const char *>(
                                    memmem(p, end - p, key, sizeof key - 1))) != nullptr;) {
        p += sizeof key - 1;
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p < end && *p == '/') {
            const char *n = ++p;
            while (p < end && !std::strchr(" \t\r\n/[]()<>{}%", *p)) p++;
            if (p > n) return std::string(n, p);
        }
    }
    return {};
}

void build(DestIndex &index, FILE *f) {
    char *line = nullptr;
    size_t cap = 0;
    long offset = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, f)) > 0) {
        if (memmem(line, n, "/DEST", 5) && memmem(line, n, "pdfmark", 7)) {
            std::string name = dest_name(line, static_cast<size_t>(n));
            if (!name.empty()) index.offsets.emplace(name, offset);  // the first one counts
        }
        offset += n;
    }
    std::free(line);
}

}  // namespace

int dsc_dest_page(const PSFILE *p, const char *name) {
    if (!p || !p->doc || !p->doc->numpages || !name || !*name) return 0;
    const std::string &file = psfile_name(p);
    std::lock_guard<std::mutex> g(cache_lock);
    if (cache.file != file || cache.mtime != p->mtime || cache.length != p->length) {
        cache = DestIndex{};
        FILE *f = std::fopen(file.c_str(), "rb");
        if (!f) return 0;
        build(cache, f);
        std::fclose(f);
        cache.file = file;
        cache.mtime = p->mtime;
        cache.length = p->length;
    }
    auto it = cache.offsets.find(name);
    if (it == cache.offsets.end()) return 0;
    const DOCUMENT *doc = p->doc;
    for (unsigned int i = 0; i < doc->numpages; i++) {
        if (it->second >= doc->pages[i].begin && it->second < doc->pages[i].end)
            return doc->pageorder == DESCEND ? static_cast<int>(doc->numpages - i)
                                             : static_cast<int>(i + 1);
    }
    return 0;
}
