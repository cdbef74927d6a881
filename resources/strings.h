// The string table of the viewer, by id (649 "No document open").
#pragma once

// load_string: the text of string `id`, or "" when there is none. The text is static.
// Any thread.
const char *load_string(int id);
