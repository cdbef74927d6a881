// What a language module exports: the viewer's string table, its menu texts and the labels
// of its button bar in one language. A module is a shared object "pevpm" + code + ".so" in
// the program directory; English is built into the program and is the reference.
#pragma once

// Raised when the layout below changes; a module of another layout is not used.
#define PEVOLA_LANGUAGE_LAYOUT 1

extern "C" {

struct PEVOLA_TEXT {
    int id;            // string id, menu item or submenu id, or button command id
    const char *text;  // UTF-8; menu texts keep "~" before the mnemonic and "\t" before keys
};

struct PEVOLA_LANGUAGE {
    int layout;                  // PEVOLA_LANGUAGE_LAYOUT
    const char *code;            // "de", "fr", "it"
    const PEVOLA_TEXT *strings;  // in id order, ended by an entry with id 0
    const PEVOLA_TEXT *menus;
    const PEVOLA_TEXT *buttons;
};

// The one entry point of a module.
const PEVOLA_LANGUAGE *pevola_language_module(void);
typedef const PEVOLA_LANGUAGE *(*PEVOLA_LANGUAGE_ENTRY)(void);
// The installer's modules ("setup2" + code + ".so") have this entry point in its place;
// they hold strings only (`menus` and `buttons` are null).
const PEVOLA_LANGUAGE *pevola_setup_language_module(void);

}
