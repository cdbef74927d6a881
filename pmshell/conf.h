// The window side of configuration, sounds, measuring and languages: the configuration
// wizard, the Sounds, Advanced Configure, Display Settings and PDF to PostScript dialogs,
// the Measure window, and the language modules. Free of Qt; window thread only.
#pragma once
#include <string>

struct CommandHooks;

// conf_register: adds this side's commands to `hooks` and gives the settings their
// call-outs (wizard, language check, "Measure" section) and the sounds their beep.
void conf_register(CommandHooks &hooks);

// --- Configuration wizard ---
// config_wizard: opens the wizard, modeless, with the main window disabled until it closes;
// the command line that waited for the configuration runs then.
void config_wizard();
// config_wizard_open: 1 while the wizard is open.
int config_wizard_open();
// config_now: applies the wizard's answers (version, directories, desktop entry, printer
// list) and writes the settings; 0 on success, 1 on failure (the reason is on the result
// page, nothing written).
int config_now();
// The wizard's answers: the interpreter's version and folder, the extra fonts' folder, and
// whether to add the desktop entry and bring the printer list up to date.
struct CONFIG_ANSWERS {
    int gs_version;
    std::string gs_dir;
    std::string fonts_dir;
    bool desktop_entry;
    bool printer_list;
};
// config_defaults: the answers the wizard offers: the installed interpreter in the system's
// layout, its fonts, the printer list, no desktop entry (an installation has its own).
CONFIG_ANSWERS config_defaults();
// config_apply: checks the interpreter the answers name and, only when it is there, sets
// the options, makes the desktop entry and the printer list as asked, sets "Configured" and
// writes the settings. 0 on success; 1 on failure, with the string id of the reason in
// *reason (0 when another step reported it), the options untouched.
int config_apply(const CONFIG_ANSWERS &answers, int *reason);
// config_write_preconfigured: writes the settings file `path` that an installation puts
// beside the program, so that a first start goes straight to the document: the interpreter
// keys the wizard writes with its defaults, and "Configured". 0 on success; 1 when no
// interpreter is installed where the wizard looks, or the file cannot be written (said on
// standard error).
int config_write_preconfigured(const std::string &path);
// config_printer_list_refresh: the wizard's "Update Pevola printer list". The printing side
// provides the real refresh; until it does, this merges the shipped printer.ini when the
// installation has one.
int config_printer_list_refresh();
// pevola_create_objects: the desktop entry for the viewer; 0 on success, else 1 after
// message 860.
int pevola_create_objects();

// --- Dialogs ---
int change_sounds();         // 500 "Sounds": 1 on OK
int install_gsdll();         // 580 "Advanced Configure": 1 on OK
void display_settings();     // 590 "Display Settings"

// --- Measure ---
void measure_show();
// measure_open: 1 while the Measure window exists.
int measure_open();
// measure_setpoint: the start point, in page points; measure_paint: a finish point.
// Both do nothing while the window is closed.
void measure_setpoint(float x, float y);
void measure_paint(float x, float y);

// --- Languages ---
// change_language: builds the menus anew in the current language, with their check marks.
void change_language();
// check_language: on a first start, offers the language of the desktop's country when it
// is not the one chosen.
void check_language();
// language_module_dir: where the language modules are looked for (the program directory
// when empty).
extern std::string language_module_dir;

// pm_beep: the desktop's bell, from any thread.
void pm_beep();

// language_menu_text, language_button_text: the current language's text of a menu item
// (or submenu) and of a button, `english` when the language has none.
const char *language_menu_text(int id, const char *english);
const char *language_button_text(int id, const char *english);
