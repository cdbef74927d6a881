// Output files that are never left cut: the new contents go to a hidden file beside the
// target, and only when every byte is written, flushed and synced does it replace the
// target by a rename. A failure, a cancel or a signal leaves the old file as it was.
#pragma once
#include <cstdio>
#include <string>

// OUTFILE: one output being written. Plain data; the caller owns it and must end it with
// outfile_commit or outfile_discard (the destructor discards what was not committed).
struct OUTFILE {
    FILE *f = nullptr;     // write here (a stream of our own: fileno(f) is -1, see `fd`)
    std::string target;    // the name the user chose
    std::string written;   // the file that the rename replaces (the target, or where its
                           // symbolic link points)
    std::string temp;      // the hidden file beside it; empty when written in place
    int error = 0;         // errno of the first failure, 0 while all is well
    int slot = -1;         // entry in the list that a signal handler may clear
    int fd = -1;           // the descriptor under `f` (f is a stream of our own over it, so
                           // that a failed write keeps its errno in `error`)
    bool replaces = false; // an older file is at stake: the new one is synced before the rename

    OUTFILE() = default;
    OUTFILE(const OUTFILE &) = delete;
    OUTFILE &operator=(const OUTFILE &) = delete;
    ~OUTFILE();
};

// outfile_open: starts the output `target`. A regular file (or a new name) is written to a
// hidden file "<dir>/.<name>.pvXXXXXX" beside it, created with the old file's permissions
// (a new file gets 0666 less the umask); a target that is not a regular file (a terminal,
// /dev/null, a pipe) is written in place, since it cannot be replaced. `mode` is "wb" or
// "w+b". Returns 1, or 0 with out->error set (nothing is created then). Any thread.
int outfile_open(OUTFILE *out, const std::string &target, const char *mode = "wb");

// outfile_commit: flushes and closes the output (synced first where it replaces an older
// file, whose contents a crash must not take), then renames it over the target.
// Returns 1 when the target now holds every byte written; 0 with out->error set when any
// write, the flush, the close or the rename failed, in which case the hidden file is
// removed and the target is as it was before outfile_open.
int outfile_commit(OUTFILE *out);

// outfile_discard: ends the output without touching the target (the hidden file goes).
// Safe to call on an output that was never opened or is already ended.
void outfile_discard(OUTFILE *out);

// outfile_failed: notes that a write to out->f went wrong (keeps the first errno, or EIO).
// Writers that use out->f through the C library call this when a call reports a failure;
// outfile_commit also sees errors through ferror.
void outfile_failed(OUTFILE *out, int err);

// outfile_reason: the words for out->error in the user's language ("No space left on
// device"), or "" when there was none.
std::string outfile_reason(const OUTFILE *out);

// outfile_remove_pending: removes the hidden files of every output not yet ended. Uses only
// system calls, so that a handler of SIGINT, SIGTERM or SIGHUP may call it.
void outfile_remove_pending();

// write_all: writes `n` bytes of `buf` to descriptor `fd`, going on after short writes and
// interruptions. Returns 1, or 0 with errno set (EPIPE included: callers that write to a
// pipe ignore SIGPIPE and report the error).
int write_all(int fd, const void *buf, size_t n);
