// Text extraction and search. Two ways to the text, chosen by option.pstotext:
//  - Quick (0): the string literals of each page's PostScript source; nothing is rendered.
//  - Text file (1 normal, 2 Cork): the text file that the interpreter's text job writes
//    (interp/textfilter.h): one line a word, "llx lly urx ury word", an empty line at each
//    line break and a form-feed line at each page end, pages in the order of the file.
// Words are UTF-8; the case of letters is ignored for the characters of ISO 8859-1.
//
// Threads: everything here runs on the window thread (the commands, the word index, the
// matching helpers); the interpreter thread only writes the text file.
#pragma once
#include <cstdio>
#include <string>

#include "docmodel/document.h"

// The last find text, offered again by the next Find.
extern std::string szFindText;

// One word of the page on display.
struct TEXTINDEX {
    int word;  // offset of its text in text_words
    int line;  // line breaks met on the page before it: equal values share a line
    int llx, lly, urx, ury;  // its box in points of the page's default coordinates
};
extern TEXTINDEX *text_index;
extern int text_index_count;
extern int text_index_size;
extern char *text_words;
extern int text_words_count;
extern int text_words_size;

// --- Commands (window thread) -------------------------------------------------------------

// pevola_text_extract: command 164, the text of chosen pages to a file.
void pevola_text_extract();
// pevola_text_extract_slow: command 165, the same from the text file, once it exists.
void pevola_text_extract_slow();
// pevola_text_find: command 166, asks for the text and the pages, then finds it.
void pevola_text_find();
// pevola_text_findnext: command 167, the next match after the last one.
void pevola_text_findnext();
void pevola_text_extract_quick();
void pevola_text_findnext_quick();
void pevola_text_findnext_slow();

// text_register_commands: makes the commands of this folder reachable from the viewer's
// dispatcher (commands 164 to 167). Window thread, at start-up.
void text_register_commands();
// text_set_scroll_hook: the window's procedure that scrolls the found word into view when
// it is on the page already shown (null: none).
void text_set_scroll_hook(void (*scroll_to_find)());

// --- Quick extraction and search from the PostScript source ------------------------------

enum { TEXT_LINE_MAX = 256 };
// text_extract_line: reads one line (at most 256 characters) of `file` and puts the text of
// its string literals into `output` (room for 2 * TEXT_LINE_MAX + 2 bytes), terminated.
// Returns the characters put out; 0 also at the end of the file.
int text_extract_line(char *output, FILE *file);
// text_extract: the string literals of the lines from the current position up to `end`,
// one output line for each input line that had any.
void text_extract(FILE *output, FILE *input, PS_OFFSET end);
// text_find_section: searches the string literals from the current position up to `end`
// for `find` (spaces and case ignored). A newly allocated copy (free()) of the text in which
// it was seen, or null.
char *text_find_section(FILE *file, PS_OFFSET end, const char *find);
// text_find_string: the first match of `pattern` (upper case, no spaces, `length` bytes) in
// `text`, spaces in the text skipped; null when none.
const char *text_find_string(const char *text, const char *pattern, int length);

// --- The text file ---------------------------------------------------------------------------

// text_grab_word: the word of a word line, with the line end cut off (in place).
char *text_grab_word(char *line);
// text_extract_slow: copies the words of the taken pages of `textfile` to `output`, each
// followed by a space, keeping the line breaks and page ends. All pages, or those selected.
void text_extract_slow(FILE *output, FILE *textfile, int all_pages);
// text_find_slow: from the current position of `textfile`, the next match of `pattern` (up
// to 10 blank-separated wildcard words, matched against consecutive words). 1 on a match:
// psfile.text_offset, text_page and text_box tell where; 0 when none is left.
int text_find_slow(FILE *textfile, const char *pattern, int all_pages);
// wildmatch: 1 when `word` matches `pattern` (? one character, * any run), case ignored.
int wildmatch(const char *pattern, const char *word);
// text_file_stale: 1 when the document's file has changed on disk since it was opened, so
// that the text file no longer tells its text.
int text_file_stale();
// text_page_taken: 1 when page `file_page` (0-based, in the order of the file) is selected
// in the page selection (which counts pages in display order).
int text_page_taken(int file_page);
// text_display_page: the display page number (from 1) of page `file_page` of the file.
int text_display_page(int file_page);

// --- The word index of the page on display ---------------------------------------------

// make_text_index: builds the index for psfile.pagenum from the text file. 1 on success; 0
// when there is no (current) text file, the page is not in it, or memory ran out.
int make_text_index();
void free_text_index();
// word_find: the first word whose box holds (x, y) in points, edges included; -1 if none.
int word_find(float x, float y);
int in_word(const TEXTINDEX *word, float x, float y);
// text_selection: the words first..last (either order) of the index, each followed by a
// space, with `newline` before every word that starts a new line. Empty when out of range.
std::string text_selection(int first, int last, const char *newline);

// ISO 8859-1 case mapping: a-z and E0..FF up by 32 places (F7 to D7, FF to DF), and back.
int toupper_latin1(int c);
int tolower_latin1(int c);

// text_find_pattern: the wildcard pattern a find text is searched with in the text file:
// "*" in front unless it begins with * or ?, and after it unless it ends with one.
std::string text_find_pattern(const std::string &find);
