// The marker side of PDF documents: collecting marker lines from the interpreter's output,
// the reduced DOCUMENT of a PDF, the page's boxes and rotation, and the link list.
#include "interp/pdf.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/cnum.h"
#include "platform/msglog.h"
#include "docmodel/psfile.h"
#include "interp/interp.h"

char pdf_tag_line[PDF_TAG_LINE_MAX];
std::atomic<int> pdf_rotate{221};

static PDFLINK *pdf_link_head;
static int pdf_first_page = 1;  // the PDF page of the document's first page

int pdf_orientation() { return pdf_rotate; }

// --- Collecting marker lines ----------------------------------------------------------------

// The end of the first line, or null while the line is incomplete. A line feed inside a
// PostScript string belongs to the value of a pdfmark, not to the end of the marker.
static const char *marker_line_end(const char *s) {
    bool in_string = false;
    for (; *s; s++) {
        if (*s == '\\') {
            if (!s[1]) return nullptr;
            s++;
        } else if (*s == '(') {
            in_string = true;
        } else if (*s == ')') {
            in_string = false;
        } else if (*s == '\n' && !in_string) {
            return s;
        }
    }
    return nullptr;
}

int pdf_checktag(const char *text, int count) {
    if (count < 0 || !text) return 0;
    size_t have = strlen(pdf_tag_line);
    if (have + static_cast<size_t>(count) > PDF_TAG_LINE_MAX - 1) {
        pdf_tag_line[0] = '\0';
        return 0;
    }
    // The output may hold NULs; a marker never does, so the collection stops at one.
    memcpy(pdf_tag_line + have, text, count);
    pdf_tag_line[have + count] = '\0';

    if (pdf_tag_line[0] != '%') {
        pdf_tag_line[0] = '\0';
        return 0;
    }
    const char *end = marker_line_end(pdf_tag_line);
    if (!end) return 0;
    int used = 0;
    if (count > 0) {
        pdf_tag_line[end - pdf_tag_line + 1] = '\0';  // what follows the line is dropped
        used = pdf_process_tag(pdf_tag_line);
    }
    pdf_tag_line[0] = '\0';
    return used;
}

// --- Marker lines ---------------------------------------------------------------------------

// The data of `line` after `tag`, or null when the line is not that marker.
static const char *tag_data(const char *line, const char *tag) {
    size_t n = strlen(tag);
    if (strncmp(line, tag, n) != 0 || strlen(line) < n + 2) return nullptr;
    return line + n;
}

// The largest coordinate a page box may have, in points: PDF pages are at most 14400 units
// across, so this leaves room for any offset and stays far from the int's end.
static const float BOX_LIMIT = 1.0e6f;

// A box "[x0 y0 x1 y1]", ordered and truncated toward zero. A box with a value that is not
// a number or lies beyond BOX_LIMIT is not taken (it would wrap around as an int); the log
// says so, and the marker is used up.
static bool read_box(const char *data, int box[4], bool *refused) {
    float x0, y0, x1, y1;
    *refused = false;
    if (c_sscanf(data, "[%f %f %f %f]", &x0, &y0, &x1, &y1) != 4) return false;
    for (float v : {x0, y0, x1, y1}) {
        if (!std::isfinite(v) || std::fabs(v) > BOX_LIMIT) {
            *refused = true;
            return false;
        }
    }
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    box[0] = static_cast<int>(x0);
    box[1] = static_cast<int>(y0);
    box[2] = static_cast<int>(x1);
    box[3] = static_cast<int>(y1);
    return true;
}

// Stores a box into the document under the request lock: the window thread reads the
// document while it paints. A page's media box is its crop box too until the page names
// one (its marker follows), as in PDF itself: a page without a crop box is never cut to
// the paper or to the box of the page before it.
static void store_box(const int box[4], bool media) {
    if (!request_mutex()) return;
    if (psfile.doc) {
        memcpy(psfile.doc->boundingbox, box, 4 * sizeof(int));
        if (media) memcpy(psfile.doc->default_page_boundingbox, box, 4 * sizeof(int));
    }
    release_mutex();
}

static int process_mark(const char *data);
static char *skip_bracketed(char *p, char open, char close, bool escapes);
static char *skip_value(char *p);

int pdf_process_tag(const char *line) {
    if (!line || line[0] != '%') return 0;
    const char *data;
    if (psfile.ispdf) {
        if ((data = tag_data(line, pdf_page_tag))) {
            int first, last;
            if (c_sscanf(data, "%d %d", &first, &last) == 2) {
                if (debug) gs_addmess("Found PEVOLA_PDF_PAGE tag\n");
                pdf_makedoc(first, last);
                return 1;
            }
        } else if ((data = tag_data(line, pdf_media_tag)) ||
                   (data = tag_data(line, pdf_crop_tag))) {
            bool media = strncmp(line, pdf_media_tag, strlen(pdf_media_tag)) == 0;
            int box[4];
            bool refused = false;
            if (read_box(data, box, &refused)) {
                if (debug) gs_addmess(media ? "Found PEVOLA_PDF_MEDIA tag\n"
                                            : "Found PEVOLA_PDF_CROP tag\n");
                store_box(box, media);
                return 1;
            }
            if (refused) {
                std::string text = std::string(pdf_box_refused) + (media ? "media" : "crop") +
                                   " box out of range, not used: " + data;
                if (text.back() != '\n') text += '\n';
                gs_addmess(text.c_str());
                return 1;
            }
        } else if ((data = tag_data(line, pdf_rotate_tag))) {
            int rotate;
            if (c_sscanf(data, "%d", &rotate) == 1) {
                if (debug) gs_addmess("Found PEVOLA_PDF_ROTATE tag\n");
                rotate %= 360;
                if (rotate < 0) rotate += 360;
                pdf_rotate = rotate == 90 ? 222 : rotate == 180 ? 223 : rotate == 270 ? 224 : 221;
                return 1;
            }
        }
    }
    if ((data = tag_data(line, pdf_mark_tag))) return process_mark(data);
    return 0;
}

// One pdfmark line: the kind, then key/value pairs. Only link marks are kept.
static int process_mark(const char *data) {
    PDFLINK link{};
    link.border[2] = 1;
    bool is_link = false, found = false;

    if (strncmp(data, "/LNK ", 5) == 0) {
        data += 5;
        is_link = true;
    }
    if (strncmp(data, "/ANN ", 5) == 0) {
        data += 5;
    } else if (!is_link) {
        return 0;
    }

    char buf[PDF_TAG_LINE_MAX];
    snprintf(buf, sizeof buf, "%s", data);
    // The last value would otherwise keep the line end, or the closing bracket of the
    // array that the PostScript page hook prints, and a name there (groff ends its links
    // with "/Subtype /Link") would never compare equal.
    size_t n = strlen(buf);
    while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ')) buf[--n] = '\0';
    char *start = buf;
    while (*start == ' ') start++;
    if (*start == '[' && n && skip_bracketed(start, '[', ']', false) == buf + n) {
        buf[n - 1] = '\0';
        start++;
    }
    char *key, *value;
    for (char *p = start; (p = pdf_parse_mark(p, &key, &value));) {
        if (strcmp(key, "/Rect") == 0) {
            float r[4];
            if (value[0] && c_sscanf(value + 1, "%f %f %f %f", &r[0], &r[1], &r[2], &r[3]) == 4) {
                link.rect[0] = static_cast<int>(r[0]);
                link.rect[1] = static_cast<int>(r[1]);
                link.rect[2] = static_cast<int>(r[2] + 0.5f);
                link.rect[3] = static_cast<int>(r[3] + 0.5f);
                found = true;
            } else if (debug) {
                gs_addmess("Invalid /Rect\n");
            }
        } else if (strcmp(key, "/Page") == 0) {
            int page;
            if (strcmp(value, "/Next") == 0) {
                link.page = psfile.pagenum + 1;
            } else if (strcmp(value, "/Prev") == 0 || strcmp(value, "/GoBack") == 0) {
                link.page = psfile.pagenum - 1;
            } else if (c_sscanf(value, "%d", &page) == 1) {
                // A PDF's links name pages of the file; the viewer counts from the first
                // page of the range the interpreter was given. A target before that range
                // cannot be shown.
                if (psfile.ispdf && psfile.doc && page > 0) {
                    page = page - pdf_first_page + 1;
                    if (page < 1) page = 0;
                }
                link.page = page;
                found = true;
            }
        } else if (strcmp(key, "/Border") == 0) {
            float b[3];
            if (value[0] && c_sscanf(value + 1, "%f %f %f", &b[0], &b[1], &b[2]) == 3) {
                memcpy(link.border, b, sizeof b);
                found = true;
            } else if (debug) {
                gs_addmess("Invalid /Border\n");
            }
        } else if (strcmp(key, "/Color") == 0) {
            float c[3];
            if (value[0] && c_sscanf(value + 1, "%f %f %f", &c[0], &c[1], &c[2]) == 3) {
                memcpy(link.color, c, sizeof c);
                link.color_valid = 1;
                found = true;
            } else if (debug) {
                gs_addmess("Invalid /Color\n");
            }
        } else if (strcmp(key, "/URI") == 0 && value[0] == '(') {
            // A PDF's web link, as the page procedure reports it.
            link.uri = ps_string_text(value);
            found = true;
        } else if (strcmp(key, "/Dest") == 0 && value[0] == '/') {
            // A named destination of a PostScript document: the page that defines it.
            if (!psfile.ispdf) link.page = dsc_dest_page(&psfile, value + 1);
            found = true;
        } else if (strcmp(key, "/Action") == 0 && value[0] == '<') {
            // << /Subtype /GoTo /Dest /name >>: the destination inside the action.
            char inner[PDF_TAG_LINE_MAX];
            snprintf(inner, sizeof inner, "%s", value + 2);
            size_t m = strlen(inner);
            if (m >= 2 && strcmp(inner + m - 2, ">>") == 0) inner[m - 2] = '\0';
            char *k, *v;
            for (char *q = inner; (q = pdf_parse_mark(q, &k, &v));) {
                if (strcmp(k, "/Dest") == 0 && v[0] == '/' && !psfile.ispdf)
                    link.page = dsc_dest_page(&psfile, v + 1);
                // << /Subtype /URI /URI (http://...) >>: a web link.
                else if (strcmp(k, "/URI") == 0 && v[0] == '(')
                    link.uri = ps_string_text(v);
            }
            found = true;
        } else if ((strcmp(key, "/Subtype") == 0 && strcmp(value, "/Link") == 0) ||
                   (strcmp(key, "/Action") == 0 && strcmp(value, "/GoTo") == 0)) {
            found = true;
            is_link = true;
        }
    }
    if (found && is_link) pdf_add_link(link);
    return found ? 1 : 0;
}

std::string ps_string_text(const char *value) {
    std::string out;
    if (!value || *value != '(') return out;
    int depth = 1;
    for (const char *p = value + 1; *p; p++) {
        if (*p == '\\') {
            p++;
            switch (*p) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case '\0': return out;
            case '\r':
                if (p[1] == '\n') p++;  // a line continued: nothing
                break;
            case '\n': break;
            default:
                if (*p >= '0' && *p <= '7') {
                    int code = 0;
                    for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; i++, p++)
                        code = code * 8 + (*p - '0');
                    p--;
                    out += static_cast<char>(code & 0xff);
                } else {
                    out += *p;  // \\, \( and \) stand for themselves
                }
            }
        } else if (*p == '(') {
            depth++;
            out += *p;
        } else if (*p == ')') {
            if (--depth == 0) return out;
            out += *p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Skips to the character after the bracket that closes the one at `p`, counting nesting;
// inside parentheses a backslash makes the next character ordinary.
static char *skip_bracketed(char *p, char open, char close, bool escapes) {
    int depth = 0;
    for (; *p; p++) {
        if (escapes && *p == '\\') {
            if (!p[1]) return p + 1;
            p++;
        } else if (*p == open) {
            depth++;
        } else if (*p == close && --depth == 0) {
            return p + 1;
        }
    }
    return p;
}

// Skips a bracketed value: an array, a string or a dictionary ("<< ... >>", which may hold
// strings and further dictionaries). Returns the character after it.
static char *skip_value(char *p) {
    if (*p == '(') return skip_bracketed(p, '(', ')', true);
    if (*p == '[') return skip_bracketed(p, '[', ']', false);
    int depth = 0;
    while (*p) {
        if (*p == '(') {
            p = skip_bracketed(p, '(', ')', true);
        } else if (p[0] == '<' && p[1] == '<') {
            depth++;
            p += 2;
        } else if (p[0] == '>' && p[1] == '>') {
            p += 2;
            if (--depth == 0) return p;
        } else {
            p++;
        }
    }
    return p;
}

char *pdf_parse_mark(char *text, char **key, char **value) {
    if (!text || !*text) return nullptr;
    char *p = strchr(text, '/');
    if (!p) return nullptr;
    *key = p;
    while (*p && *p != ' ') p++;
    if (*p) *p++ = '\0';
    while (*p == ' ') p++;
    *value = p;
    if (*p == '[' || *p == '(' || (p[0] == '<' && p[1] == '<')) {
        p = skip_value(p);
        if (!*p) return p;
        *p++ = '\0';
        return p;
    }
    while (*p && *p != ' ') p++;
    if (!*p) return p;
    *p++ = '\0';
    while (*p == ' ') p++;
    return p;
}

// --- The document record --------------------------------------------------------------------

static DOCUMENT *new_pdf_document(int first, int last) {
    DOCUMENT *doc = static_cast<DOCUMENT *>(calloc(1, sizeof(DOCUMENT)));
    if (!doc) return nullptr;
    int count = last - first + 1;
    if (last != 0 && count > 0) {
        doc->pages = static_cast<DOC_PAGE *>(calloc(count, sizeof(DOC_PAGE)));
        if (!doc->pages) {
            free(doc);
            return nullptr;
        }
        doc->numpages = count;
        for (int i = 0; i < count; i++) {
            char label[16];
            snprintf(label, sizeof label, "%d", first + i);
            doc->pages[i].label = strdup(label);
            if (!doc->pages[i].label) {
                psfree(doc);
                return nullptr;
            }
        }
    }
    int w = get_paper_width(), h = get_paper_height();
    int paper[4] = {0, 0, w, h};
    memcpy(doc->default_page_boundingbox, paper, sizeof paper);
    memcpy(doc->boundingbox, paper, sizeof paper);
    return doc;
}

int pdf_makedoc(int first, int last) {
    DOCUMENT *doc = new_pdf_document(first, last);
    int *select = nullptr;
    if (doc && doc->numpages) {
        select = static_cast<int *>(calloc(doc->numpages, sizeof(int)));
        if (!select) {
            psfree(doc);
            doc = nullptr;
        }
    }

    if (!request_mutex()) {
        free(select);
        psfree(doc);
        return 0;
    }
    // Only what describes the pages is replaced: the names, scratch files, current page and
    // flags of the open document stay as they are.
    if (psfile.file) {
        fclose(psfile.file);
        psfile.file = nullptr;
        psfile.locked = 0;
    }
    free(psfile.page_select);
    psfree(psfile.doc);
    psfile.doc = doc;
    psfile.page_select = select;
    pdf_first_page = first;
    if (doc) psfile.ispdf = 1;
    release_mutex();
    return doc ? 1 : 0;
}

int pdf_page_number(int pagenum) { return pagenum + pdf_first_page - 1; }

// --- Links ----------------------------------------------------------------------------------

void pdf_add_link(PDFLINK link) {
    if (link.rect[2] < link.rect[0]) std::swap(link.rect[0], link.rect[2]);
    if (link.rect[3] < link.rect[1]) std::swap(link.rect[1], link.rect[3]);
    if (debug) {
        char buf[256];
        c_snprintf(buf, sizeof buf, "Adding link /Page %d /Rect [%d %d %d %d] /Border [%g %g %g]",
                 link.page, link.rect[0], link.rect[1], link.rect[2], link.rect[3],
                 link.border[0], link.border[1], link.border[2]);
        gs_addmess(buf);
        if (link.color_valid) {
            c_snprintf(buf, sizeof buf, " /Color [%g %g %g]", link.color[0], link.color[1],
                     link.color[2]);
            gs_addmess(buf);
        }
        if (!link.uri.empty()) {
            gs_addmess(" /URI ");
            gs_addmess(link.uri.c_str());
        }
        gs_addmess("\n");
    }
    if (!request_mutex()) return;
    PDFLINK *node = new (std::nothrow) PDFLINK(link);
    if (node) {
        node->next = pdf_link_head;
        pdf_link_head = node;
    }
    release_mutex();
}

void pdf_free_link() {
    if (!request_mutex()) return;
    while (pdf_link_head) {
        PDFLINK *next = pdf_link_head->next;
        delete pdf_link_head;
        pdf_link_head = next;
    }
    release_mutex();
}

int pdf_get_link(int index, PDFLINK *link) {
    if (index < 0 || !request_mutex()) return 0;
    PDFLINK *p = pdf_link_head;
    for (; p && index > 0; index--) p = p->next;
    if (p && link) *link = *p;
    release_mutex();
    return p ? 1 : 0;
}

int is_link(float x, float y, PDFLINK *link) {
    PDFLINK l;
    for (int i = 0; pdf_get_link(i, &l); i++) {
        if (l.rect[0] < x && x < l.rect[2] && l.rect[1] < y && y < l.rect[3]) {
            if (link) *link = l;
            return 1;
        }
    }
    return 0;
}
