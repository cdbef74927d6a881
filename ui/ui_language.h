// The language of Qt's own texts in our windows: the standard buttons (OK, Cancel, Help,
// Yes, No), the file dialog and the names of keys in menus and tooltips ("Strg+C" on a
// German desktop). Qt ships them as translation files; a language whose file is not
// installed keeps Qt's English. Shared by the viewer and the installer. Window thread only.
#pragma once

// ui_set_language: makes `code` ("de", "fr", "it"; null or "en" for English) the language
// of Qt's own texts, replacing the one set before. 1 when Qt has texts in that language
// (always for English), 0 when its translation file is missing.
int ui_set_language(const char *code);

// ui_language: the code last set ("en" before any).
const char *ui_language();
