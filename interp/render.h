// Page rendering: the interpreter's command line, the set-up PostScript that binds the
// display device to the page geometry, and the sending of document sections in chunks.
// Everything here runs on the interpreter thread, between GSDLL_EXECUTE_BEGIN and _END.
#pragma once
#include <atomic>
#include <string>

#include "docmodel/document.h"
#include "interp/interp.h"

// One range of the document file still to be sent.
struct input_section {
    PS_OFFSET begin;  // next byte to send; advances as text is read
    PS_OFFSET end;    // one past the last byte
    int reseek;       // 1 = seek to begin before the next read
};
enum { MAX_SECTIONS = 5 };  // header, defaults, prolog, setup, page

// A copy of the requests, taken whole under the request lock.
struct REQUEST {
    int unload, abort, restart, reopen, next, now, pagenum;
    PSFILE *psfile;
    int resize, text;
};

// The PostScript texts sent to the interpreter, by their resource ids.
enum { IDR_VIEWER_PREPROCESS = 902, IDR_EPS_WARN = 903, IDR_PDFMARK_HOOK = 904 };

extern int execute_code;                // last GSDLL_EXECUTE_CONT result
extern std::atomic<int> ignore_sync;    // the next SYNC callback is not a repaint
extern std::atomic<int> percent_done;
extern std::atomic<int> percent_pending; // a UM_PROGRESS is not yet handled (window clears)

// gs_execute: sends `len` bytes of text; returns the interpreter's result (0 or a negative
// error), or 255 when the library is not bound.
int gs_execute(const char *str, int len);
// gs_printf: formats (at most 1023 bytes) and sends with gs_execute; logged when debugging.
int gs_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// ps_resource_text: the text of PostScript resource `id`, or null when there is none.
const char *ps_resource_text(int id);
// send_prolog: sends PostScript resource `id`; 0, the interpreter's error, or -1 when the
// resource does not exist.
int send_prolog(int id);

// gs_argnext: splits the next word off `src` (double quotes group, and are dropped); returns
// the rest, or null when no word is left.
const char *gs_argnext(const char *src, std::string &word);
// gs_dll_init: builds the command line and starts the interpreter (GSDLL_INIT); a text
// extraction run when `text` is set. 0, or the error after logging it.
int gs_dll_init(GSDLL_CALLBACK callback, int text);

int d_init1();
int d_resize();
int d_init2();
int d_save();
int d_restore();

// send_document: builds the section list for the current page of psfile (file open).
int send_document();
// get_gs_input: reads the next at most `size` bytes of the section list; 0 at the end.
int get_gs_input(char *buf, int size);
// gs_process_loop2: sends the page the request asks for; 0 or the interpreter's error.
int gs_process_loop2(REQUEST *req);
// gs_process_trailer: sends the trailer when one is due; 0 or the error.
int gs_process_trailer();
int send_trailer();
// gs_add_document_read_access: lets a Safer interpreter read the files of `p`.
void gs_add_document_read_access(const PSFILE *p);
