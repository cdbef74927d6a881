// Where things are on this system: the program directory and the scratch directory.
#pragma once
#include <string>

// pev_exe_dir: the directory of the running program, ending in "/".
std::string pev_exe_dir();

// pev_temp_dir: the directory for scratch files: TEMP, else TMPDIR, when it names a
// directory, else "/tmp". Never empty.
std::string pev_temp_dir();

// pev_absolute_path: `name` joined to the current directory unless it begins with "/". The
// interpreter reads a name that begins with "%" or "|" as a device (a pipe to a shell
// command, standard input); as an absolute path it is only ever a file. "" stays "".
std::string pev_absolute_path(const std::string &name);

// pev_make_private_dir: a new, empty directory "<prefix>XXXXXX" in the scratch directory,
// readable and writable by this user only; "" when it cannot be made.
std::string pev_make_private_dir(const char *prefix);
// pev_remove_private_dir: removes `dir` with the files in it (a directory of
// pev_make_private_dir; nothing below it is followed).
void pev_remove_private_dir(const std::string &dir);
// pev_with_tmpdir: runs `fn` with TMPDIR set to `dir` for the process, then puts the old
// value back. Programs started and libraries set up meanwhile take it as their scratch
// directory; pev_temp_dir waits until it is back. Any thread.
void pev_with_tmpdir(const std::string &dir, void (*fn)(void *), void *arg);
