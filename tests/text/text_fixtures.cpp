/*
 * Makes the documents the text tests read, by writing sources into one scratch directory and
 * running outside tools or cairo on them, and holds the helpers that run those tools and take
 * their results apart. A document maker returns the path of a finished file, or an empty string
 * when its tool is missing or fails, so a test can skip or fail on that. Finished documents are
 * remembered in function statics, so later tests in the same process reuse them. The converters
 * put their result beside their input under a name derived from it. Everything that starts a
 * program goes through run_capture.
 */
#include "tests/text/text_fixtures.h"

#include <dlfcn.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "docmodel/psfile.h"

// Handed to each spawned program, so that it inherits the tests' environment, such as PATH.
extern char **environ;

namespace {

// Its lifetime is the directory's: the constructor creates it under a unique name, the destructor
// deletes it with all its contents.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/pevtextXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() {
        // The error_code overload reports a failed removal here instead of throwing, which in a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string in_scratch(const std::string &name) { return scratch_dir() + "/" + name; }

// Drops the program's standard output; only exit status 0 counts, so a program that can't be
// started is false too.
bool ok(const std::vector<std::string> &argv) { return run_capture(argv, nullptr) == 0; }

// ISO 8859-1 lines with accented words, for enscript (which reads that encoding).
std::string latin1_lines(int count) {
    std::string text;
    // The literal is split after \xdf because a hex escape takes every hex digit that follows: the
    // "e" of the word would otherwise become part of the number.
    for (int i = 1; i <= count; i++)
        text += "Line " + std::to_string(i) +
                ": caf\xe9 na\xefve Stra\xdf" "e and plain words, numbers 42 and 7.\n";
    return text;
}

}  // namespace

// The directory is made on the first call and removed when the process exits normally, so paths in
// it stay good for the whole test run.
const std::string &scratch_dir() {
    static ScratchDir dir;
    return dir.path;
}

std::string write_temp_file(const std::string &name, const std::string &text) {
    std::string path = in_scratch(name);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so another
    // program can read the whole file as soon as the path is returned. A name used twice replaces
    // the earlier file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The text is read from its start, thanks to the rewind. The file has no name to clean up and
// vanishes when the caller closes it.
FILE *file_of(const std::string &text) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

// Both blocks come zeroed from calloc, so every field not set here is zero or null; they belong to
// free, not delete.
DOCUMENT *new_document(int pages, int order) {
    DOCUMENT *doc = (DOCUMENT *)calloc(1, sizeof(DOCUMENT));
    doc->pageorder = order;
    doc->numpages = (unsigned)pages;
    doc->pages = (DOC_PAGE *)calloc((size_t)pages, sizeof(DOC_PAGE));
    return doc;
}

// Brings the recorded time and size into line with the file on disk; when stat fails, both keep
// their old values.
void psfile_stat_now(PSFILE *p) {
    struct stat st;
    if (stat(p->name.c_str(), &st) == 0) {
        p->mtime = st.st_mtime;
        p->length = (long)st.st_size;
    }
}

// Returns the exit status, or -1 when the pipe or the start fails or a signal ends the program.
// *out is filled even when the status is not 0, but is left untouched if nothing was started.
// Standard error is discarded, so a caller that wants it must redirect it itself, through sh.
int run_capture(const std::vector<std::string> &argv, std::string *out) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child carries these out in the order added: standard output becomes the pipe's write
    // end, the read end is closed, and standard error goes to /dev/null.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its write end before reading: read reports the end only when no
    // process holds that end open, so the loop below would otherwise never finish.
    close(pipefd[1]);
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
    close(pipefd[0]);
    // With no child there is nothing to wait for. The wait comes after the pipe is drained, since
    // a child blocked on a full pipe would never exit.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Cuts at ASCII blanks only, so the bytes of a UTF-8 character stay together. Runs of blanks give
// no empty words: "a  b\f" yields "a" and "b".
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> words;
    std::string w;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\f' || c == '\r' || c == '\t') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    // The last word when no blank follows it.
    if (!w.empty()) words.push_back(w);
    return words;
}

// An empty result means either that pdftotext failed or that it found no words.
std::vector<std::string> pdftotext_words(const std::string &pdf) {
    std::string out;
    if (run_capture({"pdftotext", "-enc", "UTF-8", pdf, "-"}, &out) != 0) return {};
    return words_of(out);
}

std::string ps2pdf(const std::string &ps) {
    // Only the last extension changes: groff3.ps becomes groff3.pdf in the same directory.
    std::string pdf = ps.substr(0, ps.rfind('.')) + ".pdf";
    // Without this option Ghostscript may turn a page to suit the direction of its text, and the
    // PDF would no longer have the orientation of the PostScript.
    if (!ok({"ps2pdf", "-dAutoRotatePages=/None", ps, pdf})) return "";
    return pdf;
}

std::string groff_document(int pages) {
    static std::string made[2];
    // One slot serves up to ten pages and the other more than ten. The first count asked for in a
    // slot fixes its document: after a call with 3, a call with 5 gets the three-page one.
    int slot = pages > 10 ? 1 : 0;
    if (!made[slot].empty()) return made[slot];
    // Paragraphs long enough for groff to hyphenate, and a few pages of them.
    std::string ms;
    for (int page = 1; page <= pages; page++) {
        for (int i = 1; i <= 4; i++)
            ms += ".PP\nParagraph " + std::to_string(i) + " of page " + std::to_string(page) +
                  ": the extraordinarily comprehensive documentation describes "
                  "internationalization, characterization and (parenthesized) "
                  "representations of affine office workflows, fluffy unbelievably "
                  "incomprehensible words.\n";
        // Breaks go between pages only; one after the last could add an empty page.
        if (page < pages) ms += ".bp\n";
    }
    // Only the long document ends in this word, so finding it means the search got to the end.
    if (pages > 10) ms += ".PP\nThe last word is zebrafish.\n";
    std::string ms_file = write_temp_file("groff" + std::to_string(pages) + ".ms", ms);
    std::string ps;
    // groff writes its PostScript to standard output, so it is captured and then saved.
    if (run_capture({"groff", "-ms", "-Tps", ms_file}, &ps) != 0) return "";
    made[slot] = write_temp_file("groff" + std::to_string(pages) + ".ps", ps);
    return made[slot];
}

std::string enscript_document() {
    static std::string made;
    // A failed run leaves this empty, so the next call tries again.
    if (!made.empty()) return made;
    std::string txt = write_temp_file("lines.txt", latin1_lines(90));
    std::string ps = in_scratch("enscript.ps");
    // Without the page header, whose three fields stand apart, as columns would.
    if (!ok({"enscript", "-q", "-B", "-X", "latin1", "-o", ps, txt})) return "";
    return made = ps;
}

std::string enscript_landscape() {
    static std::string made;
    if (!made.empty()) return made;
    std::string txt = write_temp_file("lines-r.txt", latin1_lines(60));
    std::string ps = in_scratch("landscape.ps");
    // -r turns the page to landscape; the rest matches enscript_document.
    if (!ok({"enscript", "-q", "-B", "-r", "-X", "latin1", "-o", ps, txt})) return "";
    return made = ps;
}

std::string dvips_cork(bool named) {
    static std::string made[2];
    // The bool is the index: 0 for the raw variant, 1 for the named one.
    if (!made[named].empty()) return made[named];
    std::string dir = in_scratch("tex");
    std::filesystem::create_directories(dir);
    std::string tex = dir + "/cork.tex";
    std::ofstream(tex) << "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n"
                          "\\begin{document}\n"
                          "Gr\\\"o\\ss e \\\"Anderungen f\\\"ur die Stra\\ss e, "
                          "``quoted'' -- office fluffy affine.\n\n"
                          "\\\"Arger \\'ecole na\\\"\\i ve \\c{c}a.\n\\newpage\n"
                          "Zweite Seite: sch\\\"one Gr\\\"u\\ss e.\n"
                          "\\end{document}\n";
    std::string dvi = dir + "/cork.dvi";
    // Both variants come from the same DVI file, so latex runs for the first one only. It runs
    // inside its directory, where its output files land.
    if (!std::filesystem::exists(dvi)) {
        // latex makes the fonts' bitmaps itself when they are missing (mktexpk).
        if (!ok({"sh", "-c", "cd '" + dir + "' && latex -interaction=nonstopmode cork.tex"}))
            return "";
    }
    std::string ps = dir + (named ? "/cork-named.ps" : "/cork-raw.ps");
    std::vector<std::string> argv{"dvips", "-q", "-o", ps};
    // Goes in after "-q", giving dvips -q -bitmapfontenc off -o ps dvi.
    if (!named) argv.insert(argv.begin() + 2, {"-bitmapfontenc", "off"});
    argv.push_back(dvi);
    if (!ok(argv)) return "";
    return made[named] = ps;
}

std::string cairo_pdf() { return cairo_document(false); }
std::string cairo_pdf_landscape() { return cairo_document(true); }

std::string cairo_document(bool landscape) {
    static std::string made[2];
    static bool tried[2] = {false, false};
    // Failures are remembered here too: a second call returns the empty path without trying again.
    if (tried[landscape]) return made[landscape];
    tried[landscape] = true;
    // Loaded at run time, so the tests build and start without cairo; its functions are then
    // called through hand-written signatures, with enums passed as int.
    void *lib = dlopen("libcairo.so.2", RTLD_NOW);
    if (!lib) return "";
    using surface_create_t = void *(*)(const char *, double, double);
    using create_t = void *(*)(void *);
    using ptr_t = void (*)(void *);
    using face_t = void (*)(void *, const char *, int, int);
    using size_t_ = void (*)(void *, double);
    using move_t = void (*)(void *, double, double);
    using text_t = void (*)(void *, const char *);
    auto sym = [lib](const char *n) { return dlsym(lib, n); };
    auto surface_create = (surface_create_t)sym("cairo_pdf_surface_create");
    auto create = (create_t)sym("cairo_create");
    auto face = (face_t)sym("cairo_select_font_face");
    auto size = (size_t_)sym("cairo_set_font_size");
    auto move = (move_t)sym("cairo_move_to");
    auto show_text = (text_t)sym("cairo_show_text");
    auto show_page = (ptr_t)sym("cairo_show_page");
    auto destroy = (ptr_t)sym("cairo_destroy");
    auto surface_destroy = (ptr_t)sym("cairo_surface_destroy");
    if (!surface_create || !create || !face || !size || !move || !show_text || !show_page ||
        !destroy || !surface_destroy)
        return "";
    std::string out = in_scratch(landscape ? "cairo-landscape.pdf" : "cairo.pdf");
    // Landscape here is a page wider than it is high, in points, with no rotation involved.
    void *surface = landscape ? surface_create(out.c_str(), 595, 420)
                              : surface_create(out.c_str(), 420, 595);
    void *cr = create(surface);
    face(cr, "DejaVu Serif", 0, 0);
    size(cr, 14);
    const char *lines[][3] = {
        {"Cairo draws this first line of text.", "A second line follows below it.",
         "Umlauts: Grüße aus Köln, café."},
        {"The second page has words too.", "Find the word quokka here.", "End of page two."},
    };
    for (auto &page : lines) {
        for (int i = 0; i < 3; i++) {
            move(cr, 50, 100 + 30 * i);  // cairo measures from the top
            show_text(cr, page[i]);
        }
        show_page(cr);
    }
    // The context holds a reference to the surface, so both must be released before cairo
    // completes the PDF; the path is returned only after that.
    destroy(cr);
    surface_destroy(surface);
    return made[landscape] = out;
}

std::string converted(const std::string &pdf, const std::string &tool) {
    if (pdf.empty()) return "";
    // The tool is part of the name, so conversions of one PDF stay apart: cairo.pdf gives
    // cairo-pdftops.ps and cairo-pdf2ps.ps.
    std::string out = pdf.substr(0, pdf.rfind('.')) + "-" + tool + ".ps";
    std::vector<std::string> argv;
    if (tool == "pdftops") argv = {"pdftops", pdf, out};
    else if (tool == "pdftocairo") argv = {"pdftocairo", "-ps", pdf, out};
    else if (tool == "pdf2ps") argv = {"pdf2ps", pdf, out};
    else return "";
    // A result already in the scratch directory is used again.
    if (!std::filesystem::exists(out) && !ok(argv)) return "";
    return out;
}

// pdftotext ends each page with a form feed, so "a\fb\f" gives two pages, and page n is at index n
// - 1. A page without text stays as an empty string, which keeps the count right.
std::vector<std::string> pdftotext_pages(const std::string &pdf) {
    std::string out;
    if (run_capture({"pdftotext", "-enc", "UTF-8", pdf, "-"}, &out) != 0) return {};
    std::vector<std::string> pages;
    size_t at = 0;
    for (size_t ff; (ff = out.find('\f', at)) != std::string::npos; at = ff + 1)
        pages.push_back(out.substr(at, ff - at));
    return pages;
}

std::string groff_kerned() {
    static std::string made;
    if (!made.empty()) return made;
    // Kerned pairs (AV, AT, Wa, To, Yo, ev) in justified lines, where groff kerns with
    // squeezed blanks and spaces words with ashow.
    std::string ms =
        ".TL\nPEVOLA PATTERNS AND NEGATIVE NUMBERS\n.PP\n"
        "Pevola finds the negative numbers in a document, negative and positive, with "
        "patterns that negative words match; the negative of a negative is positive. Pevola "
        "reads AVATAR, WAVE, Towards, Yoyo, LAVA and negative again.\n.PP\n"
        "\\fBBold Pevola negative\\fP and \\fIitalic Pevola negative Wave Toward\\fP "
        "words in a paragraph that is long enough to be justified by groff, so that the "
        "spaces between the words grow, and negative numbers stay whole.\n";
    std::string ms_file = write_temp_file("kerned.ms", ms);
    std::string ps;
    if (run_capture({"groff", "-ms", "-Tps", ms_file}, &ps) != 0) return "";
    return made = write_temp_file("kerned.ps", ps);
}

std::string rotated_pdf() {
    static std::string made;
    if (!made.empty()) return made;
    std::string ps = write_temp_file(
        "rotated.ps",
        "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
        "<< /PageSize [612 792] >> setpagedevice\n"
        "[ /Rotate 90 /PAGE pdfmark\n"
        "72 600 moveto (Turned page with words) show\n"
        "72 560 moveto (kangaroo wallaby) show\nshowpage\n"
        "72 600 moveto (Upright page) show\nshowpage\n");
    // The pdfmark applies to the page it stands on, so only the first page is turned and the
    // second stays upright.
    return made = ps2pdf(ps);
}

// Reads 8-bit RGB images only (colour type 2) and returns false for others. png may be partly
// filled by then, so use it only after true.
bool read_png(const std::string &path, Png &png) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string data = ss.str();
    if (data.size() < 8 || data.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    auto be32 = [&](size_t at) {
        return (uint32_t)(unsigned char)data[at] << 24 | (uint32_t)(unsigned char)data[at + 1] << 16 |
               (uint32_t)(unsigned char)data[at + 2] << 8 | (uint32_t)(unsigned char)data[at + 3];
    };
    std::string idat;
    int depth = 0, type = 0;
    for (size_t at = 8; at + 8 <= data.size();) {
        uint32_t len = be32(at);
        std::string kind = data.substr(at + 4, 4);
        if (kind == "IHDR") {
            png.width = (int)be32(at + 8);
            png.height = (int)be32(at + 12);
            depth = (unsigned char)data[at + 16];
            type = (unsigned char)data[at + 17];
        } else if (kind == "IDAT") {
            // The IDAT chunks are pieces of a single zlib stream and can be unpacked only once
            // joined.
            idat += data.substr(at + 8, len);
        }
        // A chunk is a 4-byte length, a 4-byte kind, the data and a 4-byte checksum: 12 bytes
        // besides the data.
        at += 12 + len;
    }
    if (depth != 8 || type != 2) return false;
    // One filter byte precedes the pixels of each row: a width of 100 gives 301 bytes.
    size_t row = (size_t)png.width * 3 + 1;
    std::vector<unsigned char> raw(row * png.height);
    uLongf rawlen = raw.size();
    if (uncompress(raw.data(), &rawlen, (const Bytef *)idat.data(), idat.size()) != Z_OK)
        return false;
    // Each row undone from its PNG filter (none, Sub, Up, Average, Paeth), 3 bytes a pixel.
    png.rgb.resize((size_t)png.width * png.height * 3);
    const size_t n = row - 1;
    for (int y = 0; y < png.height; y++) {
        const unsigned char *in = &raw[y * row + 1];
        unsigned char *out = &png.rgb[(size_t)y * n];
        // Filters refer to finished pixels, so this points into the output, at the row already
        // undone; the first row has none above it.
        const unsigned char *up = y ? out - n : nullptr;
        int filter = raw[y * row];
        for (size_t i = 0; i < n; i++) {
            // a is the same colour byte of the pixel to the left, b the one above, c the one above
            // left; those outside the image count as 0.
            int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Paeth takes whichever of a, b, c is nearest to a + b - c, with ties going to a, then
            // b. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and
            // b is chosen.
            int pred = filter == 0   ? 0
                       : filter == 1 ? a
                       : filter == 2 ? b
                       : filter == 3 ? (a + b) / 2
                       : filter == 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)
                                     : -1;
            // Real predictions lie in 0 to 255, so a negative one can only mean an unknown filter.
            if (pred < 0) return false;
            // The sum wraps modulo 256, as PNG filters require: 250 + 10 gives 4.
            out[i] = (unsigned char)(in[i] + pred);
        }
    }
    return true;
}
