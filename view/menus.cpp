// The menu bar, the accelerator table and the button bar of the viewer. Captions keep the
// "~" before the mnemonic letter and "\t" before the key text, as the menu resource has them.
#include "view/menus.h"

namespace {

// One separator value copied into the tables below. Its id is 0 and its text null, so code that
// walks a table must look at the flags before it reads either.
constexpr MenuItem sep{0, nullptr, MIF_SEPARATOR, {}};

// The recent files take ids 114 to 117, between Show Messages and Exit, so no fixed entry may use
// those. The placeholder has index 13 with separators counted; an entry added above it moves it
// down.
constexpr MenuItem file_items[] = {
    {101, "~Open...\tO", 0, {}},
    {102, "~Select File...\tS", 0, {}},
    {103, "Save ~As...\tA", 0, {}},
    {104, "~Extract...\tE", 0, {}},
    {105, "PS to EPS", 0, {}},
    {106, "~Close\tC", 0, {}},
    sep,
    {108, "~Info...\tI", 0, {}},
    sep,
    {110, "~Print...\tP", 0, {}},
    {112, "Print File...", 0, {}},
    sep,
    {113, "Show Messages\tM", 0, {}},
    // Position 13: the recent files go in here when the menu opens.
    {0, nullptr, MIF_RECENT, {}},
    sep,
    {118, "E~xit", 0, {}},
};

// Reached through the Edit menu, two levels below the menu bar: looking up 156 gives "TIFF 4" with
// 154 as its parent, not 150.
constexpr MenuItem add_preview_items[] = {
    {155, "~Interchange", 0, {}},
    {156, "TIFF 4", 0, {}},
    {157, "~TIFF 6 uncompressed", 0, {}},
    {158, "TIFF 6 ~packbits", 0, {}},
    {159, "~Windows Metafile", 0, {}},
    {160, "~User Supplied Preview", 0, {}},
};

constexpr MenuItem extract_eps_items[] = {
    {162, "~PostScript", 0, {}},
    {163, "Pre~view", 0, {}},
};

// The two nested tables have to be defined before this one, because the span in each submenu entry
// takes its address and length from the finished array.
constexpr MenuItem edit_items[] = {
    {151, "~Copy\tCtrl+C", 0, {}},
    {152, "~Paste To...", 0, {}},
    sep,
    {SUBMENU_ADD_PREVIEW, "~Add EPS Preview", MIF_SUBMENU, add_preview_items},
    {SUBMENU_EXTRACT_EPS, "Extract EP~S", MIF_SUBMENU, extract_eps_items},
    sep,
    {164, "~Text Extract...", 0, {}},
    {166, "~Find...\tCtrl+F", 0, {}},
    {167, "Find ~Next\tF3", 0, {}},
};

// Fine Resolution shares the submenu with the three units but is a toggle, so it is no member of
// their radio group and can be checked beside one of them.
constexpr MenuItem units_items[] = {
    {191, "~pt", MIF_RADIO, {}},
    {192, "~mm", MIF_RADIO, {}},
    {193, "~inch", MIF_RADIO, {}},
    sep,
    {195, "~Fine Resolution", MIF_TOGGLE, {}},
};

constexpr MenuItem language_items[] = {
    {361, "~English", MIF_RADIO, {}},
    {362, "~German", MIF_RADIO, {}},
    {363, "~French", MIF_RADIO, {}},
    {364, "~Italian", MIF_RADIO, {}},
};

constexpr MenuItem pstotext_items[] = {
    {371, "Disabled", MIF_RADIO, {}},
    {372, "Normal", MIF_RADIO, {}},
    {373, "Dvips Cork Encoding", MIF_RADIO, {}},
};

// The order here is the order on screen. Ids need not ascend (176 stands before 175), since the
// lookup walks the table from front to back.
constexpr MenuItem options_items[] = {
    {176, "Easy Configure...", 0, {}},
    {175, "Advanced Configure...", 0, {}},
    {177, "Sounds...", 0, {}},
    {250, "~Display Settings...", 0, {}},
    {SUBMENU_UNITS, "~Units", MIF_SUBMENU, units_items},
    {2100, "~Measure...", 0, {}},
    {SUBMENU_LANGUAGE, "~Language", MIF_SUBMENU, language_items},
    {SUBMENU_PSTOTEXT, "PStoTe~xt", MIF_SUBMENU, pstotext_items},
    sep,
    {178, "Save Settings ~Now", 0, {}},
    {179, "~Save Settings on Exit", MIF_TOGGLE, {}},
    sep,
    {180, "Sa~fer", MIF_TOGGLE, {}},
    {181, "Save Last ~Directory", MIF_TOGGLE, {}},
    {182, "~Button Bar", MIF_TOGGLE, {}},
    {183, "~Fit Window to Page", MIF_TOGGLE, {}},
    {184, "~Quick Open", MIF_TOGGLE, {}},
    {185, "Auto ~Redisplay", MIF_TOGGLE, {}},
    {186, "EPS ~Clip", MIF_TOGGLE, {}},
    {187, "EPS ~Warn", MIF_TOGGLE, {}},
    {188, "~Ignore DSC", MIF_TOGGLE, {}},
    {189, "Show Bounding Bo~x", MIF_TOGGLE, {}},
};

// The key texts after the tab are captions only; a key issues its command through accel_table, so
// the two must be changed together. The spelling can differ: "BkSp" here is "Backspace" there.
constexpr MenuItem view_items[] = {
    {201, "~Next Page\t+", 0, {}},
    {202, "Next Page and Home\tSpace", 0, {}},
    {204, "Pre~vious Page\t-", 0, {}},
    {205, "Previous Page and Home\tBkSp", 0, {}},
    {207, "~Goto Page...\tG", 0, {}},
    {208, "Go ~Back\tB", 0, {}},
    {209, "Go ~Forward", 0, {}},
    {210, "~Redisplay\tR", 0, {}},
    sep,
    {252, "Zoom ~In\tCtrl++", 0, {}},
    {253, "Zoom ~Out\tCtrl+-", 0, {}},
    {254, "Resolution as ~Set\tCtrl+0", 0, {}},
    sep,
    {212, "Full ~Screen\tF4", 0, {}},
    {213, "Fit ~Window\tF6", 0, {}},
    {214, "Page ~Panel\tF9", MIF_TOGGLE, {}},
};

// Two kinds of check mark meet here: the four named orientations are one radio group, while Auto
// and Swap Landscape are switched on their own.
constexpr MenuItem orientation_items[] = {
    {226, "~Auto", MIF_TOGGLE, {}},
    sep,
    {221, "~Portrait", MIF_RADIO, {}},
    {222, "~Landscape", MIF_RADIO, {}},
    {223, "~Upside-down", MIF_RADIO, {}},
    {224, "~Seascape", MIF_RADIO, {}},
    sep,
    {225, "S~wap Landscape", MIF_TOGGLE, {}},
};

// Items 301 + the index in papersizes; "LetterSmall" (302) and "A4Small" (310) repeat other
// sizes and have no item.
constexpr MenuItem media_items[] = {
    {301, "Letter", MIF_RADIO, {}},
    {303, "Tabloid", MIF_RADIO, {}},
    {304, "Ledger", MIF_RADIO, {}},
    {305, "Legal", MIF_RADIO, {}},
    {306, "Statement", MIF_RADIO, {}},
    {307, "Executive", MIF_RADIO, {}},
    {308, "A3", MIF_RADIO, {}},
    {309, "A4", MIF_RADIO, {}},
    {311, "A5", MIF_RADIO, {}},
    {312, "B4", MIF_RADIO, {}},
    {313, "B5", MIF_RADIO, {}},
    {314, "Folio", MIF_RADIO, {}},
    {315, "Quarto", MIF_RADIO, {}},
    {316, "10x14", MIF_RADIO, {}},
    {317, "User Defined...", MIF_RADIO, {}},
    sep,
    {330, "~Rotate Media", MIF_TOGGLE, {}},
};

constexpr MenuItem help_items[] = {
    {351, "~Contents", 0, {}},
    {352, "Help ~Index", 0, {}},
    {353, "~Keys Help", 0, {}},
    sep,
    {354, "~About...", 0, {}},
};

// Root of the menu tree, where the lookup starts. Command ids and submenu ids share one number
// space and the first match wins, so a new id must be unused in every table reachable from here.
constexpr MenuItem menu_bar[] = {
    {SUBMENU_FILE, "~File", MIF_SUBMENU, file_items},
    {SUBMENU_EDIT, "~Edit", MIF_SUBMENU, edit_items},
    {SUBMENU_OPTIONS, "~Options", MIF_SUBMENU, options_items},
    {SUBMENU_VIEW, "~View", MIF_SUBMENU, view_items},
    {SUBMENU_ORIENTATION, "O~rientation", MIF_SUBMENU, orientation_items},
    {SUBMENU_MEDIA, "~Media", MIF_SUBMENU, media_items},
    {SUBMENU_HELP, "~Help", MIF_SUBMENU, help_items},
};

// Several rows may name one command: 210 answers to both R and F5, though its caption shows only
// R. A key itself should stand in one row. Character rows and key rows are told apart by kind, so
// "+" turns the page while "Ctrl++" zooms. Command 111 has a key but no menu item, so
// find_menu_item returns null for it.
constexpr Accel accel_table[] = {
    {101, ACC_CHAR, "O"},
    {102, ACC_CHAR, "S"},
    {103, ACC_CHAR, "A"},
    {104, ACC_CHAR, "E"},
    {106, ACC_CHAR, "C"},
    {108, ACC_CHAR, "I"},
    {110, ACC_CHAR, "P"},
    {111, ACC_CHAR, "F"},
    {113, ACC_CHAR, "M"},
    {151, ACC_KEY, "Ctrl+C"},
    {151, ACC_KEY, "Ctrl+Ins"},
    {166, ACC_KEY, "Ctrl+F"},
    {167, ACC_KEY, "F3"},
    {201, ACC_CHAR, "N"},
    {201, ACC_CHAR, "+"},
    {202, ACC_KEY, "Space"},
    {204, ACC_CHAR, "V"},
    {204, ACC_CHAR, "-"},
    {205, ACC_KEY, "Backspace"},
    {207, ACC_CHAR, "G"},
    {208, ACC_CHAR, "B"},
    {210, ACC_CHAR, "R"},
    {210, ACC_KEY, "F5"},
    {212, ACC_KEY, "F4"},
    {213, ACC_KEY, "F6"},
    {214, ACC_KEY, "F9"},
    {252, ACC_CHAR, ">"},
    {252, ACC_CHAR, "."},
    {253, ACC_CHAR, "<"},
    {253, ACC_CHAR, ","},
    {351, ACC_KEY, "F1"},
    // The keys desktop programs share, beside the letters above.
    {101, ACC_KEY, "Ctrl+O"},
    {110, ACC_KEY, "Ctrl+P"},
    {106, ACC_KEY, "Ctrl+W"},
    {118, ACC_KEY, "Ctrl+Q"},
    {212, ACC_KEY, "F11"},
    {252, ACC_KEY, "Ctrl++"},
    {252, ACC_KEY, "Ctrl+="},
    {253, ACC_KEY, "Ctrl+-"},
    {254, ACC_KEY, "Ctrl+0"},
    {208, ACC_KEY, "Alt+Left"},
    {209, ACC_KEY, "Alt+Right"},
};

// Commands 203 and 206 exist only as buttons: no menu item or accelerator carries them, so their
// labels cannot be fetched through find_menu_item. The header states the number of entries; keep
// it in step when adding one.
constexpr ButtonDef buttons[] = {
    {101, "Open...", "document-open"},
    {110, "Print...", "document-print"},
    {108, "Info...", "dialog-information"},
    {351, "Help", "help-contents"},
    {207, "Goto Page...", "go-jump"},
    {201, "Next Page", "go-next"},
    {204, "Previous Page", "go-previous"},
    {203, "Skip forwards 5 pages", "media-seek-forward"},
    {206, "Skip backwards 5 pages", "media-seek-backward"},
    {252, "Increase Resolution", "zoom-in"},
    {253, "Decrease Resolution", "zoom-out"},
    {166, "Find...", "edit-find"},
    {167, "Find Next", "go-down"},
};

// Depth-first search in display order. `owner` is the id of the submenu whose entries are in
// `items`. For id 157 the search fails in File (100), enters Edit (150), then Add EPS Preview
// (154), and stores 154 in *parent. *parent is written only on a hit, so a miss leaves the
// caller's value as it was.
const MenuItem *find_in(std::span<const MenuItem> items, int id, int owner, int *parent) {
    for (const MenuItem &m : items) {
        // Neither kind has a command of its own, so the ids of recent files inserted at run time
        // are not found here.
        if (m.flags & (MIF_SEPARATOR | MIF_RECENT)) continue;
        // Tested before the descent, so a submenu's own id finds its entry: 154 gives "Add EPS
        // Preview" with parent 150.
        if (m.id == id) {
            if (parent) *parent = owner;
            return &m;
        }
        if (m.flags & MIF_SUBMENU) {
            if (const MenuItem *f = find_in(m.items, id, m.id, parent)) return f;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const MenuItem> main_menu() { return menu_bar; }

// A top-level menu has no submenu above it and reports parent 0: looking up 150 finds Edit and
// stores 0.
const MenuItem *find_menu_item(int id, int *parent) {
    // 0 is the id of separators and the placeholder, not of a command.
    if (id <= 0) return nullptr;
    return find_in(menu_bar, id, 0, parent);
}

// Like the other spans returned here, this one refers to a constant table that lasts as long as
// the program, so callers may keep pointers into it.
std::span<const Accel> accelerators() { return accel_table; }

std::span<const ButtonDef> button_list() { return buttons; }
