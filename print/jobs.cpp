// Print and convert jobs: the job file and the interpreter's argument file, the two roads a
// job takes, and Save As, Extract, Print File and PDF to PostScript.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "platform/msglog.h"
#include "platform/paths.h"
#include "platform/outfile.h"
#include "platform/shell.h"
#include "print/print.h"
#include "print/report.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "view/command.h"
#include "view/view.h"

PRINTER printer;
std::string runner_program = "pevgs";
RUNNER_START runner_start;

namespace {

constexpr size_t COPY_BLOCK = 4096;
constexpr int LINE_BUF = 257;  // DSC lines are read in pieces of 256 bytes
// A queue's prolog or epilog is a few pages of PostScript at most; a file beyond this (or
// a device that never ends, /dev/zero) would only fill the scratch disk.
constexpr long QUEUE_FILE_MAX_MB = 64;
// Resolutions the job accepts, in dots per inch.
constexpr float RESOLUTION_MIN = 1, RESOLUTION_MAX = 10000;

enum {
    IDS_JOB_NOT_WRITTEN = 4104,
    IDS_CANNOT_READ = 4105,
    IDS_QUEUE_FILE_TOO_LARGE = 4106,
    IDS_OUTPUT_NOT_WRITABLE = 4108,
    IDS_FILE_PER_PAGE = 4109,
    IDS_BAD_RESOLUTION = 4110,
    IDS_SETTINGS_ARGUMENT = 4111,
    IDS_RUNNER_SIGNALLED = 4112,
};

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

// The interpreter reads its argument file word by word: blanks separate words, a double
// quote opens a quoted stretch in which blanks are kept, and a double quote closes it only
// where a blank or the line's end follows. A backslash is itself, except before a double
// quote (which it makes a plain quote) and before the line's end (which it joins to the
// next line).

// arg_text: the text with every double quote escaped, so that none opens or closes.
std::string arg_text(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out;
}

bool has_line_break(const std::string &word) {
    return word.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// arg_line: the line that gives `prefix` + `value` as one argument, with the value in
// double quotes when `quote` is set or the word needs them. False when no line gives it: a
// line break or a NUL, or blanks together with a trailing backslash (which would escape
// the closing quote).
bool arg_line(const std::string &prefix, const std::string &value, bool quote,
              std::string &line) {
    const std::string word = prefix + value;
    if (has_line_break(word)) return false;
    const bool blanks = word.find_first_of(" \t\f\v") != std::string::npos;
    const bool trailing = !word.empty() && word.back() == '\\';
    if (trailing) {
        if (blanks) return false;
        // Unquoted, and a blank after the backslash keeps it from joining the next line.
        line = arg_text(word) + " ";
        return true;
    }
    if (quote)
        line = prefix + "\"" + arg_text(value) + "\"";
    else if (blanks || word.find('"') != std::string::npos || word.empty())
        line = "\"" + arg_text(word) + "\"";
    else
        line = word;
    return true;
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

// copy_range: the bytes [begin, end) of `in`, as they are, to `out`; false when they could
// not be read.
bool copy_range(FILE *in, FILE *out, PS_OFFSET begin, PS_OFFSET end) {
    if (fseeko(in, begin, SEEK_SET) != 0) return false;
    std::unique_ptr<char[]> buf(new char[COPY_BLOCK]);
    for (PS_OFFSET left = end - begin; left > 0;) {
        size_t want = left > PS_OFFSET(COPY_BLOCK) ? COPY_BLOCK : size_t(left);
        size_t got = std::fread(buf.get(), 1, want, in);
        if (got == 0) break;
        std::fwrite(buf.get(), 1, got, out);
        left -= PS_OFFSET(got);
    }
    return !std::ferror(in);
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// copy_queue_file: copies a queue's prolog or epilog file byte for byte into `out`.
// QUEUE_FILE_MISSING when it cannot be opened (the job goes on without it); otherwise
// QUEUE_FILE_COPIED, or QUEUE_FILE_FAILED after telling the user why.
enum { QUEUE_FILE_COPIED, QUEUE_FILE_MISSING, QUEUE_FILE_FAILED };
int copy_queue_file(const std::string &path, FILE *out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return QUEUE_FILE_MISSING;
    const long long limit = QUEUE_FILE_MAX_MB * 1024 * 1024;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        print_report(IDS_QUEUE_FILE_TOO_LARGE, {path, std::to_string(QUEUE_FILE_MAX_MB)});
        return QUEUE_FILE_FAILED;
    }
    std::unique_ptr<char[]> buf(new char[COPY_BLOCK]);
    long long total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf.get(), COPY_BLOCK);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            print_report(IDS_CANNOT_READ, {path, errno_text(err)});
            return QUEUE_FILE_FAILED;
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same bound.
        total += n;
        if (total > limit) {
            ::close(fd);
            print_report(IDS_QUEUE_FILE_TOO_LARGE, {path, std::to_string(QUEUE_FILE_MAX_MB)});
            return QUEUE_FILE_FAILED;
        }
        if (std::fwrite(buf.get(), 1, size_t(n), out) != size_t(n)) break;  // seen at the close
    }
    ::close(fd);
    return QUEUE_FILE_COPIED;
}

// JobSink: where a job file's bytes go, remembering why the first write failed, which the
// C library's streams forget (a stream on a full disk may report its error only as a flag).
struct JobSink {
    int fd = -1;
    int error = 0;
};

ssize_t sink_write(void *cookie, const char *buf, size_t n) {
    auto *s = static_cast<JobSink *>(cookie);
    if (s->error) return -1;
    if (!write_all(s->fd, buf, n)) {
        s->error = errno ? errno : EIO;
        return -1;
    }
    return ssize_t(n);
}

int sink_close(void *cookie) {
    auto *s = static_cast<JobSink *>(cookie);
    int r = ::close(s->fd);
    if (r != 0 && !s->error) s->error = errno;
    s->fd = -1;
    return r;
}

// open_job_file: a new scratch file ("pv" in the scratch directory), its name in `name`,
// written through `sink`; null when it cannot be made.
FILE *open_job_file(std::string &name, JobSink &sink) {
    FILE *f = gp_open_scratch_file(szScratch, name, "wb");
    if (!f) return nullptr;
    sink = JobSink{};
    sink.fd = ::dup(fileno(f));
    std::fclose(f);
    cookie_io_functions_t io{nullptr, sink_write, nullptr, sink_close};
    f = sink.fd >= 0 ? fopencookie(&sink, "wb", io) : nullptr;
    if (!f) {
        if (sink.fd >= 0) ::close(sink.fd);
        std::remove(name.c_str());
        name.clear();
    }
    return f;
}

// finish_job_file: flushes and closes a job file opened by open_job_file; false after
// telling the user which file could not be written and why (a full scratch disk).
bool finish_job_file(FILE *f, JobSink &sink, const std::string &name) {
    bool flagged = std::fflush(f) != 0 || std::ferror(f);
    std::fclose(f);
    int err = sink.error ? sink.error : flagged ? EIO : 0;
    if (!err) return true;
    print_report(IDS_JOB_NOT_WRITTEN, {name, errno_text(err)});
    return false;
}

// settings_argument_refused: whether an argument taken from the settings would choose the
// job's output itself (its own output file, a pipe to a command) or could not be written
// as one argument. The settings file is plain text that other programs and documents'
// names have reached; what it holds must not turn a print job into a command.
bool settings_argument_refused(const std::string &word) {
    if (has_line_break(word)) return true;
    if (word.find("%pipe") != std::string::npos) return true;
    // -sOutputFile=, -sOutputFile#, -dOutputFile, and -o FILE, which names it too.
    if (word.compare(0, 2, "-o") == 0) return true;
    if (word.size() > 2 && word[0] == '-' && word.compare(2, 10, "OutputFile") == 0) return true;
    return false;
}

// ArgWriter: lines of the argument file, each giving exactly one argument. The first
// argument from the settings that may not be passed is kept in `refused`.
struct ArgWriter {
    FILE *o;
    std::string refused;

    void line(const std::string &text) { fprintf(o, "%s\n", text.c_str()); }
    void word(const std::string &w) { quoted("", w, false); }
    // quoted: prefix and value in double quotes, as the job has always written its names.
    void quoted(const std::string &prefix, const std::string &value, bool quote = true) {
        std::string text;
        if (arg_line(prefix, value, quote, text)) line(text);
        else if (refused.empty()) refused = prefix + value;
    }
    void setting(const std::string &w) {
        if (settings_argument_refused(w)) {
            if (refused.empty()) refused = w;
            return;
        }
        word(w);
    }
};

// write_arguments: the interpreter's argument file of a job on the interpreter road. False
// when an argument from the settings was refused (named in `refused`); the file is then
// incomplete and must not be used.
bool write_arguments(FILE *o, const std::string &output, std::string &refused) {
    const std::string device = option.printer_device;
    float xres, yres;
    print_resolution(option.printer_resolution, &xres, &yres);
    const int w = get_paper_width(), h = get_paper_height();
    const unsigned width = unsigned(w / 72.0 * xres + 0.5);
    const unsigned height = unsigned(h / 72.0 * yres + 0.5);
    ArgWriter a{o, ""};

    a.quoted("-I", option.gsinclude);
    a.line("-dNOPAUSE");
    if (option.safer) a.line("-dSAFER");
    if (device == "uniprint") {
        a.line("-dDEVICEWIDTHPOINTS=" + std::to_string(unsigned(w)));
        a.line("-dDEVICEHEIGHTPOINTS=" + std::to_string(unsigned(h)));
    } else {
        a.word("-sDEVICE=" + device);
        a.line("-dDEVICEXRESOLUTION=" + fmt_g(xres));
        a.line("-dDEVICEYRESOLUTION=" + fmt_g(yres));
        a.line("-dDEVICEWIDTH=" + std::to_string(width));
        a.line("-dDEVICEHEIGHT=" + std::to_string(height));
    }
    a.quoted("-sOutputFile=", output);
    // A PDF is read by name by its wrapper program, which the interpreter's file
    // restrictions would otherwise refuse.
    if (psfile.ispdf)
        a.quoted("--permit-file-read=",
                 printer.doclink.empty() ? psfile_name(&psfile) : printer.doclink);

    std::string xoff, yoff;
    device_offsets(device, xoff, yoff);
    float x = 0, y = 0;
    if (!parse_float(xoff.c_str(), &x, nullptr) || !std::isfinite(x)) x = 0;
    if (!parse_float(yoff.c_str(), &y, nullptr) || !std::isfinite(y)) y = 0;
    if (x != 0 || y != 0)
        a.line("-c \"<< /PageOffset [" + fmt_g(x) + " " + fmt_g(y) + "] >> setpagedevice\"\n-f");
    // The device's extra arguments: each one on a line of its own, as the interpreter's
    // own command line would split them.
    std::string word;
    std::string extra = get_device_options(device);
    for (const char *p = extra.c_str(); (p = gs_argnext(p, word));) a.setting(word);

    std::vector<PROPERTY> props;
    get_properties(device, props);
    for (const PROPERTY &p : props)
        if (p.value != not_defined) a.setting("-" + p.key + "=" + p.value);

    for (const char *p = option.gsother.c_str(); (p = gs_argnext(p, word));) a.setting(word);
    if (option.print_fixed_media)
        fprintf(o,
                "-c << /Policies << /PageSize 5 >> /PageSize [%d %d] /InputAttributes << 0 << "
                "/PageSize [%d %d] >> >> >> setpagedevice -f\n",
                w, h, w, h);
    if (device == "pdfwrite") fputs("-c save pop -f\n", o);
    refused = a.refused;
    return refused.empty();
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
        if (!pdf_extract(f, printer.doclink)) {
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
        // The whole file, or the PostScript section of a DOS EPS file: its binary header
        // and preview are no PostScript, and a printer would choke on them.
        PS_OFFSET begin, end;
        psfile_ps_range(&psfile, psfile.file, &begin, &end);
        if (!copy_range(psfile.file, f, begin, end) || std::ferror(f)) {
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

namespace {

// printed_pages: the display numbers (from 1) of the pages the job prints, in the order it
// prints them; empty when the job's pages are not known (a document without page comments,
// a PDF whose pages were not counted).
std::vector<int> printed_pages() {
    std::vector<int> out;
    const DOCUMENT *doc = psfile.doc;
    if (!doc) return out;
    const int n = int(doc->numpages);
    auto selected = [](int d) { return psfile.page_select && psfile.page_select[d]; };
    if (psfile.ispdf) {
        for (int k = 0; k < n; k++) {
            int i = psfile.page_reverse ? n - 1 - k : k;
            if (selected(i)) out.push_back(i + 1);
        }
        return out;
    }
    if (doc->epsf) return {1};
    // As psfile_extract walks the pages.
    int order = doc->pageorder == ORDER_NONE ? ASCEND : doc->pageorder;
    bool backwards = psfile.page_reverse ? order != DESCEND : order == DESCEND;
    for (int k = 0; k < n; k++) {
        int i = backwards ? n - 1 - k : k;
        int d = doc->pageorder == DESCEND ? n - 1 - i : i;
        if (selected(d)) out.push_back(d + 1);
    }
    return out;
}

std::string dir_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// make_scratch_link: a symbolic link to `to` under a new name "pv" + `kind` + six letters
// in the scratch directory; "" when none can be made (errno set). A relative `to` is taken
// from the current directory, not from the link's.
std::string make_scratch_link(const std::string &path, char kind) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string to = path;
    if (to.empty() || to[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return "";
        to = std::string(cwd) + "/" + to;
    }
    std::random_device rd;
    std::string dir = pev_temp_dir();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = dir + szScratch + kind;
        for (int i = 0; i < 6; i++) name += letters[rd() % (sizeof letters - 1)];
        if (::symlink(to.c_str(), name.c_str()) == 0) return name;
        if (errno != EEXIST) return "";
    }
    errno = EEXIST;
    return "";
}

// make_document_link: the name a job's wrapper program reads the open PDF by: a link in
// the scratch directory, into printer.doclink. The interpreter takes its file permissions
// as arguments that must be UTF-8 and refuses names with "%pipe%" or "|" in them, so the
// document's own name (any bytes) would not always reach it. False with errno set when no
// link can be made.
bool make_document_link() {
    printer.doclink = make_scratch_link(psfile_name(&psfile), 'd');
    return !printer.doclink.empty();
}

void remove_document_link() {
    if (!printer.doclink.empty()) ::unlink(printer.doclink.c_str());
    printer.doclink.clear();
}

// prepare_output: where the interpreter writes a job printed to the file `target`. The
// file is written into a hidden directory beside the target (so that a rename replaces it
// only when complete), reached through a link in the scratch directory, whose name the
// interpreter takes whatever bytes the target's name holds. A device or a pipe is written
// in place. `per_page`: the device writes one file per page. The interpreter's output name
// goes to `output`; false with errno set when the directory cannot take a new file.
bool prepare_output(const std::string &target, bool per_page, std::string &output) {
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    std::string link;
    if (exists && !S_ISREG(st.st_mode)) {
        link = make_scratch_link(target, 'o');
        if (link.empty()) return false;
        printer.outlink = link;
        output = file_template_safe(link);
        return true;
    }
    std::string written = target;
    if (exists) {
        // A symbolic link stays a link: the file it points to is the one replaced.
        if (char *real = ::realpath(target.c_str(), nullptr)) {
            written = real;
            std::free(real);
        }
    }
    std::string base = base_of(written);
    const size_t room = NAME_MAX - std::strlen("..pvXXXXXX");
    if (base.size() > room) base.resize(room);
    std::string hidden = dir_of(written) + "/." + base + ".pvXXXXXX";
    if (!::mkdtemp(hidden.data())) return false;
    link = make_scratch_link(hidden, 'o');
    if (link.empty()) {
        int err = errno;
        ::rmdir(hidden.c_str());
        errno = err;
        return false;
    }
    printer.outlink = link;
    printer.outdir = hidden;
    printer.target = target;
    output = file_template_safe(link) + (per_page ? "/p%d" : "/out");
    return true;
}

// remove_output_dir: the hidden directory of a job's output with what the interpreter
// wrote into it.
void remove_output_dir(const std::string &dir) {
    if (dir.empty()) return;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
                ::unlinkat(dirfd(d), e->d_name, 0);
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

}  // namespace

bool device_writes_page_files(const std::string &device) {
    // Image formats that hold one picture: a second page would follow the first in the
    // same file, which no reader of the format shows.
    for (const char *prefix : {"png", "jpeg", "bmp", "pcx", "psd"})
        if (device.compare(0, std::strlen(prefix), prefix) == 0) return true;
    return false;
}

bool output_page_pattern(const std::string &name) {
    int conversions = 0;
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] != '%') continue;
        if (i + 1 < name.size() && name[i + 1] == '%') {
            i++;
            continue;
        }
        size_t j = i + 1;
        while (j < name.size() && std::strchr("-+ #0", name[j])) j++;
        size_t digits = j;
        while (j < name.size() && std::isdigit((unsigned char)name[j])) j++;
        if (j - digits > 2) return false;
        if (j < name.size() && name[j] == '.') {
            digits = ++j;
            while (j < name.size() && std::isdigit((unsigned char)name[j])) j++;
            if (j - digits > 2) return false;
        }
        if (j >= name.size() || !std::strchr("diuoxX", name[j])) return false;
        conversions++;
        i = j;
    }
    return conversions == 1;
}

std::string output_page_name(const std::string &pattern, int page) {
    std::vector<char> buf(pattern.size() + 256);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buf.data(), buf.size(), pattern.c_str(), page);
#pragma GCC diagnostic pop
    return buf.data();
}

bool print_resolution_check(const char *text) {
    float x = 0, y = 0;
    const char *rest = nullptr;
    if (!text || !parse_float(text, &x, &rest)) return true;  // no number: 96 by 96
    auto fits = [](float v) { return std::isfinite(v) && v >= RESOLUTION_MIN && v <= RESOLUTION_MAX; };
    if (!fits(x)) return false;
    if (*rest == 'x' && parse_float(rest + 1, &y, nullptr)) return fits(y);
    return true;
}

bool interpreter_arg_line(const std::string &word, std::string &line) {
    return arg_line("", word, false, line);
}

void printer_drop_job() {
    if (debug) {
        printer.optname.clear();
        printer.psname.clear();
        printer.doclink.clear();
    } else {
        remove_job_file(printer.optname);
        remove_job_file(printer.psname);
        remove_document_link();
    }
    if (!printer.outlink.empty()) ::unlink(printer.outlink.c_str());
    remove_output_dir(printer.outdir);
    printer.outlink.clear();
    printer.outdir.clear();
    printer.target.clear();
    printer.pages.clear();
}

namespace {

int cprint_job(std::string &psname, std::string &optname) {
    psname.clear();
    optname.clear();
    printer.sent = 0;
    printer.doclink.clear();
    printer.outlink.clear();
    printer.outdir.clear();
    printer.target.clear();
    printer.pages.clear();
    const bool raw = option.print_postscript != 0;
    if (!raw && !print_resolution_check(option.printer_resolution)) {
        print_report(IDS_BAD_RESOLUTION, {option.printer_resolution});
        return 0;
    }
    if (psfile.ispdf && !raw && !make_document_link()) {
        gserror(662, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    JobSink sink;
    FILE *f = open_job_file(psname, sink);
    if (!f) {
        gserror(662, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    QUEUE_PS_OPTIONS qo{0, 0, "", ""};
    // Copies the queue's prolog or epilog; false when the job must not go on.
    auto queue_file = [&](const std::string &path) {
        if (path.empty()) return true;
        int r = copy_queue_file(path, f);
        if (r == QUEUE_FILE_MISSING) play_sound(SND_ERROR);
        return r != QUEUE_FILE_FAILED;
    };
    if (raw) {
        qo = get_queue_ps_options(option.printer_queue);
        if (qo.pre_ctrld) std::fputc(0x04, f);
        if (!queue_file(qo.prolog)) {
            std::fclose(f);
            remove_job_file(psname);
            return 0;
        }
    }
    if (!copy_for_printer(f)) {
        // The copy closed the file; a write that failed says why.
        if (sink.error) print_report(IDS_JOB_NOT_WRITTEN, {psname, errno_text(sink.error)});
        remove_job_file(psname);
        return 0;
    }
    if (raw) {
        if (!queue_file(qo.epilog)) {
            std::fclose(f);
            remove_job_file(psname);
            return 0;
        }
        if (qo.post_ctrld) std::fputc(0x04, f);
    }
    if (!finish_job_file(f, sink, psname)) {
        remove_job_file(psname);
        return 0;
    }

    if (raw) {
        if (gp_printfile(psname.c_str(), option.printer_queue.c_str()))
            printer.sent = 1;
        else
            play_sound(SND_ERROR);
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
        const std::string device = option.printer_device;
        const bool per_page = device_writes_page_files(device);
        if (per_page) {
            printer.pages = printed_pages();
            if (printer.pages.size() > 1 && !output_page_pattern(name)) {
                print_report(IDS_FILE_PER_PAGE, {device});
                remove_job_file(psname);
                return 0;
            }
        }
        if (!prepare_output(name, per_page, output)) {
            print_report(IDS_OUTPUT_NOT_WRITABLE, {name, errno_text(errno)});
            remove_job_file(psname);
            return 0;
        }
    } else {
        output = spool_output_name(option.printer_queue);
    }

    JobSink osink;
    FILE *o = open_job_file(optname, osink);
    if (!o) {
        gserror(662, nullptr, MB_WARNING, SND_ERROR);
        printer_drop_job();
        return 0;
    }
    std::string refused;
    bool complete = write_arguments(o, output, refused);
    if (!finish_job_file(o, osink, optname) || !complete) {
        if (!complete) print_report(IDS_SETTINGS_ARGUMENT, {refused});
        bool keep = debug;
        debug = 0;  // an argument file that must not run is never kept
        printer_drop_job();
        debug = keep;
        return 0;
    }
    return 1;
}

}  // namespace

int pevola_cprint(std::string &psname, std::string &optname) {
    int started = cprint_job(psname, optname);
    if (!started) remove_document_link();
    return started;
}

std::vector<std::string> runner_arguments(const std::string &optname, const std::string &psname,
                                          std::string *line) {
    std::vector<std::string> args;
    if (debug) args.push_back("/d");
    if (runner_start.batch) {
        args.push_back("/b");
        args.push_back("/t");
        args.push_back(fmt_g(runner_start.timeout));
    }
    if (!printer.doclink.empty()) {
        args.push_back("/i");
        args.push_back(printer.doclink);
    }
    if (!printer.outlink.empty()) {
        args.push_back("/o");
        args.push_back(printer.outlink);
        args.push_back(printer.target);
        if (!printer.pages.empty()) {
            std::string list;
            for (int p : printer.pages) list += (list.empty() ? "" : ",") + std::to_string(p);
            args.push_back("/p");
            args.push_back(list);
        }
    }
    args.push_back(option.gsdll);
    args.push_back(optname);
    args.push_back(psname);
    if (line) {
        // The command as a user would type it, for messages.
        line->clear();
        for (const std::string &a : args) *line += (line->empty() ? "\"" : " \"") + a + "\"";
    }
    return args;
}

int start_runner() {
    info_wait(777);
    std::string line;
    std::vector<std::string> args = runner_arguments(printer.optname, printer.psname, &line);
    // A runner ended by a signal (killed, the system out of memory) cannot clean up after
    // itself: its job files and the unfinished output go here, and the user is told.
    struct Leftovers {
        std::string optname, psname, doclink, outlink, outdir;
        bool keep_job, tell;
    } left{printer.optname, printer.psname, printer.doclink, printer.outlink, printer.outdir,
           debug != 0, !runner_start.batch};
    auto on_end = [left](int status) {
        if (!WIFSIGNALED(status)) return;
        if (!left.keep_job) {
            std::remove(left.optname.c_str());
            std::remove(left.psname.c_str());
            if (!left.doclink.empty()) ::unlink(left.doclink.c_str());
        }
        if (!left.outlink.empty()) ::unlink(left.outlink.c_str());
        remove_output_dir(left.outdir);
        if (left.tell) delayed_message_box(IDS_RUNNER_SIGNALLED, MB_WARNING);
    };
    int rc = 0;
    std::string tried;
    if (!exec_pgm(runner_program.c_str(), args, &printer.prog, &rc, &tried, on_end) ||
        !printer.prog.valid) {
        cleanup_pgm(&printer.prog);
        std::string text = "\"" + tried + " " + line + "\", rc = " + std::to_string(rc) + "\n" +
                           std::strerror(rc);
        gserror(650, text.c_str(), MB_CRITICAL, SND_ERROR);
        set_help_topic(714);
        if (command_hooks().show_help) command_hooks().show_help();
        printer_drop_job();
        info_wait(0);
        return 0;
    }
    // The output and the document's link are the runner's now; a later job (a conversion)
    // must not hand them on again.
    printer.doclink.clear();
    printer.outlink.clear();
    printer.outdir.clear();
    printer.target.clear();
    printer.pages.clear();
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
    printer.optname.clear();
    printer.psname.clear();
    printer.doclink.clear();
    printer.outlink.clear();
    printer.outdir.clear();
    printer.target.clear();
    printer.pages.clear();
    // The conversion writes as Print to File does: beside the target, which the runner
    // replaces only once the job succeeded, so a failed or ended conversion leaves the old
    // file whole; the PDF is read through a link of the job's own.
    if (!make_document_link()) {
        gserror(662, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    std::string output_name;
    if (!prepare_output(output, false, output_name)) {
        print_report(IDS_OUTPUT_NOT_WRITABLE, {output, errno_text(errno)});
        printer_drop_job();
        return 0;
    }
    // The conversion's arguments give the name as it is; the "%" the interpreter would read
    // as a page template is doubled there.
    std::string written = printer.outdir.empty() ? printer.outlink : printer.outlink + "/out";
    if (!pevola_pdf2ps_common(printer.psname, printer.optname, written.c_str(),
                              printer.doclink)) {
        printer_drop_job();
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
