// Loading shared objects at run time (the interpreter, zlib, the text filter, languages).
#pragma once
#include <string>

// pev_load_module: opens the shared object at `path` (a bare name searches the system
// library path) with every symbol bound now. Returns a handle, or null with the loader's
// text in `err`.
void *pev_load_module(const std::string &path, std::string &err);

// pev_module_proc: the address of `name` in the module, or null.
void *pev_module_proc(void *module, const char *name);

// pev_free_module: closes the module; returns 0 on success, else non-zero.
int pev_free_module(void *module);
