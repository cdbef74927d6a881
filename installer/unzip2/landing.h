// New files that have no name until they are complete. The installer and its unzip module
// write into directories that an archive, or someone before the installation, may have
// filled with links; a file is therefore written inside an open directory, never by a path,
// and it takes its name with a rename, which replaces whatever has that name (a link
// included) instead of writing through it.
//
// Where the file system can make a file without a name (O_TMPFILE), a run that is killed
// leaves nothing behind; elsewhere the file is made under a hidden name LANDING_PREFIX plus
// six letters or digits, and landing_clean removes such files that a killed run left.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

constexpr char LANDING_PREFIX[] = ".pvunzip";

// LANDING: one file being written. Plain data, owned by the caller, ended by landing_commit
// or landing_discard.
struct LANDING {
    int fd = -1;            // write the contents here
    int dir = -1;           // the directory it lands in (not owned)
    bool named = false;     // made under the hidden name `temp` (no O_TMPFILE here)
    std::string temp;       // the hidden name, while it has one
};

// landing_open: starts a file in the open directory `dir` with the permissions `mode`.
// 0, or an errno value.
int landing_open(LANDING *l, int dir, mode_t mode);

// landing_commit: closes the file and gives it the name `name` in its directory, replacing
// what has that name there (a file or a link; not a directory). 0, or an errno value; the
// file is gone then and `name` is as it was.
int landing_commit(LANDING *l, const char *name);

// landing_discard: ends the file without giving it a name. Safe on an ended LANDING.
void landing_discard(LANDING *l);

// landing_link: makes the symbolic link `name` -> `target` in the open directory `dir`,
// replacing what has that name there (a file or a link; not a directory). 0, or an errno
// value.
int landing_link(int dir, const char *target, const char *name);

// landing_hidden_name: whether `name` is a hidden name of a landing file.
bool landing_hidden_name(const char *name);

// landing_clean: removes from the open directory `dir` the hidden files (and links) that a
// killed run left; their names are added to `removed`.
void landing_clean(int dir, std::vector<std::string> *removed);

// open_dir_nofollow: opens the directory `name` inside the open directory `dir` (AT_FDCWD
// for the current one) without following a link; with `create`, makes it (with `mode`,
// less the umask) when it is missing, setting *made. The descriptor, or -1 with errno set:
// ELOOP when a link is in the place, ENOTDIR when something else is.
int open_dir_nofollow(int dir, const char *name, bool create, mode_t mode, bool *made);
