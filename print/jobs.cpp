// Print and convert jobs: the job file and the interpreter's argument file, the two roads a
// job takes, and Save As, Extract, Print File and PDF to PostScript.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/msglog.h"
#include "platform/outfile.h"
#include "platform/shell.h"
#include "print/print.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "view/command.h"
#include "view/view.h"

PRINTER printer;
std::string runner_program = "pevgs";

namespace {

constexpr size_t COPY_BLOCK = 4096;
constexpr int LINE_BUF = 257;  // DSC lines are read in pieces of 256 bytes

enum { FILTER_ALL = 5, FILTER_PS = 1, FILTER_EPS = 2, FILTER_PDF = 4 };

// --- Numbers for files the interpreter reads: never shaped by the user's locale. ---------

// fmt_g: the value as printf's "%g" writes it in the C locale.
std::string fmt_g(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// parse_float: a leading number of `text` as "%f" reads it in the C locale; false when the
// text does not begin with one. *end gets the rest.
bool parse_float(const char *text, float *v, const char **end) {
    const char *p = text;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '+') p++;
    auto r = std::from_chars(p, p + std::strlen(p), *v);
    if (r.ec != std::errc()) return false;
    if (end) *end = r.ptr;
    return true;
}

// arg_text: text between double quotes in the argument file, where a quote or backslash of
// its own must not end or change the quoted stretch.
std::string arg_text(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// arg_word: one argument on a line of its own, quoted when the interpreter would split it.
std::string arg_word(const std::string &word) {
    if (word.find_first_of(" \t\"\\") == std::string::npos) return word;
    return "\"" + arg_text(word) + "\"";
}

// file_template_safe: a file name as the output device's name, where "%" would start a
// page-number template.
std::string file_template_safe(const std::string &name) {
    std::string out;
    for (char c : name) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

void remove_job_file(std::string &name) {
    if (!name.empty()) std::remove(name.c_str());
    name.clear();
}

bool starts(const char *line, const char *prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// read_piece: one DSC line piece of at most 256 bytes; its length counts bytes, NULs too.
size_t read_piece(FILE *f, char *line) {
    long before = std::ftell(f);
    if (!psfgets(line, LINE_BUF, f)) return 0;
    long after = std::ftell(f);
    if (before >= 0 && after >= before) return size_t(after - before);
    return std::strlen(line);
}

// document_end: the end of the last section or page of the document.
PS_OFFSET document_end(const DOCUMENT *doc) {
    PS_OFFSET end = 0;
    for (const DOC_SPAN *s : {&doc->header, &doc->preview, &doc->defaults, &doc->prolog,
                              &doc->setup, &doc->trailer})
        if (s->end > end) end = s->end;
    for (unsigned i = 0; i < doc->numpages; i++)
        if (doc->pages[i].end > end) end = doc->pages[i].end;
    return end;
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// copy_named_file: copies the file `path` byte for byte into `out`; false when it cannot
// be opened.
bool copy_named_file(const std::string &path, FILE *out) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    pevola_copyfile(out, in);
    std::fclose(in);
    return true;
}

// write_arguments: the interpreter's argument file of a job on the interpreter road.
void write_arguments(FILE *o, const std::string &output) {
    const std::string device = option.printer_device;
    float xres, yres;
    print_resolution(option.printer_resolution, &xres, &yres);
    const int w = get_paper_width(), h = get_paper_height();
    const unsigned width = unsigned(w / 72.0 * xres + 0.5);
    const unsigned height = unsigned(h / 72.0 * yres + 0.5);

    fprintf(o, "-I\"%s\"\n", arg_text(option.gsinclude).c_str());
    fputs("-dNOPAUSE\n", o);
    if (option.safer) fputs("-dSAFER\n", o);
    if (device == "uniprint") {
        fprintf(o, "-dDEVICEWIDTHPOINTS=%u\n-dDEVICEHEIGHTPOINTS=%u\n", unsigned(w), unsigned(h));
    } else {
        fprintf(o, "-sDEVICE=%s\n", device.c_str());
        fprintf(o, "-dDEVICEXRESOLUTION=%s\n", fmt_g(xres).c_str());
        fprintf(o, "-dDEVICEYRESOLUTION=%s\n", fmt_g(yres).c_str());
        fprintf(o, "-dDEVICEWIDTH=%u\n-dDEVICEHEIGHT=%u\n", width, height);
    }
    fprintf(o, "-sOutputFile=\"%s\"\n", arg_text(output).c_str());
    // A PDF is read by name by its wrapper program, which the interpreter's file
    // restrictions would otherwise refuse.
    if (psfile.ispdf)
        fprintf(o, "--permit-file-read=\"%s\"\n", arg_text(psfile_name(&psfile)).c_str());

    std::string xoff, yoff;
    device_offsets(device, xoff, yoff);
    float x = 0, y = 0;
    if (!parse_float(xoff.c_str(), &x, nullptr)) x = 0;
    if (!parse_float(yoff.c_str(), &y, nullptr)) y = 0;
    if (x != 0 || y != 0)
        fprintf(o, "-c \"<< /PageOffset [%s %s] >> setpagedevice\"\n-f\n", fmt_g(x).c_str(),
                fmt_g(y).c_str());
    std::string extra = get_device_options(device);
    if (!extra.empty()) fprintf(o, "%s\n", extra.c_str());

    std::vector<PROPERTY> props;
    get_properties(device, props);
    for (const PROPERTY &p : props)
        if (p.value != not_defined) fprintf(o, "-%s=%s\n", p.key.c_str(), p.value.c_str());

    std::string word;
    for (const char *p = option.gsother.c_str(); (p = gs_argnext(p, word));)
        fprintf(o, "%s\n", arg_word(word).c_str());
    if (option.print_fixed_media)
        fprintf(o,
                "-c << /Policies << /PageSize 5 >> /PageSize [%d %d] /InputAttributes << 0 << "
                "/PageSize [%d %d] >> >> >> setpagedevice -f\n",
                w, h, w, h);
    if (device == "pdfwrite") fputs("-c save pop -f\n", o);
}

}  // namespace

// --- Numbers ----------------------------------------------------------------------------------

void print_resolution(const char *text, float *x, float *y) {
    const char *rest = nullptr;
    if (!text || !parse_float(text, x, &rest)) {
        *x = *y = 96;
        return;
    }
    if (*rest == 'x' && parse_float(rest + 1, y, nullptr)) return;
    *y = *x;
}

// --- Copying the document -----------------------------------------------------------------------

int pevola_copyfile(FILE *out, FILE *in) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[COPY_BLOCK]);
    if (!buf) return 0;
    size_t n;
    while ((n = std::fread(buf.get(), 1, COPY_BLOCK, in)) > 0) std::fwrite(buf.get(), 1, n, out);
    return 1;
}

void psfile_extract(FILE *f) {
    DOCUMENT *doc = psfile.doc;
    FILE *in = psfile.file;
    const int numpages = int(doc->numpages);

    int order = doc->pageorder == ORDER_NONE ? ASCEND : doc->pageorder;
    bool backwards;
    if (psfile.page_reverse) {
        backwards = order != DESCEND;
        if (order == ASCEND) order = DESCEND;
    } else {
        backwards = order == DESCEND;
        if (order == DESCEND) order = ASCEND;
    }
    const char *keyword = order == DESCEND ? "Descend" : order == SPECIAL ? "Special" : "Ascend";

    auto display_number = [&](int i) { return doc->pageorder == DESCEND ? numpages - 1 - i : i; };
    auto selected = [&](int i) {
        int d = display_number(i);
        return psfile.page_select && d >= 0 && d < numpages && psfile.page_select[d];
    };
    int count = 0;
    for (int i = 0; i < numpages; i++)
        if (selected(i)) count++;

    // Header: the page count and order say what this file holds.
    char line[LINE_BUF];
    char pages_line[64], order_line[64];
    std::snprintf(pages_line, sizeof pages_line, "%%%%Pages: %d\r\n", count);
    std::snprintf(order_line, sizeof order_line, "%%%%PageOrder: %s\r\n", keyword);
    bool pages_done = false, order_done = false, ended = false;
    if (doc->header.end > doc->header.begin) {
        std::fseek(in, doc->header.begin, SEEK_SET);
        while (std::ftell(in) < doc->header.end) {
            size_t len = read_piece(in, line);
            if (len == 0) break;
            if (!ended && (starts(line, "%%EndComments") || !std::strchr("% +\t\r\n", line[0]) ||
                           line[0] == '\0')) {
                if (!pages_done) std::fputs(pages_line, f);
                if (!order_done) std::fputs(order_line, f);
                pages_done = order_done = ended = true;
                std::fwrite(line, 1, len, f);
                continue;
            }
            if (starts(line, "%%Pages:")) {
                if (!pages_done) std::fputs(pages_line, f);
                pages_done = true;
                continue;
            }
            if (starts(line, "%%PageOrder:")) {
                if (!order_done) std::fputs(order_line, f);
                order_done = true;
                continue;
            }
            std::fwrite(line, 1, len, f);
        }
        if (!pages_done) std::fputs(pages_line, f);
        if (!order_done) std::fputs(order_line, f);
    }

    for (const DOC_SPAN *s : {&doc->preview, &doc->defaults, &doc->prolog, &doc->setup})
        if (s->end > s->begin) pscopy(in, f, s->begin, s->end);

    int written = 0;
    for (int k = 0; k < numpages; k++) {
        int i = backwards ? numpages - 1 - k : k;
        if (!selected(i)) continue;
        const DOC_PAGE &page = doc->pages[i];
        written++;
        char *pageline = pscopyuntil(in, f, page.begin, page.end, "%%Page:");
        if (page.label)
            std::fprintf(f, "%%%%Page: %s %d\r\n", page.label, written);
        else
            std::fprintf(f, "%%%%Page: %d %d\r\n", written, written);
        std::free(pageline);
        pscopy(in, f, -1, page.end);
    }

    if (doc->trailer.end > doc->trailer.begin) {
        std::fseek(in, doc->trailer.begin, SEEK_SET);
        while (std::ftell(in) < doc->trailer.end) {
            size_t len = read_piece(in, line);
            if (len == 0) break;
            if (starts(line, "%%Pages:") || starts(line, "%%PageOrder:")) continue;
            std::fwrite(line, 1, len, f);
        }
    }
}

void psfile_epsf_print(FILE *f) {
    DOCUMENT *doc = psfile.doc;
    const int w = get_paper_width(), h = get_paper_height();
    const int llx = doc->boundingbox[0], lly = doc->boundingbox[1];
    const int urx = doc->boundingbox[2], ury = doc->boundingbox[3];
    const bool off_paper = llx < 0 || lly < 0 || urx < 0 || ury < 0 || llx > w || urx > w ||
                           lly > h || ury > h;
    // A box without width or height (or inverted) has no scale that fits it, nor has a paper
    // of an inch or less: such a document is sent as it stands, never scaled by infinity
    // or turned inside out by a negative factor.
    const double box_w = double(urx) - double(llx), box_h = double(ury) - double(lly);
    const bool fit = off_paper && box_w > 0 && box_h > 0 && w > 72 && h > 72;
    float scale = 1;
    int box[4] = {llx, lly, urx, ury};
    if (fit) {
        float sx = float(double(w - 72) / box_w);
        float sy = float(double(h - 72) / box_h);
        scale = sx < sy ? sx : sy;
        box[0] = box[1] = 36;
        box[2] = int(double(scale * float(box_w)) + 0.999999) + 36;
        box[3] = int(double(scale * float(box_h)) + 0.999999) + 36;
    }
    std::fprintf(f, "%%!PS-Adobe-3.0 EPSF-3.0\r\n%%%%BoundingBox: %d %d %d %d\r\n", box[0],
                 box[1], box[2], box[3]);
    std::fputs("%%Pages: 1\r\n%%EndComments\r\n%%BeginProlog\r\n%%EndProlog\r\n"
               "%%Page: 1 1\r\n /KLOVARN_save save def\r\n /showpage {} def\r\n"
               " count /KLOVARN_count exch def\r\n"
               " /KLOVARN_countdictstack countdictstack def\r\n", f);
    if (fit)
        std::fprintf(f, " %d %d translate\r\n %s %s scale\r\n %lld %lld translate\r\n", 36, 36,
                     fmt_g(scale).c_str(), fmt_g(scale).c_str(), -(long long)llx, -(long long)lly);
    // The name is a comment: a line break in it must not end the comment early.
    std::string name = psfile.name;
    for (char &c : name)
        if (c == '\r' || c == '\n') c = ' ';
    std::fprintf(f, "%%%%BeginDocument: %s\r\n", name.c_str());
    pscopy(psfile.file, f, doc->header.begin, document_end(doc));
    std::fputs("\r\n%%EndDocument\r\n count KLOVARN_count sub {pop} repeat\r\n"
               " countdictstack KLOVARN_countdictstack sub {end} repeat\r\n"
               " KLOVARN_save restore\r\n showpage\r\n%%Trailer\r\n%%EOF\r\n", f);
}

int copy_for_printer(FILE *f) {
    DOCUMENT *doc = psfile.doc;
    if (psfile.ispdf) {
        if (option.print_postscript) {
            gserror(668, nullptr, MB_WARNING, SND_ERROR);
            std::fclose(f);
            return 0;
        }
        if (!pdf_extract(f)) {
            std::fclose(f);
            return 0;
        }
        return 1;
    }
    if (!doc) {
        if (!psfile.file) {
            play_sound(SND_ERROR);
            std::fclose(f);
            return 0;
        }
        std::rewind(psfile.file);
        if (!pevola_copyfile(f, psfile.file)) {
            play_sound(SND_ERROR);
            std::fclose(f);
            return 0;
        }
        return 1;
    }
    if (doc->epsf)
        psfile_epsf_print(f);
    else if (doc->numpages > 0)
        psfile_extract(f);
    else
        pscopy(psfile.file, f, doc->header.begin, document_end(doc));
    if (std::ferror(f)) {
        play_sound(SND_ERROR);
        std::fclose(f);
        return 0;
    }
    return 1;
}

// --- The job ------------------------------------------------------------------------------------

int pevola_cprint(std::string &psname, std::string &optname) {
    psname.clear();
    optname.clear();
    FILE *f = gp_open_scratch_file(szScratch, psname, "wb");
    if (!f) {
        gserror(662, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    const bool raw = option.print_postscript != 0;
    QUEUE_PS_OPTIONS qo{0, 0, "", ""};
    if (raw) {
        qo = get_queue_ps_options(option.printer_queue);
        if (qo.pre_ctrld) std::fputc(0x04, f);
        if (!qo.prolog.empty() && !copy_named_file(qo.prolog, f)) play_sound(SND_ERROR);
    }
    if (!copy_for_printer(f)) {
        remove_job_file(psname);
        return 0;
    }
    if (raw) {
        if (!qo.epilog.empty() && !copy_named_file(qo.epilog, f)) play_sound(SND_ERROR);
        if (qo.post_ctrld) std::fputc(0x04, f);
    }
    bool write_failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || write_failed) {
        gserror(662, nullptr, MB_WARNING, SND_ERROR);
        remove_job_file(psname);
        return 0;
    }

    if (raw) {
        if (!gp_printfile(psname.c_str(), option.printer_queue.c_str())) play_sound(SND_ERROR);
        remove_job_file(psname);
        return 0;
    }

    std::string output;
    if (option.print_to_file || option.printer_queue == "FILE:") {
        std::string name;
        if (!get_filename(name, 1, FILTER_ALL, 640, 703)) {
            remove_job_file(psname);
            return 0;
        }
        output = file_template_safe(name);
    } else {
        output = spool_output_name(option.printer_queue);
    }

    FILE *o = gp_open_scratch_file(szScratch, optname, "w");
    if (!o) {
        play_sound(SND_ERROR);
        remove_job_file(psname);
        return 0;
    }
    write_arguments(o, output);
    bool failed = std::ferror(o) != 0;
    if (std::fclose(o) != 0 || failed) {
        play_sound(SND_ERROR);
        remove_job_file(optname);
        remove_job_file(psname);
        return 0;
    }
    return 1;
}

std::vector<std::string> runner_arguments(const std::string &optname, const std::string &psname,
                                          std::string *line) {
    std::vector<std::string> args;
    // Without debugging the first field is empty: it counts in the line's length, but the
    // runner is not given an empty argument, which it would read as a bad switch.
    if (debug) args.push_back("/d");
    args.push_back(option.gsdll);
    args.push_back(optname);
    args.push_back(psname);
    if (line)
        *line = std::string(debug ? "/d" : "") + " \"" + option.gsdll + "\" \"" + optname +
                "\" \"" + psname + "\"";
    return args;
}

int start_runner() {
    info_wait(777);
    std::string line;
    std::vector<std::string> args = runner_arguments(printer.optname, printer.psname, &line);
    auto drop_job = [] {
        if (debug) {
            printer.optname.clear();
            printer.psname.clear();
        } else {
            remove_job_file(printer.optname);
            remove_job_file(printer.psname);
        }
    };
    if (line.size() > RUNNER_LINE_MAX) {
        gserror(651, line.c_str(), MB_WARNING, SND_ERROR);
        drop_job();
        info_wait(0);
        return 0;
    }
    int rc = 0;
    std::string tried;
    if (!exec_pgm(runner_program.c_str(), args, &printer.prog, &rc, &tried) || !printer.prog.valid) {
        cleanup_pgm(&printer.prog);
        std::string text = "\"" + tried + " " + line + "\", rc = " + std::to_string(rc) + "\n" +
                           std::strerror(rc);
        gserror(650, text.c_str(), MB_CRITICAL, SND_ERROR);
        set_help_topic(714);
        if (command_hooks().show_help) command_hooks().show_help();
        drop_job();
        info_wait(0);
        return 0;
    }
    info_wait(0);
    return 1;
}

int pevola_print() {
    if (not_open()) return 0;
    if (!get_device()) return 0;
    if (!pevola_cprint(printer.psname, printer.optname)) return 0;
    return start_runner();
}

int pevola_pdf2ps(const char *output) {
    if (not_open()) return 0;
    if (!pevola_pdf2ps_common(printer.psname, printer.optname, output)) return 0;
    // The conversion's wrapper program reads the PDF by name.
    FILE *o = std::fopen(printer.optname.c_str(), "a");
    int err = o ? 0 : errno;
    if (o) {
        fprintf(o, "--permit-file-read=\"%s\"\n", arg_text(psfile_name(&psfile)).c_str());
        if (std::fflush(o) != 0) err = errno;
        else if (std::ferror(o)) err = EIO;
        if (std::fclose(o) != 0 && !err) err = errno;
    }
    if (err) {
        file_error(4200, printer.optname, std::strerror(err));
        remove_job_file(printer.optname);
        remove_job_file(printer.psname);
        return 0;
    }
    return start_runner();
}

// --- Save As, Extract, Print File -----------------------------------------------------------

// Save As, Extract and the conversions write beside the file the user chose and put the
// result in its place only when it is complete (platform/outfile.h): the document that is
// read may itself be the target, and a full disk or an end by a signal must leave the old
// file whole.

void pevola_saveas() {
    if (psfile.name.empty()) {
        gserror(649, nullptr, MB_WARNING, SND_NOTOPEN);
        return;
    }
    int filter = psfile.ispdf ? FILTER_PDF : (psfile.doc && psfile.doc->epsf) ? FILTER_EPS
                                                                              : FILTER_PS;
    std::string name;
    if (!get_filename(name, 1, filter, 0, 702)) return;
    // Saving the document onto itself has nothing to copy.
    if (same_file(name, psfile_name(&psfile))) return;
    const std::string &source = psfile_name(&psfile);
    FILE *in = std::fopen(source.c_str(), "rb");
    if (!in) {
        file_error(4202, source, std::strerror(errno));
        return;
    }
    OUTFILE out;
    if (!outfile_open(&out, name)) {
        std::fclose(in);
        file_error(4200, name, outfile_reason(&out));
        return;
    }
    info_wait(772);
    bool copied = pevola_copyfile(out.f, in) != 0;
    bool read_failed = std::ferror(in) != 0;
    int read_errno = errno;
    std::fclose(in);
    if (!copied) {
        outfile_discard(&out);
        play_sound(SND_ERROR);
    } else if (read_failed) {
        outfile_discard(&out);
        file_error(4202, source, std::strerror(read_errno));
    } else if (!outfile_commit(&out)) {
        file_error(4200, name, outfile_reason(&out));
    }
    info_wait(0);
}

namespace {

// write_selected: the Extract step that writes the open document's selected pages (or the
// whole document when it has none) into `out` and puts it in place. The document is
// reopened around it. False when nothing was written; `error` then says why and `sound`
// what the user hears.
bool write_selected(OUTFILE &out, std::string &error, int *sound = nullptr) {
    if (sound) *sound = SND_ERROR;
    if (!dfreopen()) {
        outfile_discard(&out);
        error = "Couldn't reopen document";
        if (sound) *sound = SND_NOTOPEN;
        return false;
    }
    if (psfile.doc->numpages > 0)
        psfile_extract(out.f);
    else
        pscopy(psfile.file, out.f, psfile.doc->header.begin, document_end(psfile.doc));
    bool read_failed = std::ferror(psfile.file) != 0;
    dfclose();
    if (read_failed) {
        outfile_discard(&out);
        error = load_string_with(4202, {psfile_name(&psfile), std::strerror(EIO)});
        return false;
    }
    if (!outfile_commit(&out)) {
        error = load_string_with(4200, {out.target, outfile_reason(&out)});
        return false;
    }
    return true;
}

}  // namespace

int pevola_extract() {
    if (psfile.name.empty()) {
        gserror(649, nullptr, MB_WARNING, SND_NOTOPEN);
        return 0;
    }
    if (!psfile.doc && !psfile.ispdf) {
        gserror(613, nullptr, MB_WARNING, SND_NONUMBER);
        return 0;
    }
    const bool pages_known = psfile.doc && psfile.doc->numpages > 0;
    if (psfile.ispdf && !pages_known && message_box(load_string(790), MB_OKCANCEL) == MBID_CANCEL)
        return 0;
    set_help_topic(702);
    if (pages_known) {
        int page = psfile.pagenum > 0 ? psfile.pagenum : 1;
        if (!get_page(&page, 1, 0)) return 0;
    }
    std::string name;
    if (!get_filename(name, 1, FILTER_PS, 0, 0)) return 0;
    if (psfile.ispdf) {
        // The conversion reads the PDF itself and writes `name` through the runner.
        info_wait(772);
        int started = pevola_pdf2ps(name.c_str());
        info_wait(0);
        return started;
    }
    OUTFILE out;
    if (!outfile_open(&out, name)) {
        file_error(4200, name, outfile_reason(&out));
        return 0;
    }
    info_wait(772);
    std::string error;
    int sound = SND_ERROR;
    bool ok = write_selected(out, error, &sound);
    info_wait(0);
    if (!ok) gserror(0, error.c_str(), MB_WARNING, sound);
    return ok ? 1 : 0;
}

int pevola_spool(const char *filename, const char *queue) {
    std::string name;
    if (!filename) {
        if (!get_filename(name, 0, FILTER_ALL, 642, 703)) return 0;
    } else {
        while (*filename == ' ') filename++;
        name = filename;
    }
    int ok = gp_printfile(name.c_str(), queue);
    if (!ok) play_sound(SND_ERROR);
    return ok;
}

// --- Without dialogs ------------------------------------------------------------------------

int select_pages(const std::string &pages, std::string &error) {
    if (!psfile.doc || psfile.doc->numpages == 0) {
        error = "the document has no pages to choose from";
        return 0;
    }
    const int n = int(psfile.doc->numpages);
    std::vector<int> sel(size_t(n), pages.empty() ? 1 : 0);
    size_t pos = 0;
    while (pos < pages.size()) {
        size_t comma = pages.find(',', pos);
        std::string item = pages.substr(pos, comma == std::string::npos ? std::string::npos
                                                                         : comma - pos);
        pos = comma == std::string::npos ? pages.size() : comma + 1;
        int first = 0, last = 0;
        const char *b = item.c_str(), *e = b + item.size();
        auto r = std::from_chars(b, e, first);
        if (r.ec != std::errc()) {
            error = "bad page list \"" + pages + "\"";
            return 0;
        }
        last = first;
        if (r.ptr != e) {
            if (*r.ptr != '-') {
                error = "bad page list \"" + pages + "\"";
                return 0;
            }
            auto r2 = std::from_chars(r.ptr + 1, e, last);
            if (r2.ec != std::errc() || r2.ptr != e) {
                error = "bad page list \"" + pages + "\"";
                return 0;
            }
        }
        if (first < 1 || last > n || first > last) {
            error = "pages " + item + " are not within 1-" + std::to_string(n);
            return 0;
        }
        for (int p = first; p <= last; p++) sel[size_t(p - 1)] = 1;
    }
    psfile.page_multiple = 1;
    if (!psfile.page_select)
        psfile.page_select = static_cast<int *>(std::calloc(size_t(n), sizeof(int)));
    if (!psfile.page_select) {
        error = "out of memory";
        return 0;
    }
    for (int i = 0; i < n; i++) psfile.page_select[i] = sel[size_t(i)];
    return 1;
}

int psfile_extract_pages(const char *output, const std::string &pages, int reverse,
                         std::string &error) {
    if (psfile.name.empty()) {
        error = "no document open";
        return 0;
    }
    if (!psfile.doc) {
        error = load_string(613);
        return 0;
    }
    if (psfile.doc->numpages > 0 && !select_pages(pages, error)) return 0;
    psfile.page_reverse = reverse;
    OUTFILE out;
    if (!outfile_open(&out, output)) {
        error = load_string_with(4200, {output, outfile_reason(&out)});
        return 0;
    }
    return write_selected(out, error) ? 1 : 0;
}

void print_register_commands() {
    PrintCommands c{};
    c.print = pevola_print;
    c.spool = pevola_spool;
    c.saveas = pevola_saveas;
    c.extract = pevola_extract;
    set_print_commands(c);
}
