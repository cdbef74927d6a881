// Helpers the installer's own files share.
#pragma once
#include <string>

bool is_dir(const std::string &path);
bool is_file(const std::string &path);
// current_dir: the current directory ("/" when it cannot be named).
std::string current_dir();
// string_printf: printf into a string (the "C" way; the installer formats no decimals).
std::string string_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// message_text: string `id` with its one or two "%s" filled from `a` and `b`.
std::string message_text(int id, const std::string &a = {}, const std::string &b = {});
// in_dir: `name` inside `dir`, with one "/" between them.
std::string in_dir(const std::string &dir, const std::string &name);
// pevola_dir: the viewer's directory under the destination.
std::string pevola_dir();
// Where installed Ghostscripts are found ("/usr/share/ghostscript"); tests point it
// elsewhere before init_setup.
extern std::string setup_gs_root;
