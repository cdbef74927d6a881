// The scanned-document index of a PostScript file: byte ranges of its sections and pages and
// the properties its structuring comments declare. Built by the DSC scanner (psscan) or, in
// reduced form, by the PDF page protocol; owned by the open document (PSFILE::doc).
#pragma once
#include <cstdint>
#include <cstdio>

// Byte offset in the scanned file. Offsets count from the first byte of the file, also for
// a DOS EPS file (from its binary header) and for a gzip file (in the decompressed copy).
// 64 bits, so that documents beyond 4 GB are indexed and shown; files are positioned with
// fseeko/ftello for the same reason.
typedef int64_t PS_OFFSET;
// Bytes counted for a section's lines; as wide as the offsets, so that a section of more
// than 4 GB is never taken for an absent one (whose count is 0).
typedef uint64_t PS_LENGTH;

enum { ORIENT_NONE = 0, PORTRAIT = 1, LANDSCAPE = 2 };
enum { ORDER_NONE = 0, ASCEND = 3, DESCEND = 4, SPECIAL = 5 };

struct DOC_SPAN {
    PS_OFFSET begin;  // first byte of the section's first line
    PS_OFFSET end;    // just past the section
    PS_LENGTH len;    // bytes counted for its lines; 0 = no such section
};

struct DOC_MEDIA {
    char *name;  // owned inside a DOCUMENT; static in papersizes
    int width;   // points
    int height;  // points
};

struct DOC_PAGE {
    char *label;        // owned; null when the comment had none
    int boundingbox[4]; // llx lly urx ury, all 0 when not given
    DOC_MEDIA *media;   // one of the document's media, or null
    int orientation;    // ORIENT_NONE, PORTRAIT, LANDSCAPE
    PS_OFFSET begin;
    PS_OFFSET end;
    PS_LENGTH len;
};

struct DOSEPS {
    unsigned char id[4];
    unsigned long ps_begin;
    unsigned long ps_length;
    unsigned long mf_begin;
    unsigned long mf_length;
    unsigned long tiff_begin;
    unsigned long tiff_length;
    unsigned int checksum;
};

struct DOCUMENT {
    int epsf;
    char *title;  // owned or null
    char *date;   // owned or null
    int pageorder;
    DOC_SPAN header;
    DOC_SPAN preview;
    DOC_SPAN defaults;
    DOC_SPAN prolog;
    DOC_SPAN setup;
    DOC_SPAN trailer;
    int boundingbox[4];
    int default_page_boundingbox[4];
    int orientation;
    int default_page_orientation;
    unsigned int nummedia;
    DOC_MEDIA *media;              // owned array of nummedia entries, or null
    DOC_MEDIA *default_page_media; // into media, or null
    DOSEPS *doseps;                // owned or null
    unsigned int numpages;
    DOC_PAGE *pages;               // owned; capacity may exceed numpages
};

// The built-in paper sizes, closed by an entry whose name is null.
extern DOC_MEDIA papersizes[];

// psfree: releases a DOCUMENT and everything it owns; null is ignored.
void psfree(DOCUMENT *doc);

// PS_PROGRESS: told now and then how far a long scan has come: `done` bytes of `total`
// (total 0 when the size is unknown). Called on the scanning thread, every few megabytes;
// it must not touch the file being scanned.
typedef void (*PS_PROGRESS)(void *ctx, PS_OFFSET done, PS_OFFSET total);

// psscan: scans an open file (binary mode, any position) into a new DOCUMENT owned by the
// caller; null when the file is empty or not a DSC document. The position afterwards is
// undefined. `progress`, when given, hears how far the scan has come. Exhausted memory
// ends the program.
DOCUMENT *psscan(FILE *file, PS_PROGRESS progress = nullptr, void *progress_ctx = nullptr);

// psfgets: reads one line (ending at LF, CR LF or a lone CR, the end kept) of at most n-1
// bytes into buf and terminates it; null at end of file or on a read error.
char *psfgets(char *buf, int n, FILE *file);

// ps_read_doseps: reads a DOS EPS header into doseps; returns the offset just past the
// PostScript section and leaves the file there at ps_begin, or returns 0 and rewinds.
unsigned long ps_read_doseps(FILE *file, DOSEPS *doseps);

unsigned long reorder_dword(unsigned long val);
unsigned int reorder_word(unsigned int val);

// pscopyuntil: copies the range [begin, end) of `from` to `to` as psfgets lines would give
// it (begin < 0: from the current position), passing counted binary data untouched. Runs
// of lines that no rule looks at are moved in large blocks. When `comment` is given, stops
// at a line that begins with it and returns a new copy of that line (not written; the
// caller frees it with free()); otherwise returns null. Afterwards `from` is positioned
// just after the last byte copied or the stop line.
char *pscopyuntil(FILE *from, FILE *to, PS_OFFSET begin, PS_OFFSET end, const char *comment);

// pscopy: pscopyuntil without a stop comment.
void pscopy(FILE *from, FILE *to, PS_OFFSET begin, PS_OFFSET end);
