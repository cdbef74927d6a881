// Matching: ISO 8859-1 case mapping, wildcard words, and the quick search in the string
// literals of the PostScript source.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/text.h"
#include "text/utf8.h"

int toupper_latin1(int c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFF)) return c - 32;
    return c;
}

int tolower_latin1(int c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) return c + 32;
    return c;
}

// Characters are compared as code points, so that a wildcard stands for one character
// of a UTF-8 word and the case of the letters of ISO 8859-1 is ignored.
static bool same(uint32_t a, uint32_t b) {
    if (a <= 0xFF) a = (uint32_t)tolower_latin1((int)a);
    if (b <= 0xFF) b = (uint32_t)tolower_latin1((int)b);
    return a == b;
}

int wildmatch(const char *pattern_text, const char *word_text) {
    const std::u32string p = utf8_decode(pattern_text);
    const std::u32string w = utf8_decode(word_text);
    size_t i = 0, j = 0;
    long back = -1;    // the last * of the pattern met
    long resume = -1;  // the word position the pattern resumed at after it
    if (!w.empty()) {
        while (j < w.size()) {
            // The pattern ran out before the word: a star before may still take more of
            // it ("*ab" and "abxab"), so that is a mismatch like any other.
            if (i >= p.size()) {
                if (back >= 0 && resume >= 0 && (size_t)resume < w.size()) {
                    i = (size_t)back;
                    j = (size_t)resume + 1;
                    continue;
                }
                break;
            }
            if (p[i] == U'*') {
                back = (long)i;
                while (i < p.size() && p[i] == U'*') i++;
                if (i == p.size()) return 1;
                if (p[i] != U'?') {
                    while (j < w.size() && !same(w[j], p[i])) j++;
                    if (j == w.size()) break;
                }
                resume = (long)j;
            }
            if (p[i] == U'?' || same(p[i], w[j])) {
                i++;
                j++;
            } else if (back >= 0 && resume >= 0 && (size_t)resume < w.size()) {
                i = (size_t)back;
                j = (size_t)resume + 1;
            } else {
                break;
            }
        }
    }
    while (i < p.size() && p[i] == U'*') i++;
    return i == p.size() && j == w.size();
}

const char *text_find_string(const char *text, const char *pattern, int length) {
    if (length <= 0) return nullptr;
    int count = 0;
    const char *start = nullptr;
    for (const char *t = text; *t;) {
        if (*t == ' ') {
            t++;
            continue;
        }
        if (toupper_latin1((unsigned char)*t) == (unsigned char)pattern[count]) {
            if (count == 0) start = t;
            if (++count == length) return start;
            t++;
        } else if (count > 0) {
            count = 0;
            t = start + 1;
        } else {
            t++;
        }
    }
    return nullptr;
}

// The find text as the bytes the PostScript source holds: ISO 8859-1 where the text has
// such characters, and the typed bytes as they are when it is no UTF-8.
static std::string source_bytes(const char *find) {
    std::string out;
    if (!utf8_valid(find)) return find;
    for (uint32_t c : utf8_decode(find)) {
        if (c > 0xFF) return std::string();  // no string of the source can hold it
        out += (char)c;
    }
    return out;
}

char *text_find_section(FILE *file, PS_OFFSET end, const char *find) {
    std::string pattern;
    std::string typed = source_bytes(find ? find : "");
    if (typed.empty() && find && *find) return nullptr;
    for (char c : typed) {
        if (c == ' ') continue;
        pattern += (char)toupper_latin1((unsigned char)c);
    }
    if (pattern.empty() || pattern.size() > 64) return nullptr;
    const int length = (int)pattern.size();

    std::string buffer;
    char line[2 * TEXT_LINE_MAX + 2];
    for (;;) {
        bool more = false;
        while (buffer.size() <= 256) {
            long pos = ftell(file);
            if (pos < 0 || pos >= end || feof(file)) break;
            more = true;
            if (text_extract_line(line, file) > 0) {
                buffer += line;
                buffer += ' ';
            }
        }
        if (text_find_string(buffer.c_str(), pattern.c_str(), length)) {
            return strdup(buffer.c_str());
        }
        if (!more) return nullptr;
        // The end of this piece is kept, so that a match across the boundary is seen.
        if (buffer.size() > (size_t)length) buffer.erase(0, buffer.size() - (size_t)length);
    }
}
