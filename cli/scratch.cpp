#include "cli/scratch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/outfile.h"
#include "platform/paths.h"

namespace {

char dir_path[PATH_MAX];
volatile sig_atomic_t dir_made = 0;

const int end_signals[] = {SIGINT, SIGTERM, SIGHUP};

// One entry as the kernel's getdents64 hands it out.
struct linux_dirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Empties the directory open as `fd`, subdirectories (to a sane depth) included. Uses only
// system calls, so that a signal handler may run it while another thread is anywhere.
void empty_directory(int fd, int depth) {
    alignas(8) char buf[4096];
    // Removing entries while reading the directory may hide others from the same pass.
    for (int pass = 0; pass < 16; pass++) {
        bool seen = false, removed = false;
        lseek(fd, 0, SEEK_SET);
        long n;
        while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
            for (long at = 0; at < n;) {
                const linux_dirent64 *d = reinterpret_cast<const linux_dirent64 *>(buf + at);
                at += d->d_reclen;
                const char *name = d->d_name;
                if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
                seen = true;
                if (unlinkat(fd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (depth >= 8) continue;
                int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                empty_directory(sub, depth + 1);
                close(sub);
                if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
        if (!seen || !removed) break;
    }
}

void remove_dir() {
    if (!dir_made) return;
    int fd = open(dir_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        empty_directory(fd, 0);
        close(fd);
    }
    rmdir(dir_path);
}

void on_end_signal(int sig) {
    int saved = errno;
    outfile_remove_pending();  // outputs begun beside their targets
    remove_dir();
    dir_made = 0;
    errno = saved;
    // The handler was reset on entry: end as the signal would have ended us.
    raise(sig);
}

void at_exit() { scratch_end(); }

}  // namespace

void scratch_begin() {
    if (dir_made) return;
    std::string path = pev_temp_dir();
    if (path.empty() || path.back() != '/') path += '/';
    path += "pevcli-XXXXXX";
    if (path.size() >= sizeof dir_path) return;
    std::strcpy(dir_path, path.c_str());
    if (!mkdtemp(dir_path)) return;
    dir_made = 1;
    setenv("TEMP", dir_path, 1);
    setenv("TMPDIR", dir_path, 1);
    std::atexit(at_exit);
    struct sigaction sa{};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : end_signals) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : end_signals) {
        struct sigaction old{};
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

void scratch_end() {
    // A signal arriving meanwhile finds the directory gone or removes what is left.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : end_signals) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    remove_dir();
    dir_made = 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
