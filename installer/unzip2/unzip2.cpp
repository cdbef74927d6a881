// The unzip module on libzip: extracts one archive into the current directory, as the
// installer asks in unzip2.h, and refuses archives whose members would land outside it.
#include "installer/unzip2/unzip2.h"

#include "installer/unzip2/landing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Keeps the two entry points visible to the module loader even when the build hides symbols by
// default.
#define UZP_EXPORT __attribute__((visibility("default")))

namespace {

// One allowance covers the link's own directory and its target together; a circle of links uses it
// up and is refused.
constexpr int MAX_LINK_STEPS = 40;         // links followed while checking one name
// The limit in bytes for a target, whether read from the archive or from a link on disk.
constexpr zip_uint64_t MAX_LINK_TARGET = 4096;

// LIBZIP_VERSION is the version of the headers compiled against, which can differ from the library
// loaded at run time.
const UZP_VERSION version = {sizeof(UZP_VERSION), 0, "", 1, 0, 0, 0, "2024-05-01",
                             LIBZIP_VERSION};

// Passes messages to the caller's function; without one they are dropped, and extraction goes on
// the same way.
class Reporter {
public:
    explicit Reporter(UZP_MSGFN *fn) : fn_(fn) {}
    void say(const std::string &text, int flag = 0) {
        if (!fn_ || text.empty()) return;
        // The callback takes a writable buffer, so it gets a copy. The copy ends with this call,
        // and a callback that wants the text later must keep its own.
        std::string copy = text;
        fn_(this, reinterpret_cast<unsigned char *>(copy.data()), copy.size(), flag);
    }
    void error(const std::string &text) { say(text, UZP_MSG_ERROR); }

private:
    UZP_MSGFN *fn_;
};

using Components = std::vector<std::string>;

// Joins the first `count` components: a, b, c with 2 gives "a/b", and 0 gives "". Names joined
// this way are the keys of Links and replaced_, so different spellings of one path compare equal.
std::string join(const Components &c, size_t count) {
    std::string s;
    for (size_t i = 0; i < count && i < c.size(); i++) {
        if (i) s += '/';
        s += c[i];
    }
    return s;
}
std::string join(const Components &c) { return join(c, c.size()); }

// The components of a name, without empty and "." ones. An absolute name gives false.
bool split(const std::string &name, Components &out) {
    out.clear();
    if (!name.empty() && name[0] == '/') return false;
    size_t start = 0;
    // The "<=" admits the empty piece after a final slash, which is then dropped: "a//b/./c/"
    // gives a, b, c. ".." is kept, for has_parent_step to refuse in member names and for walk to
    // follow in link targets.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (!part.empty() && part != ".") out.push_back(part);
        start = slash + 1;
    }
    return true;
}

// Compares whole components, so "a..b" is an ordinary name, while "a/../b" is refused although it
// would stay inside.
bool has_parent_step(const Components &c) {
    for (const std::string &part : c)
        if (part == "..") return true;
    return false;
}

// One archive entry as read_directory understood it. Members that reach extraction have a
// non-empty path, and the code relies on this wherever it takes path.back().
struct Member {
    enum Kind { FILE, DIRECTORY, LINK } kind = FILE;
    zip_uint64_t index = 0;
    Components path;
    mode_t mode = 0;   // permission bits from the archive, 0 when it gives none
    // Stored without compression; this affects just the word in the log, "extracting" or
    // "inflating".
    bool stored = false;
    time_t mtime = 0;
    std::string target;  // of a link
};

using Links = std::map<std::string, std::string>;  // link name -> target

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    // The swap hands the old descriptor to the source object, whose destructor closes it. In the
    // directory walks this means the parent is closed after the child has been opened.
    Fd &operator=(Fd &&o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Extracts in phases: read_directory checks the whole archive without writing, then files and
// directories are made, then links, and last the permissions that would have hindered the work.
// Each path is walked from root_ one directory at a time without following links, so a link put
// there after the check is still noticed.
class Extractor {
public:
    Extractor(zip_t *zip, Reporter &out, bool overwrite, int root)
        : zip_(zip), out_(out), overwrite_(overwrite), root_(root) {
        // The umask can be read only by setting it, so it is 0 for a moment and then put back. The
        // value is process-wide; a file made by another thread in between would escape it.
        mode_t mask = umask(0);
        umask(mask);
        umask_ = mask;
    }

    // Stops at the first error and leaves what was already extracted. Skipped members do not stop
    // it: they set warning_, which turns the final result into UZP_WARNING.
    int run(const char *archive) {
        out_.say(std::string("Archive:  ") + archive + "\n");
        std::vector<Member> members;
        int rc = read_directory(members);
        if (rc != UZP_OK) return rc;
        for (const Member &m : members) {
            if (m.kind == Member::DIRECTORY) rc = make_directory(m);
            else if (m.kind == Member::FILE) rc = extract_file(m);
            if (rc != UZP_OK && rc != UZP_WARNING) return rc;
        }
        // Last, so that no member of this archive is written by way of one of its links.
        for (const Member &m : members) {
            if (m.kind != Member::LINK) continue;
            rc = make_link(m);
            if (rc != UZP_OK && rc != UZP_WARNING) return rc;
        }
        // Backwards, so that inner directories come before outer ones. With "a/" and "a/b/" both
        // lacking owner rights, closing "a" first could bar the way to "a/b".
        for (auto it = late_modes_.rbegin(); it != late_modes_.rend(); ++it) {
            rc = close_directory(it->first, it->second);
            if (rc != UZP_OK) return rc;
        }
        return warning_ ? UZP_WARNING : UZP_OK;
    }

private:
    // Reads every member's name and kind, and refuses the archive when one of them would
    // land outside the directory or be written by way of a link, whether the link comes with
    // the archive or is already on disk.
    int read_directory(std::vector<Member> &members) {
        // Two passes: the first collects all names and links, the second judges them. A link may
        // stand in the archive after a member that would pass through it, so no member can be
        // judged before all links are known.
        const zip_int64_t count = zip_get_num_entries(zip_, 0);
        std::vector<std::string> refused;
        // Records the refusal and lets the loop go on, so the log names every refused member and
        // not just the first.
        auto refuse = [&](const std::string &name, const std::string &why) {
            out_.error("  refusing: " + name + "  (" + why + ")\n");
            refused.push_back(name);
        };
        Links links;
        std::vector<Member> named;
        for (zip_int64_t i = 0; i < count; i++) {
            // Raw names are the bytes in the archive, without conversion, so the name checked is
            // the name written.
            const char *raw = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            zip_stat_t st;
            if (!raw || zip_stat_index(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0)
                return damaged("the archive's directory cannot be read");
            Member m;
            m.index = zip_uint64_t(i);
            const std::string name = raw;
            if (!split(name, m.path) || has_parent_step(m.path)) {
                refuse(name, "outside the directory");
                continue;
            }
            // Skipping it here also keeps an empty path away from the code that takes path.back().
            if (m.path.empty()) continue;  // "./" names the directory itself
            m.stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
            // libzip marks in `valid` which fields it filled in; a missing time becomes 0, and
            // extract_file then leaves the time alone.
            m.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
            zip_uint8_t opsys = 0;
            zip_uint32_t attributes = 0;
            mode_t type = 0;
            if (zip_file_get_external_attributes(zip_, m.index, 0, &opsys, &attributes) == 0 &&
                opsys == ZIP_OPSYS_UNIX) {
                // Archives made on Unix keep the file mode in the upper 16 bits: 0x81A40000
                // shifted down is 0100644 octal, a regular file with 0644. For other systems mode
                // and type stay 0.
                m.mode = (attributes >> 16) & 07777;
                type = (attributes >> 16) & S_IFMT;
            }
            // The final slash is tested first, so a name ending in "/" is a directory even if its
            // attributes say link.
            if (name.back() == '/' || type == S_IFDIR) {
                m.kind = Member::DIRECTORY;
            } else if (type == S_IFLNK) {
                m.kind = Member::LINK;
                int rc = read_link_target(m, st);
                if (rc != UZP_OK) return rc;
                links[join(m.path)] = m.target;
            }
            named.push_back(std::move(m));
        }
        // Must be complete before the next loop, because walk consults it when link targets are
        // checked.
        for (const Member &m : named)
            if (m.kind != Member::LINK) replaced_.insert(join(m.path));
        for (Member &m : named) {
            const std::string name = join(m.path);
            std::string link;
            // The order matters: is_disk_link expects that no directory on the way is a link,
            // which the first two tests have established by then.
            if (!(link = archive_link_on_the_way(m.path, links)).empty()) {
                refuse(name, "by way of the archive's link " + link);
            } else if (!(link = disk_link_on_the_way(m.path)).empty()) {
                refuse(name, "by way of the link " + link + " already there");
            } else if (m.kind == Member::DIRECTORY && is_disk_link(m.path)) {
                refuse(name, "a link is already in its place");
            } else if (m.kind == Member::LINK && !link_stays_inside(m, links)) {
                refuse(name, "a link to " + m.target + ", outside the directory");
            } else {
                members.push_back(std::move(m));
            }
        }
        // One refused member is enough to reject the archive; nothing has been written at this
        // point.
        if (refused.empty()) return UZP_OK;
        out_.error("error: " + std::to_string(refused.size()) +
                   " member(s) would land outside the directory or be written by way of a "
                   "link; nothing was extracted\n");
        return UZP_UNSAFE;
    }

    // The first of the member's directories that is one of the archive's links; "" if none.
    static std::string archive_link_on_the_way(const Components &path, const Links &links) {
        // The last component is left out, since it is the member itself: for "a/b/c" this tests
        // "a" and "a/b".
        for (size_t n = 1; n < path.size(); n++)
            if (links.count(join(path, n))) return join(path, n);
        return {};
    }

    // The first of the member's directories that is a link on disk; "" if none (also when
    // the walk ends at a place that is missing or no directory: nothing lies beyond).
    std::string disk_link_on_the_way(const Components &path) const {
        Fd dir(dup(root_));
        for (size_t n = 1; n < path.size(); n++) {
            Fd next(open_dir_nofollow(dir.get(), path[n - 1].c_str(), false, 0, nullptr));
            // errno is read here before the destructors close descriptors and could change it.
            // ELOOP is how open_dir_nofollow reports a link.
            if (next.get() < 0) return errno == ELOOP ? join(path, n) : std::string();
            dir = std::move(next);
        }
        return {};
    }

    // Whether a link is on disk at `path`, whose directories are no links; its target then
    // in `target`.
    bool is_disk_link(const Components &path, std::string *target = nullptr) const {
        Fd dir(dup(root_));
        for (size_t n = 1; n < path.size(); n++) {
            Fd next(open_dir_nofollow(dir.get(), path[n - 1].c_str(), false, 0, nullptr));
            if (next.get() < 0) return false;
            dir = std::move(next);
        }
        struct stat st;
        if (path.empty() || fstatat(dir.get(), path.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            return false;
        if (!target) return true;
        // readlinkat cuts a long target without saying so; the extra byte makes a target over the
        // limit show up as a larger count.
        std::vector<char> buf(MAX_LINK_TARGET + 1);
        const ssize_t n = readlinkat(dir.get(), path.back().c_str(), buf.data(), buf.size());
        if (n < 0 || size_t(n) > MAX_LINK_TARGET) return false;
        target->assign(buf.data(), size_t(n));
        return true;
    }

    // Walks `steps` from `at` the way the file system will once the archive's links exist
    // beside those already on disk; false when the walk leaves the directory or goes round
    // in circles.
    bool walk(Components &at, const Components &steps, const Links &links, int &budget) const {
        for (const std::string &step : steps) {
            if (step == "..") {
                // A ".." at the top would leave the directory. Elsewhere it removes the last
                // component, which is correct because `at` holds no unresolved links.
                if (at.empty()) return false;
                at.pop_back();
                continue;
            }
            at.push_back(step);
            std::string target;
            const std::string here = join(at);
            auto link = links.find(here);
            // A link from the archive counts before whatever is on disk. Where the archive brings
            // a file or directory, a link on disk no longer matters, and the step is an ordinary
            // name.
            if (link != links.end()) target = link->second;
            else if (replaced_.count(here) || !is_disk_link(at, &target)) continue;
            if (--budget < 0) return false;
            Components next;
            if (target.empty() || !split(target, next)) return false;
            // A target counts from the directory that holds the link, so the link's name is taken
            // off first. With a/l -> "../x", `at` goes from a/l to a, then to the top, then to x.
            // With "../../x" the second ".." finds `at` empty and the link is refused.
            at.pop_back();
            if (!walk(at, next, links, budget)) return false;
        }
        return true;
    }

    // Walks the link's own directory first, so that the target starts from the right place, and
    // then the target with the steps that remain. Absolute targets are refused at once, so split
    // cannot fail below.
    bool link_stays_inside(const Member &m, const Links &links) const {
        if (m.target.empty() || m.target[0] == '/') return false;
        Components target;
        split(m.target, target);
        Components at;
        int budget = MAX_LINK_STEPS;
        Components dir(m.path.begin(), m.path.end() - 1);
        return walk(at, dir, links, budget) && walk(at, target, links, budget);
    }

    int read_link_target(Member &m, const zip_stat_t &st) {
        // The target is the member's content, so its size is known beforehand; the limit keeps a
        // false size from causing a huge allocation.
        if (!(st.valid & ZIP_STAT_SIZE) || st.size == 0 || st.size > MAX_LINK_TARGET)
            return damaged(join(m.path) + ": not a usable link");
        zip_file_t *f = zip_fopen_index(zip_, m.index, 0);
        if (!f) return damaged(join(m.path) + ": " + zip_strerror(zip_));
        std::string target(st.size, '\0');
        zip_int64_t n = zip_fread(f, target.data(), st.size);
        // The error text belongs to the open member and must be copied before zip_fclose.
        std::string why = n < 0 ? zip_file_strerror(f) : "";
        zip_fclose(f);
        if (n != zip_int64_t(st.size)) return damaged(join(m.path) + ": " + why);
        // symlinkat would stop at a zero byte, and the link made would then differ from the target
        // that was checked.
        if (target.find('\0') != std::string::npos)
            return damaged(join(m.path) + ": not a usable link");
        m.target = target;
        return UZP_OK;
    }

    // Reports the reason and returns the result code, so callers can end with one return
    // statement; cannot_write does the same for failed writes.
    int damaged(const std::string &why) {
        out_.error("error: " + why + "\n");
        return UZP_BADZIP;
    }

    int cannot_write(const std::string &path, int err) {
        // The system's own text for ELOOP speaks of too many links, while here it stands for a
        // single link found in the path.
        const std::string why = err == ELOOP ? "a link is in the way" : std::strerror(err);
        out_.error("error: cannot write " + path + ": " + why + "\n");
        return UZP_WRITE;
    }

    // Opens the directory that holds the member's place, making the missing ones on the
    // way and following no link. The first time a directory is used, hidden files that a
    // killed run left in it are removed.
    int open_parent(const Components &path, Fd *parent) {
        // A copy, because Fd closes what it holds and root_ is needed for the next member.
        Fd dir(dup(root_));
        if (dir.get() < 0) return cannot_write(".", errno);
        for (size_t n = 1; n < path.size(); n++) {
            Fd next(open_dir_nofollow(dir.get(), path[n - 1].c_str(), true, 0777, nullptr));
            if (next.get() < 0) return cannot_write(join(path, n), errno);
            dir = std::move(next);
        }
        struct stat st;
        // Directories are told apart by device and inode, so each is cleaned once per run. This
        // happens before the caller opens a landing file there, which keeps the cleaning away from
        // files of this run.
        if (fstat(dir.get(), &st) == 0 && cleaned_.insert({st.st_dev, st.st_ino}).second) {
            std::vector<std::string> removed;
            landing_clean(dir.get(), &removed);
            const std::string where = join(path, path.size() - 1);
            for (const std::string &name : removed)
                out_.say("   removing: " + (where.empty() ? name : where + "/" + name) +
                         "  (left by an interrupted run)\n");
        }
        *parent = std::move(dir);
        return UZP_OK;
    }

    int make_directory(const Member &m) {
        Fd parent;
        int rc = open_parent(m.path, &parent);
        if (rc != UZP_OK) return rc;
        const std::string path = join(m.path);
        // A mode of 0 means the archive gave none. Special bits such as set-user-ID are dropped.
        // For 0555 and a umask of 022, the directory is made as 0755 and noted in late_modes_ to
        // become 0555 at the end.
        const mode_t mode = (m.mode ? (m.mode & 0777) : 0777) & ~umask_;
        // The owner must be able to fill the directory; its own rights come at the end.
        if (mkdirat(parent.get(), m.path.back().c_str(), mode | S_IRWXU) == 0) {
            if ((mode & S_IRWXU) != S_IRWXU) late_modes_.emplace_back(m.path, mode);
            out_.say("   creating: " + path + "/\n");
            return UZP_OK;
        }
        const int err = errno;
        struct stat st;
        if (err != EEXIST ||
            fstatat(parent.get(), m.path.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return cannot_write(path, err);
        // A directory that was already there is accepted and keeps its permissions.
        if (S_ISDIR(st.st_mode)) return UZP_OK;
        return cannot_write(path, S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR);
    }

    int close_directory(const Components &path, mode_t mode) {
        Fd parent;
        int rc = open_parent(path, &parent);
        if (rc != UZP_OK) return rc;
        struct stat st;
        const char *name = path.back().c_str();
        // fchmodat follows links when its flags are 0, so the place is first checked to be a real
        // directory.
        if (fstatat(parent.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            fchmodat(parent.get(), name, mode, 0) != 0)
            return cannot_write(join(path), errno ? errno : ENOTDIR);
        return UZP_OK;
    }

    // Whether the member may take its place: false (and a warning) when something is there
    // and overwriting was not asked for.
    int check_place(int parent, const Components &path, bool *skip) {
        *skip = false;
        struct stat st;
        // A failed lookup is taken as a free place; a real obstacle shows up when the file is
        // created.
        if (fstatat(parent, path.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return UZP_OK;
        // Refused even with overwriting, because a rename cannot put a file or link in the place
        // of a directory.
        if (S_ISDIR(st.st_mode)) return cannot_write(join(path), EISDIR);
        if (!overwrite_) {
            out_.say("  skipping: " + join(path) + "  (already there)\n");
            warning_ = true;
            *skip = true;
        }
        return UZP_OK;
    }

    // Contents, permissions and time are all set on the open file before it takes its name, so an
    // interrupted run does not leave a partial file under the member's name. A skipped member
    // returns UZP_OK.
    int extract_file(const Member &m) {
        Fd parent;
        int rc = open_parent(m.path, &parent);
        if (rc != UZP_OK) return rc;
        const std::string path = join(m.path);
        bool skip;
        if ((rc = check_place(parent.get(), m.path, &skip)) != UZP_OK || skip) return rc;

        LANDING file;
        // Private to the owner until the contents are complete; the final permissions follow
        // below.
        if (int err = landing_open(&file, parent.get(), 0600)) return cannot_write(path, err);
        rc = copy_member(m, file.fd, path);
        const mode_t mode = m.mode ? (m.mode & 0777) : 0666;
        // fchmod ignores the umask, so it is applied by hand: 0666 with a umask of 022 gives 0644.
        if (rc == UZP_OK && fchmod(file.fd, mode & ~umask_) != 0) rc = cannot_write(path, errno);
        // Set after the last write, since writing changes the time. A failure here is ignored and
        // does not cost the file.
        if (rc == UZP_OK && m.mtime) {
            const struct timespec times[2] = {{m.mtime, 0}, {m.mtime, 0}};
            futimens(file.fd, times);
        }
        if (rc == UZP_OK) {
            if (int err = landing_commit(&file, m.path.back().c_str())) rc = cannot_write(path, err);
        }
        // After a successful commit this finds nothing to do; after an error it removes the
        // unfinished file.
        landing_discard(&file);
        if (rc != UZP_OK) return rc;
        out_.say((m.stored ? " extracting: " : "  inflating: ") + path + "\n");
        return UZP_OK;
    }

    int copy_member(const Member &m, int fd, const std::string &path) {
        zip_file_t *f = zip_fopen_index(zip_, m.index, 0);
        if (!f) return damaged(path + ": " + zip_strerror(zip_));
        std::vector<char> buffer(1 << 16);
        int rc = UZP_OK;
        for (;;) {
            // Reading goes on until 0 because libzip compares the checksum at the end of the data
            // and reports a mismatch as a read error.
            zip_int64_t n = zip_fread(f, buffer.data(), buffer.size());
            if (n < 0) {
                rc = damaged(path + ": " + zip_file_strerror(f));
                break;
            }
            if (n == 0) break;
            // write may take part of the buffer, so the rest is offered again.
            for (zip_int64_t done = 0; done < n;) {
                ssize_t w = write(fd, buffer.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                // A result of 0 is treated as a full disk; trying again could loop without end.
                if (w <= 0) {
                    rc = cannot_write(path, w < 0 ? errno : ENOSPC);
                    break;
                }
                done += w;
            }
            // The break above leaves just the inner loop; this one ends the copying.
            if (rc != UZP_OK) break;
        }
        zip_fclose(f);
        return rc;
    }

    // Runs after all files and directories are in place. The target is written exactly as the
    // archive gives it, since read_directory has already checked where it leads.
    int make_link(const Member &m) {
        Fd parent;
        int rc = open_parent(m.path, &parent);
        if (rc != UZP_OK) return rc;
        const std::string path = join(m.path);
        bool skip;
        if ((rc = check_place(parent.get(), m.path, &skip)) != UZP_OK || skip) return rc;
        if (int err = landing_link(parent.get(), m.target.c_str(), m.path.back().c_str()))
            return cannot_write(path, err);
        out_.say("    linking: " + path + " -> " + m.target + "\n");
        return UZP_OK;
    }

    zip_t *zip_;
    Reporter &out_;
    bool overwrite_;
    int root_;  // the directory extracted into, opened once at the start
    bool warning_ = false;
    mode_t umask_ = 022;
    std::vector<std::pair<Components, mode_t>> late_modes_;  // directories closed at the end
    std::set<std::pair<dev_t, ino_t>> cleaned_;  // directories cleared of hidden files
    std::set<std::string> replaced_;  // the archive's files and directories: no link stays there
};

// Maps libzip's codes to the module's results: a file that is missing or cannot be read gives
// UZP_NOZIP, and one that is not a proper archive falls to UZP_BADZIP. The message text belongs to
// `error` and is used before zip_error_fini.
int open_error(int ze, const char *archive, Reporter &out) {
    zip_error_t error;
    zip_error_init_with_code(&error, ze);
    out.error(std::string("error: cannot open ") + archive + ": " + zip_error_strerror(&error) +
              "\n");
    zip_error_fini(&error);
    switch (ze) {
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
        return UZP_NOZIP;
    case ZIP_ER_MEMORY:
        return UZP_NOMEMORY;
    default:
        return UZP_BADZIP;
    }
}

int alt_main(int argc, char **argv, UZP_INIT *init) {
    // The size is checked before msgfn is read, since a shorter structure may not contain it. No
    // message is possible yet, so the result code is the only sign.
    if (!init || init->structlen < sizeof(UZP_INIT)) return UZP_BADARGS;
    Reporter out(init->msgfn);
    bool overwrite = false;
    const char *archive = nullptr;
    bool options = true;
    for (int i = 1; i < argc && argv && argv[i]; i++) {
        const char *a = argv[i];
        // After "--" an archive whose name starts with "-" can be given. A lone "-" is taken as a
        // name, not as an option.
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(a, "-o") == 0) {
            overwrite = true;
        } else if (options && a[0] == '-' && a[1]) {
            out.error(std::string("error: unknown option ") + a + "\n");
            return UZP_BADARGS;
        } else if (!archive) {
            archive = a;
        } else {
            out.error("error: one archive at a time\n");
            return UZP_BADARGS;
        }
    }
    if (!archive) {
        out.error("error: no archive named\n");
        return UZP_BADARGS;
    }
    int ze = 0;
    zip_t *zip = zip_open(archive, ZIP_RDONLY, &ze);
    if (!zip) return open_error(ze, archive, out);
    // The descriptor fixes the destination for the whole run. Extractor borrows it, so it is
    // closed here after run has returned.
    const int root = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        zip_discard(zip);
        out.error(std::string("error: cannot open the current directory: ") + std::strerror(errno) +
                  "\n");
        return UZP_WRITE;
    }
    Extractor extractor(zip, out, overwrite, root);
    int rc = extractor.run(archive);
    close(root);
    // Closes the archive without writing to it; it was opened for reading alone.
    zip_discard(zip);
    return rc;
}

}  // namespace

extern "C" UZP_EXPORT int UzpAltMain(int argc, char **argv, UZP_INIT *init) {
    // Nothing may unwind into the caller, which is C as far as it knows.
    try {
        return alt_main(argc, argv, init);
    } catch (const std::bad_alloc &) {
        return UZP_NOMEMORY;
    } catch (...) {
        return UZP_BADZIP;
    }
}

// The structure is static in the module, so the pointer holds until the module is unloaded, and
// the caller must not free it.
extern "C" UZP_EXPORT const UZP_VERSION *UzpVersion(void) { return &version; }
