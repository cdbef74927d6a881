// The installer's state: where it stands, what it installs, and the Ghostscript versions.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "installer/setup.h"
#include "installer/setup_internal.h"
#include "platform/paths.h"

// Holds the state that the installer's parts share and works out its starting values. init_setup()
// fixes the directories, then looks for a system Ghostscript, then for an archive beside the
// program, and last derives the names that depend on the version chosen; each step uses results of
// the ones before. Versions come in two forms: major times 100 plus minor for choosing and
// display, and the viewer's revision, which from 10 on also carries the patch number.
std::string destdir;
std::string sourcedir;
std::string workdir;
std::string bootdrive;
int emx = 1;
int batch = 0;
int gsver = SETUP_GS_DEFAULT;
int install_pevola = 1, install_gs = 1;
int install_autoexec = 1, install_autoexecbak = 1;
int install_group = 1;
std::string pevolabase = "pevola";
std::string gs_basedir;
std::string gs_zipprefix;
int installing = 0;
// The type allows a signal handler to set it as well as ordinary code.
volatile std::sig_atomic_t cancelling = 0;
int failed = 0;
std::string error_message;
std::string config_backup;
int object_created = 0;
int system_gs = 0;
std::string setup_gs_root = "/usr/share/ghostscript";

const char pevola_zip[] = "linux.zip";
const char unzip_module[] = "unzip2.so";

SETUP_CALLOUTS setup_callouts{};

bool is_dir(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string current_dir() {
    // The buffer doubles as long as the path does not fit; any other error, such as a deleted
    // directory, gives "/".
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

std::string string_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The first pass only measures and uses up args, so the second pass needs its own copy. A
    // formatting error or an empty result returns an empty string.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    return out;
}

// The loaded string serves as the format, so it may contain at most two conversions, both %s.
std::string message_text(int id, const std::string &a, const std::string &b) {
    return string_printf(load_string(id), a.c_str(), b.c_str());
}

std::string in_dir(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string pevola_dir() { return in_dir(destdir, pevolabase); }

namespace {

// Library revisions as the viewer keeps them: 10000 is 10.00.0, 956 is 9.56.
int revision_of(int major, int minor, int patch) {
    return major >= 10 ? major * 1000 + minor * 10 + patch : major * 100 + minor;
}

// Drops the patch number: 10021 gives 10 * 100 + 2 = 1002, while 956 is already a version and
// stays as it is.
int version_of_revision(int revision) {
    return revision >= 1000 ? (revision / 1000) * 100 + (revision / 10) % 100 : revision;
}

// The newest Ghostscript installed in the system's layout (its data directory is named by
// its version, "10.00.0"), as the viewer's configuration finds it; 0 when there is none.
int find_system_gs() {
    int best = 0;
    if (DIR *d = opendir(setup_gs_root.c_str())) {
        while (dirent *e = readdir(d)) {
            int a, b, c;
            char tail;
            // Exactly three conversions means a full version with nothing after it: "10.00.0"
            // passes, "9.56" yields two, and "10.00.0x" yields four.
            if (std::sscanf(e->d_name, "%d.%d.%d%c", &a, &b, &c, &tail) != 3) continue;
            const int v = revision_of(a, b, c);
            const int version = version_of_revision(v);
            if (version >= SETUP_GS_MIN && version <= SETUP_GS_MAX && v > best) best = v;
        }
        closedir(d);
    }
    return best;
}

}  // namespace

std::string default_destdir() {
    // Root installs for the whole system. Otherwise XDG_DATA_HOME counts only when it is an
    // absolute path, with .local/share under HOME as the fallback.
    if (geteuid() == 0) return "/opt/pevola-tools";
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return in_dir(data, "pevola-tools");
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/share/pevola-tools";
}

std::string absolute_path(const std::string &path) {
    std::string p = path;
    // Only the user's own "~" is expanded; "~name" is treated as a relative path.
    if (p == "~" || p.compare(0, 2, "~/") == 0) {
        const char *home = std::getenv("HOME");
        p = std::string(home && *home ? home : "") + p.substr(1);
    }
    if (!p.empty() && p[0] != '/') p = in_dir(workdir.empty() ? current_dir() : workdir, p);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// A variable counts only if it names an existing directory.
bool temp_is_set() {
    const char *temp = std::getenv("TEMP");
    const char *tmpdir = std::getenv("TMPDIR");
    return (temp && is_dir(temp)) || (tmpdir && is_dir(tmpdir));
}

std::string setup_version_text(int version) {
    return string_printf("%d.%02d", version / 100, version % 100);
}

namespace {

// "X.YZ", "XX.YZ": X(X) x 100 + YZ; "X.Y", "XX.Y": X(X) x 100 + Y x 10.
bool parse_version(const std::string &text, int *version) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot < 1 || dot > 2) return false;
    // With the length limits and the digit test, signs, spaces and a second dot are refused before
    // atoi() sees the text.
    const size_t minor_digits = text.size() - dot - 1;
    if (minor_digits < 1 || minor_digits > 2) return false;
    for (size_t i = 0; i < text.size(); i++)
        if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
    const int major = std::atoi(text.substr(0, dot).c_str());
    int minor = std::atoi(text.substr(dot + 1).c_str());
    if (minor_digits == 1) minor *= 10;
    *version = major * 100 + minor;
    return true;
}

}  // namespace

// Never fails: unreadable text starts from the default, and the stepped result is clamped to the
// limits. Use gsver_valid() where wrong input has to be noticed.
int parse_gsver(const std::string &text, int step) {
    int v;
    if (!parse_version(text, &v)) v = SETUP_GS_DEFAULT;
    v += step;
    if (v < SETUP_GS_MIN) v = SETUP_GS_MIN;
    if (v > SETUP_GS_MAX) v = SETUP_GS_MAX;
    return v;
}

bool gsver_valid(const std::string &text, int *version) {
    int v;
    if (!parse_version(text, &v) || v < SETUP_GS_MIN || v > SETUP_GS_MAX) return false;
    *version = v;
    return true;
}

// Keeps the patch number when the system has this version: with system_gs 10021, version 1002
// gives 10021, otherwise 10020.
int gs_revision(int version) {
    if (system_gs && version_of_revision(system_gs) == version) return system_gs;
    return revision_of(version / 100, version % 100, 0);
}

// Must be called again after each change of gsver. A zero minor is written with one digit: 1000
// gives "gs10.0", 956 gives "gs9.56".
void install_init() {
    const int major = gsver / 100, minor = gsver % 100;
    gs_basedir = minor == 0 ? string_printf("gs%d.%01d", major, minor)
                            : string_printf("gs%d.%02d", major, minor);
    gs_zipprefix = string_printf("gs%3d", gsver);
}

// The name is appended without a separator, so sourcedir has to end in a slash.
int gszip_exists(int version) {
    return is_file(sourcedir + string_printf("gs%03dlinux.zip", version)) ? 1 : 0;
}

// Searches upward, so the lowest version with an archive wins. The fallback reads system_gs, which
// must be set by then.
void find_gszip() {
    for (int v = SETUP_GS_MIN; v <= SETUP_GS_MAX; v++) {
        if (gszip_exists(v)) {
            gsver = v;
            return;
        }
    }
    // Without an archive of its own, the viewer uses the system's Ghostscript.
    install_gs = 0;
    gsver = system_gs ? version_of_revision(system_gs) : SETUP_GS_DEFAULT;
}

// A directory given as argument switches to batch mode. workdir is set first because
// absolute_path() resolves a relative argument against it.
int init_setup(const char *argument) {
    workdir = current_dir();
    sourcedir = pev_exe_dir();
    const char *boot = std::getenv("PEVOLA_BOOT");
    bootdrive = boot && *boot ? boot : "/";
    if (bootdrive.size() > 1 && bootdrive.back() == '/') bootdrive.pop_back();
    emx = 1;
    install_pevola = install_gs = 1;
    install_autoexec = install_autoexecbak = install_group = 1;
    batch = 0;
    if (argument && *argument) {
        destdir = absolute_path(argument);
        batch = 1;
    } else {
        destdir = default_destdir();
    }
    system_gs = find_system_gs();
    find_gszip();
    install_init();
    return 0;
}
