// Where the settings file lives. Kept apart from the options so that the installer, which
// writes the viewer's first settings, links the rule and nothing else of the viewer's.
#include <cstdlib>
#include <string>

#include "settings/settings.h"

std::string settings_ini_path() {
    const char *system_ini = std::getenv("SYSTEM_INI");
    std::string dir;
    if (system_ini && *system_ini) {
        std::string s = system_ini;
        auto slash = s.rfind('/');
        dir = slash == std::string::npos ? std::string("./") : s.substr(0, slash + 1);
    } else {
        const char *xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && *xdg == '/') {
            dir = xdg;
        } else {
            const char *home = std::getenv("HOME");
            dir = std::string(home && *home ? home : ".") + "/.config";
        }
        if (dir.back() != '/') dir += '/';
        dir += "pevola/";
    }
    return dir + "pevpm.ini";
}
