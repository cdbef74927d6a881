// The interpreter driver's shared records: interpreter state `gsdll`, the request record
// `pending`, the messages the interpreter side posts to the window, and the request lock.
// Lock order: the device lock of the interpreter, then the request lock (hmutex_ps), then
// the critical section; the message log's own lock is innermost.
#pragma once
#include <atomic>
#include <cstdint>

#include "docmodel/psfile.h"
#include "platform/shell.h"

// The interpreter contract the viewer and the runner rely on; the binding provides these
// entries over libgs (interp/gsdll.cpp).
typedef int (*GSDLL_CALLBACK)(int message, char *str, unsigned long count);
typedef int (*PFN_gsdll_revision)(const char **product, const char **copyright, long *revision,
                                  long *revisiondate);
typedef int (*PFN_gsdll_init)(GSDLL_CALLBACK callback, void *hwnd, int argc, char *argv[]);
typedef int (*PFN_gsdll_execute_begin)(void);
typedef int (*PFN_gsdll_execute_cont)(const char *str, int len);
typedef int (*PFN_gsdll_execute_end)(void);
typedef int (*PFN_gsdll_exit)(void);
typedef int (*PFN_gsdll_get_bitmap)(unsigned char *device, unsigned char **pbitmap);
typedef int (*PFN_gsdll_lock_device)(unsigned char *device, int flag);

// Callback messages.
enum {
    GSDLL_STDIN = 1,
    GSDLL_STDOUT = 2,
    GSDLL_DEVICE = 3,
    GSDLL_SYNC = 4,
    GSDLL_PAGE = 5,
    GSDLL_SIZE = 6,
    GSDLL_POLL = 7
};

enum { ISTATE_CLOSED = 0, ISTATE_IDLE = 1, ISTATE_BUSY = 2, ISTATE_PAGE = 3 };


struct GSDLL {
    int ready;
    void *hmodule;
    std::atomic<int> state;
    long revision;
    PFN_gsdll_revision proc_revision;
    PFN_gsdll_init proc_init;
    PFN_gsdll_exit proc_exit;
    PFN_gsdll_execute_begin proc_execute_begin;
    PFN_gsdll_execute_cont proc_execute_cont;
    PFN_gsdll_execute_end proc_execute_end;
    PFN_gsdll_get_bitmap proc_get_bitmap;
    PFN_gsdll_lock_device proc_lock_device;
    GSDLL_CALLBACK callback;
    std::atomic<unsigned char *> device;
    int section_count;
    int section_index;
    void *sections;  // the input sections being sent (interp/render.cpp owns the layout)
};

// The requests. Every field is one word, read and written whole by both threads; they are
// changed only under the request lock, and copied whole under it by the interpreter thread.
struct PENDING {
    std::atomic<int> unload;
    std::atomic<int> abort;
    std::atomic<int> restart;
    std::atomic<int> reopen;
    std::atomic<int> next;
    std::atomic<int> now;
    std::atomic<int> pagenum;
    std::atomic<PSFILE *> psfile;  // a new document; the interpreter thread takes ownership
    std::atomic<int> resize;
    std::atomic<int> text;
};

extern GSDLL gsdll;
extern PENDING pending;
extern std::atomic<int> multithread;  // 1 by default; 0 with /T0
extern std::atomic<int> quitnow;
// The next size change of the window may resize the frame to fit the page: set from the
// option "FitWindowToPage" when the interpreter opens or resizes its device, cleared by
// the window after each size change.
extern std::atomic<int> fit_page_enabled;

// request_mutex: takes the request lock (recursive), waiting at most 120000 ms; returns 1
// when held, 0 when the wait timed out (the caller must then leave the requests alone).
// In single-thread mode it does nothing and returns 1.
int request_mutex();
// release_mutex: releases one hold of the request lock.
void release_mutex();
