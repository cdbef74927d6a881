// The viewer's menu bar, accelerator keys and button bar as plain data. The window side
// builds its QMenuBar, shortcuts and button bar from these tables; the core uses them to
// know which commands exist, which are toggles and which are not built yet.
#pragma once
#include <span>

// Menu item flags.
enum {
    MIF_SEPARATOR = 0x01, // a separator line; id 0, no text
    MIF_SUBMENU = 0x02,   // opens `items`; id is the submenu id (used by check_menu_item)
    MIF_TOGGLE = 0x04,    // checkable on its own (an on/off option)
    MIF_RADIO = 0x08,     // one of a group in its submenu of which one is checked
    MIF_LATER = 0x10,     // a feature not built yet: shown, but always disabled
    MIF_RECENT = 0x20     // placeholder: the recent files (114..117) are inserted here
};

// Submenu ids. The Options, Units, Orientation, Media, Language and PStoText ids are the
// ones check_menu_item is called with; the others only need to be distinct.
enum {
    SUBMENU_FILE = 100,
    SUBMENU_EDIT = 150,
    SUBMENU_ADD_PREVIEW = 154,
    SUBMENU_EXTRACT_EPS = 161,
    SUBMENU_OPTIONS = 174,
    SUBMENU_UNITS = 190,
    SUBMENU_VIEW = 200,
    SUBMENU_ORIENTATION = 220,
    SUBMENU_MEDIA = 300,
    SUBMENU_HELP = 350,
    SUBMENU_LANGUAGE = 360,
    SUBMENU_PSTOTEXT = 370
};

struct MenuItem {
    int id;                          // command id; submenu id for MIF_SUBMENU; 0 otherwise
    const char *text;                // "~" marks the mnemonic, "\t" starts the key text
    int flags;                       // MIF_*
    std::span<const MenuItem> items; // entries of a submenu
};

// main_menu: the top-level menus, left to right, each a MIF_SUBMENU entry.
std::span<const MenuItem> main_menu();

// find_menu_item: the entry with command or submenu id `id` anywhere in the menu, or null.
// `parent`, when given, receives the id of the submenu that holds it.
const MenuItem *find_menu_item(int id, int *parent = nullptr);

// Accelerator kinds.
enum {
    ACC_CHAR = 0, // the typed character: letters in either case, Shift ignored ("+", "<")
    ACC_KEY = 1   // a key combination in the portable text form of QKeySequence ("Ctrl+C")
};

struct Accel {
    int id;          // command id
    int kind;        // ACC_CHAR or ACC_KEY
    const char *key; // "O", "+", "Ctrl+Ins", "F5", "Space", "Backspace"
};

// accelerators: every key that issues a command, also those without a menu item.
std::span<const Accel> accelerators();

struct ButtonDef {
    int id;            // command id posted when the button is released on it
    const char *label; // shown without an icon, and the status text while pointing at it
    const char *icon;  // freedesktop icon name
};

// button_list: the 13 buttons of the button bar, top to bottom.
std::span<const ButtonDef> button_list();
