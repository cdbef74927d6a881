/*
 * Writes files and links so that their final name appears in one step, by a rename inside an
 * already open directory. A LANDING goes from landing_open, through the caller's writes to its fd,
 * to landing_commit or landing_discard; links take the same route through landing_link. Hidden
 * names are generated and recognised by one shared pattern, which lets landing_clean find
 * leftovers. Cleaning must come before a file is opened in the same directory, since a hidden file
 * still being written matches the pattern too.
 */
#include "installer/unzip2/landing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Shared by hidden_name and landing_hidden_name; if the two disagreed, landing_clean would miss
// leftovers.
constexpr size_t HIDDEN_TAIL = 6;

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name need not be unpredictable, just seldom taken: the calls that create it fail with EEXIST
// and the callers try again. The counter makes each try differ even when clock and process id do
// not.
std::string hidden_name() {
    static const char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned long long counter = 0;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long v = (unsigned long long)now.tv_nsec * 0x9E3779B97F4A7C15ull ^
                           (unsigned long long)getpid() << 20 ^ ++counter * 0xBF58476D1CE4E5B9ull;
    std::string name = LANDING_PREFIX;
    for (size_t i = 0; i < HIDDEN_TAIL; i++) {
        name += letters[v % 62];
        v = v / 62 ^ (v << 7);
    }
    return name;
}

// Naming a file made without a name goes through its entry in /proc.
bool can_name_anonymous_files() {
    static const bool ok = access("/proc/self/fd", X_OK) == 0;
    return ok;
}

}  // namespace

int landing_open(LANDING *l, int dir, mode_t mode) {
    landing_discard(l);
    l->dir = dir;
    if (can_name_anonymous_files()) {
        l->fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (l->fd >= 0) return 0;
        // Only a file system without such files sends us to the hidden name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        l->temp = hidden_name();
        // O_EXCL makes the call fail when the name exists, even as a link, so nothing already
        // there is opened or truncated.
        l->fd = openat(dir, l->temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                       mode);
        if (l->fd >= 0) {
            l->named = true;
            return 0;
        }
        if (errno != EEXIST) break;
    }
    const int err = errno;
    // The last name tried may belong to someone else's file; left in temp, it would be unlinked by
    // landing_discard.
    l->temp.clear();
    return err;
}

int landing_commit(LANDING *l, const char *name) {
    if (l->fd < 0) return EBADF;
    int err = 0;
    if (!l->named) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", l->fd);
        for (int attempt = 0; attempt < 100; attempt++) {
            l->temp = hidden_name();
            // The path in /proc is itself a link, so AT_SYMLINK_FOLLOW is needed to reach the open
            // file. The file gets a hidden name first because linkat cannot replace an existing
            // `name`, while renameat can.
            if (linkat(AT_FDCWD, self, l->dir, l->temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            err = errno;
            l->temp.clear();
            if (err != EEXIST) break;
        }
        // Clears an EEXIST left by an earlier try once a later one succeeded.
        if (!l->temp.empty()) err = 0;
    }
    // Some file systems report a failed write as late as here, so an error from close prevents the
    // rename.
    if (close(l->fd) != 0 && !err) err = errno;
    l->fd = -1;
    if (!err && renameat(l->dir, l->temp.c_str(), l->dir, name) != 0) err = errno;
    if (err && !l->temp.empty()) unlinkat(l->dir, l->temp.c_str(), 0);
    l->temp.clear();
    l->named = false;
    return err;
}

void landing_discard(LANDING *l) {
    if (l->fd >= 0) close(l->fd);
    if (!l->temp.empty()) unlinkat(l->dir, l->temp.c_str(), 0);
    l->fd = -1;
    l->temp.clear();
    l->named = false;
}

int landing_link(int dir, const char *target, const char *name) {
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string temp = hidden_name();
        if (symlinkat(target, dir, temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        if (renameat(dir, temp.c_str(), dir, name) == 0) return 0;
        // Saved because unlinkat may change errno.
        const int err = errno;
        unlinkat(dir, temp.c_str(), 0);
        return err;
    }
    return EEXIST;
}

bool landing_hidden_name(const char *name) {
    const size_t n = std::strlen(LANDING_PREFIX);
    if (std::strncmp(name, LANDING_PREFIX, n) != 0 || std::strlen(name) != n + HIDDEN_TAIL)
        return false;
    for (size_t i = n; i < n + HIDDEN_TAIL; i++)
        if (!is_letter_or_digit(name[i])) return false;
    return true;
}

void landing_clean(int dir, std::vector<std::string> *removed) {
    // closedir closes the descriptor it was given, so it gets a copy and the caller's stays open.
    // The copy shares its read position with `dir`, hence the rewinddir.
    const int fd = dup(dir);
    if (fd < 0) return;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    rewinddir(d);
    std::vector<std::string> found;
    while (dirent *e = readdir(d))
        if (landing_hidden_name(e->d_name)) found.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : found) {
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A directory that happens to match the pattern is left alone.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        if (unlinkat(dir, name.c_str(), 0) == 0 && removed) removed->push_back(name);
    }
}

// A missing directory is made and then opened in the next round, with the same test for links,
// rather than taken on trust. EEXIST from mkdirat means another process was quicker, and the next
// round opens its directory. *made is set to true but not reset, so the caller initialises it.
int open_dir_nofollow(int dir, const char *name, bool create, mode_t mode, bool *made) {
    for (int attempt = 0; attempt < 3; attempt++) {
        const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == ENOTDIR || errno == ELOOP) {
            // Opening a link this way says "not a directory"; the caller must know it is a link.
            struct stat st;
            const int err = errno;
            errno = fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                        ? ELOOP
                        : err;
            return -1;
        }
        if (errno != ENOENT || !create) return -1;
        if (mkdirat(dir, name, mode) == 0) {
            if (made) *made = true;
        } else if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}
