#include "platform/desktop_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/outfile.h"

namespace {

bool is_dir(const std::string &p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string home() {
    const char *h = std::getenv("HOME");
    return h && *h ? h : ".";
}

std::string data_home() {
    const char *data = std::getenv("XDG_DATA_HOME");
    return data && *data == '/' ? std::string(data) : home() + "/.local/share";
}

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_utf8(const std::string &s) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        size_t len;
        unsigned lo = 0x80, hi = 0xbf;  // the range of the second byte
        if (c < 0x80) {
            i++;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            return false;
        }
        if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k < len; k++)
            if (p[i + k] < 0x80 || p[i + k] > 0xbf) return false;
        i += len;
    }
    return true;
}

}  // namespace

bool desktop_exec_value(const std::string &program, std::string *value) {
    // The file is UTF-8, and a string may hold no control character but the three that
    // have escapes of their own: anything else cannot be named in an entry at all.
    if (!is_utf8(program)) return false;
    for (unsigned char c : program)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
    // The argument in double quotes, where ", `, $ and \ take a backslash; a literal % is
    // %% everywhere in the value.
    std::string arg = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
        if (c == '%') arg += '%';
        arg += c;
    }
    arg += "\" %f";
    // Then the escapes of every string value of the file.
    std::string out;
    for (char c : arg) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    *value = out;
    return true;
}

namespace {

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
    std::string exec;
    if (!desktop_exec_value(program, &exec)) return {};
    // The same entry as the one installed with the program (resources/desktop).
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pevola\n"
           "GenericName=Document Viewer\n"
           "Comment=View PostScript, EPS and PDF documents\n"
           "Exec=" + exec + "\n"
           "Icon=pevola\n"
           "Terminal=false\n"
           "Categories=Graphics;Viewer;\n"
           "MimeType=application/postscript;image/x-eps;application/pdf;"
           "application/x-gzpostscript;\n";
}

std::vector<std::string> desktop_entry_dirs() {
    std::vector<std::string> dirs;
    dirs.push_back(data_home() + "/applications");
    std::string desktop;
    if (const char *d = std::getenv("XDG_DESKTOP_DIR"); d && *d == '/') desktop = d;
    if (desktop.empty()) desktop = user_dirs_desktop();
    if (desktop.empty()) desktop = home() + "/Desktop";
    if (is_dir(desktop) && desktop != home()) dirs.push_back(desktop);
    return dirs;
}

namespace {

// Writes `text` to `path` whole or not at all, with the permissions `mode`. The new file is
// renamed over the old one: a link in its place (a launcher linked from the system's
// applications) is replaced by the user's own entry, not written through.
int write_whole(const std::string &path, const std::string &text, mode_t mode) {
    const size_t slash = path.rfind('/');
    std::string temp = path.substr(0, slash + 1) + ".pevola.XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return 1;
    bool ok = write_all(fd, text.data(), text.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return 0;
    unlink(temp.c_str());
    return 1;
}

}  // namespace

int desktop_icon_write(const std::string &svg) {
    std::ifstream in(svg, std::ios::binary);
    if (!in) return 1;
    std::ostringstream icon;
    icon << in.rdbuf();
    if (in.bad()) return 1;
    const std::string dir = data_home() + "/icons/hicolor/scalable/apps";
    make_dirs(dir);
    return write_whole(dir + "/pevola.svg", icon.str(), 0644);
}

int desktop_entry_write(const std::string &program) {
    const std::string text = desktop_entry_text(program);
    if (text.empty()) return 1;
    int rc = 0;
    for (const std::string &dir : desktop_entry_dirs()) {
        make_dirs(dir);
        // A launcher on the desktop is trusted only when it may be run.
        if (write_whole(dir + "/pevola.desktop", text, 0755) != 0) rc = 1;
    }
    return rc;
}
