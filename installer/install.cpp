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
#include "platform/desktop_entry.h"
#include "settings/profile.h"
#include "settings/settings.h"

namespace {

FILE *install_log = nullptr;
std::string zip_prefix;  // where the archive being unpacked goes, for the install log

const char *const file_prefixes[] = {"  inflating: ", "  extracting: ", " extracting: "};
const char *const link_prefix = "    linking: ";

// A cancel asked for during a step fails the installation once that step is over.
void check_cancel(int &rc) {
    if (rc == 0 && cancelling) {
        error_message = load_string(885);
        rc = 1;
    }
}

bool readable_file(const std::string &path) {
    return is_file(path) && access(path.c_str(), R_OK) == 0;
}

std::string log_name(const std::string &dir) {
    std::string name = pevola_zip;
    name = name.substr(0, name.rfind('.')) + ".log";
    return in_dir(dir, name);
}

}  // namespace

int mkdirall(const std::string &path) {
    if (path.empty() || path[0] != '/') return -1;
    for (size_t pos = 1;; pos++) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (!part.empty() && !is_dir(part) && mkdir(part.c_str(), 0777) != 0 && !is_dir(part))
            return -1;
        if (pos == std::string::npos) break;
    }
    return is_dir(path) ? 0 : -1;
}

int copyfile(const std::string &destination, const std::string &source) {
    FILE *in = std::fopen(source.c_str(), "rb");
    if (!in) {
        error_message = message_text(881, source);
        return 1;
    }
    FILE *out = std::fopen(destination.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        error_message = message_text(882, destination);
        return 1;
    }
    std::vector<char> buffer;
    try {
        buffer.resize(16384);
    } catch (const std::bad_alloc &) {
        std::fclose(in);
        std::fclose(out);
        error_message = load_string(888);
        return 1;
    }
    bool ok = true;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        if (std::fwrite(buffer.data(), 1, n, out) != n) ok = false;
    if (std::ferror(in)) {
        error_message = message_text(881, source);
        ok = false;
    } else if (!ok) {
        error_message = message_text(882, destination);
    }
    std::fclose(in);
    if (std::fclose(out) != 0 && ok) {
        error_message = message_text(882, destination);
        ok = false;
    }
    return ok ? 0 : 1;
}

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
        for (const char *prefix : file_prefixes) {
            const size_t n = std::strlen(prefix);
            if (line.compare(0, n, prefix) != 0) continue;
            std::fprintf(install_log, "%s/%s\n", zip_prefix.c_str(), line.c_str() + n);
            break;
        }
        // The links in bin/ that start the programs are installed files too.
        const size_t n = std::strlen(link_prefix);
        const size_t arrow = line.rfind(" -> ");
        if (line.compare(0, n, link_prefix) == 0 && arrow != std::string::npos && arrow > n)
            std::fprintf(install_log, "%s/%s\n", zip_prefix.c_str(),
                         line.substr(n, arrow - n).c_str());
    }
}

int unzip_to_dir(const std::string &archive, const std::string &directory) {
    std::string path = in_dir(sourcedir, archive);
    for (;;) {
        setup_addmess(("Unzipping " + path + "\n").c_str());
        if (readable_file(path)) break;
        const int answer =
            setup_callouts.missing_archive ? setup_callouts.missing_archive(path) : 2;
        if (answer != 1) {
            error_message = load_string(886);
            return 1;
        }
        path = absolute_path(path);
    }
    const std::string back = current_dir();
    if (chdir(directory.c_str()) != 0) {
        error_message = message_text(882, directory);
        return 1;
    }
    zip_prefix = directory;
    if (zip_prefix.size() > 1 && zip_prefix.back() == '/') zip_prefix.pop_back();
    int rc = unzip(path);
    // Where the next archive is unpacked is set again before it; this only tidies up.
    if (chdir(back.c_str()) != 0) std::perror(back.c_str());
    if (rc == 0 && cancelling) {
        error_message = load_string(887);
        return -1;
    }
    if (rc != 0) error_message = message_text(884, path);
    return rc;
}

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

int update_config() {
    const std::string config = config_sys_path();
    if (config.empty()) return 0;  // nothing to update on this boot root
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
    std::string line_end, last_end = "\n";
    bool first = true;
    std::string line;
    int c;
    bool at_end = false;
    while (!at_end) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n') line += char(c);
        at_end = c == EOF;
        if (at_end && line.empty()) break;
        std::string end = at_end ? "" : "\n";
        if (!at_end && !line.empty() && line.back() == '\r') {
            line.pop_back();
            end = "\r\n";
        }
        if (first && !end.empty()) line_end = end;
        first = false;
        last_end = end;
        if (strncasecmp(line.c_str(), "SET TEMP=", 9) == 0) temp_set = true;
        std::fputs(line.c_str(), out);
        std::fputs(end.c_str(), out);
    }
    if (line_end.empty()) line_end = "\n";
    if (!temp_set) {
        if (last_end.empty()) std::fputs(line_end.c_str(), out);
        std::string root = bootdrive;
        if (root.back() != '/') root += '/';
        std::fputs(("SET TEMP=" + root + line_end).c_str(), out);
        changed = true;
    }
    const bool read_ok = !std::ferror(in);
    std::fclose(in);
    struct stat st;
    if (stat(config.c_str(), &st) == 0) fchmod(fileno(out), st.st_mode & 07777);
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
        for (int i = 0; i < 1000; i++) {
            backup = in_dir(bootdrive, string_printf("config.%03d", i));
            struct stat b;
            if (lstat(backup.c_str(), &b) != 0) break;
        }
        struct stat b;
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
    if (desktop_entry_write(installed_program()) != 0) {
        error_message = load_string(860);
        return 1;
    }
    object_created = 1;
    return 0;
}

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
        if (!is_dir(dir) && mkdirall(dir) == 0) chmod(dir.c_str(), 0700);
    }
    PROFILE *prof = profile_open(path.c_str());
    if (!prof) {
        error_message = message_text(881, path);
        return 1;
    }
    profile_write_string(prof, "Options", "Configured", "0");
    profile_write_string(prof, "Options", "GSversion",
                         string_printf("%3d", gs_revision(gsver)).c_str());
    if (!profile_close(prof)) {
        error_message = message_text(882, path);
        return 1;
    }
    return 0;
}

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
    mkdirall(pevola);
    const std::string logfile = log_name(pevola);
    install_log = std::fopen(logfile.c_str(), "w");
    if (!install_log) {
        error_message = message_text(882, logfile);
        rc = 1;
    }
    check_cancel(rc);

    if (rc == 0 && (install_pevola || install_gs)) {
        const std::string copy = in_dir(pevola, unzip_module);
        rc = copyfile(copy, in_dir(sourcedir, unzip_module));
        if (rc == 0 && load_unzip(copy) != 0) {
            error_message = message_text(879, copy);
            rc = 1;
        }
        check_cancel(rc);
        if (rc == 0 && install_pevola) rc = unzip_to_dir(pevola_zip, pevola);
        check_cancel(rc);
        if (rc == 0 && install_gs) rc = unzip_to_dir(gs_zipprefix + "linux.zip", destdir);
        check_cancel(rc);
        if (chdir(workdir.c_str()) != 0) std::perror(workdir.c_str());
        free_unzip();
        unlink(copy.c_str());
    }
    if (rc == 0 && install_autoexec) rc = update_config();
    check_cancel(rc);
    if (rc == 0 && install_group) rc = create_object();
    check_cancel(rc);
    if (rc == 0) rc = update_ini(settings_ini_path());
    check_cancel(rc);

    if (install_log) {
        if (std::fclose(install_log) != 0 && rc == 0) {
            error_message = message_text(882, logfile);
            rc = 1;
        }
        install_log = nullptr;
    }
    return rc;
}
