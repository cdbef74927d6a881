// PDF documents: the interpreter's own PDF procedures are steered by PostScript that prints
// marker lines on its standard output; from those lines this side builds the reduced
// DOCUMENT of a PDF, keeps the boxes and rotation of the page shown, and the links of the
// page last drawn. Also writes the wrapper program that runs selected PDF pages and the two
// job files of a PDF-to-PostScript conversion.
//
// Threads: the head, page and trailer functions and the marker scanner run on the
// interpreter thread (the scanner inside the standard-output callback); the link queries
// and pdf_orientation may be called from any thread; pdf_extract and pevola_pdf2ps_common
// run on the window thread. The link list and the DOCUMENT of a PDF are changed only under
// the request lock (request_mutex), which the window thread also holds while it reads them.
#pragma once
#include <atomic>
#include <cstdio>
#include <string>

// The marker lines, each followed by its data and a line feed.
extern const char pdf_page_tag[];    // "%PEVOLA_PDF_PAGE: "   first last
extern const char pdf_media_tag[];   // "%PEVOLA_PDF_MEDIA: "  [x0 y0 x1 y1]
extern const char pdf_crop_tag[];    // "%PEVOLA_PDF_CROP: "   [x0 y0 x1 y1]
extern const char pdf_rotate_tag[];  // "%PEVOLA_PDF_ROTATE: " degrees
extern const char pdf_mark_tag[];    // "%PEVOLA_PDF_MARK: "   /kind, then key value pairs

// The start of the log line that tells of a page box that was not used (a value that is no
// number, or beyond a million points): "PDF page " then "media" or "crop" and the box.
extern const char pdf_box_refused[];  // "PDF page "

enum { PDF_TAG_LINE_MAX = 4096 };

// One link of the page shown. rect is llx lly urx ury in the page's points, ordered once
// stored; page is the document's page (from 1; for a PDF shown from a later first page,
// counted from that page), 0 when the target is unknown; border is the horizontal and
// vertical corner radius and the line width (0 0 1 when the mark gave none).
struct PDFLINK {
    int rect[4];
    int page;
    float border[3];
    float color[3];  // red, green, blue in 0..1, meaningful when color_valid
    int color_valid;
    PDFLINK *next;   // owned by the list; copies handed out by pdf_get_link/is_link carry
                     // a pointer that must not be followed
    // The address of a link out of the document (a URI action) as the document gives it;
    // empty for a link inside it.
    std::string uri = {};
};

// The marker line being collected (empty between lines) and the orientation that the
// current PDF page asks for, as an Orientation menu id: 221 portrait, 222 landscape,
// 223 upside-down, 224 seascape. Written by the interpreter thread, read by the window's
// geometry through pdf_orientation.
extern char pdf_tag_line[PDF_TAG_LINE_MAX];
extern std::atomic<int> pdf_rotate;

// --- Interpreter thread -------------------------------------------------------------------

// pdf_head: opens the current document in the interpreter's PDF procedures and defines the
// page procedure and the pdfmark replacement; the page-count line it prints rebuilds
// psfile.doc while it runs. Returns 0 or the first interpreter error.
int pdf_head();
// d_pdf_page: shows PDF page `page` (from 1): reports its boxes and rotation, re-applies the
// geometry unless zoomed, then draws it. Returns 0 or the first interpreter error.
int d_pdf_page(int page);
// pdf_page_init: resets rotation and links and makes the interpreter report the boxes and
// rotation of `page`. pdf_page: draws the page fetched by pdf_page_init. 0 or the error.
int pdf_page_init(int page);
int pdf_page();
// pdf_trailer: empties the link list and closes the document in the interpreter.
int pdf_trailer();

// pdf_checktag: offered every piece of the interpreter's standard output, in order. Collects
// a marker line over as many pieces as it arrives in; returns 1 when a complete marker line
// was used. Never keeps the text pointer.
int pdf_checktag(const char *text, int count);
// pdf_process_tag: acts on one complete marker line; 1 when it was a marker that was used.
int pdf_process_tag(const char *line);
// pdf_parse_mark: splits the next key/value pair of a pdfmark line in place (writes string
// ends into `text`); returns where to continue, or null when no pair is left.
char *pdf_parse_mark(char *text, char **key, char **value);
// pdf_makedoc: replaces psfile.doc by a reduced DOCUMENT of the pages first..last (labels
// "first" .. "last"); last below first gives a document without pages. Takes the request
// lock. 1 when built, 0 when memory ran out (doc stays null).
int pdf_makedoc(int first, int last);

// ps_string_text: the text of the PostScript string literal at `value` ("(...)" with its
// escapes, as the interpreter prints a string); empty when `value` is no string.
std::string ps_string_text(const char *value);

// pdf_page_number: the PDF page number of the document's page `pagenum` (from 1); they
// differ when the interpreter has FirstPage defined.
int pdf_page_number(int pagenum);

// pdf_add_link: stores a copy of `link` (rectangle ordered) at the head of the list.
// pdf_free_link: empties the list. Both take the request lock.
void pdf_add_link(PDFLINK link);
void pdf_free_link();

// --- Any thread ---------------------------------------------------------------------------

// pdf_orientation: pdf_rotate.
int pdf_orientation();
// pdf_get_link: 1 and a copy of the link at `index` (0 = newest), else 0. Request lock.
int pdf_get_link(int index, PDFLINK *link);
// is_link: 1 and a copy of the newest link whose rectangle strictly contains the page
// position (x, y) in points, else 0.
int is_link(float x, float y, PDFLINK *link);

// --- Window thread ------------------------------------------------------------------------

// pdf_extract: writes to `file` the PostScript program that runs the selected pages of the
// current PDF (all of the file, after asking, when its pages are unknown). The program opens
// the PDF by the name `reads` (a link a job made to it), or by psfile_name when that is
// empty. 1 when written, 0 when the user cancelled.
int pdf_extract(FILE *file, const std::string &reads = std::string());
// pevola_pdf2ps_common: writes the PostScript job file and the argument file of a conversion
// of the selected pages to the PostScript file `output`, the PDF read by the name `reads` as
// pdf_extract reads it (and permitted to the interpreter by that name); their names go to
// psname and optname (the runner owns and deletes them). 1 on success; 0 after telling the
// user.
int pevola_pdf2ps_common(std::string &psname, std::string &optname, const char *output,
                         const std::string &reads = std::string());
