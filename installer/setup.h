// pevsetup, the installer: unpacks the viewer (and a Ghostscript, when its archive lies
// beside the installer) from the zip archives in the installer's directory, edits the boot
// root's CONFIG.SYS, writes the desktop entry and the viewer's first settings. It runs as a
// wizard of pages, or, given a destination on its command line, as one batch run.
//
// One thread: everything here runs on the window thread (in batch mode, the only thread).
// The install steps reach the windows only through setup_callouts.
#pragma once
#include <csignal>
#include <string>

// Ghostscript versions as the installer counts them, major x 100 + minor (1000 is 10.00):
// they name the archives ("gs1000linux.zip") and the directories ("gs10.0").
constexpr int SETUP_GS_MIN = 950;
constexpr int SETUP_GS_MAX = 1099;
constexpr int SETUP_GS_DEFAULT = 1000;

// --- Installer state ---
extern std::string destdir;    // the destination; its default from default_destdir()
extern std::string sourcedir;  // the installer's directory, ending in "/": the archives,
                               // the unzip and the language modules are looked for there
extern std::string workdir;    // the current directory at start
extern std::string bootdrive;  // the boot root: $PEVOLA_BOOT, else "/"
extern int emx;                // the EMX runtime: nothing to install here, always 1
extern int batch;              // 1 when a destination was given on the command line
extern int gsver;              // the Ghostscript version to install or to use
extern int install_pevola, install_gs;             // the two components
extern int install_autoexec, install_autoexecbak;  // update CONFIG.SYS, keep its backup
extern int install_group;                          // write the desktop entry
extern std::string pevolabase;     // the viewer's subdirectory, string 873
extern std::string gs_basedir;     // Ghostscript's subdirectory, "gs10.0", "gs9.56"
extern std::string gs_zipprefix;   // "gs1000": the Ghostscript archive is this + "linux.zip"
extern int installing;             // the installation is running
extern volatile std::sig_atomic_t cancelling;  // a cancel was asked for (also by a signal)
extern int failed;                 // the installation failed
extern std::string error_message;  // the last error text
extern std::string config_backup;  // the CONFIG.SYS backup this run made; empty when none
extern int object_created;         // the desktop entry was written this run
extern int system_gs;              // the system's Ghostscript (revision), 0 when none

// The viewer's archive, and the unzip module beside the installer.
extern const char pevola_zip[];    // "linux.zip"
extern const char unzip_module[];  // "unzip2.so"

// What the install steps need from the window side. A null entry does nothing (for
// missing_archive: the user gave up).
struct SETUP_CALLOUTS {
    void (*log_changed)(const char *added);  // the progress log grew by `added`: show it
    void (*pump)();         // dispatch the window messages that wait (during extraction)
    // The missing-archive dialog: `path` holds the archive looked for and receives the
    // user's edit; 1 for OK, 2 for Cancel.
    int (*missing_archive)(std::string &path);
};
extern SETUP_CALLOUTS setup_callouts;

// init_setup: the start-up state. A non-empty `argument` is the destination of a batch run
// (a relative one counts from the current directory). Finds the archives and the system's
// Ghostscript. Returns 0.
int init_setup(const char *argument);
// default_destdir: $XDG_DATA_HOME/pevola-tools (~/.local/share/pevola-tools) for a user,
// /opt/pevola-tools for root.
std::string default_destdir();
// install_init: gs_basedir and gs_zipprefix from gsver.
void install_init();
// gszip_exists: whether the Ghostscript archive of `version` lies in sourcedir.
int gszip_exists(int version);
// find_gszip: gsver becomes the first version from 950 to 1099 whose archive exists; without
// one, the system's Ghostscript, and Ghostscript is not installed.
void find_gszip();
// setup_version_text: "%d.%02d" of a version ("10.00").
std::string setup_version_text(int version);
// parse_gsver: the version that a version field's `text` gives plus `step`, kept within
// 950 ... 1099; "X.YZ" and "XX.YZ" are X(X) x 100 + YZ, "X.Y" and "XX.Y" X(X) x 100 + Y x 10.
// Anything else gives SETUP_GS_DEFAULT plus the step.
int parse_gsver(const std::string &text, int step);
// gsver_valid: whether `text` names a version within 950 ... 1099 itself.
bool gsver_valid(const std::string &text, int *version);
// gs_revision: the library revision the viewer's settings hold for `version` (10000 for
// 10.00.0); the system's patch level when that version is the system's.
int gs_revision(int version);
// temp_is_set: TEMP or TMPDIR names a directory.
bool temp_is_set();
// absolute_path: `path` with a leading "~/" put in $HOME and a relative one made to count
// from workdir; one trailing "/" is removed when the path is longer than one character.
std::string absolute_path(const std::string &path);

// --- Install steps ---
// do_install: the whole installation; 0 on success, else nonzero with error_message set.
int do_install();
// unzip_to_dir: unpacks sourcedir + `archive` into `directory`. 0 on success, 1 when the
// archive was not found and the user gave up, -1 when cancelled, else the module's result.
int unzip_to_dir(const std::string &archive, const std::string &directory);
// mkdirall: makes the absolute directory `path` with every missing parent; 0 when it exists
// afterwards, -1 otherwise (also for a relative path).
int mkdirall(const std::string &path);
// copyfile: copies `source` to `destination`; 0, or 1 with error_message set.
int copyfile(const std::string &destination, const std::string &source);
// update_config: makes CONFIG.SYS in the boot root set TEMP, with a numbered backup when
// install_autoexecbak asks for one. A boot root without one has nothing to update.
int update_config();
// create_object: writes the desktop entry for the installed viewer. 0 or 1.
int create_object();
// update_ini: sets "Configured" 0 and "GSversion" in the settings file `path`, keeping
// everything else in it. 0 or 1.
int update_ini(const std::string &path);
// config_sys_path: the CONFIG.SYS of the boot root (its name in any letter case); empty
// when there is none.
std::string config_sys_path();
// installed_program: the viewer program the installation puts under the destination.
std::string installed_program();
// zip_message: the unzip module's message sink: the progress log, and the install log for
// the lines that report an extracted file.
void zip_message(const char *text, int length);

// --- Unzip binding ---
// load_unzip: loads the unzip module from `path` (once); 0, or 1 with message 879 logged.
int load_unzip(const std::string &path);
// free_unzip: unloads it.
void free_unzip();
// unzip: extracts `archive` into the current directory, overwriting; the module's result.
int unzip(const std::string &archive);

// --- The progress log (page 570): 16384 bytes, the oldest 1024 dropped when full ---
void setup_addmess(const char *text);
std::string setup_log_text();
void setup_clearmess();

// --- Strings and languages ---
// load_string: string `id` of the language in use, else English; "" when there is none.
const char *load_string(int id);
// load_language: 361 English, 362 German, 363 French, 364 Italian: the module "setup2" +
// code + ".so" from sourcedir supplies every string from now on. 1 when the language is in
// use, 0 when its module cannot be loaded (English stays).
int load_language(int id);
// free_language: back to English; the module is unloaded.
void free_language();
// setup_language_for_locale: the language of the locale (the first of LC_ALL, LC_MESSAGES
// and LANG that is set): 362 German, 363 French, 364 Italian, else 361 English.
int setup_language_for_locale();
