// The interpreter thread: its start and stop, the two ready-made requests, and the part of
// the window thread's loop that wakes it. The request loops themselves are private to
// interp/gsthread.cpp.
#pragma once
#include <cstddef>

// Stack of the interpreter thread. libgs recurses deeply in its interpreter and in PDF and
// font handling; 16 MB leaves ample room (the old 128 KB is far too small).
constexpr size_t GS_THREAD_STACK = 16u * 1024u * 1024u;

// gs_thread_start: starts the interpreter thread (multi-thread mode), creating the wake-up
// event when start-up has not. 1 when started (or already running), 0 when the thread could
// not be made. Window thread.
int gs_thread_start();
// gs_thread_stop: asks the thread to end (unload, quitnow), waking it, and waits for its end
// at most 100 times 100 ms, dispatching waiting window messages meanwhile; returns as soon as
// the thread has ended. 1 when it ended, and the requests to end it are cleared, so that a
// thread started again serves its requests as the first one did; 0 when it did not end (it
// is then left to the program's exit). Window thread.
int gs_thread_stop();

// gs_after_message: the window thread's part, run after each dispatched window message:
// multi-thread: wakes the interpreter thread when unload, now or next is set; single-thread
// mode: runs the interpreter there and then when now is set. Window thread.
void gs_after_message();

// gsdll_close: asks the interpreter thread to end the run and unload. Returns 1.
int gsdll_close();

// The thread body and its layers (interpreter thread, or the window thread with /T0).
void gs_thread();
void gs_sig_process();
void gs_process();
int gs_process_loop1();
int gsdll_callback(int message, char *str, unsigned long count);

// wait_event: waits for the wake-up event (a post made before the wait is not lost).
void wait_event();
// get_message: dispatches one window message, waiting for it; 0 when the queue has ended.
int get_message();
// peek_message: dispatches the waiting window messages.
void peek_message();
