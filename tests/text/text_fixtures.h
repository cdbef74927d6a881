// Fixtures of the text tests: scratch files, small documents in memory, documents made now
// by real producers, and the outside tools the results are checked with.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "docmodel/document.h"

struct PSFILE;

// The scratch directory of the test program, removed at exit.
const std::string &scratch_dir();
// write_temp_file: `text` into the scratch directory under `name`; the full path.
std::string write_temp_file(const std::string &name, const std::string &text);
// file_of: an open temporary file holding `text`, at its start.
FILE *file_of(const std::string &text);
// new_document: a DOCUMENT of `pages` empty pages in page order `order` (psfree frees it).
DOCUMENT *new_document(int pages, int order);
// psfile_stat_now: records the size and time of p->name as the open would.
void psfile_stat_now(PSFILE *p);

// run_capture: runs argv (no shell) and returns its exit status; its standard output goes
// to *out when given.
int run_capture(const std::vector<std::string> &argv, std::string *out);
// words_of: the blank-separated words of a text, form feeds and line ends included.
std::vector<std::string> words_of(const std::string &text);
// pdftotext_words: the words poppler's pdftotext finds in a PDF (UTF-8), in its order.
std::vector<std::string> pdftotext_words(const std::string &pdf);
// ps2pdf: the PDF of a PostScript file, made by the interpreter's converter; "" on failure.
std::string ps2pdf(const std::string &ps);
// converted: the PostScript that `tool` ("pdftops", "pdftocairo" for pdftocairo -ps, or
// "pdf2ps") makes of a PDF, beside it; "" on failure.
std::string converted(const std::string &pdf, const std::string &tool);
// pdftotext_pages: the text pdftotext finds in a PDF, one string a page.
std::vector<std::string> pdftotext_pages(const std::string &pdf);

// The documents made by producers at test time; each is made once per program, and is
// "" when its producer is missing.
std::string groff_document(int pages);   // groff -ms, hyphenated paragraphs, A4
std::string enscript_document();          // enscript of ISO 8859-1 text, portrait
std::string enscript_landscape();         // the same text, enscript -r (landscape)
std::string dvips_cork(bool named);       // LaTeX with T1 (Cork) fonts through dvips;
                                          // named: dvips gives glyph names (its default)
std::string cairo_pdf();                  // two A5 pages drawn with cairo's text API
std::string cairo_pdf_landscape();        // the same on landscape A5 pages
std::string cairo_document(bool landscape);
std::string groff_kerned();               // groff -ms with kerned capitals, justified
std::string rotated_pdf();                // ps2pdf of a page with /Rotate 90 and one without

// A PNG written by pevcli render (8-bit RGB, rows in any PNG filter) read back: pixels from
// the top.
struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool dark(int x, int y) const {
        const unsigned char *p = &rgb[((size_t)y * width + x) * 3];
        return p[0] < 160 || p[1] < 160 || p[2] < 160;
    }
};
// read_png: false when the file is not such a PNG.
bool read_png(const std::string &path, Png &png);
