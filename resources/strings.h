// The string table of the viewer, by id (649 "No document open").
#pragma once
#include <string>
#include <vector>

// load_string: the text of string `id`, or "" when there is none. The text is static.
// Any thread.
const char *load_string(int id);

// gserror: plays `sound` (negative: none), then shows string `id` (0: none) followed by
// `str` (null: none), cut to 511 characters, with the message box style `flags`. Window
// thread (the interpreter thread uses delayed_message_box).
void gserror(int id, const char *str, int flags, int sound);
// load_string_with: string `id` with each "%s" replaced in turn by the next of `args` and
// "%%" by "%"; the arguments are never read as formats. Any thread.
std::string load_string_with(int id, const std::vector<std::string> &args);
// file_error: tells the user that a file could not be written or read: string `id` (4200
// write, 4201 settings, 4202 read) with the file's name and the reason, warning icon, error
// sound. Window thread.
void file_error(int id, const std::string &file, const std::string &reason);
// pserror: shows `str` with the error icon (the document model reports through it).
// Window thread.
void pserror(const char *str);

// --- Languages ---
#include <span>

// One entry of a string table; a table is kept in id order.
struct STRING_ENTRY {
    int id;
    const char *text;
};
// english_strings: the built-in English table, the reference every language module follows.
std::span<const STRING_ENTRY> english_strings();
// english_string: the English text of `id` whatever language is in use ("" when none).
const char *english_string(int id);
// set_language_strings: makes `table` (ended by an entry with id 0; null: none) the first
// place load_string looks; ids it lacks still come from the English table. The table must
// stay valid for the rest of the run. Window thread.
void set_language_strings(const STRING_ENTRY *table);
