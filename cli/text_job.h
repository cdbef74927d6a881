// Running the viewer's text job for the subcommands that need the document's words
// (text, find): the document goes to the interpreter thread as in the viewer (a PDF is
// shown once first, so that its pages are counted), the job writes the text file, and the
// subcommand reads it when the job posts its command.
#pragma once
#include <functional>
#include <utility>
#include <vector>

struct PSFILE;

struct TextJob {
    const char *command;  // subcommand name, for messages
    int extract;          // 1: the job is for an extraction (command 165), 0: a search (167)
    // Called on the window side once the text file is there (psfile holds the document);
    // returns the exit status.
    std::function<int()> on_text;
    // Called once the document's pages are counted (a PDF's when it has been shown), before
    // the text job is asked for; false stops with exit status 2 (it has said why). May be
    // empty.
    std::function<bool()> before_text;
};

// The pages a user named: ranges of page numbers (from 1), as many as the list has; a
// range's size costs nothing.
struct PageList {
    std::vector<std::pair<int, int>> ranges;
    bool empty() const { return ranges.empty(); }
    bool has(int page) const;
    int highest() const;
};
// parse_page_list: "1-3,5" into ranges; 0 when the list is malformed.
int parse_page_list(const char *text, PageList &pages);
// text_job_open: opens `file` as the viewer does; null after telling the user why.
PSFILE *text_job_open(const char *command, const char *file);
// run_text_job: takes ownership of `p`, runs the job and the quiet message loop until it
// is done and the interpreter closed. The exit status: on_text's, or 2 after telling the
// user on standard error what failed (with the interpreter's messages).
int run_text_job(PSFILE *p, const TextJob &job);
