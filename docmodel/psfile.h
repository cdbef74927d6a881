// The open document: the global `psfile`, its file life cycle (open, gzip scratch copy,
// PDF and DOS EPS recognition, reopen and close around each use, change detection), the
// recent files and the debug listing.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>

#include "docmodel/document.h"

struct PSFILE {
    std::string name;     // file name as given; empty = no document open
    std::string tname;    // scratch copy made by decompression; empty when none
    FILE *file;           // open between dfreopen and dfclose (and during the open)
    DOCUMENT *doc;        // owned; null without usable DSC comments and for PDF at first
    int page_current;
    int page_multiple;
    int *page_select;     // owned array of doc->numpages flags, or null
    int page_reverse;
    int locked;           // in use; tested and set only inside the critical section
    int order_ok;
    int pagenum;          // current page, from 1, in display order
    int ctrld;
    int pjl;
    int gzip;
    int bzip2;
    int preview;          // 0, 626, 627, 628
    time_t mtime;
    long length;
    int ispdf;
    std::string text_name;
    long text_offset;
    int text_page;
    int text_extract;
    int text_box[4];
    int text_found;
};

// A fresh, empty record (what the open starts from).
PSFILE psfile_empty();

// The current document. Replaced whole under the request lock (interpreter thread) or on the
// window thread while the interpreter is idle; a move of a heap record into it is a plain
// assignment followed by `delete` of the heap record, which hands over doc, page_select and
// the scratch files.
extern PSFILE psfile;

extern std::string last_files[4];
extern int last_files_count;
extern std::string selectname;
extern const char szScratch[];
