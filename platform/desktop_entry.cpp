#include "platform/desktop_entry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

bool is_dir(const std::string &p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string home() {
    const char *h = std::getenv("HOME");
    return h && *h ? h : ".";
}

// Exec's quoting: the program in double quotes with ", `, $ and \ escaped, then the
// file's own escaping of the backslashes that gives.
std::string exec_quoted(const std::string &program) {
    std::string q = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
        q += c;
    }
    q += '"';
    std::string out;
    for (char c : q) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string user_dirs_desktop() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::string conf = xdg && *xdg == '/' ? xdg : home() + "/.config";
    std::ifstream f(conf + "/user-dirs.dirs");
    std::string line;
    while (std::getline(f, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string v = line.substr(key.size());
        if (!v.empty() && v.back() == '"') v.pop_back();
        if (v.compare(0, 5, "$HOME") == 0) v = home() + v.substr(5);
        return v;
    }
    return {};
}

void make_dirs(const std::string &dir) {
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        std::string part = dir.substr(0, pos);
        if (!is_dir(part)) mkdir(part.c_str(), 0755);
    }
}

}  // namespace

std::string desktop_entry_text(const std::string &program) {
    // The same entry as the one installed with the program (resources/desktop).
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pevola\n"
           "GenericName=Document Viewer\n"
           "Comment=View PostScript, EPS and PDF documents\n"
           "Exec=" + exec_quoted(program) + " %f\n"
           "Icon=pevola\n"
           "Terminal=false\n"
           "Categories=Graphics;Viewer;\n"
           "MimeType=application/postscript;image/x-eps;application/pdf;"
           "application/x-gzpostscript;\n";
}

std::vector<std::string> desktop_entry_dirs() {
    std::vector<std::string> dirs;
    const char *data = std::getenv("XDG_DATA_HOME");
    dirs.push_back((data && *data == '/' ? std::string(data) : home() + "/.local/share") +
                   "/applications");
    std::string desktop;
    if (const char *d = std::getenv("XDG_DESKTOP_DIR"); d && *d == '/') desktop = d;
    if (desktop.empty()) desktop = user_dirs_desktop();
    if (desktop.empty()) desktop = home() + "/Desktop";
    if (is_dir(desktop) && desktop != home()) dirs.push_back(desktop);
    return dirs;
}

int desktop_icon_write(const std::string &svg) {
    std::ifstream in(svg, std::ios::binary);
    if (!in) return 1;
    const char *data = std::getenv("XDG_DATA_HOME");
    const std::string dir = (data && *data == '/' ? std::string(data) : home() + "/.local/share") +
                            "/icons/hicolor/scalable/apps";
    make_dirs(dir);
    const std::string path = dir + "/pevola.svg", tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!out.flush()) {
            std::remove(tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}

int desktop_entry_write(const std::string &program) {
    const std::string text = desktop_entry_text(program);
    int rc = 0;
    for (const std::string &dir : desktop_entry_dirs()) {
        make_dirs(dir);
        const std::string path = dir + "/pevola.desktop";
        const std::string tmp = path + ".new";
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f << text;
            if (!f.flush()) rc = 1;
        }
        // A launcher on the desktop is trusted only when it may be run.
        chmod(tmp.c_str(), 0755);
        if (rc || std::rename(tmp.c_str(), path.c_str()) != 0) {
            std::remove(tmp.c_str());
            rc = 1;
        }
    }
    return rc;
}
