// Where things are on this system: the program directory and the scratch directory.
#pragma once
#include <string>

// pev_exe_dir: the directory of the running program, ending in "/".
std::string pev_exe_dir();

// pev_temp_dir: the directory for scratch files: TEMP, else TMPDIR, when it names a
// directory, else "/tmp". Never empty.
std::string pev_temp_dir();
