/*
 * Finds the program directory through the kernel and the scratch directory through the
 * environment, and makes and removes private directories. A new private directory is placed
 * wherever the scratch lookup points at that moment. That lookup and the temporary change of
 * TMPDIR share one lock, so a lookup here on another thread waits instead of seeing the swapped
 * value.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

std::string pev_exe_dir() {
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

static bool is_dir(const char *p) {
    struct stat st;
    return p && *p && stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Held while TMPDIR is changed and while it is read here.
std::recursive_mutex env_lock;
}  // namespace

std::string pev_temp_dir() {
    std::lock_guard<std::recursive_mutex> g(env_lock);
    const char *t = std::getenv("TEMP");
    if (is_dir(t)) return t;
    t = std::getenv("TMPDIR");
    if (is_dir(t)) return t;
    return "/tmp";
}

std::string pev_absolute_path(const std::string &name) {
    if (name.empty() || name[0] == '/') return name;
    std::string dir;
    if (char *cwd = getcwd(nullptr, 0)) {
        dir = cwd;
        free(cwd);
    }
    // In the root directory the slash is already there: "a.ps" becomes "/a.ps", not "//a.ps".
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name;
}

std::string pev_make_private_dir(const char *prefix) {
    std::string path = pev_temp_dir();
    if (path.back() != '/') path += '/';
    path += prefix;
    path += "XXXXXX";
    // mkdtemp replaces the six X's in place, so path then holds the real name.
    if (!mkdtemp(path.data())) return "";
    return path;
}

void pev_remove_private_dir(const std::string &dir) {
    if (dir.empty()) return;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            std::string path = dir + "/" + e->d_name;
            // unlink removes a symbolic link itself; it fails on a directory, which the recursion
            // then empties.
            if (unlink(path.c_str()) != 0) pev_remove_private_dir(path);
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

void pev_with_tmpdir(const std::string &dir, void (*fn)(void *), void *arg) {
    // The lock is recursive, so fn may call pev_temp_dir on this thread without a deadlock.
    std::lock_guard<std::recursive_mutex> g(env_lock);
    const char *old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer; old later serves only as a null
    // test.
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);
    fn(arg);
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}
