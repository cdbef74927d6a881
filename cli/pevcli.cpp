// pevcli: the viewer's document machinery without a window, for scripts and for checking a
// document from a shell.

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cli/pevcli.h"
#include "cli/scratch.h"
#include "platform/outfile.h"

namespace {

// One row of the table that drives both the dispatch in main and the help text, so a command added
// there can be called and is documented at once.
struct Subcommand {
    // Compared whole and case-sensitively with the first argument: no abbreviation is accepted.
    const char *name;
    // Printed as it stands after the name, so a continuation line has to bring its own
    // indentation, unlike the lines of help.
    const char *args;
    const char *help; // one or more lines, each indented by the usage printer
    // Gets the arguments without program or command name: argv[0] is already the first real
    // argument. Its result becomes the exit status, except that main turns a 0 into 2 when the
    // output could not be written.
    int (*run)(int argc, char **argv);
};

// The order here is the order of the help text. main takes the first entry whose name matches, so
// a second entry of the same name would be listed but never run. The texts are printed as string
// arguments, not as formats, which is why page-%03d.png and %% stand here exactly as the user sees
// them.
const Subcommand subcommands[] = {
    {"dsc", "FILE",
     "Scan FILE's document structuring comments and list what was found:\n"
     "sections with their byte offsets, bounding boxes, media and every page.\n"
     "Prints \"No DSC comments\" for a file without them (plain PostScript,\n"
     "PDF, gzip). Exit 0, or 2 when FILE cannot be read.",
     cmd_dsc},
    {"render", "FILE PAGES OUT.png [--dpi X] [--depth 1|4|8|24] [--media NAME]\n"
               "      [--orientation auto|portrait|landscape|upside-down|seascape] [--epsf-clip]\n"
               "      [--alpha 1|2|4] [--timeout SECONDS] [--size N]",
     "Show display pages PAGES of FILE through the interpreter, as the viewer does\n"
     "(only each page's own text is sent after the document's set-up, all pages in\n"
     "one interpreter run), and write each displayed bitmap as a PNG file, pixel\n"
     "for pixel. PAGES is one page (1 for a document without pages), a list such\n"
     "as 1-5,9, or all. OUT.png names the file of a single page; for several it is\n"
     "a pattern with one page number conversion, as page-%03d.png (%% for a percent\n"
     "sign). Without options the viewer's built-in settings apply (automatic\n"
     "orientation, A4 unless the document names its medium) at 72 dpi and 24 bits,\n"
     "text and graphics smoothed with 4 alpha bits (--alpha 1 for none).\n"
     "--timeout gives up on a page that takes longer (default 300 s; 0: never).\n"
     "--size N draws each page to fit an N by N pixel box (for thumbnails): the\n"
     "resolution is chosen from the pages' size in place of --dpi.\n"
     "A PDF's pages are counted by its head. Exit 0, or 2 with the reason and the\n"
     "interpreter's messages.",
     cmd_render},
    {"info", "FILE",
     "Print the document summary of the Info dialog (name, type, title, date,\n"
     "bounding box, orientation, page order, default media, pages) as\n"
     "\"Label: value\" lines. A PDF's head is run through the interpreter, as the\n"
     "viewer runs it: its page count, its first page's crop box as the bounding\n"
     "box, and a \"Media box:\" line. Exit 0, or 2 when FILE cannot be opened.",
     cmd_info},
    {"links", "FILE PAGE",
     "Show page PAGE of FILE through the interpreter as the viewer does and list\n"
     "the links it reports, one line each: \"rect LLX LLY URX URY page N border\n"
     "H V W\" and \"color R G B\" when the link has one. N is 0 when the target\n"
     "is unknown. Exit 0, or 2 with the reason and the interpreter's messages.",
     cmd_links},
    {"extract", "FILE PAGES OUT.ps [--reverse]",
     "Write pages PAGES of FILE (display order from 1, \"1-3,7\", or \"all\") into\n"
     "OUT.ps as a PostScript document of their own, as the viewer's Extract does:\n"
     "the header's page count and order are rewritten and the pages renumbered.\n"
     "--reverse writes them last to first. A PDF is converted to PostScript as\n"
     "the viewer's Extract converts it, through pevgs; OUT.ps is replaced only\n"
     "when the conversion succeeded. Exit 0; 2 for a bad page list or a file that\n"
     "cannot be read; 1 when the conversion failed, with the interpreter's lines.",
     cmd_extract},
    {"print", "FILE [--queue Q] [--device D [--resolution R]] [--to-file OUT]\n"
              "      [--reverse] [--timeout SECONDS] [PAGES]",
     "Print pages PAGES (default all) of FILE as the viewer does. Without --device\n"
     "the job goes raw into the queue (default: the default queue), with the\n"
     "queue's Ctrl-D, prolog and epilog settings; with --device it runs through\n"
     "pevgs on that interpreter device into the queue, or into OUT with --to-file\n"
     "(replaced only when the job is done; several pages on a device that writes\n"
     "a file per page need a name with one page number conversion, as\n"
     "page-%03d.png), and the command waits for the job. The interpreter's error\n"
     "lines go to standard error; a page the interpreter takes longer than\n"
     "--timeout over is given up (default 300 s; 0: never). Settings come from\n"
     "pevpm.ini. Exit 0; 1 when the job failed or could not be sent; 2 for an\n"
     "unknown queue or device, a bad page list or resolution.",
     cmd_print},
    {"devices", "[--library PATH]",
     "List the output devices the interpreter library (default: the configured\n"
     "one) offers, one a line. Exit 0, or 2 when the library cannot be asked.",
     cmd_devices},
    {"eps", "FILE OUT.eps [--preview tiff4|tiff6|tiff6-packbits|interchange|wmf]\n"
            "      [--user-preview PREVIEW] [--bbox auto|LLX,LLY,URX,URY] [--dpi X]\n"
            "      [--depth 1|4|8|24] [--orientation portrait|landscape|upside-down|seascape]\n"
            "      [--epsf-clip] [--bitmap PAGE.pnm]",
     "Make OUT.eps from FILE as the viewer's PS to EPS and Add EPS Preview do.\n"
     "A file that is not EPS (or any file given --bbox) first becomes an EPS file\n"
     "whose bounding box is computed from the shown page (auto, the default) or\n"
     "given in points. --preview adds a preview of the shown page, cropped to the\n"
     "bounding box: TIFF 4, TIFF 6 (uncompressed or PackBits) or a Windows\n"
     "metafile in a DOS EPS file, or an interchange preview; --user-preview puts\n"
     "a TIFF or metafile file in as the preview. The page is shown at --dpi\n"
     "(72), --depth (24) and --orientation (portrait); --bitmap takes the image\n"
     "from a raw portable bitmap (P4, P5, P6) made at --dpi instead. Exit 0, or\n"
     "2 with the viewer's message.",
     cmd_eps},
    {"eps-extract", "FILE ps|preview OUT",
     "Write the PostScript section or the preview (TIFF, or a metafile with a\n"
     "placeable header) of the DOS EPS file FILE to OUT, as Edit | Extract EPS\n"
     "does. Exit 0, or 2 with the viewer's message (\"Not a DOS EPS file...\").",
     cmd_eps_extract},
    {"text", "FILE [PAGES] [--quick | --cork]",
     "Write the text of FILE's pages to standard output, as Text Extract does:\n"
     "the words in reading order, each followed by a space, one line per text\n"
     "line, a form feed line after each page. PAGES chooses display pages, as\n"
     "\"1-3,5\" (default: all). The words come from the interpreter's text job\n"
     "(--cork: fonts of dvips in the Cork encoding); --quick takes the string\n"
     "literals of the PostScript source instead (not for PDF). Exit 0, or 2.",
     cmd_text},
    {"find", "FILE PATTERN [--quick | --cork] [--count]",
     "Find PATTERN in FILE as Find does (? one character, * any run, blanks\n"
     "separate words that must follow each other, case ignored) and print each\n"
     "match: \"page N LLX LLY URX URY\", the display page and the first word's\n"
     "box in points of the page's default coordinates. With --quick the string\n"
     "literals of each page are searched and only \"page N\" is printed.\n"
     "--count prints only the number of matches (of pages, with --quick).\n"
     "Exit 0 when found, 1 when not, 2 on failure.",
     cmd_find},
};

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong, so that a script reading the output never takes the usage text for a
// result.
void usage(FILE *out)
{
    std::fprintf(out, "usage: pevcli SUBCOMMAND [ARGS]\n       pevcli --help\n\nSubcommands:\n");
    for (const Subcommand &s : subcommands) {
        std::fprintf(out, "  %s %s\n", s.name, s.args);
        const char *p = s.help;
        // Cuts the help text at its newlines without copying it, since each line needs the
        // indentation in front. An empty text prints no line at all.
        while (*p) {
            const char *nl = std::strchr(p, '\n');
            // The precision of %.*s has to be an int, hence the casts. The last line has no
            // newline after it and is measured to the end of the string.
            int len = nl ? static_cast<int>(nl - p) : static_cast<int>(std::strlen(p));
            std::fprintf(out, "      %.*s\n", len, p);
            // Steps over the newline only where there is one. For "ab\ncd" p moves by 3 to "cd",
            // then by 2 onto the terminating null, which ends the loop; one more step there would
            // read past the string.
            p += len + (nl ? 1 : 0);
        }
    }
}

// Standard output as the subcommands write it: a stream of our own over descriptor 1 that
// keeps the reason of the first failed write, which the C library forgets once it has
// dropped what it could not write (a subcommand may flush and fail on its own).
int stdout_error = 0;

// Called by the C library whenever the buffer of the stream made in own_stdout is flushed. The
// first argument is the cookie, which is null and not needed, as the state is in stdout_error.
ssize_t stdout_write(void *, const char *buf, size_t n) {
    // After the first failure nothing more is sent, so no later text can follow a gap in the
    // output, and the first reason is not overwritten by another.
    if (stdout_error) return -1;
    if (!write_all(1, buf, n)) {
        // Zero in stdout_error means that nothing has failed, so a failure that left errno at 0 is
        // recorded as EIO.
        stdout_error = errno ? errno : EIO;
        return -1;
    }
    // A success of write_all stands for the whole buffer; a partial count is never reported.
    return static_cast<ssize_t>(n);
}

// Replaces stdout for the rest of the run. When the stream cannot be made, the old one stays in
// use; stdout_error then stays 0, and main reports a failed write as EIO.
void own_stdout() {
    // Text still waiting in the old stream has to go out first, or it would appear after what is
    // written through the new one.
    std::fflush(stdout);
    // Only writing is provided. Without a close function, closing the stream leaves descriptor 1
    // open.
    cookie_io_functions_t io{nullptr, stdout_write, nullptr, nullptr};
    if (FILE *own = fopencookie(nullptr, "w", io)) {
        // The new stream has no descriptor of its own by which the C library could recognize a
        // terminal, so descriptor 1 is asked here. On a terminal each line then appears as it is
        // finished; into a file or pipe the output goes in larger blocks.
        if (isatty(1)) std::setvbuf(own, nullptr, _IOLBF, 0);
        // The C library's stdout is a variable that can be assigned, so printf and the like use
        // the new stream from here on.
        stdout = own;
    }
}

// Like any command-line program, pevcli runs in the user's locale (file names, texts, the
// reasons of system errors); numbers that reach the interpreter or files are written the
// "C" way regardless. Only the categories the C library consults are read: each costs a
// file to open and map at every start, and the others (paper, address, ...) are never used.
void use_user_locale()
{
    // The empty name takes the locale from the environment. When that names one that is not
    // installed, setlocale changes nothing and the category stays at the "C" locale every program
    // starts in.
    for (int category : {LC_CTYPE, LC_NUMERIC, LC_TIME, LC_COLLATE, LC_MESSAGES})
        std::setlocale(category, "");
}

} // namespace

int main(int argc, char **argv)
{
    // The usage text is the same in every locale: it is printed before the locale is read.
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    // Looked for only in first place: in "pevcli info --help" the option goes to cmd_info.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(stdout);
        return 0;
    }
    for (const Subcommand &s : subcommands) {
        if (std::strcmp(argv[1], s.name) == 0) {
            use_user_locale();
            // Done only once the command is known, so that help and usage errors leave no
            // directory to remove, and before run, which may make scratch files or start threads.
            scratch_begin();
            own_stdout();
            // The command may then end the process itself, in which case the check of standard
            // output below is not reached.
            render_ends_process = true;
            // For "pevcli info a.pdf" argc is 3, so the command gets a count of 1 and argv[0] is
            // "a.pdf".
            int rc = s.run(argc - 2, argv + 2);
            // What a subcommand printed may still wait in the buffer: a full disk behind
            // standard output shows only now, and must not pass for success. A subcommand
            // that failed has said why already.
            int err = std::fflush(stdout) != 0 || std::ferror(stdout)
                          ? (stdout_error ? stdout_error : EIO)
                          : 0;
            // A status other than 0 is kept: a find without a match still returns 1.
            if (err && rc == 0) {
                std::fprintf(stderr, "pevcli %s: cannot write standard output: %s\n", s.name,
                             std::strerror(err));
                rc = 2;
            }
            // Returning from main, rather than _exit, runs the exit handler that removes the
            // scratch directory.
            return rc;
        }
    }
    std::fprintf(stderr, "pevcli: unknown subcommand '%s'\n\n", argv[1]);
    usage(stderr);
    return 2;
}
