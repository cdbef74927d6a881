// pevcli text and find: the document's words through the viewer's text job (or, with
// --quick, the string literals of its PostScript source), written or searched by the same
// code as Text Extract and Find.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>

#include "cli/pevcli.h"
#include "cli/text_job.h"
#include "docmodel/psfile.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "settings/settings.h"
#include "text/text.h"
#include "view/view.h"

namespace {

// have_second tells an empty second argument from a missing one: text hands the empty string to
// the page list parser rather than taking the whole document, and find refuses it.
struct Args {
    std::string file, second;
    bool have_second = false, quick = false, cork = false, count = false;
};

// Options may stand anywhere; the first other argument is the file, the second the page list or
// pattern, and a third fails the parse. --quick and --cork exclude each other because each picks
// its own value of option.pstotext.
bool parse(int argc, char **argv, Args &a) {
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--quick") == 0) {
            a.quick = true;
        } else if (strcmp(argv[i], "--cork") == 0) {
            a.cork = true;
        } else if (strcmp(argv[i], "--count") == 0) {
            a.count = true;
        } else if (a.file.empty()) {
            a.file = argv[i];
        } else if (!a.have_second) {
            a.second = argv[i];
            a.have_second = true;
        } else {
            return false;
        }
    }
    return !a.file.empty() && !(a.quick && a.cork);
}

// Whether the chosen pages are all in a document of `doc`'s pages; says why not.
bool pages_exist(const DOCUMENT *doc, const char *name, const PageList &pages,
                 const char *command) {
    int n = doc ? (int)doc->numpages : 0;
    if (pages.highest() <= n) return true;
    int missing = pages.highest();  // the first page named that the document lacks
    // Each range that runs past the end offers its first missing page, and the smallest wins. With
    // 6 pages, 5-9 offers max(5, 7) = 7 and 8-9 offers 8.
    for (const auto &[first, last] : pages.ranges)
        if (last > n) missing = std::min(missing, std::max(first, n + 1));
    fprintf(stderr, "pevcli %s: %s has %d page%s; there is no page %d\n", command, name, n,
            n == 1 ? "" : "s", missing);
    return false;
}

// Marks the chosen display pages in the page selection (checked against the document).
void select_pages(const PageList &pages) {
    int n = psfile.doc ? (int)psfile.doc->numpages : 0;
    // page_select counts display pages from 0 and the list counts from 1, hence i + 1.
    for (int i = 0; i < n && psfile.page_select; i++) psfile.page_select[i] = pages.has(i + 1);
}

// The text is all written: standard output must have taken it. 0, or 2 after saying why.
int finish_output(const char *command) {
    // Standard output is buffered, so a failed write may show up only at this flush. When an
    // earlier write failed and the flush sets no errno, EIO stands in for the lost reason.
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    int err = errno ? errno : EIO;
    fprintf(stderr, "pevcli %s: cannot write to standard output: %s\n", command, strerror(err));
    return 2;
}

// Installs the document without the interpreter, for the ways that read its file alone.
bool install(PSFILE *p, const char *command) {
    // The document moves into the global psfile, whose old contents are freed first; the caller
    // must not use p afterwards.
    psfile_free(&psfile);
    psfile = *p;
    delete p;
    if (psfile.ispdf) {
        fprintf(stderr, "pevcli %s: %s\n", command, load_string(669));
        return false;
    }
    return true;
}

// Extracts straight from the file by byte range: its whole length when there is no document
// structure, header to trailer when the structure has no pages, otherwise one page section after
// another.
int text_quick(PSFILE *p, const PageList &pages) {
    if (!install(p, "text")) return 2;
    int status = 0;
    if (!pages.empty()) select_pages(pages);
    if (dfreopen()) {
        FILE *in = psfile.file;
        const DOCUMENT *doc = psfile.doc;
        if (!doc) {
            text_extract(stdout, in, psfile.length);
        } else if (doc->numpages == 0) {
            fseek(in, doc->header.begin, SEEK_SET);
            text_extract(stdout, in, doc->trailer.end);
        } else {
            // Stops early once standard output has failed; finish_output then reports it.
            for (int i = 0; i < (int)doc->numpages && !ferror(stdout); i++) {
                if (!pages.empty() && !psfile.page_select[i]) continue;
                // i is the display position, by which page_select is indexed; map_page turns it
                // into the index in doc->pages.
                const DOC_PAGE &pg = doc->pages[map_page(i)];
                fseek(in, pg.begin, SEEK_SET);
                clearerr(in);
                text_extract(stdout, in, pg.end);
                fputs("\f\n", stdout);
            }
        }
        dfclose();
        status = finish_output("text");
    } else {
        status = 2;
    }
    psfile_free(&psfile);
    return status;
}

// Looks for one hit in each page section, so --count gives the number of pages with a match here,
// while the text job in cmd_find counts the matches themselves. Returns 0 when something was
// found, 1 when nothing was, and 2 when the install or the output fails.
int find_quick(PSFILE *p, const std::string &find, bool count) {
    if (!install(p, "find")) return 2;
    int found = 0;
    if (psfile.doc && dfreopen()) {
        for (int i = 0; i < (int)psfile.doc->numpages; i++) {
            const DOC_PAGE &pg = psfile.doc->pages[map_page(i)];
            fseek(psfile.file, pg.begin, SEEK_SET);
            clearerr(psfile.file);
            if (char *hit = text_find_section(psfile.file, pg.end, find.c_str())) {
                free(hit);
                if (!count) printf("page %d\n", i + 1);
                found++;
            }
        }
        dfclose();
    }
    psfile_free(&psfile);
    if (count) printf("%d\n", found);
    if (finish_output("find")) return 2;
    return found ? 0 : 1;
}

// Returns null after a message, both when no text file name is set and when the file cannot be
// opened. The caller closes the file.
FILE *open_text_file() {
    FILE *f = psfile.text_name.empty() ? nullptr : fopen(psfile.text_name.c_str(), "r");
    if (!f) fprintf(stderr, "pevcli: %s\n", "pstotext text extraction file is missing");
    return f;
}

}  // namespace

int cmd_text(int argc, char **argv) {
    Args a;
    PageList pages;
    if (!parse(argc, argv, a) || a.count ||
        (a.have_second && !parse_page_list(a.second.c_str(), pages))) {
        fputs("usage: pevcli text FILE [PAGES] [--quick | --cork]\n", stderr);
        return 2;
    }
    init_options();
    option.pstotext = a.quick ? 0 : a.cork ? 2 : 1;
    PSFILE *p = text_job_open("text", a.file.c_str());
    if (!p) return 2;
    // The pages asked for are checked against the document's count before any is read: a
    // PostScript document's is known now, a PDF's once it has been shown.
    if (!pages.empty() && !p->ispdf && !pages_exist(p->doc, p->name.c_str(), pages, "text")) {
        // p has not been handed on yet, so it is still freed here.
        e_free_psfile(p);
        return 2;
    }
    if (a.quick) return text_quick(p, pages);
    TextJob job;
    job.command = "text";
    job.extract = 1;
    if (!pages.empty())
        job.before_text = [&pages] {
            return pages_exist(psfile.doc, psfile.name.c_str(), pages, "text");
        };
    // The callbacks hold pages by reference, so they may run only until cmd_text returns.
    job.on_text = [&pages] {
        if (!pages.empty()) select_pages(pages);
        FILE *tf = open_text_file();
        if (!tf) return 2;
        // Without a page list, or in a document with no pages, there is no selection to go by, so
        // all the text is asked for.
        int all = pages.empty() || !psfile.doc || psfile.doc->numpages == 0;
        text_extract_slow(stdout, tf, all);
        fclose(tf);
        return finish_output("text");
    };
    return run_text_job(p, job);
}

int cmd_find(int argc, char **argv) {
    Args a;
    if (!parse(argc, argv, a) || !a.have_second || a.second.empty()) {
        fputs("usage: pevcli find FILE PATTERN [--quick | --cork] [--count]\n", stderr);
        return 2;
    }
    init_options();
    option.pstotext = a.quick ? 0 : a.cork ? 2 : 1;
    PSFILE *p = text_job_open("find", a.file.c_str());
    if (!p) return 2;
    if (a.quick) return find_quick(p, a.second, a.count);
    TextJob job;
    job.command = "find";
    job.extract = 0;
    std::string pattern = text_find_pattern(a.second);
    bool count = a.count;
    job.on_text = [&pattern, count] {
        FILE *tf = open_text_file();
        if (!tf) return 2;
        // The search begins at the top of the text file. After each hit the loop seeks to
        // psfile.text_offset, so it relies on text_find_slow leaving there the place to go on
        // from.
        psfile.text_offset = 0;
        psfile.text_page = 0;
        int found = 0;
        while (text_find_slow(tf, pattern.c_str(), 1)) {
            const int *b = psfile.text_box;
            if (!count)
                printf("page %d %d %d %d %d\n", text_display_page(psfile.text_page), b[0], b[1],
                       b[2], b[3]);
            found++;
            fseek(tf, psfile.text_offset, SEEK_SET);
        }
        fclose(tf);
        if (count) printf("%d\n", found);
        if (finish_output("find")) return 2;
        return found ? 0 : 1;
    };
    return run_text_job(p, job);
}
