// Settings of the viewer: the options record and its settings file, the built-in locations
// of the interpreter, the sound table's settings and the start-up completion of the settings.
// Everything here runs on the window thread (the interpreter thread only reads `option`).
#pragma once
#include <string>

#include "settings/options.h"
#include "settings/profile.h"

// The settings file "pevpm.ini": the directory of $SYSTEM_INI when that is set, else
// $XDG_CONFIG_HOME/pevola/ (default ~/.config/pevola/). Set by settings_init_paths; the
// readers and writers below fill it in themselves when it is still empty.
extern std::string szIniFile;
// settings_init_paths: computes szIniFile from the environment.
void settings_init_paths();
// settings_ini_path: the settings file the environment names, by the rule above.
std::string settings_ini_path();

// The recent files of the File menu, newest first ("LastFile1".."LastFile4"); the first
// last_files_count entries are in use. Window thread.
extern std::string last_files[4];
extern int last_files_count;
// update_last_files: puts `name` first in last_files (moving it when it is already there).
// A name the settings file cannot carry (a line break in it) is not listed at all.
void update_last_files(const char *name);
// rotate_last_files: moves entry `index` to the front.
void rotate_last_files(int index);

// The sound of each of the eight events (0 Output Page .. 7 Busy): its key in the settings
// file, the string id of its name, and the setting: empty (silence), "beep", a system sound
// (begins with a digit) or a sound file. The shell's play_sound reads `file`.
struct SOUND {
    const char *key;
    int name_id;
    std::string file;
};
extern SOUND sound[8];

// What the settings need from the window side, set by it at start-up. A null entry is
// skipped, which is what the headless programs and the tests want.
struct SETTINGS_CALLOUTS {
    void (*post_command_line)();   // carry out the command line (start-up)
    void (*check_language)();      // offer the language of the country
    void (*config_wizard)();       // run the configuration wizard
    void (*check_usersize)();      // warn about a user-defined paper size beyond the limits
    void (*read_measure_profile)(PROFILE *prof);   // section "Measure"
    void (*write_measure_profile)(PROFILE *prof);
    // Where the shipped "pevpm.ini" and "printer.ini" are looked for; empty means the
    // program directory, then ../share/pevola/ beside it.
    std::string shipped_dir;
};
extern SETTINGS_CALLOUTS settings_callouts;

// init_options: every field of `option` to its built-in default. The interpreter locations
// are built from option.gsversion as it stands (10000 until a settings file says otherwise).
void init_options();

// read_profile: reads the settings file at `path` into `option`, the recent files and the
// sound table. A missing key, or one that does not parse, leaves its field alone, apart from
// the corrections that keep the record usable (version, window size, resolutions, unit ...).
// May change the current directory ("SaveLastDir"/"LastDir").
void read_profile(const char *path);

// write_profile: writes every setting into szIniFile, creating its directory. Returns 1, or 0
// when the file could not be written (the old file is then left as it was, and the user has
// been told the file and the reason). A value the file cannot carry (a line break in it) is
// not written; a recent file of that kind is left out of the list.
int write_profile();
// write_profile_last_files: writes only "LastFile1" to "LastFile4". Returns and reports as
// write_profile.
int write_profile_last_files();

// pevola_changed: the start-up completion of the settings: checks TEMP, then either carries
// out the command line or, on a first start, runs the configuration wizard. Returns 0.
int pevola_changed();

// init_check_menu: finds `media` from `medianame` in the Media menu and sets every check
// mark from `option`. After start-up and after a change of language.
void init_check_menu();

// pevola_printer_profiles: merges the shipped "printer.ini" into the settings file. Returns
// 0, or 1 after telling the user that one of the two files could not be used.
int pevola_printer_profiles();
// printer_profiles_merge: the merge itself, from the list file `list_path` into the settings
// file `ini_path`; the same result and messages.
int printer_profiles_merge(const char *list_path, const char *ini_path);

// Interpreter versions are library revisions: 950 is 9.50, 9561 is 9.56.1, 10000 is 10.00.0.
constexpr int GS_REVISION_MIN = 950;
constexpr int GS_REVISION_MAX = 10999;
constexpr int GS_REVISION_DEFAULT = 10000;
// gs_version_text: "%d.%02d" of major and minor ("10.00"), as the user sees it.
std::string gs_version_text(int version);
// gs_version_dir: "%d.%02d.%d" ("10.00.0"), the name of the interpreter's data directory.
std::string gs_version_dir(int version);

// The built-in interpreter locations for option.gsversion.
std::string default_gsdir();   // /usr/share/ghostscript/<version dir>
std::string default_gsdll();   // libgs.so.<major>, or the data directory's own bin/ or lib/ libgs
std::string default_gsinclude();
// default_gsinclude_from_path: the search path of the interpreter directory `dir`.
std::string default_gsinclude_from_path(const std::string &dir);
// default_gsother: the further options the "Defaults" button offers.
std::string default_gsother();
// get_gs_string: a value an installed interpreter registered; nothing is registered on this
// system, so always 0.
int get_gs_string(int version, const char *name, std::string &value);
