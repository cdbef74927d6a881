/*
 * Holds the viewer's settings in the global option record and carries them between that record,
 * the settings file and the menu ticks. Defaults come first (init_options), then read_profile lays
 * a file's values over them, and pevola_changed decides at start-up which files are read and
 * whether the configuration hook runs. write_profile stores the whole record, while the
 * recent-files list can also be saved alone. The printer list shipped with the program is merged
 * into the same settings file, section by section. The settings_callouts hooks let other parts
 * take part, and are tested for null before each call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <vector>

#include "platform/cnum.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/settings.h"

namespace {

// Until a settings file names another version, the locations are those of the installed
// library's generation; without this the first start would look for "libgs.so.0".
OPTION initial_option() {
    // Everything else starts at zero; init_options fills in the other defaults later and relies on
    // gsversion being set by then.
    OPTION o{};
    o.gsversion = GS_REVISION_DEFAULT;
    return o;
}

const char INI_SECTION[] = "Options";
const char SETTINGS_VERSION[] = "2.9";
const char USER_DEFINED[] = "User Defined";
const char EXTRA_FONTS[] = "/usr/share/fonts/type1";
const char GS_DATA_ROOT[] = "/usr/share/ghostscript";

bool is_dir(const std::string &p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A number is read the way the C library reads one at the start of a value: "500 700 9"
// holds the two integers 500 and 700, "12abc" the integer 12. Blanks before a number are
// skipped; a number too large for an int does not parse.
// Reads one int from *p onwards and moves *p past it.
bool read_int(const char **p, int *out) {
    // strtol leaves errno alone on success, so an old ERANGE would otherwise make a good number
    // fail. On failure neither *p nor *out changes.
    errno = 0;
    char *end;
    long v = std::strtol(*p, &end, 10);
    if (end == *p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    *p = end;
    return true;
}

// The cursor that read_int moves is this function's own copy, so text after the number is ignored
// without a trace.
bool parse_int(const char *s, int *out) { return read_int(&s, out); }

bool parse_two_ints(const char *s, int *a, int *b) {
    // Both numbers are read into locals first, so "500" alone fails and leaves *a and *b as they
    // were.
    int x, y;
    if (!read_int(&s, &x) || !read_int(&s, &y)) return false;
    *a = x;
    *b = y;
    return true;
}

// Resolutions are written with a decimal point in every locale, and read the same way.
bool parse_two_reals(const char *s, float *a, float *b) {
    char *end;
    float x = c_strtof(s, &end);
    // Besides text without a number, "inf" and "nan" are refused, as a resolution has to be
    // finite.
    if (end == s || !std::isfinite(x)) return false;
    const char *p = end;
    float y = c_strtof(p, &end);
    if (end == p || !std::isfinite(y)) return false;
    *a = x;
    *b = y;
    return true;
}

// Cuts src to fit and always ends it with a zero byte: "12345" in a field of 4 bytes becomes
// "123". The size must be at least 1, or size - 1 wraps around.
void copy_field(char *dst, size_t size, const std::string &src) {
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// The attribute makes the compiler check the arguments against the format; it stands on a
// declaration of its own because GCC does not take it there on a definition.
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
    // The buffer suits a few numbers only. Paths and other text of unknown length are joined as
    // std::string instead.
    char buf[128];
    va_list ap;
    va_start(ap, format);
    c_vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

class OptionsReader {
public:
    explicit OptionsReader(PROFILE *p) : prof_(p) {}
    std::string text(const char *key, const char *def = "") {
        return profile_read_text(prof_, INI_SECTION, key, def);
    }
    // A missing or unreadable number leaves the field untouched, so the default, or the value from
    // a file read earlier, stays in force.
    void integer(const char *key, int *field) {
        int v;
        if (parse_int(text(key).c_str(), &v)) *field = v;
    }
    bool integer_value(const char *key, int *v) { return parse_int(text(key).c_str(), v); }

private:
    PROFILE *prof_;
};

class OptionsWriter {
public:
    explicit OptionsWriter(PROFILE *p) : prof_(p) {}
    // A value the file cannot carry (a line break, a zero byte) is not written: the key
    // keeps what it held.
    void text(const char *key, const std::string &value) {
        if (!profile_storable_value(value.data(), value.size())) return;
        profile_write_string(prof_, INI_SECTION, key, value.c_str());
    }
    void integer(const char *key, int value) { text(key, fmt("%d", value)); }

private:
    PROFILE *prof_;
};

// The counterpart of the "Language" branch in read_profile: a language added here needs its code
// there too, or it is lost at the next start.
const char *language_code(int language) {
    switch (language) {
    case 362: return "de";
    case 363: return "fr";
    case 364: return "it";
    default: return "en";
    }
}

const char *last_file_keys[4] = {"LastFile1", "LastFile2", "LastFile3", "LastFile4"};

// Works out the path on first use. The result refers to the global itself, so a caller's reference
// follows later changes of szIniFile.
const std::string &ini_file() {
    if (szIniFile.empty()) settings_init_paths();
    return szIniFile;
}

// Creates the settings directory and its missing parents (private to the user, as a
// configuration directory should be).
void make_dirs(const std::string &file) {
    auto slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    std::string dir = file.substr(0, slash);
    // Makes one level per turn: for "/home/u/.config" the parts are "/home", "/home/u" and then
    // the whole name, when find returns npos and substr takes everything. Starting the search at 2
    // steps over the leading slash, which would give an empty part.
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        std::string part = dir.substr(0, pos);
        if (!is_dir(part)) mkdir(part.c_str(), 0700);
    }
}

// A name the file cannot carry is left out and the names after it move up, so that the
// list reads back without a gap.
void write_last_files(PROFILE *prof) {
    OptionsWriter w(prof);
    // Counts the keys written, apart from the names looked at: with an unstorable second name,
    // names 1, 3 and 4 go to LastFile1 to LastFile3 and LastFile4 is blanked. Blanking the rest
    // keeps names of an earlier, longer list from coming back.
    int key = 0;
    for (int i = 0; i < 4; i++) {
        const std::string &name = last_files[i];
        if (!profile_storable_value(name.data(), name.size())) continue;
        w.text(last_file_keys[key++], name);
    }
    while (key < 4) w.text(last_file_keys[key++], "");
}

// Empty when the directory cannot be told; read_profile ignores an empty LastDir.
std::string current_dir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// The list is never empty, which shipped_file relies on. A directory set in settings_callouts is
// the only one searched. Otherwise pev_exe_dir has to end in a slash, because names are appended
// to it directly.
std::vector<std::string> shipped_dirs() {
    if (!settings_callouts.shipped_dir.empty()) {
        std::string d = settings_callouts.shipped_dir;
        if (d.back() != '/') d += '/';
        return {d};
    }
    std::string exe = pev_exe_dir();
    return {exe, exe + "../share/pevola/"};
}

std::string shipped_file(const char *name) {
    std::vector<std::string> dirs = shipped_dirs();
    for (const auto &d : dirs)
        if (is_file(d + name)) return d + name;
    // When no directory has the file, the caller still gets a full path, in the first place
    // searched, to try to open and to name in a message.
    return dirs.front() + name;
}

// close_settings: profile_close, telling the user which file could not be written and why.
int close_settings(PROFILE *prof, const std::string &path) {
    if (profile_close(prof)) return 1;
    // errno must still be the one profile_close left, so no other call may come between the two.
    file_error(4201, path, std::strerror(errno));
    return 0;
}

void report(int string_id, int sound_event) {
    message_box(load_string(string_id), MB_PLAIN);
    play_sound(sound_event);
}

// The position of "SoundOutputPage" in the sound table below; the two must stay in step.
constexpr int SOUND_OUTPUT_PAGE = 0;

}  // namespace

OPTION option = initial_option();
std::string szIniFile;
SETTINGS_CALLOUTS settings_callouts{};

// The last column is the sound's default. read_profile hands the current value back as the default
// for a missing key, so it survives until a file names another.
SOUND sound[8] = {
    {"SoundOutputPage", 681, ""}, {"SoundNoPage", 682, "beep"},
    {"SoundNoNumbering", 683, ""}, {"SoundNotOpen", 684, ""},
    {"SoundError", 685, "beep"},  {"SoundStart", 687, ""},
    {"SoundExit", 688, ""},       {"SoundBusy", 689, "beep"},
};

void settings_init_paths() { szIniFile = settings_ini_path(); }

// ---- Interpreter versions and locations ----

static void version_parts(int version, int *major, int *minor, int *patch) {
    // Two spellings of a version are in use. From 1000 up the last digit is the patch: 9561 gives
    // 9, 56, 1 and 10031 gives 10, 3, 1. Below that there is none: 952 gives 9, 52, 0.
    if (version >= 1000) {
        *major = version / 1000;
        *minor = (version / 10) % 100;
        *patch = version % 10;
    } else {
        *major = version / 100;
        *minor = version % 100;
        *patch = 0;
    }
}

std::string gs_version_text(int version) {
    int major, minor, patch;
    version_parts(version, &major, &minor, &patch);
    return fmt("%d.%02d", major, minor);
}

std::string gs_version_dir(int version) {
    int major, minor, patch;
    version_parts(version, &major, &minor, &patch);
    return fmt("%d.%02d.%d", major, minor, patch);
}

// No registry of interpreters is kept here: the answer is always 0 and the string stays as it was,
// so the callers go on to their own search.
int get_gs_string(int, const char *, std::string &) { return 0; }

std::string default_gsdir() {
    return std::string(GS_DATA_ROOT) + "/" + gs_version_dir(option.gsversion);
}

// Looks under the version's data directory, in bin before lib, and in each for the numbered name
// before the plain one. Failing all four it returns the bare "libgs.so.N", which has no slash and
// so leaves the search to the dynamic loader.
std::string default_gsdll() {
    std::string registered;
    if (get_gs_string(option.gsversion, "GS_DLL", registered)) return registered;
    int major, minor, patch;
    version_parts(option.gsversion, &major, &minor, &patch);
    std::string so = fmt("libgs.so.%d", major);
    std::string dir = default_gsdir();
    for (const char *sub : {"/bin/", "/lib/"})
        for (const std::string &name : {so, std::string("libgs.so")})
            if (is_file(dir + sub + name)) return dir + sub + name;
    return so;
}

std::string default_gsinclude_from_path(const std::string &dir) {
    // The two directories of the version go in unchecked, whereas the font directories are added
    // only when they exist. The parts are joined by colons, as search paths are on Unix.
    std::string path = dir + "/Resource/Init:" + dir + "/lib";
    std::string fonts = std::string(GS_DATA_ROOT) + "/fonts";
    if (is_dir(fonts)) path += ":" + fonts;
    if (is_dir(EXTRA_FONTS)) path += std::string(":") + EXTRA_FONTS;
    return path;
}

std::string default_gsinclude() {
    std::string registered;
    if (get_gs_string(option.gsversion, "GS_LIB", registered)) return registered;
    return default_gsinclude_from_path(default_gsdir());
}

std::string default_gsother() {
    return std::string("-dNOPLATFONTS -sFONTPATH=\"") + EXTRA_FONTS + "\"";
}

// ---- The options record ----

void init_options() {
    // Language, unit, orientation, media and drawing method are held as menu item ids, not as
    // small numbers; init_check_menu compares them with the ids directly, and the file stores
    // offsets or names instead.
    option.language = 361;
    // Both defaults are derived from option.gsversion, which this function does not set: it must
    // hold the wanted version before the call.
    option.gsdll = default_gsdll();
    option.gsinclude = default_gsinclude();
    option.gsother.clear();
    option.configured = 0;
    option.drawmethod = 197;
    // 32768 stands for "no place or size known"; read_profile puts it back when the file gives
    // none.
    option.frame_x = option.frame_y = 32768;
    option.frame_width = option.frame_height = 32768;
    option.frame_maximized = 0;
    option.unit = 191;
    option.unitfine = 0;
    option.pstotext = 1;
    option.quick_open = 1;
    option.save_settings = 1;
    option.button_bar = 1;
    option.fit_page = 0;
    // A first window shows a whole page, as desktop viewers do; choosing a resolution
    // ends the mode and is kept.
    option.fit_mode = 1;
    option.safer = 1;
    // These two belong together. Only the name is stored in the file, and init_check_menu finds
    // the id from it again.
    option.media = 309;
    copy_field(option.medianame, sizeof option.medianame, "A4");
    option.media_rotate = 0;
    option.user_width = 610;
    option.user_height = 792;
    // An EPS is shown as desktop viewers show it, clipped to its bounding box, unless the
    // settings file says otherwise.
    option.epsf_clip = 1;
    option.epsf_warn = 0;
    option.redisplay = 1;
    option.ignore_dsc = 0;
    option.show_bbox = 0;
    option.auto_orientation = 1;
    option.orientation = 221;
    option.swap_landscape = 0;
    option.xdpi = option.ydpi = 96.0f;
    option.zoom_xdpi = option.zoom_ydpi = 300.0f;
    option.depth = 0;
    // Every screen here shows grey levels, so pages are smoothed unless the settings file
    // says otherwise (one that holds 1 keeps it).
    option.alpha_text = 4;
    option.alpha_graphics = 4;
    option.save_dir = 1;
    // A printer of any make can be reached through a PDF file; the settings' choice wins.
    copy_field(option.printer_device, sizeof option.printer_device, "pdfwrite");
    copy_field(option.printer_resolution, sizeof option.printer_resolution, "300");
    option.printer_port[0] = '\0';
    option.printer_queue.clear();
    option.print_to_file = 0;
    option.print_postscript = 0;
    option.print_reverse = 0;
    option.print_fixed_media = 1;
    option.pdf2ps = 0;
    option.auto_bbox = 1;
    option.page_panel = 0;
}

void read_profile(const char *path) {
    // Fields whose key is missing mostly keep what they held, so init_options has to run first,
    // and a second file read afterwards lies over the first. A profile that cannot be opened
    // changes nothing.
    PROFILE *prof = profile_open(path);
    if (!prof) return;
    OptionsReader r(prof);
    int v, a, b;
    float x, y;

    option.configured = r.integer_value("Configured", &v) ? v : 0;
    // Set back first, so that a missing or out-of-range number does not leave the version of a
    // file read earlier.
    option.gsversion = GS_REVISION_DEFAULT;
    if (r.integer_value("GSversion", &v) && v >= GS_REVISION_MIN && v <= GS_REVISION_MAX)
        option.gsversion = v;
    // Must follow the reading of "Configured", which it overrules: a file with Configured=1 but
    // another Version, or none, counts as not configured, and pevola_changed then goes on to its
    // next source.
    if (r.text("Version") != SETTINGS_VERSION) option.configured = 0;

    std::string s;
    // An empty value counts as a missing one here and below: it never clears a path or the extra
    // options that are already set.
    if (!(s = r.text("GhostscriptDLL")).empty()) option.gsdll = s;
    if (!(s = r.text("GhostscriptInclude")).empty()) option.gsinclude = s;
    if (!(s = r.text("GhostscriptOther")).empty()) option.gsother = s;

    s = r.text("Language");
    if (s == "de") option.language = 362;
    else if (s == "fr") option.language = 363;
    else if (s == "it") option.language = 364;
    else if (s == "en") option.language = 361;

    option.frame_x = option.frame_y = 32768;
    if (parse_two_ints(r.text("Origin").c_str(), &a, &b)) {
        option.frame_x = a;
        option.frame_y = b;
    }
    option.frame_width = option.frame_height = 32768;
    if (parse_two_ints(r.text("Size").c_str(), &a, &b)) {
        option.frame_width = a;
        option.frame_height = b;
    }
    // One side too small discards both: "31 400" becomes the unknown size. The marker 32768 itself
    // passes this test, so an unknown size survives being written and read.
    if (option.frame_width <= 31 || option.frame_height <= 31)
        option.frame_width = option.frame_height = 32768;

    option.frame_maximized = 0;
    r.integer("Maximized", &option.frame_maximized);
    r.integer("SaveSettings", &option.save_settings);
    r.integer("ButtonBar", &option.button_bar);
    r.integer("FitWindowToPage", &option.fit_page);
    r.integer("FitMode", &option.fit_mode);
    if (option.fit_mode < 0 || option.fit_mode > 2) option.fit_mode = 1;

    // Unlike the single integers, a pair that is missing or malformed is set to a fixed value, not
    // left as an earlier file had it.
    if (parse_two_reals(r.text("Resolution").c_str(), &x, &y)) {
        option.xdpi = x;
        option.ydpi = y;
    } else {
        option.xdpi = option.ydpi = 96.0f;
    }
    if (parse_two_reals(r.text("ZoomResolution").c_str(), &x, &y)) {
        option.zoom_xdpi = x;
        option.zoom_ydpi = y;
    } else {
        option.zoom_xdpi = option.zoom_ydpi = 300.0f;
    }

    r.integer("Depth", &option.depth);
    r.integer("TextAlphaBits", &option.alpha_text);
    if (option.alpha_text <= 0) option.alpha_text = 1;
    r.integer("GraphicsAlphaBits", &option.alpha_graphics);
    if (option.alpha_graphics <= 0) option.alpha_graphics = 1;

    if (!(s = r.text("Media")).empty())
        copy_field(option.medianame, sizeof option.medianame, s);
    r.integer("MediaRotate", &option.media_rotate);

    if (parse_two_ints(r.text("UserSize").c_str(), &a, &b)) {
        option.user_width = a;
        option.user_height = b;
    } else {
        option.user_width = 480;
        option.user_height = 360;
    }
    // The hook takes no arguments, so the size must already be in the record when it runs.
    if (settings_callouts.check_usersize) settings_callouts.check_usersize();

    r.integer("EpsfClip", &option.epsf_clip);
    r.integer("EpsfWarn", &option.epsf_warn);
    r.integer("IgnoreDSC", &option.ignore_dsc);
    r.integer("ShowBBox", &option.show_bbox);
    r.integer("AutoOrientation", &option.auto_orientation);
    // The file holds the distance from the first menu id, as write_profile writes it: 2 becomes
    // 223 here, and for the unit below 2 becomes 193.
    if (r.integer_value("Orientation", &v)) option.orientation = 221 + v;
    r.integer("SwapLandscape", &option.swap_landscape);
    if (r.integer_value("Unit", &v)) option.unit = 191 + v;
    if (option.unit < 191 || option.unit > 193) option.unit = 191;

    r.integer("UnitFine", &option.unitfine);
    r.integer("PStoText", &option.pstotext);
    r.integer("QuickOpen", &option.quick_open);
    r.integer("Safer", &option.safer);
    r.integer("AutoRedisplay", &option.redisplay);
    r.integer("PDF2PS", &option.pdf2ps);
    r.integer("AutoBoundingBox", &option.auto_bbox);
    r.integer("PagePanel", &option.page_panel);
    r.integer("SaveLastDir", &option.save_dir);

    // Reading the settings thus moves the whole process to another directory, and relative names
    // used afterwards are resolved there.
    if (option.save_dir) {
        // A directory that has gone away leaves the current one as it is.
        s = r.text("LastDir");
        if (!s.empty() && chdir(s.c_str()) != 0) { /* stays where it was */ }
    }

    // The file's 1, 2 and 3 stand for ids 197, 198 and 199; other numbers fall back to 197.
    if (r.integer_value("DrawMethod", &v))
        option.drawmethod = v == 2 ? 198 : v == 3 ? 199 : 197;

    // "device,resolution"; an empty field leaves its part as it was.
    s = r.text("Printer", ",");
    // "pdfwrite,300" gives both parts, and a third field, as in "pdfwrite,300,x", is cut off.
    // Without a comma the whole text is the device, since substr up to npos takes everything. The
    // default "," makes both parts empty.
    auto comma = s.find(',');
    std::string device = s.substr(0, comma);
    std::string resolution;
    if (comma != std::string::npos) {
        auto comma2 = s.find(',', comma + 1);
        resolution = s.substr(comma + 1, comma2 == std::string::npos ? std::string::npos
                                                                     : comma2 - comma - 1);
    }
    if (!device.empty()) copy_field(option.printer_device, sizeof option.printer_device, device);
    if (!resolution.empty())
        copy_field(option.printer_resolution, sizeof option.printer_resolution, resolution);

    if (!(s = r.text("PrinterPort")).empty())
        copy_field(option.printer_port, sizeof option.printer_port, s);
    if (!(s = r.text("PrinterQueue")).empty()) option.printer_queue = s;
    r.integer("PrintToFile", &option.print_to_file);
    r.integer("PostScriptPrinter", &option.print_postscript);
    r.integer("PrintReverse", &option.print_reverse);
    r.integer("PrintFixedMedia", &option.print_fixed_media);

    for (auto &snd : sound) snd.file = r.text(snd.key, snd.file.c_str());

    last_files_count = 0;
    // Only names before the first gap count: "a.ps", "", "c.ps", "" gives a count of 1, because
    // last_files_count must describe an unbroken run from the front.
    bool counting = true;
    for (int i = 0; i < 4; i++) {
        last_files[i] = r.text(last_file_keys[i]);
        if (last_files[i].empty()) counting = false;
        else if (counting) last_files_count++;
    }

    // The hook reads from the open profile, so it has to come before profile_close.
    if (settings_callouts.read_measure_profile) settings_callouts.read_measure_profile(prof);
    profile_close(prof);
}

// Returns 1 when the file was written and 0 otherwise; a profile that cannot be opened gives 0
// without a message. option.save_settings is stored but not consulted, so whether to save at all
// is the caller's decision.
int write_profile() {
    const std::string &path = ini_file();
    make_dirs(path);
    PROFILE *prof = profile_open(path.c_str());
    if (!prof) return 0;
    OptionsWriter w(prof);
    // read_profile compares this with the same constant; without it the Configured value below
    // would be thrown away at the next start.
    w.text("Version", SETTINGS_VERSION);
    w.integer("GSversion", option.gsversion);
    w.text("Language", language_code(option.language));
    w.integer("Configured", option.configured);
    w.text("GhostscriptDLL", option.gsdll);
    w.text("GhostscriptInclude", option.gsinclude);
    w.text("GhostscriptOther", option.gsother);
    w.text("Origin", fmt("%d %d", option.frame_x, option.frame_y));
    w.text("Size", fmt("%d %d", option.frame_width, option.frame_height));
    w.integer("Maximized", option.frame_maximized);
    w.integer("SaveSettings", option.save_settings);
    w.integer("ButtonBar", option.button_bar);
    w.integer("FitWindowToPage", option.fit_page);
    w.integer("FitMode", option.fit_mode);
    w.text("Resolution", fmt("%g %g", option.xdpi, option.ydpi));
    w.text("ZoomResolution", fmt("%g %g", option.zoom_xdpi, option.zoom_ydpi));
    w.integer("Depth", option.depth);
    w.integer("TextAlphaBits", option.alpha_text);
    w.integer("GraphicsAlphaBits", option.alpha_graphics);
    // For a user-defined size the fixed name is written instead of medianame, and init_check_menu
    // turns that name back into id 317.
    w.text("Media", option.media == 317 ? USER_DEFINED : option.medianame);
    w.integer("MediaRotate", option.media_rotate);
    w.text("UserSize", fmt("%u %u", static_cast<unsigned>(option.user_width),
                           static_cast<unsigned>(option.user_height)));
    w.integer("EpsfClip", option.epsf_clip);
    w.integer("EpsfWarn", option.epsf_warn);
    w.integer("IgnoreDSC", option.ignore_dsc);
    w.integer("ShowBBox", option.show_bbox);
    w.integer("AutoOrientation", option.auto_orientation);
    w.integer("Orientation", option.orientation - 221);
    w.integer("SwapLandscape", option.swap_landscape);
    w.integer("Unit", option.unit - 191);
    w.integer("UnitFine", option.unitfine);
    w.integer("QuickOpen", option.quick_open);
    w.integer("PStoText", option.pstotext);
    w.integer("Safer", option.safer);
    w.integer("AutoRedisplay", option.redisplay);
    w.integer("PDF2PS", option.pdf2ps);
    w.integer("AutoBoundingBox", option.auto_bbox);
    w.integer("PagePanel", option.page_panel);
    w.integer("SaveLastDir", option.save_dir);
    if (option.save_dir) w.text("LastDir", current_dir());
    w.integer("DrawMethod", option.drawmethod - 196);
    // Without a device the key is not touched, so an earlier printer stays in the file rather than
    // being replaced by a lone resolution.
    if (option.printer_device[0])
        w.text("Printer",
               std::string(option.printer_device) + "," + option.printer_resolution);
    w.text("PrinterPort", option.printer_port);
    w.text("PrinterQueue", option.printer_queue);
    w.integer("PrintToFile", option.print_to_file);
    w.integer("PostScriptPrinter", option.print_postscript);
    w.integer("PrintReverse", option.print_reverse);
    w.integer("PrintFixedMedia", option.print_fixed_media);
    for (const auto &snd : sound) w.text(snd.key, snd.file);
    write_last_files(prof);
    if (settings_callouts.write_measure_profile) settings_callouts.write_measure_profile(prof);
    return close_settings(prof, path);
}

// Writes the recent names alone; options changed in memory since the last write_profile do not
// reach the file this way.
int write_profile_last_files() {
    const std::string &path = ini_file();
    make_dirs(path);
    PROFILE *prof = profile_open(path.c_str());
    if (!prof) return 0;
    write_last_files(prof);
    return close_settings(prof, path);
}

// ---- Start-up completion ----

static bool writable_dir(const char *p) {
    // Creating a file in a directory takes both write and search permission.
    return p && *p && is_dir(p) && access(p, W_OK | X_OK) == 0;
}

// Settles the settings at start-up, stopping at the first source that is configured: the record as
// it stands, then the shipped file, and last the user's file followed by the wizard hook. The
// result is 0 on every path.
int pevola_changed() {
    // getenv may return null, which std::string must not be built from, hence the empty text. TEMP
    // is replaced only if neither variable names an existing directory, even when TEMP was set to
    // one that is gone; an unwritable /tmp is reported but still used.
    if (!is_dir(std::getenv("TEMP") ? std::getenv("TEMP") : "") &&
        !is_dir(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "")) {
        if (!writable_dir("/tmp")) report(854, SOUND_OUTPUT_PAGE);
        setenv("TEMP", "/tmp", 1);
    }
    if (option.configured == 1) {
        if (settings_callouts.post_command_line) settings_callouts.post_command_line();
        return 0;
    }
    // An installation may ship a settings file that is already configured.
    read_profile(shipped_file("pevpm.ini").c_str());
    if (option.configured == 1) {
        // The shipped settings were taken without the wizard, so the printer list is put into the
        // user's file here.
        pevola_printer_profiles();
        if (settings_callouts.post_command_line) settings_callouts.post_command_line();
        return 0;
    }
    // The shipped file has just overwritten parts of the record, so the user's file is read again
    // to let its values win before the hooks see them.
    read_profile(ini_file().c_str());
    if (settings_callouts.check_language) settings_callouts.check_language();
    if (settings_callouts.config_wizard) settings_callouts.config_wizard();
    return 0;
}

void init_check_menu() {
    if (strcasecmp(option.medianame, USER_DEFINED) == 0) {
        option.media = 317;
    } else {
        for (int id = 301; id <= 317; id++) {
            std::string text = get_menu_string(300, id);
            if (text.empty()) continue;
            if (text.size() > 19) text.resize(19);  // menu texts are read into 20 bytes
            if (strcasecmp(text.c_str(), option.medianame) == 0) {
                option.media = id;
                // The comparison ignores case, so the menu's own spelling is taken over: "a4" in
                // the file becomes "A4" if the menu says so.
                copy_field(option.medianame, sizeof option.medianame, text);
                break;
            }
        }
    }
    for (int id = 191; id <= 193; id++) check_menu_item(190, id, option.unit == id);
    check_menu_item(190, 195, option.unitfine);
    for (int id = 361; id <= 364; id++) check_menu_item(360, id, option.language == id);
    // pstotext is a plain number, 0 to 2, unlike the fields that hold ids, so 371 is added before
    // comparing.
    for (int id = 371; id <= 373; id++) check_menu_item(370, id, 371 + option.pstotext == id);
    // While automatic orientation is on, none of the four fixed ones is ticked, though the chosen
    // one is kept in the record.
    for (int id = 221; id <= 224; id++)
        check_menu_item(220, id, !option.auto_orientation && option.orientation == id);
    check_menu_item(220, 226, option.auto_orientation);
    check_menu_item(220, 225, option.swap_landscape);
    for (int id = 301; id <= 317; id++) check_menu_item(300, id, option.media == id);
    check_menu_item(300, 330, option.media_rotate);
    check_menu_item(174, 184, option.quick_open);
    check_menu_item(174, 179, option.save_settings);
    check_menu_item(174, 182, option.button_bar);
    check_menu_item(174, 183, option.fit_page);
    check_menu_item(174, 180, option.safer);
    check_menu_item(174, 181, option.save_dir);
    check_menu_item(174, 185, option.redisplay);
    check_menu_item(174, 186, option.epsf_clip);
    check_menu_item(174, 187, option.epsf_warn);
    check_menu_item(174, 188, option.ignore_dsc);
    check_menu_item(174, 189, option.show_bbox);
    check_menu_item(200, 214, option.page_panel);
}

// ---- The shipped printer list ----

int printer_profiles_merge(const char *list_path, const char *ini_path) {
    // Returns 0 on success and 1 on failure, the reverse of write_profile; each failure has been
    // reported to the user by then.
    FILE *in = std::fopen(list_path, "r");
    if (!in) {
        report(852, SND_ERROR);
        return 1;
    }
    PROFILE *prof = profile_open(ini_path);
    if (!prof) {
        std::fclose(in);
        report(853, SND_ERROR);
        return 1;
    }
    std::string section;
    bool in_section = false;
    // getline allocates and enlarges this buffer and uses it again for each line, so a single free
    // after the loop is enough.
    char *line = nullptr;
    size_t cap = 0;
    ssize_t got;
    while ((got = getline(&line, &cap, in)) > 0) {
        std::string l(line, static_cast<size_t>(got));
        if (l[0] == '\n' || l[0] == ';') continue;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        // A list with Windows line ends works too: "\r\n" loses both characters and is then
        // skipped as empty.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.empty()) continue;
        // In "[Devices]" the search from 1 finds the bracket at 8, so 7 characters are taken. A
        // missing closing bracket gives a huge length, which substr cuts to the rest of the line.
        if (l[0] == '[') {
            // The shipped section replaces the user's whole section of that name.
            section = l.substr(1, l.find_first_of("[]", 1) - 1);
            in_section = true;
            // The section is emptied whenever its header is met, so a list that repeats a header
            // would keep only the keys after the last one.
            profile_write_string(prof, section.c_str(), nullptr, nullptr);
            continue;
        }
        if (!in_section) continue;
        // Splits at the first "=", so a value may contain more of them; a line without one becomes
        // a key with an empty value. Blanks around the sign are kept.
        auto eq = l.find('=');
        std::string key = l.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : l.substr(eq + 1);
        // Ghostscript's mswinpr2 prints through Windows and is of no use here; comparing 7
        // characters catches it whatever the ending.
        if (section == "Devices" && key.compare(0, 7, "mswinpr") == 0) continue;
        profile_write_string(prof, section.c_str(), key.c_str(), value.c_str());
    }
    std::free(line);
    std::fclose(in);
    // The input is released before this, so that no fclose or free comes between profile_close and
    // the reading of errno.
    if (!profile_close(prof)) {
        // Which file, and why, follow the message of its own.
        std::string why = std::string("\n") + ini_path + ": " + std::strerror(errno);
        gserror(853, why.c_str(), MB_PLAIN, SND_ERROR);
        return 1;
    }
    return 0;
}

int pevola_printer_profiles() {
    const std::string &ini = ini_file();
    // At a first start the settings directory may not exist yet, and the merge does not create it.
    make_dirs(ini);
    return printer_profiles_merge(shipped_file("printer.ini").c_str(), ini.c_str());
}
