// The ids of the installer's own strings: the texts of its frame, pages and dialogs. The
// messages of the install steps keep the numbers they have always had (860 to 888).
#pragma once

struct PEVOLA_TEXT;

enum {
    S_TITLE = 900,   // the frame
    S_BOX_TITLE,     // message boxes
    S_BACK,
    S_NEXT,
    S_CANCEL,
    S_INSTALL,
    S_EXIT,
    S_COPY,
    S_OK,
    S_WELCOME_HEAD = 910,
    S_WELCOME_TEXT,
    S_WELCOME_NEXT,
    S_NOTICES_HEAD = 915,
    S_NOTICES_TEXT,
    S_COMPONENTS_HEAD = 920,
    S_COMPONENTS_TEXT,
    S_INSTALL_PEVOLA,
    S_INSTALL_GS,
    S_VERSION_LABEL,
    S_GS_SYSTEM,
    S_GS_NONE,
    S_DEST_HEAD = 930,
    S_DEST_TEXT,
    S_DEST_LABEL,
    S_MAKEDIR_HEAD = 935,
    S_MAKEDIR_TEXT,
    S_CONFIG_HEAD = 940,
    S_CONFIG_TEXT,
    S_UPDATE_CONFIG,
    S_KEEP_BACKUP,
    S_READY_HEAD = 945,
    S_READY_TEXT,
    S_OBJECT_TEXT,
    S_CREATE_OBJECT,
    S_PROGRESS_HEAD = 950,
    S_PROGRESS_TEXT,
    S_DONE_HEAD = 955,
    S_DONE_TEXT,
    S_FAILED_HEAD = 960,
    S_FAILED_TEXT,
    S_FAILED_NOTE,
    S_MISSING_TITLE = 970,
    S_MISSING_TEXT,
    // Reasons the install steps give beside their old messages.
    S_LINKED_DEST = 3900,  // the viewer's directory is a link
    S_ENTRY_PATH,          // the program's path cannot be written into the desktop entry
};

// setup_english_strings: the built-in English table, in id order, ended by id 0; the
// reference every language module follows.
const PEVOLA_TEXT *setup_english_strings();
