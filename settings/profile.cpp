#include "settings/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/outfile.h"

namespace {

char *copy_text(const char *s, size_t n) {
    char *p = static_cast<char *>(std::malloc(n + 1));
    if (!p) return nullptr;
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

char *copy_text(const char *s) { return copy_text(s, std::strlen(s)); }

PROFILE_SECTION *find_section(PROFILE *prof, const char *name, PROFILE_SECTION **before) {
    PROFILE_SECTION *prev = nullptr;
    for (PROFILE_SECTION *s = prof->section; s; prev = s, s = s->next) {
        if (std::strcmp(s->name, name) == 0) {
            if (before) *before = prev;
            return s;
        }
    }
    if (before) *before = prev;  // the last section: where a new one is appended
    return nullptr;
}

PROFILE_ENTRY *find_entry(PROFILE_SECTION *sec, const char *key, PROFILE_ENTRY **before) {
    PROFILE_ENTRY *prev = nullptr;
    for (PROFILE_ENTRY *e = sec->entry; e; prev = e, e = e->next) {
        if (e->name && std::strcmp(e->name, key) == 0) {
            if (before) *before = prev;
            return e;
        }
    }
    if (before) *before = prev;
    return nullptr;
}

void free_entry(PROFILE_ENTRY *e) {
    std::free(e->name);
    std::free(e->value);
    std::free(e);
}

// A list of names, each ending in a zero byte, closed by one more zero byte. A name that
// does not fit is skipped so that later, shorter names still get in.
int store_list(char *buffer, int len, const char *const *names, size_t count) {
    if (len <= 0) return 0;
    int used = 0;
    for (size_t i = 0; i < count; i++) {
        size_t n = std::strlen(names[i]);
        if (static_cast<long long>(used) + static_cast<long long>(n) + 2 < len) {
            std::memcpy(buffer + used, names[i], n + 1);
            used += static_cast<int>(n) + 1;
        }
    }
    buffer[used] = '\0';
    return used;
}

int store_value(char *buffer, int len, const char *text) {
    if (len <= 0) return 0;
    size_t n = std::strlen(text);
    if (n < static_cast<size_t>(len)) {
        std::memcpy(buffer, text, n);
        std::memset(buffer + n, 0, static_cast<size_t>(len) - n);
        return static_cast<int>(n);
    }
    std::memcpy(buffer, text, static_cast<size_t>(len) - 1);
    buffer[len - 1] = '\0';
    return len;
}

// new_kept_line: an entry that keeps `n` bytes of a line as they stand.
PROFILE_ENTRY *new_kept_line(const char *line, size_t n) {
    auto *e = static_cast<PROFILE_ENTRY *>(std::calloc(1, sizeof(PROFILE_ENTRY)));
    if (!e) return nullptr;
    if (!(e->value = copy_text(line, n))) {
        std::free(e);
        return nullptr;
    }
    e->length = n;
    return e;
}

// Reading: returns false only when memory ran out.
bool read_lines(PROFILE *prof) {
    PROFILE_SECTION *cur = nullptr, *last_sec = nullptr;
    PROFILE_ENTRY *last_entry = nullptr;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t got;
    bool ok = true;
    bool first = true;
    while ((got = getline(&line, &cap, prof->file)) > 0) {
        size_t n = static_cast<size_t>(got);
        if (line[n - 1] == '\n') n--;
        if (n > 0 && line[n - 1] == '\r') n--;
        line[n] = '\0';
        // Editors on other systems begin a UTF-8 file with a byte-order mark; the first
        // section's header follows it.
        if (first && n >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
            std::memmove(line, line + 3, n - 2);
            n -= 3;
        }
        first = false;
        // A zero byte would cut every text taken from the line: such a line is kept whole
        // and otherwise left alone.
        const bool has_zero = std::memchr(line, '\0', n) != nullptr;
        if (line[0] == '[' && n > 0) {
            // A header without its ']' takes the rest of the line as its name.
            const char *close = static_cast<const char *>(std::memchr(line + 1, ']', n - 1));
            size_t name_len = close ? static_cast<size_t>(close - (line + 1)) : n - 1;
            auto *sec = static_cast<PROFILE_SECTION *>(std::calloc(1, sizeof(PROFILE_SECTION)));
            if (!sec) { ok = false; break; }
            if (last_sec) last_sec->next = sec; else prof->section = sec;
            last_sec = cur = sec;
            last_entry = nullptr;
            if (!(sec->name = copy_text(line + 1, name_len))) { ok = false; break; }
            // Whatever follows the ']' (or a name that would not be written back the same)
            // stays with the header line.
            if (!(sec->header = copy_text(line, n))) { ok = false; break; }
            sec->header_length = n;
            continue;
        }
        if (!cur) {
            // Lines before the first header belong to no section; they are kept in place.
            PROFILE_ENTRY *e = new_kept_line(line, n);
            if (!e) { ok = false; break; }
            PROFILE_ENTRY **tail = &prof->preamble;
            while (*tail) tail = &(*tail)->next;
            *tail = e;
            continue;
        }
        if (n == 0) continue;
        if (line[0] == ';' || has_zero) {
            PROFILE_ENTRY *e = new_kept_line(line, n);
            if (!e) { ok = false; break; }
            if (last_entry) last_entry->next = e; else cur->entry = e;
            last_entry = e;
            continue;
        }
        auto *e = static_cast<PROFILE_ENTRY *>(std::calloc(1, sizeof(PROFILE_ENTRY)));
        if (!e) { ok = false; break; }
        if (last_entry) last_entry->next = e; else cur->entry = e;
        last_entry = e;
        // A leading run of '=' belongs to the key; the split is at the next '=' after it.
        size_t start = 0;
        while (start < n && line[start] == '=') start++;
        const char *eq = static_cast<const char *>(std::memchr(line + start, '=', n - start));
        if (eq) {
            size_t k = static_cast<size_t>(eq - line);
            if (!(e->name = copy_text(line, k))) { ok = false; break; }
            if (!(e->value = copy_text(eq + 1, n - k - 1))) { ok = false; break; }
        } else {
            // No '=': the whole line is the key and it has no value, so reads give the default.
            if (!(e->name = copy_text(line, n))) { ok = false; break; }
        }
    }
    std::free(line);
    return ok;
}

void append_kept(std::string &out, const PROFILE_ENTRY *e) {
    if (e->value) out.append(e->value, e->length);
    out += '\n';
}

std::string profile_text(const PROFILE *prof) {
    std::string out;
    for (const PROFILE_ENTRY *e = prof->preamble; e; e = e->next) append_kept(out, e);
    for (PROFILE_SECTION *s = prof->section; s; s = s->next) {
        if (s->header) {
            out.append(s->header, s->header_length);
            out += '\n';
        } else {
            out += '[';
            out += s->name;
            out += "]\n";
        }
        for (PROFILE_ENTRY *e = s->entry; e; e = e->next) {
            if (!e->name) {
                append_kept(out, e);
                continue;
            }
            out += e->name;
            // A key read from a line without '=' is written back as that line: an '=' added
            // here would become part of the key at the next reading, and grow at each save.
            if (e->value) {
                out += '=';
                out += e->value;
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

// write_text: 0, or the errno of the write that failed.
int write_text(int fd, const std::string &text) {
    return write_all(fd, text.data(), text.size()) ? 0 : errno;
}

// The file that is replaced: a settings file that is a symbolic link is written through
// the link, so that the link itself survives.
std::string target_path(const char *name) {
    char resolved[PATH_MAX];
    struct stat st;
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, resolved))
        return resolved;
    return name;
}

// Writing over the old file itself: for a file whose directory we may not write in, or
// that has further names (hard links) that must see the new text too. Owner and mode stay
// as they are. The text is complete before the file is touched, and cut to its length last.
// 0, or the errno of the first step that failed.
int write_in_place(const std::string &target, const std::string &text) {
    int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = write_text(fd, text);
    if (!err && ftruncate(fd, static_cast<off_t>(text.size())) != 0) err = errno;
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    return err;
}

// replace_file: 0 when the file now holds the profile, else the errno of what failed.
int replace_file(PROFILE *prof) {
    const std::string target = target_path(prof->name);
    const std::string text = profile_text(prof);
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    // A new file takes the place of the old one whole, so that a failed write leaves the
    // old settings; unless the old file has further names, or belongs to someone else
    // whose ownership we could not give the new one.
    if (exists && (st.st_nlink > 1 || (st.st_uid != geteuid() && geteuid() != 0)))
        return write_in_place(target, text);
    std::string tmpl = target + ".XXXXXX";
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // A directory we may not write in: the file itself may still be ours to write.
        return exists ? write_in_place(target, text) : err;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        // Root saving a user's settings keeps them the user's.
        if (st.st_uid != geteuid() || st.st_gid != getegid())
            (void)fchown(fd, st.st_uid, st.st_gid);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    int err = write_text(fd, text);
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && std::rename(tmpl.c_str(), target.c_str()) != 0) err = errno;
    if (err) unlink(tmpl.c_str());
    return err;
}

}  // namespace

void profile_free_section(PROFILE_SECTION *section) {
    if (!section) return;
    PROFILE_ENTRY *e = section->entry;
    while (e) {
        PROFILE_ENTRY *next = e->next;
        free_entry(e);
        e = next;
    }
    section->entry = nullptr;
    std::free(section->name);
    section->name = nullptr;
    std::free(section->header);
    section->header = nullptr;
}

PROFILE *profile_cleanup(PROFILE *prof) {
    if (!prof) return nullptr;
    if (prof->file) std::fclose(prof->file);
    for (PROFILE_ENTRY *e = prof->preamble; e;) {
        PROFILE_ENTRY *next = e->next;
        free_entry(e);
        e = next;
    }
    PROFILE_SECTION *s = prof->section;
    while (s) {
        PROFILE_SECTION *next = s->next;
        profile_free_section(s);
        std::free(s);
        s = next;
    }
    std::free(prof->name);
    std::free(prof);
    return nullptr;
}

PROFILE *profile_open(const char *path) {
    auto *prof = static_cast<PROFILE *>(std::calloc(1, sizeof(PROFILE)));
    if (!prof) return nullptr;
    if (!(prof->name = copy_text(path ? path : ""))) return profile_cleanup(prof);
    prof->file = std::fopen(prof->name, "r");
    if (!prof->file) return prof;
    if (!read_lines(prof)) return profile_cleanup(prof);
    std::fclose(prof->file);
    prof->file = nullptr;
    return prof;
}

int profile_read_string(PROFILE *prof, const char *section, const char *key, const char *def,
                        char *buffer, int len) {
    if (!prof || !buffer) return 0;
    if (!section) {
        size_t count = 0;
        for (PROFILE_SECTION *s = prof->section; s; s = s->next) count++;
        const char **names = static_cast<const char **>(std::malloc((count + 1) * sizeof(char *)));
        if (!names) return store_list(buffer, len, nullptr, 0);
        size_t i = 0;
        for (PROFILE_SECTION *s = prof->section; s; s = s->next) names[i++] = s->name;
        int r = store_list(buffer, len, names, count);
        std::free(names);
        return r;
    }
    PROFILE_SECTION *sec = find_section(prof, section, nullptr);
    if (sec && !key) {
        size_t count = 0;
        for (PROFILE_ENTRY *e = sec->entry; e; e = e->next)
            if (e->name) count++;
        const char **names = static_cast<const char **>(std::malloc((count + 1) * sizeof(char *)));
        if (!names) return store_list(buffer, len, nullptr, 0);
        size_t i = 0;
        for (PROFILE_ENTRY *e = sec->entry; e; e = e->next)
            if (e->name) names[i++] = e->name;
        int r = store_list(buffer, len, names, count);
        std::free(names);
        return r;
    }
    const char *text = def;
    if (sec && key) {
        PROFILE_ENTRY *e = find_entry(sec, key, nullptr);
        if (e && e->value) text = e->value;
    }
    return store_value(buffer, len, text ? text : "");
}

std::string profile_read_text(PROFILE *prof, const char *section, const char *key,
                              const char *def) {
    if (!prof || !section || !key) return def ? def : "";
    PROFILE_SECTION *sec = find_section(prof, section, nullptr);
    if (sec) {
        PROFILE_ENTRY *e = find_entry(sec, key, nullptr);
        if (e && e->value) return e->value;
    }
    return def ? def : "";
}

int profile_storable_value(const char *text, size_t length) {
    if (!text) return 1;
    for (size_t i = 0; i < length; i++)
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\0') return 0;
    return 1;
}

int profile_storable_key(const char *key) {
    if (!key || !*key || key[0] == '[' || key[0] == ';') return 0;
    if (!profile_storable_value(key, std::strlen(key))) return 0;
    size_t start = std::strspn(key, "=");
    return key[start] != '\0' && std::strchr(key + start, '=') == nullptr;
}

int profile_storable_section(const char *section) {
    return section && profile_storable_value(section, std::strlen(section)) &&
           std::strchr(section, ']') == nullptr;
}

int profile_write_string(PROFILE *prof, const char *section, const char *key,
                         const char *value) {
    if (!prof || !section) return 0;
    // What would not read back as written is refused whole: a line break in a value would
    // begin lines of its own, and those could be keys or sections the user never set.
    if (key && (!profile_storable_section(section) || !profile_storable_key(key) ||
                (value && !profile_storable_value(value, std::strlen(value)))))
        return 0;
    PROFILE_SECTION *before_sec = nullptr;
    PROFILE_SECTION *sec = find_section(prof, section, &before_sec);
    if (!key) {
        if (!sec) return 1;
        profile_free_section(sec);
        if (before_sec) before_sec->next = sec->next; else prof->section = sec->next;
        std::free(sec);
        prof->changed = 1;
        return 1;
    }
    if (!sec) {
        sec = static_cast<PROFILE_SECTION *>(std::calloc(1, sizeof(PROFILE_SECTION)));
        if (!sec) return 0;
        if (!(sec->name = copy_text(section))) {
            std::free(sec);
            return 0;
        }
        if (before_sec) before_sec->next = sec; else prof->section = sec;
        prof->changed = 1;
    }
    PROFILE_ENTRY *before = nullptr;
    PROFILE_ENTRY *e = find_entry(sec, key, &before);
    if (!e) {
        if (!value) {  // nothing to remove; the section stays, possibly empty
            prof->changed = 1;
            return 1;
        }
        e = static_cast<PROFILE_ENTRY *>(std::calloc(1, sizeof(PROFILE_ENTRY)));
        if (!e) return 0;
        if (!(e->name = copy_text(key))) {
            std::free(e);
            return 0;
        }
        if (before) before->next = e; else sec->entry = e;
        before = nullptr;
    }
    if (value) {
        char *copy = copy_text(value);
        if (!copy) return 0;
        std::free(e->value);
        e->value = copy;
    } else {
        PROFILE_ENTRY *prev = nullptr;
        for (PROFILE_ENTRY *p = sec->entry; p && p != e; p = p->next) prev = p;
        if (prev) prev->next = e->next; else sec->entry = e->next;
        free_entry(e);
    }
    prof->changed = 1;
    return 1;
}

void profile_create_section(PROFILE *prof, const char *section, const char *list) {
    if (!prof || !section || !list) return;
    for (const char *s = list; *s; s += std::strlen(s) + 1) {
        size_t k = std::strcspn(s, "=,");
        std::string key(s, k);
        const char *value = s[k] ? s + k + 1 : s + k;
        profile_write_string(prof, section, key.c_str(), value);
    }
}

int profile_close(PROFILE *prof) {
    if (!prof) {
        errno = EINVAL;
        return 0;
    }
    int err = prof->changed ? replace_file(prof) : 0;
    profile_cleanup(prof);
    if (err) errno = err;
    return err ? 0 : 1;
}
