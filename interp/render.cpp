// Page rendering: command line, set-up texts, sections and chunks.
#include "interp/render.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interp/display.h"
#include "interp/gsdll.h"
#include "platform/cnum.h"
#include "platform/msglog.h"
#include "interp/pdf.h"
#include "platform/shell.h"
#include "settings/options.h"

int execute_code = 0;
std::atomic<int> ignore_sync{0};
std::atomic<int> percent_done{0};
std::atomic<int> percent_pending{0};

// The byte ranges of the document file that are still to be sent. send_document fills the table
// and get_gs_input consumes it, moving begin forward as it reads, so an entry describes what is
// left and not the original range.
static input_section sections[MAX_SECTIONS];

// Returns 255 and leaves execute_code alone when the library's entry point is not loaded.
// Otherwise execute_code keeps the result of the latest call.
int gs_execute(const char *str, int len) {
    if (gsdll.proc_execute_cont == nullptr) return 255;
    execute_code = gsdll.proc_execute_cont(str, len);
    return execute_code;
}

// The formatted text goes out in one piece of at most 1023 bytes; a longer result is cut to that
// length and still sent, so long texts belong in gs_execute. Returns -1 when formatting fails,
// otherwise the result of gs_execute.
int gs_printf(const char *fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    // The interpreter reads PostScript numbers: a decimal point in every locale.
    int n = c_vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0) return -1;
    if (n >= (int)sizeof buf) n = sizeof buf - 1;
    if (debug) gs_addmess(buf);
    return gs_execute(buf, n);
}

// An unknown resource gives -1, which callers treat like an interpreter error and stop.
int send_prolog(int id) {
    const char *text = ps_resource_text(id);
    if (text == nullptr) return -1;
    return gs_execute(text, (int)strlen(text));
}

// Takes the next word of an option text into `word` and returns where to go on, or null when none
// is left. Double quotes are dropped, and blanks between them stay in the word: -sA="x y" -dB
// gives "-sA=x y" and then "-dB". An unclosed quote runs to the end of the text, and a bare pair
// of quotes gives an empty word with a non-null result.
const char *gs_argnext(const char *src, std::string &word) {
    word.clear();
    while (*src == ' ') src++;
    if (*src == '\0') return nullptr;
    bool quoted = false;
    while (*src && (quoted || *src != ' ')) {
        if (*src == '"')
            quoted = !quoted;
        else
            word += *src;
        src++;
    }
    while (*src == ' ') src++;
    return src;
}

// The files of a document the interpreter may need to open itself (a PDF is read by name).
static std::vector<std::string> document_paths(const PSFILE *p) {
    std::vector<std::string> paths;
    auto add = [&](const std::string &name) {
        // Only absolute paths: the permissions would let a device name ("%pipe%...")
        // through as well.
        if (name.empty() || name[0] != '/') return;
        paths.push_back(name);
        // A document reached through a symbolic link is listed under both its given and its
        // resolved name. realpath gives null for a file that does not exist, and then the given
        // name stands alone; the string it allocates must be freed here.
        if (char *real = realpath(name.c_str(), nullptr)) {
            if (name != real) paths.push_back(real);
            free(real);
        }
    };
    if (p) {
        add(p->name);
        add(p->tname);
    }
    return paths;
}

void gs_add_document_read_access(const PSFILE *p) {
    for (const std::string &path : document_paths(p)) gs_binding_add_read_path(path);
}

// Builds the argument list, settles which files may be read, then starts the interpreter. The
// user's own words from gsother follow the built-in options. gsdll.ready is set only after
// proc_init has returned 0; any other code is logged and returned.
int gs_dll_init(GSDLL_CALLBACK callback, int text) {
    std::vector<std::string> args;
    if (!option.gsinclude.empty()) args.push_back("-I" + option.gsinclude);
    args.push_back("-dNODISPLAY");
    args.push_back("-dNOPAUSE");
    // Every library we accept is safe by default; say so either way so that a text run or
    // a changed default never decides it for the user.
    args.push_back(option.safer ? "-dSAFER" : "-dNOSAFER");
    if (option.alpha_text > 1) args.push_back("-dNOPLATFONTS");
    if (text) {
        // The fonts get their Unicode names as the text device reads them: without it the
        // device looks every glyph name up one by one. Not for bare Cork codes, which it
        // would take for names.
        if (option.pstotext != 2) args.push_back("-dProvideUnicode");
        args.push_back("-q");
        args.push_back("-dFIXEDMEDIA");
    }
    std::string word;
    for (const char *s = option.gsother.c_str(); (s = gs_argnext(s, word)) != nullptr;)
        args.push_back(word);

    // argv points into the strings of args, so args must not change from here until proc_init
    // returns. The first entry stands in the place of the program name, and the closing null is
    // not counted: 5 arguments give 7 entries and a count of 6.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(option.gsdll.c_str()));
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (debug) {
        gs_addmess("Ghostscript options are:\n");
        for (const std::string &a : args) {
            gs_addmess("  ");
            gs_addmess(a.c_str());
            gs_addmess("\n");
        }
    }

    // The document (current, or on its way in) may be read by name under Safer.
    std::vector<std::string> paths = document_paths(&psfile);
    // The names of the pending document are copied as strings while the lock is held, so nothing
    // of its PSFILE is used after the release.
    if (request_mutex()) {
        std::vector<std::string> more = document_paths(pending.psfile.load());
        paths.insert(paths.end(), more.begin(), more.end());
        release_mutex();
    }
    gs_binding_set_read_paths(paths);

    int code = gsdll.proc_init(callback, nullptr, (int)argv.size() - 1, argv.data());
    if (code) {
        char buf[64];
        snprintf(buf, sizeof buf, "gsdll_init returns %d\n", code);
        gs_addmess(buf);
        return code;
    }
    display.epsf_clip = 0;
    gsdll.ready = 1;
    return 0;
}

// Creates the Pevola dictionary with exactly the eight keys it has room for. It must run before
// d_resize, which stores into this dictionary by name and replaces all the values but Size and
// PageOffset.
int d_init1() {
    return gs_printf(
        "/Pevola 8 dict def Pevola begin\n/PageSize [612 792] def\n/ImagingBBox null def\n"
        "/Orientation 0 def\n/HWResolution [96.0 96.0] def\n/Size PageSize def\n"
        "/PageOffset [0 0] def\n/TextAlphaBits 1 def /GraphicsAlphaBits 1 def\nend\n");
}

// Stores resolution, page size, orientation and smoothing in the Pevola dictionary, without
// applying them. They are taken up by the setpagedevice that the caller sends next: the one in
// d_init2, the empty request in gs_process_loop2, or pdf_apply_geometry_text in d_pdf_page.
int d_resize() {
    SHOWN_AREA area{};
    // The window side changes zoom and its offsets under the lock.
    int locked = request_mutex();
    compute_shown_area(psfile.pagenum, &area);
    if (locked) release_mutex();
    int code;
    if ((code = gs_printf("Pevola /HWResolution [%f %f] put\n", area.xdpi, area.ydpi))) return code;
    if ((code = gs_printf("Pevola /PageSize [%f %f] put\n", area.width, area.height))) return code;
    // The origin is cut to whole points, and a box is sent only if one of the two is then not 0.
    // An origin of 20.7 and 0 with a size of 300 by 400 gives [20 0 320 400]; an origin of 0.4 and
    // 0 gives null.
    int x0 = (int)area.llx, y0 = (int)area.lly;
    if (x0 || y0)
        code = gs_printf("Pevola /ImagingBBox [%d %d %f %f] put\n", x0, y0, area.width + x0,
                         area.height + y0);
    else
        code = gs_printf("Pevola /ImagingBBox null put\n");
    if (code) return code;
    if ((code = gs_printf("Pevola /Orientation %d put\n", display.orientation))) return code;
    if ((code = gs_printf("Pevola /TextAlphaBits %d put\n", area.alpha_text))) return code;
    return gs_printf("Pevola /GraphicsAlphaBits %d put\n", area.alpha_graphics);
}

// The display device's format word for a depth: colours, depth, byte order, bottom row
// first and rows padded to 4 bytes, the layout of a device-independent bitmap.
static int display_format(int depth) {
    const int base = (1 << 16) /* little-endian */ | (1 << 17) /* bottom first */ |
                     (4 << 20) /* rows on 8 bytes */;
    // Depths 1, 4 and 8 use the device's native colours; any other depth gets RGB with 8 bits per
    // component. The base is 0x430000, so depth 8 gives 0x430801 and depth 24 gives 0x430804.
    switch (depth) {
    case 1: return base | 1 /* native */ | (1 << 8);
    case 4: return base | 1 | (1 << 10);
    case 8: return base | 1 | (1 << 11);
    default: return base | (1 << 2) /* RGB */ | (1 << 11);
    }
}

// Opens the output device with one dictionary sent in three parts: the first leaves it open, the
// prolog text adds its entries, and the last closes it and runs setpagedevice. A failure in one
// part skips the rest. device_ready is set only on success, and on failure the interpreter is
// marked for unloading.
int d_init2() {
    ignore_sync = 1;
    int depth = real_depth(option.depth);
    int code = gs_printf("<< /OutputDevice /%s /DisplayFormat %d \n", "display",
                         display_format(depth));
    if (code == 0) code = send_prolog(IDR_VIEWER_PREPROCESS);
    if (code == 0) code = gs_printf(">> setpagedevice\n");
    if (code == 0) {
        display.device_ready = 1;
        return 0;
    }
    char buf[128];
    snprintf(buf, sizeof buf, "Failed to open device or install ViewerPreProcess hook: returns %d\n",
             code);
    gs_addmess(buf);
    pending.unload = 1;
    // limitcheck and invalidexit as older interpreters gave them; a bitmap too large for
    // memory is a VMerror.
    if (code == -13 || code == -8 || code == -25) {
        gs_binding_bitmap_refused();  // answered here by the smaller settings
        gs_addmess("Page size may have been too large or resolution too high.\n"
                   "Resetting page size and resolution\n");
        // A lower resolution lets the next attempt ask for a smaller bitmap: 300 by 300 becomes 96
        // by 96, a bit over a tenth of the pixels.
        if (option.xdpi > 96) option.xdpi = option.ydpi = 96;
        if (zoom) option.zoom_xdpi = option.zoom_ydpi = 300;
        shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, 309);
    }
    return code;
}

// Keeps the interpreter's state so that d_restore can undo what a document defined.
// gs_process_loop2 calls it after the device set-up and while the header is still due, so the
// saved state holds the device and nothing of the document.
int d_save() {
    int code = gs_printf("/Pevola_Save save def\n");
    display.saved = 1;
    return code;
}

// Restore fails with invalidrestore while a stack still holds composite objects newer than the
// save, so both stacks are emptied first. The clearing operators are fetched from systemdict,
// which keeps a document's own definitions of those names from being run instead. The count check,
// if defined, comes before the clearing.
int d_restore() {
    int code = gs_printf("userdict /pevola_eps_countcheck known {pevola_eps_countcheck} if flush\n");
    if (code == 0)
        code = gs_printf("//systemdict /clear get exec //systemdict /cleardictstack get exec\n");
    if (code == 0) code = gs_printf("Pevola_Save restore\n");
    display.saved = 0;
    return code;
}

// The reseek mark makes get_gs_input seek to the start of the range before its first read. A range
// that no longer fits in the table is left out; send_document adds at most five.
static void add_section(PS_OFFSET begin, PS_OFFSET end) {
    if (gsdll.section_count >= MAX_SECTIONS) return;
    input_section &s = sections[gsdll.section_count++];
    s.begin = begin;
    s.end = end;
    s.reseek = 1;
}

// Queues the parts of the file needed for the current page but sends nothing itself; get_gs_input
// then reads them in the order added. With pages known, the header parts go in front of the first
// page shown, and later pages are sent alone until need_header is set again. Returns -1 when the
// file is not open.
int send_document() {
    char buf[1024];
    gsdll.sections = sections;
    gsdll.section_count = 0;
    gsdll.section_index = 0;
    if (psfile.file == nullptr) return -1;
    std::string name = psfile.name;
    for (char &c : name)
        if (c == '\\') c = '/';
    DOCUMENT *doc = psfile.doc;
    if (doc && doc->numpages) {
        int index = map_page(psfile.pagenum - 1);
        if (display.need_header) {
            snprintf(buf, sizeof buf, "Displaying DSC file %s\n", name.c_str());
            gs_addmess(buf);
            const struct { const char *what; DOC_SPAN *span; } parts[] = {
                {"header", &doc->header}, {"defaults", &doc->defaults},
                {"prolog", &doc->prolog}, {"setup", &doc->setup}};
            for (const auto &p : parts) {
                // Empty parts must stay out of the queue: get_gs_input would return 0 for one, and
                // the sending loop takes 0 as the end of the document.
                if (p.span->end - p.span->begin <= 0) continue;
                if (debug) {
                    snprintf(buf, sizeof buf, "adding %s %ld %ld\n", p.what, p.span->begin,
                             p.span->end);
                    gs_addmess(buf);
                }
                add_section(p.span->begin, p.span->end);
            }
            display.need_header = 0;
            // The trailer is not queued with the page, since more pages may follow;
            // gs_process_trailer sends it later when this flag is set.
            display.need_trailer = doc->trailer.end - doc->trailer.begin > 0;
        }
        snprintf(buf, sizeof buf, "Displaying page %d\n", psfile.pagenum);
        gs_addmess(buf);
        DOC_PAGE &page = doc->pages[index];
        if (debug) {
            snprintf(buf, sizeof buf, "adding page %d %ld %ld\n", index, page.begin, page.end);
            gs_addmess(buf);
        }
        add_section(page.begin, page.end);
    } else if (doc) {
        snprintf(buf, sizeof buf, "Displaying DSC file %s without pages\n", name.c_str());
        gs_addmess(buf);
        // One range covers the whole document, trailer included, so no trailer is due afterwards.
        // A header at 0..500 and a trailer ending at 950 give 0..950; with an empty trailer at 0
        // the range ends with the header, at 500.
        PS_OFFSET end = doc->trailer.end > doc->header.begin ? doc->trailer.end : doc->header.end;
        if (debug) {
            snprintf(buf, sizeof buf, "adding DSC file without pages %ld %ld\n", doc->header.begin,
                     end);
            gs_addmess(buf);
        }
        add_section(doc->header.begin, end);
        display.need_trailer = 0;
    } else {
        snprintf(buf, sizeof buf, "Displaying non DSC file %s\n", name.c_str());
        gs_addmess(buf);
        // The whole file, or the PostScript section of a DOS EPS file: its binary header and
        // preview are no PostScript.
        PS_OFFSET begin, end;
        psfile_ps_range(&psfile, psfile.file, &begin, &end);
        if (debug) {
            snprintf(buf, sizeof buf, "adding complete file %lld %lld\n", (long long)begin,
                     (long long)end);
            gs_addmess(buf);
        }
        add_section(begin, end);
        display.need_trailer = 0;
    }
    return 0;
}

// Returns the next piece of the queued ranges, never joining two ranges in one piece: 2500 bytes
// read with a buffer of 1024 come as 1024, 1024 and 452. The result is 0 when the queue is used
// up, and also when the file ends before its range does.
int get_gs_input(char *buf, int size) {
    if (gsdll.section_index >= gsdll.section_count) return 0;
    input_section *s = &sections[gsdll.section_index];
    PS_OFFSET want = s->end - s->begin;
    if (want > size) want = size;
    if (s->reseek) {
        fseeko(psfile.file, s->begin, SEEK_SET);
        s->reseek = 0;
    }
    size_t got = want > 0 ? fread(buf, 1, (size_t)want, psfile.file) : 0;
    s->begin += (PS_OFFSET)got;
    if (s->begin >= s->end) {
        gsdll.section_index++;
        // Seeking here leaves the file at the start of the next range, so its reseek mark is
        // cleared to spare a second seek.
        if (gsdll.section_index < gsdll.section_count) {
            input_section *n = &sections[gsdll.section_index];
            fseeko(psfile.file, n->begin, SEEK_SET);
            n->reseek = 0;
        }
    }
    return (int)got;
}

// Logs the text that the interpreter refused, where it came from and the error.
static void report_offending_input(const char *chunk, int len, int code) {
    char buf[128];
    gs_addmess("\n--- Begin offending input ---\n");
    gs_addmess_count(chunk, len);
    gs_addmess("\n--- End offending input ---\n");
    // This offset is where reading would go on, not where the refused text starts, because begin
    // has already moved past the chunk. If the first 1024 bytes of a range from 0 to 5000 are
    // refused, 1024 is logged. Once the queue is used up, the end of the last range serves.
    PS_OFFSET offset = 0;
    if (gsdll.section_index < gsdll.section_count)
        offset = sections[gsdll.section_index].begin;
    else if (gsdll.section_count > 0)
        offset = sections[gsdll.section_count - 1].end;
    snprintf(buf, sizeof buf, "file offset = %lld\n", (long long)offset);
    gs_addmess(buf);
    snprintf(buf, sizeof buf, "gsdll_execute_cont returns %d\n", code);
    gs_addmess(buf);
}

// Renders the page of one request: settles the page number, sets up or resizes the device, then
// draws through d_pdf_page for a PDF or feeds the queued ranges for PostScript. An aborted run
// returns 0 like a finished one; other failures return their code. The PostScript path must close
// the file on every way out after it was reopened, while the PDF path leaves it open.
int gs_process_loop2(REQUEST *req) {
    char buf[1024];
    if (!dfreopen()) {
        // The file cannot be opened, so a reopening is requested and this run given up. The 0
        // keeps the caller from taking it for an interpreter error.
        if (request_mutex()) {
            pending.reopen = 1;
            pending.abort = 1;
            pending.now = 0;
            release_mutex();
        }
        return 0;
    }
    if (psfile.doc && !psfile.ispdf) {
        // A negative page asks for the current one, and 0 leaves psfile.pagenum as it is further
        // down. In a document of 8 pages a request for 12 becomes 8. PDFs are left out because
        // their page count is not settled until pdf_head has run.
        if (req->pagenum < 0) {
            req->pagenum = psfile.pagenum;
            if (psfile.doc->numpages && req->pagenum > (int)psfile.doc->numpages)
                req->pagenum = psfile.doc->numpages;
            if (req->pagenum < 0) req->pagenum = 1;
        }
        if (psfile.doc->numpages && req->pagenum > (int)psfile.doc->numpages)
            req->pagenum = psfile.doc->numpages;
    }
    // The window thread reads the page number for the status bar and the page moves.
    int locked = request_mutex();
    if (req->pagenum > 0) psfile.pagenum = req->pagenum;
    req->pagenum = 0;
    if (psfile.doc && !psfile.ispdf && psfile.doc->numpages) {
        // A document opened anew after its file changed keeps its page number, which may
        // now lie beyond its pages; the page index must stay inside them.
        int numpages = (int)psfile.doc->numpages;
        if (psfile.pagenum > numpages) psfile.pagenum = numpages;
        if (psfile.pagenum < 1) psfile.pagenum = 1;
    }
    if (locked) release_mutex();

    int code = 0;
    if (!display.device_ready) {
        code = d_init1();
        if (!code) code = d_resize();
        if (!code) code = d_init2();
    } else if (req->resize || page_paper_changed(psfile.pagenum)) {
        code = d_resize();
        ignore_sync = 1;
        // The empty request names no setting of its own; it makes the device take up the values
        // d_resize has just stored.
        if (!code) code = gs_printf("<< >> //systemdict /setpagedevice get exec\n");
    }
    if (!code && !display.saved && display.need_header && option.quick_open) code = d_save();
    if (!code && option.epsf_warn) code = send_prolog(IDR_EPS_WARN);
    if (code) {
        if (!psfile.ispdf) dfclose();
        return code;
    }
    // The flag is handed over once: after the reset, the next run finds 0 here unless text_found
    // has been set again.
    display.show_find = psfile.text_found;
    psfile.text_found = 0;

    if (psfile.ispdf) {
        post_img_message(UM_TEXT_INDEX, 0);
        if (display.need_header) {
            gs_addmess("Scanning PDF file\n");
            if ((code = pdf_head()) != 0) return code;
            // A file opened anew after it changed keeps its page number, which may lie
            // beyond its pages now: only the head tells how many it has.
            int numpages = psfile.doc ? (int)psfile.doc->numpages : 0;
            if (numpages && psfile.pagenum > numpages) {
                if (request_mutex()) {
                    psfile.pagenum = numpages;
                    release_mutex();
                }
            }
        }
        // Reached only after pdf_head succeeded, so after a failed head the header is still due
        // and the next run sends it again.
        display.need_header = 0;
        display.need_trailer = 1;
        snprintf(buf, sizeof buf, "Displaying PDF page %d\n", psfile.pagenum);
        gs_addmess(buf);
        if ((code = d_pdf_page(psfile.pagenum)) != 0) return code;
    } else {
        post_img_message(UM_TEXT_INDEX, 0);
        if ((code = send_document()) != 0) {
            dfclose();
            return code;
        }
        // The links of the previous page must go before the document runs, since its own marks are
        // reported while its text is being sent.
        pdf_free_link();
        code = send_prolog(IDR_PDFMARK_HOOK);
        if (code) {
            dfclose();
            return code;
        }
        PS_OFFSET total = 0;
        // The total has to be taken before the first read, because get_gs_input moves begin
        // forward and the ranges shrink.
        for (int i = 0; i < gsdll.section_count; i++) total += sections[i].end - sections[i].begin;
        PS_OFFSET sent = 0;
        percent_done = 0;
        percent_pending = 0;
        post_img_message(UM_STATUS, 774);
        int len;
        // Abort and unload are looked at between pieces, so a stop request waits at most for the
        // piece of up to 1024 bytes now being run.
        while (!pending.abort && !pending.unload &&
               (len = get_gs_input(buf, sizeof buf)) > 0) {
            code = gs_execute(buf, len);
            if (code) {
                dfclose();
                // An error that comes while an abort is pending counts as the abort itself: it is
                // neither reported as refused input nor returned.
                if (pending.abort) {
                    gs_addmess("\n--- Aborted ---\n");
                    return 0;
                }
                report_offending_input(buf, len, code);
                return code;
            }
            sent += len;
            int percent = total > 0 ? (int)(sent * 100 / total) : 100;
            // A message is posted only when the whole percentage has changed and no earlier one is
            // outstanding. A document of 1,024,000 bytes goes out in about 1000 pieces but has
            // only 100 steps to report.
            if (percent != percent_done && !percent_pending) {
                percent_done = percent;
                percent_pending = 1;
                post_img_message(UM_PROGRESS, 0);
            }
            // Without a separate interpreter thread this loop holds up the window, so messages are
            // handled here; otherwise a request to abort could not arrive during the run.
            if (!multithread) shell_peek_messages();
        }
        // The line feed ends a last token that the file leaves open, such as a final "showpage"
        // with no line end, which the interpreter would otherwise keep waiting to complete.
        code = gs_execute("\n", 1);
        dfclose();
        if (code) {
            if (pending.abort) {
                gs_addmess("\n--- Aborted ---\n");
                return 0;
            }
            report_offending_input("\n", 1, code);
            return code;
        }
    }
    // A file without a DOCUMENT was sent whole and has no single pages to go to, so a restart is
    // requested with no page number.
    if (!psfile.doc && !psfile.ispdf && request_mutex()) {
        pending.restart = 1;
        pending.pagenum = 0;
        release_mutex();
    }
    if (pending.abort) gs_addmess("\n--- Aborted ---\n");
    return 0;
}

// Sends the trailer in pieces of up to 256 bytes, reading it directly and not through the queue of
// ranges. The file must already be open, which gs_process_trailer sees to. A file that ends early
// ends the loop without an error, and a missing document or file counts as nothing to send.
int send_trailer() {
    char buf[256];
    DOCUMENT *doc = psfile.doc;
    if (!doc || !psfile.file) return 0;
    fseeko(psfile.file, doc->trailer.begin, SEEK_SET);
    PS_OFFSET left = doc->trailer.end - doc->trailer.begin;
    while (left > 0) {
        int n = left > (PS_OFFSET)sizeof buf ? (int)sizeof buf : (int)left;
        n = (int)fread(buf, 1, (size_t)n, psfile.file);
        if (n <= 0) break;
        int code = gs_execute(buf, n);
        if (code) {
            gs_addmess("\n---Error in document trailer---\n-------\n");
            gs_addmess_count(buf, n);
            gs_addmess("\n-------\n");
            return code;
        }
        left -= n;
    }
    return 0;
}

// Finishes the document if its trailer is still due. need_trailer is cleared only when the sending
// succeeded. A PostScript file is reopened first because each rendering closes it; if that fails,
// the run is aborted with 0 and the trailer stays due.
int gs_process_trailer() {
    if (!display.need_trailer) return 0;
    post_img_message(UM_STATUS, 770);
    int code;
    if (psfile.ispdf) {
        code = pdf_trailer();
    } else {
        if (!dfreopen()) {
            pending.abort = 1;
            return 0;
        }
        pdf_free_link();
        code = send_trailer();
        dfclose();
    }
    if (code == 0) display.need_trailer = 0;
    return code;
}
