// The recent-files list of the File menu. The settings keep it in "LastFile1".."LastFile4".
#include <cstring>

#include "settings/settings.h"

std::string last_files[4];
int last_files_count = 0;

void rotate_last_files(int index) {
    if (index <= 0 || index >= 4) return;
    std::string front = std::move(last_files[index]);
    for (int i = index; i > 0; i--) last_files[i] = std::move(last_files[i - 1]);
    last_files[0] = std::move(front);
}

void update_last_files(const char *name) {
    // A name with a line break cannot be kept in the settings file, and would show as two
    // lines in the menu: such a file is simply not listed.
    if (!name || !*name || !profile_storable_value(name, std::strlen(name))) return;
    for (int i = 0; i < last_files_count; i++) {
        if (last_files[i] == name) {
            rotate_last_files(i);
            return;
        }
    }
    // The slot after the last one in use, or the oldest name when all four are in use,
    // comes to the front and takes the new name.
    if (last_files_count < 4) last_files_count++;
    rotate_last_files(last_files_count - 1);
    last_files[0] = name;
}
