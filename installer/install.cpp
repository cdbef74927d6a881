// The install steps: directories, unpacking, CONFIG.SYS, the desktop entry and the viewer's
// first settings. Each step returns 0 on success; a failure sets error_message and stops
// every later step. Nothing done before a failure is undone.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "installer/setup.h"
#include "installer/setup_internal.h"
#include "installer/setup_strings.h"
#include "installer/unzip2/landing.h"
#include "platform/desktop_entry.h"
#include "platform/outfile.h"
#include "settings/profile.h"
#include "settings/settings.h"

namespace {

// The install log is written line by line as the files land, so that a run that is killed
// still names every file it unpacked.
FILE *install_log = nullptr;
// Set by log_line and kept until do_install closes the log. A failed log write does not stop the
// unpacking; it only fails an installation that has otherwise succeeded.
bool install_log_failed = false;
std::string zip_prefix;  // where the archive being unpacked goes, for the install log

// zip_message tests these against the start of each line and takes what follows as the file name,
// so the blanks count: "extracting" is listed with both one and two leading blanks.
const char *const file_prefixes[] = {"  inflating: ", "  extracting: ", " extracting: "};
const char *const link_prefix = "    linking: ";

// A cancel asked for during a step fails the installation once that step is over.
void check_cancel(int &rc) {
    // A step that has already failed keeps its own message, because a cancel is only looked at
    // while rc is 0.
    if (rc == 0 && cancelling) {
        error_message = load_string(885);
        rc = 1;
    }
}

bool readable_file(const std::string &path) {
    return is_file(path) && access(path.c_str(), R_OK) == 0;
}

// Gives the archive's name with its last extension replaced: "a.zip" becomes "a.log". With no dot,
// rfind returns npos, substr keeps the whole name and ".log" is appended.
std::string log_name() {
    std::string name = pevola_zip;
    return name.substr(0, name.rfind('.')) + ".log";
}

// Needs install_log open; zip_message checks that before it calls here.
void log_line(const std::string &line) {
    if (std::fputs(line.c_str(), install_log) < 0 || std::fflush(install_log) != 0)
        install_log_failed = true;
}

// The install log, made new in the viewer's directory `dir`: an old one (or a link in its
// place) is removed first, so nothing is written through a link.
FILE *open_install_log(int dir) {
    const std::string name = log_name();
    // Having no old log is the normal case on a first run, so ENOENT is not a failure.
    if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return nullptr;
    // O_EXCL makes the open fail if something takes the name again after the unlink, rather than
    // open what was put there.
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "w");
    // Once fdopen succeeds the stream owns fd and fclose closes it; only on failure must fd be
    // closed here.
    if (!f) close(fd);
    return f;
}

// Copies `source` into the open directory `dir` under `name`: the copy gets its name only
// when complete, replacing whatever had it. 0, or 1 with error_message set.
int copy_into(int dir, const std::string &name, const std::string &shown,
              const std::string &source) {
    // `shown` is the destination as error messages print it; `name` is relative to `dir` and would
    // not tell the user where the file was to go.
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error_message = message_text(881, source);
        return 1;
    }
    LANDING out;
    if (landing_open(&out, dir, 0600) != 0) {
        close(in);
        error_message = message_text(882, shown);
        return 1;
    }
    std::vector<char> buffer;
    try {
        buffer.resize(16384);
    } catch (const std::bad_alloc &) {
        close(in);
        landing_discard(&out);
        error_message = load_string(888);
        return 1;
    }
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal has transferred nothing, so it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_message = message_text(881, source);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!write_all(out.fd, buffer.data(), size_t(n))) {
            error_message = message_text(882, shown);
            ok = false;
            break;
        }
    }
    struct stat st;
    // The landing file is opened with mode 0600 and takes the source's permission bits before the
    // commit, so it does not appear under its final name with the wrong mode. Only the low nine
    // bits are copied, which leaves out set-user-ID, set-group-ID and sticky.
    if (ok && fstat(in, &st) == 0) fchmod(out.fd, st.st_mode & 0777);
    close(in);
    if (ok && landing_commit(&out, name.c_str()) != 0) {
        error_message = message_text(882, shown);
        ok = false;
    }
    // Reached after success as well as failure, so `out` is given up in one place whichever way
    // the loop ended.
    landing_discard(&out);
    return ok ? 0 : 1;
}

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x". The root needs its own case, since cutting
// at slash 0 would leave an empty string.
std::string dir_part(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Takes absolute paths only and returns 0 or -1 without setting error_message, so callers supply
// their own. The path is built up a prefix at a time: for "/a/b" the search starts after the
// leading slash, finds the one at 2 and makes "/a", then finds none, so the part is the whole
// "/a/b" and the loop ends.
int mkdirall(const std::string &path) {
    if (path.empty() || path[0] != '/') return -1;
    for (size_t pos = 1;; pos++) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        // The second is_dir accepts a directory that another process made between the first test
        // and mkdir.
        if (!part.empty() && !is_dir(part) && mkdir(part.c_str(), 0777) != 0 && !is_dir(part))
            return -1;
        if (pos == std::string::npos) break;
    }
    return is_dir(path) ? 0 : -1;
}

// The parent directory must exist already; it is opened here and not created. The copying itself,
// and the message if it fails, are copy_into's.
int copyfile(const std::string &destination, const std::string &source) {
    const int dir = open(dir_part(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        error_message = message_text(882, destination);
        return 1;
    }
    const size_t slash = destination.rfind('/');
    const int rc = copy_into(dir, slash == std::string::npos ? destination : destination.substr(slash + 1),
                             destination, source);
    close(dir);
    return rc;
}

// Receives the unpacker's output as text with a length. All of it goes to the setup messages;
// while the log is open, the lines that name an unpacked file or link are also logged, with
// zip_prefix in front. Lines with none of the known prefixes are not logged.
void zip_message(const char *text, int length) {
    if (!text || length <= 0) return;
    const std::string message(text, size_t(length));
    setup_addmess(message.c_str());
    if (!install_log) return;
    size_t start = 0;
    while (start < message.size()) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        std::string line = message.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // With zip_prefix "/opt/x", the line "  inflating: bin/a" is logged as "/opt/x/bin/a".
        for (const char *prefix : file_prefixes) {
            const size_t n = std::strlen(prefix);
            if (line.compare(0, n, prefix) != 0) continue;
            log_line(zip_prefix + "/" + line.substr(n) + "\n");
            break;
        }
        // The links in bin/ that start the programs are installed files too.
        const size_t n = std::strlen(link_prefix);
        const size_t arrow = line.rfind(" -> ");
        // In "    linking: bin/a -> ../b" the prefix is 13 characters and the arrow is at 18, so
        // the five characters between, "bin/a", are logged: the link and not its target. Requiring
        // arrow > n rules out an empty name.
        if (line.compare(0, n, link_prefix) == 0 && arrow != std::string::npos && arrow > n)
            log_line(zip_prefix + "/" + line.substr(n, arrow - n) + "\n");
    }
}

// Needs load_unzip to have succeeded first, as do_install arranges. Returns 0, -1 for a cancel
// noticed after a good unpack, or the unpacker's own nonzero result.
int unzip_to_dir(const std::string &archive, const std::string &directory) {
    std::string path = in_dir(sourcedir, archive);
    for (;;) {
        setup_addmess(("Unzipping " + path + "\n").c_str());
        if (readable_file(path)) break;
        // Answer 1 tests the path again; any other gives up. With no callout set the answer is 2,
        // so a missing archive ends the step instead of looping for ever.
        const int answer =
            setup_callouts.missing_archive ? setup_callouts.missing_archive(path) : 2;
        if (answer != 1) {
            error_message = load_string(886);
            return 1;
        }
        // unzip runs after the chdir below, where a relative path would name a different place.
        path = absolute_path(path);
    }
    const std::string back = current_dir();
    if (chdir(directory.c_str()) != 0) {
        error_message = message_text(882, directory);
        return 1;
    }
    zip_prefix = directory;
    // zip_message adds its own slash, so a trailing one is dropped here; "/" alone is kept.
    if (zip_prefix.size() > 1 && zip_prefix.back() == '/') zip_prefix.pop_back();
    int rc = unzip(path);
    // Where the next archive is unpacked is set again before it; this only tidies up.
    if (chdir(back.c_str()) != 0) std::perror(back.c_str());
    // Looked at only when the unpacking reported success: if it failed, the message names the
    // archive even when a cancel was also asked for.
    if (rc == 0 && cancelling) {
        error_message = load_string(887);
        return -1;
    }
    if (rc != 0) error_message = message_text(884, path);
    return rc;
}

// The lower-case name is preferred. Otherwise the directory is searched without regard to case,
// and the first regular match in readdir order wins. An empty result means there is none, which
// update_config treats as success.
std::string config_sys_path() {
    const std::string exact = in_dir(bootdrive, "config.sys");
    if (is_file(exact)) return exact;
    std::string found;
    if (DIR *d = opendir(bootdrive.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcasecmp(e->d_name, "config.sys") == 0 && is_file(in_dir(bootdrive, e->d_name))) {
                found = in_dir(bootdrive, e->d_name);
                break;
            }
        }
        closedir(d);
    }
    return found;
}

// Copies CONFIG.SYS line by line to a temporary file, adding a SET TEMP= line at the end if no
// line starts with one. The original is replaced only if that line was added and both files were
// read and written without error.
int update_config() {
    const std::string config = config_sys_path();
    if (config.empty()) return 0;  // nothing to update on this boot root
    // Made in the same directory as CONFIG.SYS, because rename cannot move a file between file
    // systems. mkstemp overwrites the X's in `temp` with the name it chose.
    std::string temp = in_dir(bootdrive, "GSXXXXXX");
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error_message = load_string(880);
        return 1;
    }
    FILE *in = std::fopen(config.c_str(), "rb");
    if (!in) {
        close(fd);
        unlink(temp.c_str());
        error_message = message_text(881, config);
        return 1;
    }
    FILE *out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        std::fclose(in);
        unlink(temp.c_str());
        error_message = message_text(882, temp);
        return 1;
    }

    // Lines are copied with the line ends they have; an added line takes the file's.
    bool temp_set = false, changed = false;
    // line_end is the first line's ending and is used for an added line; last_end is the latest
    // line's, empty if the file stops without one. last_end starts as "\n" so that an empty file
    // does not gain a blank line.
    std::string line_end, last_end = "\n";
    bool first = true;
    std::string line;
    int c;
    bool at_end = false;
    while (!at_end) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n') line += char(c);
        at_end = c == EOF;
        // A file that ends in a newline gives one last empty read, which is not a line and must
        // not be copied.
        if (at_end && line.empty()) break;
        std::string end = at_end ? "" : "\n";
        if (!at_end && !line.empty() && line.back() == '\r') {
            line.pop_back();
            end = "\r\n";
        }
        if (first && !end.empty()) line_end = end;
        first = false;
        last_end = end;
        // Case is ignored, but the text must start the line: "set temp=/x" counts, an indented one
        // does not.
        if (strncasecmp(line.c_str(), "SET TEMP=", 9) == 0) temp_set = true;
        std::fputs(line.c_str(), out);
        std::fputs(end.c_str(), out);
    }
    if (line_end.empty()) line_end = "\n";
    if (!temp_set) {
        // An unterminated last line is ended first, or the new setting would be joined onto it.
        if (last_end.empty()) std::fputs(line_end.c_str(), out);
        std::string root = bootdrive;
        // A boot root of "/b" gives "SET TEMP=/b/".
        if (root.back() != '/') root += '/';
        std::fputs(("SET TEMP=" + root + line_end).c_str(), out);
        changed = true;
    }
    const bool read_ok = !std::ferror(in);
    std::fclose(in);
    struct stat st;
    // mkstemp creates the file with mode 0600; without this the new CONFIG.SYS would lose the old
    // one's permissions.
    if (stat(config.c_str(), &st) == 0) fchmod(fileno(out), st.st_mode & 07777);
    // The flush brings out errors in data still buffered, before the result decides whether the
    // original may be replaced.
    const bool write_ok = !std::ferror(out) && std::fflush(out) == 0;
    std::fclose(out);
    if (!read_ok || !write_ok) {
        unlink(temp.c_str());
        error_message = read_ok ? message_text(882, temp) : message_text(881, config);
        return 1;
    }
    if (!changed) {
        unlink(temp.c_str());
        return 0;
    }
    if (install_autoexecbak) {
        std::string backup;
        // Takes the first unused name from config.000 to config.999. lstat also counts a dangling
        // link as used.
        for (int i = 0; i < 1000; i++) {
            backup = in_dir(bootdrive, string_printf("config.%03d", i));
            struct stat b;
            if (lstat(backup.c_str(), &b) != 0) break;
        }
        struct stat b;
        // If all thousand names are taken the loop ends with config.999, which exists; this test
        // then refuses to rename over an earlier backup.
        if (lstat(backup.c_str(), &b) == 0 || std::rename(config.c_str(), backup.c_str()) != 0) {
            unlink(temp.c_str());
            error_message = message_text(883, config, backup);
            return 1;
        }
        config_backup = backup;
    }
    // Renamed over the old one (or into the place of the backup): CONFIG.SYS is never
    // missing or cut, whatever happens to this run.
    if (std::rename(temp.c_str(), config.c_str()) != 0) {
        error_message = message_text(883, temp, config);
        unlink(temp.c_str());
        return 1;
    }
    return 0;
}

std::string installed_program() { return in_dir(pevola_dir(), "bin/pevpm"); }

int create_object() {
    const std::string program = installed_program();
    // An empty text means no entry can be made for this path, so the step fails before anything is
    // written, with a message that shows the path.
    if (desktop_entry_text(program).empty()) {
        error_message = std::string(load_string(860)) + "\n" + message_text(S_ENTRY_PATH, program);
        return 1;
    }
    if (desktop_entry_write(program) != 0) {
        error_message = load_string(860);
        return 1;
    }
    object_created = 1;
    return 0;
}

// Sets two keys in the settings file at `path`. A file that does not exist yet is not an error.
int update_ini(const std::string &path) {
    // A settings file that is there but cannot be read would be replaced by the two keys
    // alone: the user's settings would be lost.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && access(path.c_str(), R_OK) != 0) {
        error_message = message_text(881, path);
        return 1;
    }
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string dir = path.substr(0, slash);
        // Only a directory made here is narrowed to its owner; one that was there before keeps its
        // mode.
        if (!is_dir(dir) && mkdirall(dir) == 0) chmod(dir.c_str(), 0700);
    }
    PROFILE *prof = profile_open(path.c_str());
    if (!prof) {
        error_message = message_text(881, path);
        return 1;
    }
    profile_write_string(prof, "Options", "Configured", "0");
    // The revision is padded to three characters, so 26 would be stored as " 26".
    profile_write_string(prof, "Options", "GSversion",
                         string_printf("%3d", gs_revision(gsver)).c_str());
    if (!profile_close(prof)) {
        error_message = message_text(882, path);
        return 1;
    }
    return 0;
}

// Runs the steps in order, passing rc along: each later step runs only while it is 0, and
// check_cancel after a step can turn it to 1. Closing the log and the directories happens whatever
// rc is.
int do_install() {
    install_init();
    error_message.clear();
    config_backup.clear();
    object_created = 0;
    setup_addmess(("Destination " + destdir + "\n").c_str());
    setup_addmess((std::string("Installing Pevola: ") + (install_pevola ? "true" : "false") +
                   "\n").c_str());
    setup_addmess((std::string("Installing Ghostscript: ") + (install_gs ? "true" : "false") +
                   "\n").c_str());

    const std::string pevola = pevola_dir();
    int rc = 0;
    // The destination is the user's to choose, links and all; inside it nothing is written
    // by way of a link, starting with the viewer's own directory.
    int dest_fd = -1, pevola_fd = -1;
    if (mkdirall(destdir) == 0)
        dest_fd = open(destdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dest_fd >= 0)
        pevola_fd = open_dir_nofollow(dest_fd, pevolabase.c_str(), true, 0777, nullptr);
    if (pevola_fd < 0) {
        error_message = errno == ELOOP ? message_text(S_LINKED_DEST, pevola)
                                       : message_text(882, in_dir(pevola, log_name()));
        rc = 1;
    } else {
        landing_clean(pevola_fd, nullptr);
        install_log_failed = false;
        install_log = open_install_log(pevola_fd);
        if (!install_log) {
            error_message = message_text(882, in_dir(pevola, log_name()));
            rc = 1;
        }
    }
    // Closed only after errno has been looked at above, since close may change it.
    if (dest_fd >= 0) close(dest_fd);
    check_cancel(rc);

    if (rc == 0 && (install_pevola || install_gs)) {
        const std::string copy = in_dir(pevola, unzip_module);
        // The unpacker module is copied into the viewer's directory and loaded from there; both
        // archives are then unpacked through it.
        rc = copy_into(pevola_fd, unzip_module, copy, in_dir(sourcedir, unzip_module));
        if (rc == 0 && load_unzip(copy) != 0) {
            error_message = message_text(879, copy);
            rc = 1;
        }
        check_cancel(rc);
        if (rc == 0 && install_pevola) rc = unzip_to_dir(pevola_zip, pevola);
        check_cancel(rc);
        if (rc == 0 && install_gs) rc = unzip_to_dir(gs_zipprefix + "linux.zip", destdir);
        check_cancel(rc);
        // Runs after failures too, as do the next two lines, so the module is released and its
        // copy removed however the unpacking went.
        if (chdir(workdir.c_str()) != 0) std::perror(workdir.c_str());
        free_unzip();
        unlinkat(pevola_fd, unzip_module, 0);
    }
    if (rc == 0 && install_autoexec) rc = update_config();
    check_cancel(rc);
    if (rc == 0 && install_group) rc = create_object();
    check_cancel(rc);
    if (rc == 0) rc = update_ini(settings_ini_path());
    check_cancel(rc);

    if (install_log) {
        // fclose stands first in the condition so that the log is closed even after a failure;
        // testing rc last keeps the message of an earlier failed step.
        if ((std::fclose(install_log) != 0 || install_log_failed) && rc == 0) {
            error_message = message_text(882, in_dir(pevola, log_name()));
            rc = 1;
        }
        // Makes zip_message stop logging, as it would otherwise write to a closed stream.
        install_log = nullptr;
    }
    if (pevola_fd >= 0) close(pevola_fd);
    return rc;
}
