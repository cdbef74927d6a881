// Showing one page through the interpreter thread exactly as the viewer asks for it, for
// the subcommands that need a shown page (render, links).
#pragma once
#include <functional>
#include <string>

struct PSFILE;

struct PageShow {
    const char *command;  // subcommand name, for messages ("render")
    int page;             // display page asked for (1 for a document without pages)
    // Called on the window side when the page has been drawn and waits in the interpreter;
    // returns "" when done, else why it failed.
    std::function<std::string()> on_page;
    // Called when the request ended without a page being shown (a document that draws
    // without showpage); null, or a non-empty answer, fails the run.
    std::function<std::string()> on_no_page;
};

// show_page_open: opens `file` as the viewer does and checks that the page exists.
// Returns the new record (the caller hands it to show_page), or null after telling the user
// on standard error why.
PSFILE *show_page_open(const char *command, const char *file, long page, bool *paged);

// show_page: hands the opened document to the interpreter thread, asks for the page, runs
// the quiet message loop until it is shown and the interpreter is closed again, then tells
// the user on standard error what failed (with the interpreter's messages). Takes
// ownership of `p`. Returns 0 on success, 2 on failure.
int show_page(PSFILE *p, bool paged, const PageShow &show);
