// The desktop entry that lets the desktop start the viewer and open documents with it.
#pragma once
#include <string>
#include <vector>

// desktop_exec_value: the value of the entry's Exec key that starts `program` on one file:
// the path in double quotes with the escapes of the desktop entry format (a backslash
// before ", `, $ and \ inside the quotes, % doubled; then every backslash doubled and a
// line feed, tab or carriage return written as \n, \t, \r), then " %f". False when the
// path cannot be written in an entry at all: bytes that are not UTF-8, or control
// characters that have no escape. Any thread.
bool desktop_exec_value(const std::string &program, std::string *value);
// desktop_entry_text: the text of "pevola.desktop" for the program at `program`; "" when
// its path cannot be written in an entry (see desktop_exec_value).
std::string desktop_entry_text(const std::string &program);
// desktop_entry_dirs: where the entry goes: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), and the desktop directory ($XDG_DESKTOP_DIR, or the one
// named in user-dirs.dirs, or ~/Desktop) when it exists.
std::vector<std::string> desktop_entry_dirs();
// desktop_entry_write: writes the entry into each of those directories, replacing an
// old one (or a link in its place) whole. 0 on success, 1 when one could not be written or
// the path cannot be named in an entry (nothing is written then).
int desktop_entry_write(const std::string &program);
// desktop_icon_write: copies the scalable icon `svg` into the user's icon theme
// ($XDG_DATA_HOME/icons/hicolor/scalable/apps/pevola.svg). 0 on success.
int desktop_icon_write(const std::string &svg);
