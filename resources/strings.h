// The string table of the viewer, by id (649 "No document open").
#pragma once

// load_string: the text of string `id`, or "" when there is none. The text is static.
// Any thread.
const char *load_string(int id);

// gserror: plays `sound` (negative: none), then shows string `id` (0: none) followed by
// `str` (null: none), cut to 511 characters, with the message box style `flags`. Window
// thread (the interpreter thread uses delayed_message_box).
void gserror(int id, const char *str, int flags, int sound);
// pserror: shows `str` with the error icon (the document model reports through it).
// Window thread.
void pserror(const char *str);
