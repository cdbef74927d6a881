// The INI profile library: a whole settings file held in memory between profile_open and
// profile_close. Used by the viewer and the installer alike.
//
// A profile belongs to one thread from open to close; nothing is locked. The file is read
// whole on open and replaced whole on close, so of two profiles of one file open at once the
// one closed last decides the content.
#pragma once
#include <cstdio>
#include <string>

struct PROFILE_ENTRY {
    char *name;            // owned; null for a line kept as it was read (a comment, or a
                           // line with a zero byte in it)
    char *value;           // owned; for a kept line the whole line, `length` bytes; for a
                           // key, its value, or null when its line had no '=' (the line is
                           // then written back as the key alone)
    size_t length;         // bytes of a kept line's text (it may hold zero bytes)
    PROFILE_ENTRY *next;   // file order
};

struct PROFILE_SECTION {
    char *name;            // owned; the text between the brackets
    char *header;          // owned; the header line as read (`header_length` bytes), written
                           // back as it stands; null for a section made by a write
    size_t header_length;
    PROFILE_ENTRY *entry;  // first entry, file order
    PROFILE_SECTION *next;
};

struct PROFILE {
    char *name;            // owned; the path read on open and replaced on close
    FILE *file;            // open only inside profile_open and profile_close
    int changed;           // set by every change profile_write_string makes
    PROFILE_ENTRY *preamble;   // the lines before the first header, kept as they were read
    PROFILE_SECTION *section;
};

// profile_open: reads the file at `path` into a new profile owned by the caller (give it
// back with profile_close). A missing or unreadable file gives an empty profile that still
// remembers `path`. Null only when memory runs out.
PROFILE *profile_open(const char *path);

// profile_read_string: with `section` null, stores the section names into `buffer` (each
// followed by a zero byte, one more zero byte at the end) and returns the bytes stored before
// that last zero; with `key` null, the same for the keys of `section` (comments skipped).
// With both given, copies the first matching value, or `def` when the section, the key or
// the value is missing, zero-fills the rest of the buffer and returns its length, or `len`
// when it did not fit (the copy is then cut and still terminated). A key list of a missing
// section also falls back to `def`. Null profile or buffer: 0, buffer untouched. `def` must
// not be null.
int profile_read_string(PROFILE *prof, const char *section, const char *key, const char *def,
                        char *buffer, int len);

// profile_read_text: as profile_read_string for one key, but returns the whole value however
// long it is.
std::string profile_read_text(PROFILE *prof, const char *section, const char *key,
                              const char *def);

// profile_write_string: `key` and `value` given: sets the value, appending the section and
// the key when missing. `value` null: removes the key (a missing section is still created,
// empty). `key` null: removes the first section of that name with all its entries; a missing
// section is no change at all. Returns 1, or 0 when `prof` is null, memory ran out (the
// profile may then hold part of the change), or a name or the value would not read back as
// written (see profile_storable_*); such a write changes nothing. `section` must not be null.
int profile_write_string(PROFILE *prof, const char *section, const char *key,
                         const char *value);

// What a line of the file can carry so that it reads back as written. A value: no line break
// (CR or LF) and no zero byte, since a line ends at the first and the text at the second; a
// value that breaks this would begin new lines, keys or sections of its own. A key besides:
// not empty, not beginning with '[' or ';', and no '=' after its leading run of '='. A
// section name: no line break and no ']'. 1 when `text` (`length` bytes) is storable.
int profile_storable_value(const char *text, size_t length);
int profile_storable_key(const char *key);
int profile_storable_section(const char *section);

// profile_create_section: writes a built-in list into `section`. `list` is a run of
// zero-terminated strings ended by an empty one; each is split at its first '=' or ',' into
// key and value. A null list writes nothing.
void profile_create_section(PROFILE *prof, const char *section, const char *list);

// profile_close: writes the profile back when it changed, then frees it in every case.
// The new content goes to a temporary file beside the old one, which then replaces it, so a
// failed or interrupted write never leaves a cut settings file: the old one stays as it was.
// Every line read is written back: lines before the first header and lines the library does
// not take apart (zero bytes, no '=') as they stood.
// Returns 1 when nothing needed writing or the write succeeded; 0 when `prof` is null or the
// file could not be written (the changes are then lost; errno tells why).
int profile_close(PROFILE *prof);

// profile_cleanup: frees a profile without writing it; accepts null; returns null.
PROFILE *profile_cleanup(PROFILE *prof);
// profile_free_section: frees the entries and the name of one section, not the record.
void profile_free_section(PROFILE_SECTION *section);
