// The desktop entry that lets the desktop start the viewer and open documents with it.
#pragma once
#include <string>
#include <vector>

// desktop_entry_text: the text of "pevola.desktop" for the program at `program`.
std::string desktop_entry_text(const std::string &program);
// desktop_entry_dirs: where the entry goes: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), and the desktop directory ($XDG_DESKTOP_DIR, or the one
// named in user-dirs.dirs, or ~/Desktop) when it exists.
std::vector<std::string> desktop_entry_dirs();
// desktop_entry_write: writes the entry into each of those directories, replacing an
// old one. 0 on success, 1 when one could not be written.
int desktop_entry_write(const std::string &program);
// desktop_icon_write: copies the scalable icon `svg` into the user's icon theme
// ($XDG_DATA_HOME/icons/hicolor/scalable/apps/pevola.svg). 0 on success.
int desktop_icon_write(const std::string &svg);
