// Showing pages through the interpreter thread exactly as the viewer asks for them, for
// the subcommands that need a shown page (render, links, eps).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cli/page_list.h"

struct PSFILE;

struct PageShow {
    const char *command = "";  // subcommand name, for messages ("render")
    // The display pages to show, in ascending order, all in one interpreter run. "all": a
    // PDF's pages are known once its head has run; a document without pages runs on until
    // its text ends. Otherwise a document without pages shows only page 1.
    PageList pages;
    // Seconds a page may take before the run is given up; 0 waits for ever.
    double timeout = 300;
    // Called on the window side for each page while it waits in the interpreter (the
    // bitmap and the links are those of `page`); returns "" to go on, else why it failed.
    std::function<std::string(int page)> on_page;
    // Optional: called on the window side after each on_page, once the interpreter has been
    // let go on to the next page or to its end, for the slow part of the work (writing a
    // file) while the interpreter draws; returns "" or why it failed.
    std::function<std::string()> after_page;
    // Called when the request ended without a page being shown (a document that draws
    // without showpage); null, or a non-empty answer, fails the run.
    std::function<std::string()> on_no_page;
    // Set when nothing is left to do after the last page: once it is shown and its
    // after_page work is done, the process ends with status 0 at once. The interpreter's
    // own exit would take a tenth of a page's time only to free what the process's end
    // frees anyway. Failures still end the interpreter and return.
    bool end_after_last_page = false;
};

// show_page_open: opens `file` as the viewer does and checks that the pages exist, where
// the scan already knows them: `highest` is the highest page asked for (0: every page).
// Returns the new record (the caller hands it to show_page), or null after telling the user
// on standard error why.
PSFILE *show_page_open(const char *command, const char *file, unsigned long long highest,
                       bool *paged);

// show_page: hands the opened document to the interpreter thread, asks for the pages one
// after the other, runs the quiet message loop until they are shown and the interpreter is
// closed again, then tells the user on standard error what failed (with the interpreter's
// messages). A page beyond a PDF's pages is refused with the page count once the document's
// head has told it. Takes ownership of `p`. Returns 0 on success, 2 on failure; does not
// return after a success with end_after_last_page.
int show_page(PSFILE *p, bool paged, const PageShow &show);
