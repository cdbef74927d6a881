// The unzip module on libzip: extracts one archive into the current directory, as the
// installer asks in unzip2.h, and refuses archives whose members would land outside it.
#include "installer/unzip2/unzip2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#define UZP_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int MAX_LINK_STEPS = 40;         // links followed while checking one name
constexpr zip_uint64_t MAX_LINK_TARGET = 4096;

const UZP_VERSION version = {sizeof(UZP_VERSION), 0, "", 1, 0, 0, 0, "2024-05-01",
                             LIBZIP_VERSION};

class Reporter {
public:
    explicit Reporter(UZP_MSGFN *fn) : fn_(fn) {}
    void say(const std::string &text, int flag = 0) {
        if (!fn_ || text.empty()) return;
        std::string copy = text;
        fn_(this, reinterpret_cast<unsigned char *>(copy.data()), copy.size(), flag);
    }
    void error(const std::string &text) { say(text, UZP_MSG_ERROR); }

private:
    UZP_MSGFN *fn_;
};

using Components = std::vector<std::string>;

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
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (!part.empty() && part != ".") out.push_back(part);
        start = slash + 1;
    }
    return true;
}

bool has_parent_step(const Components &c) {
    for (const std::string &part : c)
        if (part == "..") return true;
    return false;
}

struct Member {
    enum Kind { FILE, DIRECTORY, LINK } kind = FILE;
    zip_uint64_t index = 0;
    Components path;
    mode_t mode = 0;   // permission bits from the archive, 0 when it gives none
    bool stored = false;
    time_t mtime = 0;
    std::string target;  // of a link
};

using Links = std::map<std::string, std::string>;  // link name -> target

// Walks `steps` from `at` the way the file system will once the archive's links exist;
// false when the walk leaves the directory or goes round in circles.
bool walk(Components &at, const Components &steps, const Links &links, int &budget) {
    for (const std::string &step : steps) {
        if (step == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(step);
        auto link = links.find(join(at));
        if (link == links.end()) continue;
        if (--budget < 0) return false;
        Components target;
        if (!split(link->second, target)) return false;
        at.pop_back();
        if (!walk(at, target, links, budget)) return false;
    }
    return true;
}

bool link_stays_inside(const Member &m, const Links &links) {
    if (m.target.empty() || m.target[0] == '/') return false;
    Components target;
    split(m.target, target);
    Components at;
    int budget = MAX_LINK_STEPS;
    Components dir(m.path.begin(), m.path.end() - 1);
    return walk(at, dir, links, budget) && walk(at, target, links, budget);
}

class Extractor {
public:
    Extractor(zip_t *zip, Reporter &out, bool overwrite)
        : zip_(zip), out_(out), overwrite_(overwrite) {
        mode_t mask = umask(0);
        umask(mask);
        umask_ = mask;
    }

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
        for (auto it = late_modes_.rbegin(); it != late_modes_.rend(); ++it)
            if (chmod(it->first.c_str(), it->second) != 0) return cannot_write(it->first, errno);
        return warning_ ? UZP_WARNING : UZP_OK;
    }

private:
    // Reads every member's name and kind, and refuses the archive when one of them would
    // land outside the directory.
    int read_directory(std::vector<Member> &members) {
        const zip_int64_t count = zip_get_num_entries(zip_, 0);
        std::vector<std::string> refused;
        Links links;
        for (zip_int64_t i = 0; i < count; i++) {
            const char *raw = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            zip_stat_t st;
            if (!raw || zip_stat_index(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0)
                return damaged("the archive's directory cannot be read");
            Member m;
            m.index = zip_uint64_t(i);
            const std::string name = raw;
            if (!split(name, m.path) || has_parent_step(m.path)) {
                out_.error("  refusing: " + name + "  (outside the directory)\n");
                refused.push_back(name);
                continue;
            }
            if (m.path.empty()) continue;  // "./" names the directory itself
            m.stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
            m.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
            zip_uint8_t opsys = 0;
            zip_uint32_t attributes = 0;
            mode_t type = 0;
            if (zip_file_get_external_attributes(zip_, m.index, 0, &opsys, &attributes) == 0 &&
                opsys == ZIP_OPSYS_UNIX) {
                m.mode = (attributes >> 16) & 07777;
                type = (attributes >> 16) & S_IFMT;
            }
            if (name.back() == '/' || type == S_IFDIR) {
                m.kind = Member::DIRECTORY;
            } else if (type == S_IFLNK) {
                m.kind = Member::LINK;
                int rc = read_link_target(m, st);
                if (rc != UZP_OK) return rc;
                links[join(m.path)] = m.target;
            }
            members.push_back(std::move(m));
        }
        for (const Member &m : members) {
            if (m.kind != Member::LINK || link_stays_inside(m, links)) continue;
            out_.error("  refusing: " + join(m.path) + "  (a link to " + m.target +
                       ", outside the directory)\n");
            refused.push_back(join(m.path));
        }
        if (refused.empty()) return UZP_OK;
        out_.error("error: " + std::to_string(refused.size()) +
                   " member(s) would land outside the directory; nothing was extracted\n");
        return UZP_UNSAFE;
    }

    int read_link_target(Member &m, const zip_stat_t &st) {
        if (!(st.valid & ZIP_STAT_SIZE) || st.size == 0 || st.size > MAX_LINK_TARGET)
            return damaged(join(m.path) + ": not a usable link");
        zip_file_t *f = zip_fopen_index(zip_, m.index, 0);
        if (!f) return damaged(join(m.path) + ": " + zip_strerror(zip_));
        std::string target(st.size, '\0');
        zip_int64_t n = zip_fread(f, target.data(), st.size);
        std::string why = n < 0 ? zip_file_strerror(f) : "";
        zip_fclose(f);
        if (n != zip_int64_t(st.size)) return damaged(join(m.path) + ": " + why);
        if (target.find('\0') != std::string::npos)
            return damaged(join(m.path) + ": not a usable link");
        m.target = target;
        return UZP_OK;
    }

    int damaged(const std::string &why) {
        out_.error("error: " + why + "\n");
        return UZP_BADZIP;
    }

    int cannot_write(const std::string &path, int err) {
        out_.error("error: cannot write " + path + ": " + std::strerror(err) + "\n");
        return UZP_WRITE;
    }

    // Makes the directories on the way to the member's place.
    int make_parents(const Components &path) {
        for (size_t n = 1; n < path.size(); n++) {
            const std::string dir = join(path, n);
            if (mkdir(dir.c_str(), 0777) == 0) continue;
            if (errno != EEXIST) return cannot_write(dir, errno);
            struct stat st;
            if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return cannot_write(dir, ENOTDIR);
        }
        return UZP_OK;
    }

    int make_directory(const Member &m) {
        int rc = make_parents(m.path);
        if (rc != UZP_OK) return rc;
        const std::string path = join(m.path);
        const mode_t mode = (m.mode ? (m.mode & 0777) : 0777) & ~umask_;
        // The owner must be able to fill the directory; its own rights come at the end.
        if (mkdir(path.c_str(), mode | S_IRWXU) == 0) {
            if ((mode & S_IRWXU) != S_IRWXU) late_modes_.emplace_back(path, mode);
            out_.say("   creating: " + path + "/\n");
            return UZP_OK;
        }
        struct stat st;
        if (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return UZP_OK;
        return cannot_write(path, errno == EEXIST ? ENOTDIR : errno);
    }

    // Whether the member may take its place: false (and a warning) when something is there
    // and overwriting was not asked for.
    int check_place(const std::string &path, bool *skip) {
        *skip = false;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return UZP_OK;
        if (S_ISDIR(st.st_mode)) return cannot_write(path, EISDIR);
        if (!overwrite_) {
            out_.say("  skipping: " + path + "  (already there)\n");
            warning_ = true;
            *skip = true;
        }
        return UZP_OK;
    }

    // A fresh name beside `path` for the new content.
    static std::string temporary_beside(const std::string &path) {
        auto slash = path.rfind('/');
        return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
               ".pvunzipXXXXXX";
    }

    int extract_file(const Member &m) {
        int rc = make_parents(m.path);
        if (rc != UZP_OK) return rc;
        const std::string path = join(m.path);
        bool skip;
        if ((rc = check_place(path, &skip)) != UZP_OK || skip) return rc;

        std::string tmp = temporary_beside(path);
        int fd = mkstemp(tmp.data());
        if (fd < 0) return cannot_write(path, errno);
        rc = copy_member(m, fd, path);
        const mode_t mode = m.mode ? (m.mode & 0777) : 0666;
        if (rc == UZP_OK && fchmod(fd, mode & ~umask_) != 0) rc = cannot_write(path, errno);
        if (rc == UZP_OK && m.mtime) {
            const struct timespec times[2] = {{m.mtime, 0}, {m.mtime, 0}};
            futimens(fd, times);
        }
        if (close(fd) != 0 && rc == UZP_OK) rc = cannot_write(path, errno);
        if (rc == UZP_OK && rename(tmp.c_str(), path.c_str()) != 0)
            rc = cannot_write(path, errno);
        if (rc != UZP_OK) {
            unlink(tmp.c_str());
            return rc;
        }
        out_.say((m.stored ? " extracting: " : "  inflating: ") + path + "\n");
        return UZP_OK;
    }

    int copy_member(const Member &m, int fd, const std::string &path) {
        zip_file_t *f = zip_fopen_index(zip_, m.index, 0);
        if (!f) return damaged(path + ": " + zip_strerror(zip_));
        std::vector<char> buffer(1 << 16);
        int rc = UZP_OK;
        for (;;) {
            zip_int64_t n = zip_fread(f, buffer.data(), buffer.size());
            if (n < 0) {
                rc = damaged(path + ": " + zip_file_strerror(f));
                break;
            }
            if (n == 0) break;
            for (zip_int64_t done = 0; done < n;) {
                ssize_t w = write(fd, buffer.data() + done, size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    rc = cannot_write(path, w < 0 ? errno : ENOSPC);
                    break;
                }
                done += w;
            }
            if (rc != UZP_OK) break;
        }
        zip_fclose(f);
        return rc;
    }

    int make_link(const Member &m) {
        int rc = make_parents(m.path);
        if (rc != UZP_OK) return rc;
        const std::string path = join(m.path);
        bool skip;
        if ((rc = check_place(path, &skip)) != UZP_OK || skip) return rc;
        std::string tmp;
        for (int attempt = 0;; attempt++) {
            tmp = temporary_beside(path);
            int fd = mkstemp(tmp.data());
            if (fd < 0) return cannot_write(path, errno);
            close(fd);
            unlink(tmp.c_str());
            if (symlink(m.target.c_str(), tmp.c_str()) == 0) break;
            if (errno != EEXIST || attempt > 100) return cannot_write(path, errno);
        }
        if (rename(tmp.c_str(), path.c_str()) != 0) {
            int err = errno;
            unlink(tmp.c_str());
            return cannot_write(path, err);
        }
        out_.say("    linking: " + path + " -> " + m.target + "\n");
        return UZP_OK;
    }

    zip_t *zip_;
    Reporter &out_;
    bool overwrite_;
    bool warning_ = false;
    mode_t umask_ = 022;
    std::vector<std::pair<std::string, mode_t>> late_modes_;  // directories closed at the end
};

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
    if (!init || init->structlen < sizeof(UZP_INIT)) return UZP_BADARGS;
    Reporter out(init->msgfn);
    bool overwrite = false;
    const char *archive = nullptr;
    bool options = true;
    for (int i = 1; i < argc && argv && argv[i]; i++) {
        const char *a = argv[i];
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
    Extractor extractor(zip, out, overwrite);
    int rc = extractor.run(archive);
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

extern "C" UZP_EXPORT const UZP_VERSION *UzpVersion(void) { return &version; }
