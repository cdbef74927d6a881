// The printer devices, their resolutions and properties, the per-device and per-queue
// options in the settings file, and the uniprint parameter files.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/shell.h"
#include "print/print.h"
#include "resources/strings.h"
#include "settings/profile.h"
#include "settings/settings.h"

const char not_defined[] = "[Not defined]";

namespace {

// The list a settings file without devices gets. Kept as the system has always had it; the
// Printer Setup dialog offers only those the interpreter library has.
const char default_devices[] = "os2prn,\0djet500,300x300,150x150,100x100,75x75\0";

// Lets the smart pointer close the profile on every return path. A unique_ptr does not call its
// deleter for null, so a failed open needs no special care.
struct ProfileCloser {
    void operator()(PROFILE *p) const { profile_close(p); }
};
using Profile = std::unique_ptr<PROFILE, ProfileCloser>;

// The paths are set up on demand, so these functions also work before start-up has done it. The
// result is null when the file cannot be opened, and callers must test for that.
Profile open_ini() {
    if (szIniFile.empty()) settings_init_paths();
    return Profile(profile_open(szIniFile.c_str()));
}

enum { IDS_SETTING_NOT_KEPT = 4350 };

// IniChange: the settings file opened for a change the user made. A value the file cannot
// carry (a line break) is not written, and save() tells the user of it, as it does of a
// file that could not be written back.
class IniChange {
public:
    IniChange() : prof_(open_ini()) {}
    explicit operator bool() const { return prof_ != nullptr; }
    // Only the first refused entry is remembered, so the message names one even if several were
    // refused. A null value is passed on as it is, which property_delete uses.
    void write(const std::string &section, const std::string &key, const char *value) {
        if (!profile_write_string(prof_.get(), section.c_str(), key.c_str(), value) &&
            refused_.empty())
            refused_ = "[" + section + "] " + key;
    }
    // save: writes the file back; false after telling the user what was not saved and why.
    bool save() {
        // release() gives up ownership, so the destructor does not close the profile a second time
        // and the result of closing can be examined here. No write may follow, as prof_ is null
        // from now on. errno is read straight after a failed close, before another call can change
        // it.
        bool written = profile_close(prof_.release()) != 0;
        if (!written) file_error(4201, szIniFile, std::strerror(errno));
        if (written && !refused_.empty()) {
            std::string text = load_string_with(IDS_SETTING_NOT_KEPT, {refused_, szIniFile});
            gserror(0, text.c_str(), MB_WARNING, SND_ERROR);
        }
        // True only when the file was written and no entry was refused; property_store and
        // property_delete turn this into their 1 or 0.
        return written && refused_.empty();
    }

private:
    Profile prof_;
    std::string refused_;
};

// keys_of: the keys of a section, or of the section list when `section` is null.
std::vector<std::string> keys_of(PROFILE *prof, const char *section) {
    std::vector<std::string> out;
    std::string buf(65536, '\0');
    // A null key asks for names instead of a value. They come back one after another, each ended
    // by a zero byte: for "a" and "bc" the loop reads at 0, then at 2, and stops at 5.
    int n = profile_read_string(prof, section, nullptr, "", buf.data(), int(buf.size()));
    for (int i = 0; i < n;) {
        const char *k = buf.data() + i;
        size_t len = std::strlen(k);
        if (len == 0) break;
        out.emplace_back(k, len);
        i += int(len) + 1;
    }
    return out;
}

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    // The comparison includes the end of the text so that a piece after a last separator is not
    // lost: "a," gives "a" and "", and an empty text gives one empty piece. Callers that want no
    // empty pieces drop them themselves.
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Values longer than `limit` bytes are cut, not refused. `def` is handed to the profile reader as
// the value for a missing key.
std::string read_value(PROFILE *prof, const std::string &section, const std::string &key,
                       const char *def, size_t limit) {
    std::string v = profile_read_text(prof, section.c_str(), key.c_str(), def);
    if (v.size() > limit) v.resize(limit);
    return v;
}

int parse_int(const std::string &text) {
    // "%d": leading blanks, a sign, digits; anything else counts as 0.
    return std::atoi(text.c_str());
}

}  // namespace

bool get_devices(std::vector<std::string> &devices) {
    devices.clear();
    Profile prof = open_ini();
    if (!prof) return false;
    devices = keys_of(prof.get(), "Devices");
    if (devices.empty()) {
        // Kept in the file for the user to edit; a file that cannot take it loses nothing,
        // since the list is built in.
        profile_create_section(prof.get(), "Devices", default_devices);
        // Read back from the profile, so the caller gets the names in the same form as from a file
        // that had them already.
        devices = keys_of(prof.get(), "Devices");
    }
    return true;
}

// The value of the device's key under "Devices" is a comma-separated list: "300x300,150x150" gives
// two entries. Empty pieces are dropped, and an unreadable file or an unknown device gives an
// empty list.
std::vector<std::string> get_device_resolutions(const std::string &device) {
    std::vector<std::string> out;
    Profile prof = open_ini();
    if (!prof) return out;
    std::string list = trim_right(read_value(prof.get(), "Devices", device, "", 255));
    if (list.empty()) return out;
    for (std::string &r : split(list, ','))
        if (!r.empty()) out.push_back(r);
    return out;
}

// The section named after the device holds the current value of each property; the choices for it
// are in the "values" section that property_values reads.
bool get_properties(const std::string &device, std::vector<PROPERTY> &props) {
    props.clear();
    Profile prof = open_ini();
    if (!prof) return false;
    for (const std::string &key : keys_of(prof.get(), device.c_str()))
        props.push_back({key, trim_right(read_value(prof.get(), device, key, "", 255))});
    return true;
}

std::string get_device_options(const std::string &device) {
    Profile prof = open_ini();
    if (!prof) return "";
    return read_value(prof.get(), device + " Options", "Options", "", 255);
}

void set_device_options(const std::string &device, const std::string &options) {
    IniChange ini;
    if (!ini) return;
    // At most 128 bytes of the options are stored.
    std::string v = options.substr(0, 128);
    ini.write(device + " Options", "Options", v.c_str());
    ini.save();
}

void device_offsets(const std::string &device, std::string &xoffset, std::string &yoffset) {
    Profile prof = open_ini();
    // Set before the file is tested, so the caller gets usable offsets even when the settings
    // cannot be opened.
    xoffset = yoffset = "0";
    if (!prof) return;
    xoffset = read_value(prof.get(), device + " Options", "Xoffset", "0", 126);
    yoffset = read_value(prof.get(), device + " Options", "Yoffset", "0", 126);
}

void strip_spaces(std::string &text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
}

// The kind becomes the first character of the key. With kind 'x', name "My Key" and values "1, 2,
// 3", the "values" section gets xMyKey=1,2,3 and the device's own section gets xMyKey=1.
int property_store(const std::string &device, char kind, const std::string &name,
                   const std::string &values) {
    std::string key = std::string(1, kind) + name;
    std::string vals = values;
    strip_spaces(key);
    strip_spaces(vals);
    // A key of one character is the kind alone, meaning the name was empty or all spaces. Nothing
    // is written then, and the result is 0.
    if (key.size() <= 1 || vals.empty()) return 0;
    IniChange ini;
    if (!ini) return 0;
    ini.write(device + " values", key, vals.c_str());
    // The first value of the list becomes the current one. Without a comma, find returns npos and
    // the whole text is taken.
    std::string first = vals.substr(0, vals.find(','));
    ini.write(device, key, first.c_str());
    return ini.save() ? 1 : 0;
}

int property_delete(const std::string &device, char kind, const std::string &name) {
    // The key must be built just as in property_store, spaces removed, or the stored entry would
    // not be found. Both sections are changed before the one save.
    std::string key = std::string(1, kind) + name;
    strip_spaces(key);
    if (key.size() <= 1) return 0;
    IniChange ini;
    if (!ini) return 0;
    ini.write(device + " values", key, nullptr);
    ini.write(device, key, nullptr);
    return ini.save() ? 1 : 0;
}

std::vector<std::string> property_values(const std::string &device, const std::string &key) {
    std::vector<std::string> out;
    Profile prof = open_ini();
    if (!prof) return out;
    std::string list = trim_right(read_value(prof.get(), device + " values", key, "", 126));
    if (list.empty()) return out;
    // Empty pieces are kept here, unlike in get_device_resolutions, so "1,,2" gives three values.
    for (std::string &v : split(list, ',')) out.push_back(v);
    return out;
}

void properties_save(const std::string &device, const std::vector<PROPERTY> &props,
                     const std::string &xoffset, const std::string &yoffset) {
    IniChange ini;
    if (!ini) return;
    // Only the current values are written; the lists of choices stay as they are. All changes
    // share one save, so the user gets at most one message.
    for (const PROPERTY &p : props) ini.write(device, p.key, p.value.c_str());
    std::string section = device + " Options";
    ini.write(section, "Xoffset", xoffset.substr(0, 126).c_str());
    ini.write(section, "Yoffset", yoffset.substr(0, 126).c_str());
    ini.save();
}

QUEUE_PS_OPTIONS get_queue_ps_options(const std::string &queue) {
    // These defaults are what the caller gets when the settings cannot be opened: both flags off,
    // no prolog, no epilog.
    QUEUE_PS_OPTIONS o{0, 0, "", ""};
    Profile prof = open_ini();
    if (!prof) return o;
    o.pre_ctrld = parse_int(read_value(prof.get(), queue, "PreCtrlD", "0", 255));
    o.post_ctrld = parse_int(read_value(prof.get(), queue, "PostCtrlD", "0", 255));
    o.prolog = read_value(prof.get(), queue, "Prolog", "", 254);
    o.epilog = read_value(prof.get(), queue, "Epilog", "", 254);
    return o;
}

void set_queue_ps_options(const std::string &queue, const QUEUE_PS_OPTIONS &o) {
    IniChange ini;
    if (!ini) return;
    // Any nonzero flag is stored as 1.
    ini.write(queue, "PreCtrlD", o.pre_ctrld ? "1" : "0");
    ini.write(queue, "PostCtrlD", o.post_ctrld ? "1" : "0");
    ini.write(queue, "Prolog", o.prolog.substr(0, 255).c_str());
    ini.write(queue, "Epilog", o.epilog.substr(0, 255).c_str());
    ini.save();
}

// --- uniprint ---------------------------------------------------------------------------------

namespace {

// Only the part from the last dot counts, in either case: "a.UPP" passes, "a.upp.bak" does not.
// The unsigned char parameter keeps bytes above 127 from reaching tolower as negative numbers.
bool is_upp_name(const std::string &name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".upp";
}

// upp_description: the text between the first two double quotes of the file's first line.
bool upp_description(const std::string &path, std::string &description) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    if (line.size() > 254) line.resize(254);
    size_t open = line.find('"');
    if (open == std::string::npos) return false;
    size_t close = line.find('"', open + 1);
    // Without a closing quote the rest of the line is taken. A line holding x="Draft mode" gives
    // Draft mode; an empty text counts as no description, and the file is then left out of the
    // list.
    std::string text = line.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                         : close - open - 1);
    if (text.empty()) return false;
    description = text;
    return true;
}

void enum_upp(const std::string &dir, std::vector<UPP_FILE> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (!is_upp_name(name)) continue;
        std::string path = dir + "/" + name;
        struct stat st;
        // stat follows symbolic links, so a link to a parameter file is listed, while a directory
        // with a fitting name or a dangling link is skipped.
        if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        std::string description;
        if (upp_description(path, description)) out.push_back({path, description});
    }
    closedir(d);
}

}  // namespace

std::vector<UPP_FILE> enum_upp_path(const std::string &path) {
    std::vector<UPP_FILE> out;
    for (std::string dir : split(path, ':')) {
        if (dir.empty()) continue;
        // One trailing slash goes, since enum_upp adds its own; the size test keeps "/" itself
        // from becoming empty. Files appear in the order of the path, and within a directory as
        // readdir delivers them.
        if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        enum_upp(dir, out);
    }
    return out;
}

// Takes the file name out of an option text. From "@/a b/x.upp" in double quotes, the opening
// quote goes, the text is cut at the closing one and the @ is dropped, leaving /a b/x.upp. A text
// with neither quote nor @ in front comes back unchanged.
std::string upp_file_of_options(const std::string &options) {
    std::string s = options;
    if (!s.empty() && s[0] == '"') {
        s.erase(0, 1);
        size_t q = s.find('"');
        if (q != std::string::npos) s.resize(q);
    }
    if (!s.empty() && s[0] == '@') s.erase(0, 1);
    return s;
}
