// The open document: the global `psfile`, its file life cycle (open, gzip scratch copy,
// PDF and DOS EPS recognition, reopen and close around each use, change detection), the
// recent files and the debug listing.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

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
    // The user picked a medium from the Media menu while this document was open: every
    // page is then shown on it, whatever medium the page names.
    int media_chosen;
    // A DOS EPS file carries its PostScript in one section between a binary header and a
    // preview: where no index says what to send (no DSC comments, or a header that points
    // past the end), ps_section is 1 and [ps_begin, ps_end) is that section, cut at the
    // end of the file. 0: the whole file is PostScript.
    int ps_section;
    PS_OFFSET ps_begin;
    PS_OFFSET ps_end;
};

// A fresh, empty record (what the open starts from).
PSFILE psfile_empty();

// The current document. Replaced whole under the request lock (interpreter thread) or on the
// window thread while the interpreter is idle; a move of a heap record into it is a plain
// assignment followed by `delete` of the heap record, which hands over doc, page_select and
// the scratch files.
extern PSFILE psfile;

extern const char szScratch[];

// --- The document's life cycle (window thread unless said otherwise) ----------------------

// psfile_free: releases what `p` holds (document, selection, file; scratch and text files
// are deleted unless debugging) and empties it. Null is ignored. Any thread that owns `p`.
void psfile_free(PSFILE *p);
// e_free_psfile: psfile_free, then delete of the heap record.
void e_free_psfile(PSFILE *p);
// psfile_name: the file to read: the scratch copy of a compressed document, else its name.
const std::string &psfile_name(const PSFILE *p);
// dsc_scan: the open-time examination of `p` (name set). 1 for an accepted DSC document;
// 0 otherwise, with p->name emptied when the open as a whole failed.
int dsc_scan(PSFILE *p);
// psfile_ps_range: the bytes of `p`'s file (open as `f`) that are its PostScript when it has
// no index: the PostScript section of a DOS EPS file, else the whole file.
void psfile_ps_range(const PSFILE *p, FILE *f, PS_OFFSET *begin, PS_OFFSET *end);
// dsc_gunzip: decompresses p->name into a new scratch file named in p->tname; 1 on success.
int dsc_gunzip(PSFILE *p);
// gp_open_scratch_file: creates a new uniquely named file "<prefix>XXXXXX" in the scratch
// directory (TEMP, else TMPDIR, else /tmp) and opens it with `mode`; its name goes to
// `fname`. Null (fname empty) on failure.
FILE *gp_open_scratch_file(const char *prefix, std::string &fname, const char *mode);

// --- File access around each use (either thread) ------------------------------------------

// dfreopen: opens the current document's file and marks it in use. 1 when the caller may
// read psfile.file and must call dfclose; 0 when locked, not open, missing (the document is
// then closed) or changed on disk. A PDF is checked and closed again at once but gives 1.
int dfreopen();
// dfclose: closes the file and clears the in-use mark.
void dfclose();
// psfile_changed: 1 when the open file of `p` (null: psfile) differs in size or
// modification time from what the open recorded.
int psfile_changed(const PSFILE *p);
// psfile_savestat: records the open file's size and modification time in `p`.
void psfile_savestat(PSFILE *p);
// reload_if_changed: on activation of the main window: when the file changed on disk and
// "Auto Redisplay" is on, posts the command Redisplay (210). Does nothing while the file
// is in use.
void reload_if_changed();

// --- Paper and page order (any thread; the interpreter thread reads them under the request
// lock while it sizes the display) ----------------------------------------------------------

// get_paper_size_index: index in papersizes of option.medianame (case ignored), or -1 for
// a size of the user's own.
int get_paper_size_index();
// get_paper_width, get_paper_height: the current paper in points, turned by "Rotate Media".
int get_paper_width();
int get_paper_height();
// get_page_paper: the paper page `page` (from 1, in display order) of the current document
// is shown on, in points: the medium the page names (cairo's mixed sizes, "%%PageMedia"),
// unless the user chose one from the Media menu; turned by "Rotate Media"; and, with
// automatic orientation, turned when the page names no orientation and its bounding box
// fits the paper only that way (a landscape drawing). Otherwise the current paper.
void get_page_paper(int page, int *width, int *height);
// map_page: the page entry index (into psfile.doc->pages) of 0-based display position
// `index`; page order "Descend" shows the last entry first.
int map_page(int index);

// dsc_dest_page: the page, from 1 in display order, on which `p`'s document defines the
// named destination `name` with a "/DEST pdfmark"; 0 when it defines none. The file is read
// once per document and what it holds is kept. Any thread.
int dsc_dest_page(const PSFILE *p, const char *name);

// --- Debug listing --------------------------------------------------------

// dsc_dump: the debug listing of p->doc, one message log entry per row.
void dsc_dump(const PSFILE *p);

// --- The zlib binding (bound on first use; the viewer works without it) -------------------

typedef void *(*PFN_gzopen)(const char *path, const char *mode);
typedef int (*PFN_gzread)(void *file, void *buf, unsigned len);
typedef int (*PFN_gzclose)(void *file);
// The bound entries; null while zlib is not loaded. (Named apart from zlib's own symbols,
// which other libraries of the process may use.)
extern void *zlib_hinstance;
extern PFN_gzopen zlib_gzopen;
extern PFN_gzread zlib_gzread;
extern PFN_gzclose zlib_gzclose;
// zlib_library: the file name tried in the program directory and then on the system
// library path ("libz.so.1").
extern std::string zlib_library;
// load_zlib: 1 when the entries are bound; otherwise asks with message 845 (OK shows the
// help on zlib) and returns 0. Window thread.
int load_zlib();
// unload_zlib: frees the library and clears the entries.
void unload_zlib();
