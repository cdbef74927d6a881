// Reading text: the string literals of PostScript lines, the text file of the text job,
// and the word index of the page on display.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "text/text.h"
#include "view/view.h"

// Reads text from two kinds of source and keeps an index of the words on one page. For PostScript
// source, each line is scanned for string literals, and a range of the file is extracted line by
// line. For the text file, form-feed lines are counted to know the current page, so the file
// position and the page count must advance together. Extraction and search filter pages by the
// selection in psfile, and search leaves its result there. The index is two growing arrays,
// rebuilt as a whole for each page and emptied on failure, which point lookup and selection then
// read.
TEXTINDEX *text_index = nullptr;
int text_index_count = 0;
int text_index_size = 0;
char *text_words = nullptr;
int text_words_count = 0;
int text_words_size = 0;

// --- String literals -------------------------------------------------------------------------

static void skip_bytes(FILE *file, long count, size_t piece) {
    char buf[1024];
    if (piece > sizeof buf) piece = sizeof buf;
    // A count of zero or less skips nothing, and a read that returns nothing ends the loop early.
    // With a count of 2500 and a piece of 1024 the reads are 1024, 1024 and 452 bytes.
    while (count > 0) {
        size_t n = fread(buf, 1, count < (long)piece ? (size_t)count : piece, file);
        if (n == 0) break;
        count -= (long)n;
    }
}

// Embedded binary or data sections are passed over first, then the line is scanned with a
// parenthesis depth that starts at 0 on every call. Text is put out only while the depth is above
// 0. For example, (a\(b) show (c) gives "a(b c ", because each closing outer parenthesis becomes a
// space. Each input character yields at most one output character.
int text_extract_line(char *output, FILE *file) {
    char line[TEXT_LINE_MAX + 1];
    output[0] = '\0';
    if (!psfgets(line, sizeof line, file)) return 0;
    if (strncmp(line, "%%BeginBinary:", 14) == 0) {
        long count = 0;
        if (sscanf(line + 14, "%ld", &count) != 1) count = 0;
        skip_bytes(file, count, 1024);
        if (!psfgets(line, sizeof line, file)) return 0;
    }
    if (strncmp(line, "%%BeginData:", 12) == 0) {
        long count = 0;
        char type[TEXT_LINE_MAX + 1] = "";
        if (sscanf(line + 12, "%ld %*s %256s", &count, type) < 2) count = 0;
        // The count is in lines when the third field begins with Lines, otherwise in bytes. A
        // header with fewer than two readable fields counts as 0, so nothing is skipped.
        if (strncmp(type, "Lines", 5) == 0) {
            for (long i = 0; i < count && psfgets(line, sizeof line, file); i++) {}
        } else {
            skip_bytes(file, count, 257);
        }
        if (!psfgets(line, sizeof line, file)) return 0;
    }
    int level = 0, n = 0;
    for (const char *p = line; *p; p++) {
        char c = *p;
        if (level == 0) {
            // Outside a string a percent sign starts a PostScript comment, so the rest of the line
            // holds no literals. Inside a string it is ordinary text.
            if (c == '%') break;
            if (c == '(') level++;
            continue;
        }
        if (c == '\\') {
            char next = p[1];
            // A backslash that ends the line is dropped, and with it the line end: in
            // PostScript the string goes on on the next line.
            if (next == '\0' || next == '\n' || next == '\r') break;
            if (next == '(' || next == ')' || next == '\\') {
                output[n++] = next;
            } else {
                // Other escapes, such as octal codes, are kept undecoded with their backslash.
                output[n++] = c;
                output[n++] = next;
            }
            p++;
        } else if (c == '(') {
            level++;
            output[n++] = c;
        } else if (c == ')') {
            // Balanced inner parentheses belong to the string and are kept; only the one that
            // brings the depth back to 0 is replaced.
            level--;
            output[n++] = level == 0 ? ' ' : c;
        } else {
            output[n++] = c;
        }
    }
    output[n] = '\0';
    return n;
}

void text_extract(FILE *output, FILE *input, PS_OFFSET end) {
    char line[2 * TEXT_LINE_MAX + 2];
    for (;;) {
        long pos = ftell(input);
        // The limit is tested only before a line is read, so a line that starts before `end` is
        // taken whole even if it runs past it.
        if (pos < 0 || pos >= end || feof(input)) break;
        if (text_extract_line(line, input) > 0) {
            fputs(line, output);
            fputc('\n', output);
        }
    }
}

// --- The text file ---------------------------------------------------------------------------

char *text_grab_word(char *line) {
    // Steps over the four box numbers, so "10 20 30 40 word" gives "word". A line with fewer
    // fields gives an empty string. The result points into `line` and lasts only until that buffer
    // is reused.
    char *p = line;
    for (int i = 0; i < 4; i++) {
        while (*p && *p != ' ') p++;
        if (*p == ' ') p++;
    }
    char *end = p + strcspn(p, "\r\n");
    *end = '\0';
    return p;
}

int text_display_page(int file_page) {
    const DOCUMENT *doc = psfile.doc;
    // Descending documents store the last page first: with 10 pages, file page 0 is display page
    // 10 and file page 9 is display page 1.
    if (doc && !psfile.ispdf && doc->numpages && doc->pageorder == DESCEND)
        return (int)doc->numpages - file_page;
    return file_page + 1;
}

int text_page_taken(int file_page) {
    const DOCUMENT *doc = psfile.doc;
    if (!doc || !psfile.page_select || file_page < 0 || file_page >= (int)doc->numpages)
        return 0;
    return psfile.page_select[text_display_page(file_page) - 1] != 0;
}

void text_extract_slow(FILE *output, FILE *textfile, int all_pages) {
    char line[2048];
    int page = 0;
    bool taken = all_pages || text_page_taken(page);
    while (fgets(line, 2047, textfile)) {
        bool page_end = line[0] == '\f';
        if (taken) {
            if (line[0] == '\n' || page_end)
                fputs(line, output);
            else {
                fputs(text_grab_word(line), output);
                fputc(' ', output);
            }
        }
        // The form feed still belongs to the page it ends, so it is written under the old choice
        // before the next page is tested.
        if (page_end) {
            page++;
            taken = all_pages || text_page_taken(page);
        }
    }
}

static bool is_word_line(const char *line) { return line[0] != '\n' && line[0] != '\f' && line[0]; }

// The next word line from the current position, passing empty lines (and page ends, which
// a phrase may run across); `after_break` tells whether a line break or page end came first.
static bool next_word_line(FILE *f, char *line, int size, bool *after_break) {
    *after_break = false;
    while (fgets(line, size, f)) {
        if (is_word_line(line)) return true;
        *after_break = true;
    }
    return false;
}

// Whether `pattern` matches `word`, or, when the word ends in a hyphen at a line end, the
// word joined with the first word of the next line (then read past it): a word that the
// document hyphenated is found whole.
static bool match_word(FILE *f, const char *pattern, char *line, int size) {
    // The word is copied because the same buffer is reused for the next line. With "exam-" before
    // a line break and "ple" after it, "example" is tested.
    std::string word = text_grab_word(line);
    if (wildmatch(pattern, word.c_str())) return true;
    if (word.size() < 2 || word.back() != '-') return false;
    long pos = ftell(f);
    bool after_break;
    if (next_word_line(f, line, size, &after_break) && after_break) {
        std::string joined = word.substr(0, word.size() - 1) + text_grab_word(line);
        if (wildmatch(pattern, joined.c_str())) return true;
    }
    // Without a match the next line is given back, so the caller can still test it as a word of
    // its own.
    fseek(f, pos, SEEK_SET);
    return false;
}

int text_find_slow(FILE *textfile, const char *pattern, int all_pages) {
    std::vector<std::string> words;
    for (const char *p = pattern; *p && words.size() < 10;) {
        while (*p == ' ') p++;
        const char *e = p;
        while (*e && *e != ' ') e++;
        if (e > p) words.emplace_back(p, (size_t)(e - p));
        p = e;
    }
    if (words.empty()) return 0;
    char line[256];
    // On entry psfile.text_page must be the page that the file position lies in, since from here
    // on it only moves with the form feeds read.
    bool searched = all_pages || text_page_taken(psfile.text_page);
    while (fgets(line, 255, textfile)) {
        if (line[0] == '\f') {
            psfile.text_page++;
            searched = all_pages || text_page_taken(psfile.text_page);
            continue;
        }
        if (!searched || !is_word_line(line)) continue;
        int box[4];
        if (sscanf(line, "%d %d %d %d", &box[0], &box[1], &box[2], &box[3]) != 4) continue;
        // Taken before matching, because a hyphenated match reads past the next word too. A later
        // search from this offset starts at the word right after the first matched one.
        long after_first = ftell(textfile);
        if (!match_word(textfile, words[0].c_str(), line, 255)) continue;
        // Stored as soon as the first word matches, so these fields describe a full match only
        // when 1 is returned.
        psfile.text_offset = after_first;
        memcpy(psfile.text_box, box, sizeof box);
        size_t matched = 1;
        bool after_break;
        while (matched < words.size()) {
            if (!next_word_line(textfile, line, 255, &after_break)) return 0;
            if (!match_word(textfile, words[matched].c_str(), line, 255)) break;
            matched++;
        }
        if (matched == words.size()) return 1;
        // A phrase that fails part way goes back to just after its first word. Words already read
        // can then begin a match, and page ends passed on the way are read again and counted.
        fseek(textfile, psfile.text_offset, SEEK_SET);
    }
    return 0;
}

int text_file_stale() {
    const std::string &name = psfile_name(&psfile);
    if (name.empty()) return 0;
    struct stat st;
    // A file that can't be examined counts as changed, whereas a document without a name never
    // does.
    if (stat(name.c_str(), &st) != 0) return 1;
    return st.st_size != (off_t)psfile.length || st.st_mtime != psfile.mtime;
}

// --- The word index --------------------------------------------------------------------------

void free_text_index() {
    // Works on a partly built or already empty index, since free accepts null. Zero counts make
    // lookups find nothing.
    free(text_index);
    free(text_words);
    text_index = nullptr;
    text_words = nullptr;
    text_index_count = text_index_size = 0;
    text_words_count = text_words_size = 0;
}

int make_text_index() {
    free_text_index();
    if (psfile.text_name.empty() || text_file_stale()) return 0;
    text_words = (char *)malloc(8000);
    text_index = (TEXTINDEX *)malloc(1000 * sizeof(TEXTINDEX));
    if (!text_words || !text_index) {
        free_text_index();
        return 0;
    }
    text_words_size = 8000;
    text_index_size = 1000;
    FILE *f = fopen(psfile.text_name.c_str(), "r");
    if (!f) {
        free_text_index();
        return 0;
    }
    int target = psfile.pagenum - 1;
    if (psfile.doc && !psfile.ispdf && psfile.doc->numpages)
        target = map_page(psfile.pagenum - 1);
    char line[2048];
    // `target` is the number of form feeds to pass: for 2, reading starts after the second one.
    for (int passed = 0; passed < target;) {
        if (!fgets(line, sizeof line, f)) {
            fclose(f);
            free_text_index();
            return 0;
        }
        if (line[0] == '\f') passed++;
    }
    int line_no = 0;
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        if (line[0] == '\f') break;
        if (line[0] == '\n') {
            // Only equality of line numbers matters, so several empty lines in a row do no harm.
            line_no++;
            continue;
        }
        TEXTINDEX e{};
        char word[2048];
        if (sscanf(line, "%d %d %d %d %2047s", &e.llx, &e.lly, &e.urx, &e.ury, word) != 5)
            continue;
        int len = (int)strlen(word) + 1;
        if (text_index_count == text_index_size) {
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated, and free_text_index must still release it.
            void *grown = realloc(text_index, (size_t)(text_index_size + 1000) * sizeof(TEXTINDEX));
            if (!grown) {
                ok = false;
                break;
            }
            text_index = (TEXTINDEX *)grown;
            text_index_size += 1000;
        }
        while (text_words_count + len > text_words_size) {
            void *grown = realloc(text_words, (size_t)text_words_size + 8000);
            if (!grown) {
                ok = false;
                break;
            }
            text_words = (char *)grown;
            text_words_size += 8000;
        }
        // The break above leaves only the inner loop, so the failure is tested again before the
        // word is copied.
        if (!ok) break;
        memcpy(text_words + text_words_count, word, (size_t)len);
        // An offset rather than a pointer, because growing text_words may move the block.
        e.word = text_words_count;
        e.line = line_no;
        text_words_count += len;
        text_index[text_index_count++] = e;
    }
    fclose(f);
    if (!ok) {
        free_text_index();
        return 0;
    }
    return 1;
}

int in_word(const TEXTINDEX *w, float x, float y) {
    return x >= (float)w->llx && x <= (float)w->urx && y >= (float)w->lly && y <= (float)w->ury;
}

int word_find(float x, float y) {
    // Where boxes overlap, the word that comes first in the text file wins.
    for (int i = 0; i < text_index_count; i++)
        if (in_word(&text_index[i], x, y)) return i;
    return -1;
}

std::string text_selection(int first, int last, const char *newline) {
    std::string out;
    if (first > last) std::swap(first, last);
    // A -1 from word_find ends up in `first` after the swap, so a missed word at either end gives
    // an empty string.
    if (first < 0 || last >= text_index_count) return out;
    for (int i = first; i <= last; i++) {
        // With "a" and "b" on one line and "c" on the next, the result is "a b ", then `newline`,
        // then "c ".
        if (i > first && text_index[i].line != text_index[i - 1].line) out += newline;
        out += text_words + text_index[i].word;
        out += ' ';
    }
    return out;
}
