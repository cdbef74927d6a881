#include "platform/outfile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The hidden files of outputs not yet ended, so that a signal handler can remove them. A
// handler reads the names without the lock; an entry's name is complete before it is marked
// used and the mark is cleared before the name changes.
constexpr int pending_slots = 32;
char pending_name[pending_slots][PATH_MAX];
volatile sig_atomic_t pending_used[pending_slots];
std::mutex pending_lock;

int take_slot(const std::string &name) {
    if (name.size() >= PATH_MAX) return -1;
    std::lock_guard<std::mutex> hold(pending_lock);
    for (int i = 0; i < pending_slots; i++) {
        if (pending_used[i]) continue;
        std::memcpy(pending_name[i], name.c_str(), name.size() + 1);
        pending_used[i] = 1;
        return i;
    }
    return -1;  // more outputs at once than slots: a signal may then leave this one behind
}

void free_slot(OUTFILE *out) {
    if (out->slot < 0) return;
    std::lock_guard<std::mutex> hold(pending_lock);
    pending_used[out->slot] = 0;
    out->slot = -1;
}

// The process's umask, read without changing it (umask() itself would race other threads).
mode_t current_umask() {
    FILE *f = std::fopen("/proc/self/status", "re");
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(f);
                return (mode_t)std::strtoul(line + 6, nullptr, 8) & 0777;
            }
        }
        std::fclose(f);
    }
    return 022;
}

std::string dir_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stream handed out writes through these functions: the C library forgets why a write
// failed once its buffer is dropped (a later flush then succeeds, or reports nothing), so
// the first failure's errno is kept in the output itself.
ssize_t sink_write(void *cookie, const char *buf, size_t n) {
    OUTFILE *out = static_cast<OUTFILE *>(cookie);
    if (!write_all(out->fd, buf, n)) {
        outfile_failed(out, errno);
        return -1;
    }
    return (ssize_t)n;
}

ssize_t sink_read(void *cookie, char *buf, size_t n) {
    OUTFILE *out = static_cast<OUTFILE *>(cookie);
    for (;;) {
        ssize_t r = ::read(out->fd, buf, n);
        if (r >= 0 || errno != EINTR) return r;
    }
}

int sink_seek(void *cookie, off64_t *offset, int whence) {
    OUTFILE *out = static_cast<OUTFILE *>(cookie);
    off64_t at = ::lseek64(out->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int sink_close(void *cookie) {
    OUTFILE *out = static_cast<OUTFILE *>(cookie);
    int fd = out->fd;
    out->fd = -1;
    if (fd >= 0 && ::close(fd) != 0) {
        outfile_failed(out, errno);
        return -1;
    }
    return 0;
}

// open_stream: the stream over `fd` (owned by it from now on); null with errno set.
FILE *open_stream(OUTFILE *out, int fd, const char *mode) {
    out->fd = fd;
    cookie_io_functions_t io{sink_read, sink_write, sink_seek, sink_close};
    FILE *f = ::fopencookie(out, mode, io);
    if (!f) {
        int err = errno;
        ::close(fd);
        out->fd = -1;
        errno = err;
    }
    return f;
}

// open_flags: the open(2) flags of a stdio mode "wb" or "w+b".
int open_flags(const char *mode) {
    return (std::strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC;
}

void sync_dir(const std::string &dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

OUTFILE::~OUTFILE() { outfile_discard(this); }

void outfile_failed(OUTFILE *out, int err) {
    if (!out->error) out->error = err ? err : EIO;
}

int outfile_open(OUTFILE *out, const std::string &target, const char *mode) {
    outfile_discard(out);
    out->target = target;
    out->written = target;
    out->temp.clear();
    out->error = 0;
    out->replaces = false;
    if (target.empty()) {
        out->error = ENOENT;
        return 0;
    }
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        out->error = EISDIR;
        return 0;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced by a rename; it is written as it is.
        int fd = ::open(target.c_str(), open_flags(mode), 0666);
        out->f = fd < 0 ? nullptr : open_stream(out, fd, mode);
        if (!out->f) out->error = errno;
        return out->f != nullptr;
    }
    if (exists) {
        // A symbolic link stays a link: the file it points to is the one replaced.
        char real[PATH_MAX];
        if (::realpath(target.c_str(), real)) out->written = real;
    }
    std::string base = base_of(out->written);
    // The hidden name must fit a directory entry however long the target's name is.
    const size_t room = NAME_MAX - std::strlen("..pvXXXXXX");
    if (base.size() > room) base.resize(room);
    std::string pattern = dir_of(out->written) + "/." + base + ".pvXXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // A directory that takes no new names may still let the file itself be rewritten;
        // that is the one case where a failure can leave the old file cut.
        if (exists && (err == EACCES || err == EPERM) && ::access(target.c_str(), W_OK) == 0) {
            int in_place = ::open(target.c_str(), open_flags(mode), 0666);
            out->f = in_place < 0 ? nullptr : open_stream(out, in_place, mode);
            if (out->f) return 1;
            err = errno;
        }
        out->error = err;
        return 0;
    }
    if (exists) {
        (void)::fchown(fd, st.st_uid, st.st_gid);  // allowed only where it changes nothing
        (void)::fchmod(fd, st.st_mode & 07777);
    } else {
        (void)::fchmod(fd, 0666 & ~current_umask());
    }
    out->f = open_stream(out, fd, mode);
    if (!out->f) {
        out->error = errno;
        ::unlink(pattern.c_str());
        return 0;
    }
    out->temp = pattern;
    out->replaces = exists;
    out->slot = take_slot(pattern);
    return 1;
}

int outfile_commit(OUTFILE *out) {
    if (!out->f) {
        if (!out->error) out->error = EBADF;
        return 0;
    }
    FILE *f = out->f;
    out->f = nullptr;
    if (std::fflush(f) != 0) outfile_failed(out, errno);
    if (std::ferror(f)) outfile_failed(out, EIO);
    // A new name has nothing older that a crash could take, so it costs no wait on the disk
    // (as the desktop's own libraries do); replacing a file waits until the new one is safe.
    if (!out->error && out->replaces && ::fsync(out->fd) != 0) outfile_failed(out, errno);
    if (std::fclose(f) != 0) outfile_failed(out, errno);
    if (out->temp.empty()) return out->error ? 0 : 1;
    if (!out->error && ::rename(out->temp.c_str(), out->written.c_str()) != 0)
        outfile_failed(out, errno);
    if (out->error) {
        ::unlink(out->temp.c_str());
    } else if (out->replaces) {
        sync_dir(dir_of(out->written));
    }
    free_slot(out);
    out->temp.clear();
    return out->error ? 0 : 1;
}

void outfile_discard(OUTFILE *out) {
    if (out->f) {
        std::fclose(out->f);
        out->f = nullptr;
    }
    if (!out->temp.empty()) {
        ::unlink(out->temp.c_str());
        out->temp.clear();
    }
    free_slot(out);
}

std::string outfile_reason(const OUTFILE *out) {
    if (!out->error) return "";
    char buf[256];
    // The GNU strerror_r returns the text (in the user's language under setlocale).
    return ::strerror_r(out->error, buf, sizeof buf);
}

void outfile_remove_pending() {
    for (int i = 0; i < pending_slots; i++)
        if (pending_used[i]) ::unlink(pending_name[i]);
}

int write_all(int fd, const void *buf, size_t n) {
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (w == 0) {
            errno = EIO;
            return 0;
        }
        p += w;
        n -= (size_t)w;
    }
    return 1;
}
