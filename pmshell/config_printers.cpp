// The printer list the configuration wizard refreshes: the shipped list of devices is merged
// into the user's settings, where the print dialogs read it (and check each device against
// the library's own list when they show it).
#include <sys/stat.h>

#include "platform/paths.h"
#include "pmshell/conf.h"
#include "settings/settings.h"

int config_printer_list_refresh() {
    // Without a shipped printer list there is nothing to merge yet, and nothing to report.
    const std::string exe = pev_exe_dir();
    struct stat st;
    for (const std::string &dir : {settings_callouts.shipped_dir, exe, exe + "../share/pevola/"}) {
        if (dir.empty()) continue;
        std::string d = dir.back() == '/' ? dir : dir + "/";
        if (stat((d + "printer.ini").c_str(), &st) == 0) return pevola_printer_profiles();
    }
    return 0;
}
