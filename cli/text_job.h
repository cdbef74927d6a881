// Running the viewer's text job for the subcommands that need the document's words
// (text, find): the document goes to the interpreter thread as in the viewer (a PDF is
// shown once first, so that its pages are counted), the job writes the text file, and the
// subcommand reads it when the job posts its command.
#pragma once
#include <functional>
#include <set>

struct PSFILE;

struct TextJob {
    const char *command;  // subcommand name, for messages
    int extract;          // 1: the job is for an extraction (command 165), 0: a search (167)
    // Called on the window side once the text file is there (psfile holds the document);
    // returns the exit status.
    std::function<int()> on_text;
};

// parse_page_list: "1-3,5" into page numbers (from 1); 0 when the list is malformed.
int parse_page_list(const char *text, std::set<int> &pages);
// text_job_open: opens `file` as the viewer does; null after telling the user why.
PSFILE *text_job_open(const char *command, const char *file);
// run_text_job: takes ownership of `p`, runs the job and the quiet message loop until it
// is done and the interpreter closed. The exit status: on_text's, or 2 after telling the
// user on standard error what failed (with the interpreter's messages).
int run_text_job(PSFILE *p, const TextJob &job);
