// Print and convert jobs without a spooler: Extract, Save As, the EPS wrapper, the
// interpreter's argument file, the runner's command line and starting programs.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "platform/exec.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "print_fixture.h"
#include "settings/options.h"
#include "settings/profile.h"
#include "settings/settings.h"

namespace {

using Strings = std::vector<std::string>;

// extract_to: Extract of `pages` (display order) of the current document into a new file;
// its text.
std::string extract_to(const std::string &out, const std::string &pages, int reverse) {
    // The return value has to be the text, so the helper uses EXPECT: a failed ASSERT returns
    // without a value, which compiles only in a void function. On failure the message from
    // psfile_extract_pages is printed and the caller still goes on with whatever is in the file.
    std::string error;
    EXPECT_EQ(psfile_extract_pages(out.c_str(), pages, reverse, error), 1) << error;
    return read_file(out);
}

// scanned: the written file as the scanner sees it.
struct Scanned {
    // The zeros and the empty list are also what scan gives for a file that cannot be opened or
    // has no document structure, so a test that expects pages fails on its count instead of
    // crashing.
    unsigned pages = 0;
    int order = 0;
    Strings labels;
};
// Runs psscan afresh on the file on disk, apart from the document held in psfile, so a test can
// check what was written while another document is open. What is needed is copied out before
// psfree releases the DOCUMENT and its labels.
Scanned scan(const std::string &path) {
    Scanned s;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    DOCUMENT *doc = psscan(f);
    std::fclose(f);
    if (!doc) return s;
    s.pages = doc->numpages;
    s.order = doc->pageorder;
    for (unsigned i = 0; i < doc->numpages; i++)
        s.labels.push_back(doc->pages[i].label ? doc->pages[i].label : "");
    psfree(doc);
    return s;
}

class Jobs : public PrintTest {
protected:
    // Puts a key straight into the settings file, past the functions that normally store it, so
    // that a test can plant a value of its own choosing. The ASSERT leaves only this helper; the
    // calling test runs on with the failure recorded.
    void write_ini(const std::string &section, const std::string &key, const std::string &value) {
        PROFILE *p = profile_open(szIniFile.c_str());
        ASSERT_NE(p, nullptr);
        profile_write_string(p, section.c_str(), key.c_str(), value.c_str());
        profile_close(p);
    }
};

// One Extract call and what its output must hold. The page numbers are display positions starting
// at 1, and page_lines are the exact "%%Page: label ordinal" lines in file order: the label is
// kept from the source and the ordinal counts afresh from 1.
struct ExtractCase {
    const char *fixture;
    const char *pages;
    int reverse;
    const char *pages_line;
    const char *order_line;
    Strings page_lines;
};

// With pages 1, 2 and 4 reversed, the source labels i, ii and iv come out as iv, ii, i but are
// numbered 1, 2, 3. The written file is checked twice, as text and through a new scan, since a
// line can be well spelt and still not be where the scanner looks for it.
TEST_F(Jobs, ExtractWritesTheChosenPagesWithTheirCommentsRewritten) {
    const ExtractCase cases[] = {
        // (atend) in the header becomes the count; the trailer's lines go.
        {"labelled.ps", "3-5", 0, "%%Pages: 3", "%%PageOrder: Ascend",
         {"%%Page: iii 1", "%%Page: iv 2", "%%Page: v 3"}},
        {"labelled.ps", "1,2,4", 1, "%%Pages: 3", "%%PageOrder: Descend",
         {"%%Page: iv 1", "%%Page: ii 2", "%%Page: i 3"}},
        // A Descend document comes out first page first, labelled Ascend ...
        {"descend.ps", "1-3", 0, "%%Pages: 3", "%%PageOrder: Ascend",
         {"%%Page: 1 1", "%%Page: 2 2", "%%Page: 3 3"}},
        // ... and reversed, in the order of its file, labelled Descend.
        {"descend.ps", "1,3", 1, "%%Pages: 2", "%%PageOrder: Descend",
         {"%%Page: 3 1", "%%Page: 1 2"}},
        // Missing lines are put in before the end of the comments.
        {"no_counts.ps", "2", 0, "%%Pages: 1", "%%PageOrder: Ascend", {"%%Page: 2 1"}},
    };
    int n = 0;
    for (const ExtractCase &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.pages + (c.reverse ? " reversed" : ""));
        open(data_file(c.fixture));
        // Each case writes a file of its own, so no case can pass on the output of the one before
        // it.
        std::string out = dir + "/out" + std::to_string(n++) + ".ps";
        std::string text = extract_to(out, c.pages, c.reverse);
        // Comparing the whole list also proves that there is just one such line: a line left over
        // in the trailer next to the new one in the header would make two. The colon keeps
        // "%%Page:" from matching "%%Pages:".
        EXPECT_EQ(lines_starting(text, "%%Pages:"), Strings{c.pages_line});
        EXPECT_EQ(lines_starting(text, "%%PageOrder:"), Strings{c.order_line});
        EXPECT_EQ(lines_starting(text, "%%Page:"), c.page_lines);
        // The new lines end in CR LF, as such lines always have.
        EXPECT_NE(text.find(std::string(c.pages_line) + "\r\n"), std::string::npos);
        EXPECT_NE(text.find(std::string(c.order_line) + "\r\n"), std::string::npos);
        EXPECT_LT(text.find(c.pages_line), text.find("%%EndComments"));
        Scanned s = scan(out);
        EXPECT_EQ(s.pages, c.page_lines.size());
        EXPECT_EQ(s.order, c.reverse ? DESCEND : ASCEND);
        // The lock on the open document must be released again once Extract is done, or later work
        // on it would be held off.
        EXPECT_EQ(psfile.locked, 0);
    }
    EXPECT_TRUE(scratch_files().empty());
}

// Checks the extracted file by its pixels. The command line tool extracts three pages, then each
// page of the result and its source page are rendered with the same settings and the images
// compared byte for byte.
TEST_F(Jobs, ExtractedPagesRenderLikeTheOriginalPages) {
    const std::string in = data_file("labelled.ps");
    const std::string out = dir + "/picked.ps";
    ASSERT_EQ(run(std::string("'") + PEVCLI + "' extract '" + in + "' 2,4-5 '" + out +
                  "' --reverse"),
              0);
    // Written last to first and marked Descend, so that they still show in the original
    // order: pages 2, 4, 5.
    ASSERT_EQ(lines_starting(read_file(out), "%%Page:"),
              (Strings{"%%Page: v 1", "%%Page: iv 2", "%%Page: ii 3"}));
    // Maps page k of the new file to its page in the source. The file starts with v, but page 1
    // counts in display order: in a Descend file that is the last one written, ii, which is page 2
    // of the source.
    const int original[] = {2, 4, 5};
    for (int k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        std::string a = dir + "/a" + std::to_string(k) + ".png";
        std::string b = dir + "/b" + std::to_string(k) + ".png";
        ASSERT_EQ(run(std::string("'") + PEVCLI + "' render '" + out + "' " + std::to_string(k) +
                      " '" + a + "' --dpi 20 --depth 8 >/dev/null 2>&1"),
                  0);
        ASSERT_EQ(run(std::string("'") + PEVCLI + "' render '" + in + "' " +
                      std::to_string(original[k - 1]) + " '" + b +
                      "' --dpi 20 --depth 8 >/dev/null 2>&1"),
                  0);
        // EXPECT_TRUE on the comparison keeps a failure from printing two binary images, as
        // EXPECT_EQ would. The check below is needed because two empty files are equal too.
        EXPECT_TRUE(read_file(a) == read_file(b));
        EXPECT_FALSE(read_file(a).empty());
    }
    // Different pages do look different, so the comparison above means something.
    std::string p1 = dir + "/p1.png", p2 = dir + "/p2.png";
    run(std::string("'") + PEVCLI + "' render '" + in + "' 1 '" + p1 + "' --dpi 20 --depth 8 >/dev/null 2>&1");
    run(std::string("'") + PEVCLI + "' render '" + in + "' 2 '" + p2 + "' --dpi 20 --depth 8 >/dev/null 2>&1");
    EXPECT_FALSE(read_file(p1) == read_file(p2));
}

TEST_F(Jobs, PevcliExtractRefusesBadPageListsWithExitTwo) {
    const std::string in = data_file("labelled.ps");
    // The document has five pages. The lists fail each for its own reason: below the first page,
    // past the last, a range running backwards, no number at all, and an empty item between two
    // commas.
    for (const char *pages : {"0", "4-9", "2-1", "x", "1,,2"}) {
        SCOPED_TRACE(pages);
        EXPECT_EQ(run(std::string("'") + PEVCLI + "' extract '" + in + "' '" + pages + "' '" +
                      dir + "/x.ps' 2>/dev/null"),
                  2);
    }
    EXPECT_EQ(run(std::string("'") + PEVCLI + "' extract '" + in + "' all '" + dir +
                  "/all.ps'"),
              0);
    EXPECT_EQ(scan(dir + "/all.ps").pages, 5u);
}

// Source and target are the same file here. Opening the target for writing before the source has
// been read would cut the document to nothing, so both commands must still have the old content
// when they write.
TEST_F(Jobs, ExtractAndSaveAsNeverEmptyTheDocumentTheyRead) {
    const std::string doc = dir + "/doc.ps";
    write_file(doc, read_file(data_file("labelled.ps")));
    const std::string original = read_file(doc);

    open(doc);
    // Queued answers stand in for the file dialog. They must be queued before the command, because
    // the dialog is answered while the command runs.
    quiet_shell_queue_filename(doc);
    pevola_saveas();
    EXPECT_EQ(read_file(doc), original);

    open(doc);
    std::string error;
    ASSERT_EQ(psfile_extract_pages(doc.c_str(), "2-3", 0, error), 1) << error;
    Scanned s = scan(doc);
    // The document has been replaced by its own pages 2 and 3. The labels prove that the pages
    // were read from the old content, and the empty scratch directory that no helper file stayed
    // behind.
    EXPECT_EQ(s.labels, (Strings{"ii", "iii"}));
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Jobs, SaveAsCopiesTheDocumentByteForByte) {
    open(data_file("labelled.ps"));
    const std::string out = dir + "/copy.ps";
    quiet_shell_queue_filename(out);
    pevola_saveas();
    EXPECT_EQ(read_file(out), read_file(data_file("labelled.ps")));

    // After the reset no file name is queued, and the dialog then counts as cancelled. A cancel is
    // no error, so no message box may appear.
    quiet_shell_reset();  // Cancel writes nothing
    pevola_saveas();
    EXPECT_TRUE(quiet_shell_boxes().empty());

    // With the document freed the command must refuse before it asks for a file name, with one box
    // and one sound.
    psfile_free(&psfile);
    pevola_saveas();
    EXPECT_EQ(boxes(), "No document open");
    EXPECT_EQ(quiet_shell_sounds(), std::vector<int>{3});
}

TEST_F(Jobs, ExtractCommandAsksForPagesAndFileAndRefusesDocumentsWithoutPages) {
    open(data_file("labelled.ps"));
    // page_select counts from 0, so indexes 1 and 3 select pages 2 and 4, whose labels are ii and
    // iv.
    for (int i = 0; i < 5; i++) psfile.page_select[i] = i == 1 || i == 3;
    psfile.page_reverse = 0;
    const std::string out = dir + "/cmd.ps";
    quiet_shell_queue_page(2);
    quiet_shell_queue_filename(out);
    EXPECT_EQ(pevola_extract(), 1);
    EXPECT_EQ(scan(out).labels, (Strings{"ii", "iv"}));

    // Cancel in the page dialog writes nothing.
    EXPECT_EQ(pevola_extract(), 0);

    write_file(dir + "/plain.ps", "%!\n100 100 moveto 200 200 lineto stroke showpage\n");
    open(dir + "/plain.ps");
    // Drops what earlier calls left in the quiet shell, so that boxes() below holds the message of
    // the next call alone.
    quiet_shell_reset();
    EXPECT_EQ(pevola_extract(), 0);
    EXPECT_EQ(boxes(), "No page numbering available");

    psfile_free(&psfile);
    quiet_shell_reset();
    EXPECT_EQ(pevola_extract(), 0);
    EXPECT_EQ(boxes(), "No document open");
}

// A DOS EPS file without page comments is printed as its PostScript section: the binary
// header and the preview are no PostScript, and a PostScript printer would fail on them.
TEST_F(Jobs, ADosEpsWithoutAnIndexPrintsItsPostScriptSection) {
    // Writes a number as four bytes, lowest first, as the binary header stores them: 30 becomes 1e
    // 00 00 00. The mask keeps one byte of each shift.
    auto dword = [](unsigned long v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; i++) s[size_t(i)] = char((v >> (8 * i)) & 0xff);
        return s;
    };
    // Builds the header of a DOS EPS file: four magic bytes, six numbers of four bytes and two
    // bytes of checksum, 4 + 24 + 2 = 30. So the PostScript starts at offset 30 and a preview
    // behind it at 30 plus the PostScript length. FF FF means that no checksum is given.
    auto header = [&](unsigned long ps_len, unsigned long tiff_begin, unsigned long tiff_len) {
        return "\xc5\xd0\xd3\xc6" + dword(30) + dword(ps_len) + dword(0) + dword(0) +
               dword(tiff_begin) + dword(tiff_len) + "\xff\xff";
    };
    const std::string ps = "%!\n0 0 moveto 100 100 lineto stroke showpage\n";
    const std::string tiff(40, 'T');
    // Both cases must send exactly the PostScript. In the first, the stated length keeps the 40
    // preview bytes out; in the second, the length claims 500 bytes more than the file has, and
    // the copy ends with the file.
    struct Case {
        const char *what;
        std::string file;
        std::string sent;
    } cases[] = {
        {"a preview after it", header(ps.size(), 30 + ps.size(), 40) + ps + tiff, ps},
        {"a section said to run past the end", header(ps.size() + 500, 0, 0) + ps, ps},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir + "/noindex.eps", c.file);
        open(dir + "/noindex.eps");
        // Without page comments the scan leaves no index. This makes sure that the copy below
        // takes the road for documents without one.
        ASSERT_EQ(psfile.doc, nullptr);
        // The document's file must be open while copy_for_printer reads from it; dfclose ends that
        // after the job is written.
        ASSERT_EQ(dfreopen(), 1);
        FILE *f = std::fopen((dir + "/job.ps").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(copy_for_printer(f), 1);
        std::fclose(f);
        dfclose();
        EXPECT_EQ(read_file(dir + "/job.ps"), c.sent);
    }
}

// Letter is 612 x 792 points and the fitted box keeps 36 points free on each side, which leaves
// 540 x 720. A box of 1080 x 1440 gets the scale 540/1080 = 720/1440 = 0.5 and ends at 36 + 540 =
// 576 and 36 + 720 = 756. A box of 290 x 780 is limited by its height: 290 x 720/780 is 267.7, so
// its right edge 303.7 is written as 304.
TEST_F(Jobs, EpsIsFittedToThePaperWhenItsBoxDoesNotLieOnIt) {
    std::strcpy(option.medianame, "Letter");
    struct Case {
        const char *box;
        const char *written_box;
        const char *transform;  // empty: not fitted
    } cases[] = {
        {"0 0 1080 1440", "%%BoundingBox: 36 36 576 756",
         " 36 36 translate\r\n 0.5 0.5 scale\r\n 0 0 translate\r\n"},
        // Only the top edge lies above the paper: fitted all the same.
        // The box ends at the paper's margin: 720/780 x 780 is 720, not a little over.
        {"10 20 300 800", "%%BoundingBox: 36 36 304 756", " 36 36 translate\r\n"},
        {"10 20 300 400", "%%BoundingBox: 10 20 300 400", ""},
        // Boxes without width or height, off the paper: no scale fits them, so they are sent
        // as they stand (never scaled by infinity).
        {"-50 10 -50 400", "%%BoundingBox: -50 10 -50 400", ""},
        {"700 900 700 900", "%%BoundingBox: 700 900 700 900", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        std::string eps = dir + "/e" + std::to_string(n) + ".eps";
        write_file(eps, std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: ") + c.box +
                            "\n%%Pages: 1\n%%EndComments\n0 0 moveto 10 10 lineto stroke\n%%EOF\n");
        open(eps);
        // Only a document scanned as EPS gets the wrapper, so a fixture that was not recognised
        // must stop the test here.
        ASSERT_TRUE(psfile.doc && psfile.doc->epsf);
        ASSERT_EQ(dfreopen(), 1);
        std::string out = dir + "/w" + std::to_string(n++) + ".ps";
        FILE *f = std::fopen(out.c_str(), "wb");
        ASSERT_EQ(copy_for_printer(f), 1);
        std::fclose(f);
        dfclose();
        std::string text = read_file(out);
        // The wrapper's own box comes first in the file; the one of the embedded document follows
        // later with its old numbers, so only the first line is compared.
        EXPECT_EQ(lines_starting(text, "%%BoundingBox:").at(0), c.written_box);
        if (*c.transform)
            EXPECT_NE(text.find(c.transform), std::string::npos) << text;
        else
            EXPECT_EQ(text.find(" scale\r\n"), std::string::npos);
        // The wrapper's lines end in CR LF while the embedded file keeps its plain LF, which shows
        // that its bytes are copied unchanged.
        EXPECT_NE(text.find("%%BeginDocument: " + eps + "\r\n%!PS-Adobe-3.0 EPSF-3.0\n"),
                  std::string::npos);
        // The wrapper adds a line break of its own after the copy, even where the document already
        // ended in one, so %%EndDocument starts a line.
        EXPECT_NE(text.find("%%EOF\n\r\n%%EndDocument\r\n"), std::string::npos);
        // The wrapped job is a page the interpreter prints.
        EXPECT_EQ(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + out + "'"), 0);
    }
}

// One number serves both directions, and so does "600x", whose second half is empty. Text with no
// number at all falls back to 96 in both.
TEST_F(Jobs, ResolutionTextGivesTheDeviceResolution) {
    struct Case {
        const char *text;
        float x, y;
    } cases[] = {{"300", 300, 300}, {"", 96, 96}, {"360x180", 360, 180},
                 {"x", 96, 96},     {"72.5", 72.5f, 72.5f}, {"600x", 600, 600}};
    for (const Case &c : cases) {
        float x = 0, y = 0;
        print_resolution(c.text, &x, &y);
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
    }
}

// The argument file of a job printed to a file: what the runner hands the interpreter.
class ArgumentFile : public Jobs {
protected:
    // Prepares a print to file without starting the runner and returns the argument file line by
    // line. The caller sets device, resolution and other options first. The file and the link's
    // target must be read before printer_drop_job, which removes them and ends the job.
    Strings job_lines() {
        open(data_file("labelled.ps"));
        option.print_to_file = 1;
        option.print_postscript = 0;
        // The name holds a blank and a percent sign on purpose: Ghostscript reads a percent sign
        // in an output name as the start of a page number format.
        quiet_shell_queue_filename(dir + "/out 50%.pdf");
        EXPECT_EQ(dfreopen(), 1);
        int started = pevola_cprint(printer.psname, printer.optname);
        dfclose();
        EXPECT_EQ(started, 1) << boxes();
        std::string text = read_file(printer.optname);
        link_target = printer.outlink.empty() ? "" : link_of(printer.outlink);
        outlink = printer.outlink;
        printer_drop_job();
        Strings lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
        return lines;
    }
    static bool has(const Strings &lines, const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static std::string link_of(const std::string &path) {
        char buf[4096];
        // readlink does not end the text with a zero byte, so the string is built from the
        // returned length. A path that is no link gives -1 and so the empty string.
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : "";
    }
    std::string outlink;      // the link the interpreter writes through
    std::string link_target;  // where it pointed
};

TEST_F(ArgumentFile, NamesDeviceResolutionPixelsAndOutput) {
    std::strcpy(option.printer_device, "ljet4");
    std::strcpy(option.printer_resolution, "300");
    option.gsinclude = "/usr/share/ghostscript/x";
    Strings lines = job_lines();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "-I\"/usr/share/ghostscript/x\"");
    EXPECT_EQ(lines[1], "-dNOPAUSE");
    EXPECT_EQ(lines[2], "-dSAFER");
    EXPECT_EQ(lines[3], "-sDEVICE=ljet4");
    EXPECT_EQ(lines[4], "-dDEVICEXRESOLUTION=300");
    EXPECT_EQ(lines[5], "-dDEVICEYRESOLUTION=300");
    // A4 is 595 x 842 points.
    EXPECT_EQ(lines[6], "-dDEVICEWIDTH=2479");
    // Pixels are points times resolution over 72, with the fraction dropped: 595 x 300 / 72 =
    // 2479.2 gives 2479 and 842 x 300 / 72 = 3508.3 gives 3508.
    EXPECT_EQ(lines[7], "-dDEVICEHEIGHT=3508");
    // The output goes through a link in the scratch directory into a hidden directory
    // beside the file chosen ("out 50%.pdf"), whatever bytes that file's name holds.
    EXPECT_EQ(lines[8], "-sOutputFile=\"" + outlink + "/out\"");
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // the given text. The rest of the name differs from run to run.
    EXPECT_EQ(outlink.rfind(scratch + "/pvo", 0), 0u) << outlink;
    EXPECT_EQ(link_target.rfind(dir + "/.out 50%.pdf.pv", 0), 0u) << link_target;
    EXPECT_TRUE(scratch_files().empty());
    struct stat st;
    EXPECT_NE(stat(link_target.c_str(), &st), 0);  // gone with the job
}

// A size in points needs no resolution to be worked out, so neither pixel sizes nor resolution
// lines are required for this device. The loop checks that no line names a device or a resolution.
TEST_F(ArgumentFile, UniprintGetsThePageInPointsOnly) {
    std::strcpy(option.printer_device, "uniprint");
    Strings lines = job_lines();
    EXPECT_TRUE(has(lines, "-dDEVICEWIDTHPOINTS=595"));
    EXPECT_TRUE(has(lines, "-dDEVICEHEIGHTPOINTS=842"));
    for (const std::string &l : lines) {
        EXPECT_EQ(l.find("-sDEVICE="), std::string::npos);
        EXPECT_EQ(l.find("RESOLUTION"), std::string::npos);
    }
}

TEST_F(ArgumentFile, CarriesOffsetsOptionsPropertiesOtherArgumentsAndFixedMedia) {
    std::strcpy(option.printer_device, "pdfwrite");
    std::strcpy(option.printer_resolution, "72.5x144");
    option.gsother = "-dQUIET \"-sPAPERSIZE=a 4\"";
    option.print_fixed_media = 1;
    // The checks below show how a stored property becomes an argument: the blanks leave the name
    // and the first of the listed values is the one in force, so "Bits Per Pixel" with "1, 8"
    // gives -dBitsPerPixel=1.
    ASSERT_EQ(property_store("pdfwrite", 'd', "Bits Per Pixel", "1, 8"), 1);
    ASSERT_EQ(property_store("pdfwrite", 's', "ColorConversionStrategy", "Gray,RGB"), 1);
    std::vector<PROPERTY> props;
    ASSERT_TRUE(get_properties("pdfwrite", props));
    // The second property is switched off and the list saved again together with the page offsets
    // 10.5 and -3, which come back in the PageOffset line.
    props[1].value = not_defined;
    properties_save("pdfwrite", props, "10.5", "-3");
    set_device_options("pdfwrite", "-dCompatibilityLevel=1.4 \"-sSubject=a b\" -dFastWebView");
    // The key in the settings file is the type letter followed by the name, so sPDFTitle becomes
    // -sPDFTitle=. The blank in the value makes the whole argument need quotes.
    write_ini("pdfwrite", "sPDFTitle", "Hello World");

    Strings lines = job_lines();
    EXPECT_TRUE(has(lines, "-dDEVICEXRESOLUTION=72.5"));
    EXPECT_TRUE(has(lines, "-dDEVICEYRESOLUTION=144"));
    EXPECT_TRUE(has(lines, "-c \"<< /PageOffset [10.5 -3] >> setpagedevice\""));
    // Each extra argument on a line of its own; a value with a blank stays one argument.
    EXPECT_TRUE(has(lines, "-dCompatibilityLevel=1.4"));
    EXPECT_TRUE(has(lines, "\"-sSubject=a b\""));
    EXPECT_TRUE(has(lines, "-dFastWebView"));
    EXPECT_TRUE(has(lines, "\"-sPDFTitle=Hello World\""));
    EXPECT_TRUE(has(lines, "-dBitsPerPixel=1"));
    // Not defined: stays in the settings, is not passed.
    for (const std::string &l : lines) EXPECT_EQ(l.find("ColorConversionStrategy"), std::string::npos);
    EXPECT_TRUE(has(lines, "-dQUIET"));
    EXPECT_TRUE(has(lines, "\"-sPAPERSIZE=a 4\""));
    // The closing -f ends the PostScript that -c began; without it the arguments after it would be
    // read as PostScript as well.
    EXPECT_TRUE(has(lines, "-c << /Policies << /PageSize 5 >> /PageSize [595 842] "
                           "/InputAttributes << 0 << /PageSize [595 842] >> >> >> "
                           "setpagedevice -f"));
    EXPECT_EQ(lines.back(), "-c save pop -f");
}

// No file name is queued, so the dialog is cancelled. By then dfreopen has run and the job has
// been named, so the cancel has to clear psname and remove the file.
TEST_F(Jobs, CancelledOutputNameLeavesNoJobFile) {
    open(data_file("labelled.ps"));
    option.print_to_file = 1;
    option.print_postscript = 0;
    ASSERT_EQ(dfreopen(), 1);
    EXPECT_EQ(pevola_cprint(printer.psname, printer.optname), 0);
    dfclose();
    EXPECT_TRUE(printer.psname.empty());
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Jobs, PdfIsRefusedOnThePostScriptPrinterRoad) {
    const std::string pdf = dir + "/doc.pdf";
    ASSERT_EQ(run("ps2pdf '" + data_file("labelled.ps") + "' '" + pdf + "'"), 0);
    open(pdf);
    option.print_postscript = 1;
    // The queue need not exist: the PDF is refused before anything is sent, and the only box is
    // the one about PDF.
    option.printer_queue = "anything";
    ASSERT_EQ(dfreopen(), 1);
    EXPECT_EQ(pevola_cprint(printer.psname, printer.optname), 0);
    dfclose();
    EXPECT_EQ(boxes(), "Can't print PDF to a PostScript printer.  Use File | Extract");
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Jobs, ChosenPdfPagesPrintToAFileThroughTheRunnerWithSafer) {
    const std::string pdf = dir + "/doc with blanks.pdf";
    ASSERT_EQ(run("ps2pdf '" + data_file("labelled.ps") + "' '" + pdf + "'"), 0);
    open(pdf);
    ASSERT_EQ(pdf_makedoc(1, 5), 1);  // as the viewer learns the pages when it shows the PDF
    // Selects the first and the last of the five pages, so the output must have two.
    for (int i = 0; i < 5; i++) psfile.page_select[i] = i == 0 || i == 4;
    option.safer = 1;
    option.print_to_file = 1;
    option.print_postscript = 0;
    std::strcpy(option.printer_device, "pdfwrite");
    std::strcpy(option.printer_resolution, "72");
    const std::string out = dir + "/printed.pdf";
    quiet_shell_queue_filename(out);
    // The runner inherits this environment. Qt then works without a display, so the variable must
    // be set before the program is started.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(dfreopen(), 1);
    ASSERT_EQ(pevola_print(), 1) << boxes();
    // The document can be closed while the runner is still working, since the runner reads the job
    // files and not this handle.
    dfclose();
    int status = -1;
    // Waits at most a minute for the runner to end. Only after that is the output complete and the
    // scratch directory cleaned, so the checks must follow it.
    ASSERT_EQ(wait_pgm(&printer.prog, 60000, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("pdfinfo '" + out + "' | grep -q '^Pages: *2$'"), 0);
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Jobs, ALongScratchDirectoryStillPrints) {
    // The runner is given its arguments one by one: no command line to outgrow.
    std::string longdir = dir + "/";
    while (longdir.size() < 103) longdir += "x";
    ASSERT_EQ(mkdir(longdir.c_str(), 0700), 0);
    // The scratch directory is taken from TEMP, so the long path gets into the names of the job
    // files that are handed to the runner.
    setenv("TEMP", longdir.c_str(), 1);
    open(data_file("labelled.ps"));
    option.print_to_file = 1;
    option.print_postscript = 0;
    std::strcpy(option.printer_device, "pdfwrite");
    std::strcpy(option.printer_resolution, "72");
    const std::string out = dir + "/long.pdf";
    quiet_shell_queue_filename(out);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(dfreopen(), 1);
    ASSERT_EQ(pevola_print(), 1) << boxes();
    dfclose();
    int status = -1;
    ASSERT_EQ(wait_pgm(&printer.prog, 60000, &status), 1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(out).compare(0, 5, "%PDF-"), 0);
    // grep ends with 1 when it gets no line, so 1 means an empty directory; -A lists hidden files
    // as well.
    EXPECT_EQ(run("ls -A '" + longdir + "' | grep -q ."), 1);  // the runner cleaned up
}

// Sends each word through interpreter_arg_line and a real Ghostscript, which defines it as a
// string and prints it back. This tests the quoting against the program that reads it and not
// against a second copy of the rules.
TEST_F(Jobs, EveryArgumentReachesTheInterpreterAsOneArgumentAsWritten) {
    const Strings words = {"plain", "a b", "back\\slash", "q\"uote", "trail\\", "two\\\\",
                           "mixed \\\" and", "\\\"", "tab\there", "\"", "", "\" \"", "a\" b"};
    for (const std::string &w : words) {
        SCOPED_TRACE(w);
        std::string line;
        ASSERT_TRUE(interpreter_arg_line("-sPevolaProbe=" + w, line));
        // The marks around the word make blanks at its ends and the empty word visible in the
        // output.
        write_file(dir + "/args", line + "\n-c\n(<) print PevolaProbe print (>) print\n");
        // The program is started without a shell, so only Ghostscript's own reading of the
        // argument file can change the word.
        Ran r = run_process({"/usr/bin/gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE",
                             "@" + dir + "/args"},
                            30000);
        EXPECT_EQ(r.out, "<" + w + ">") << r.err;
    }
    std::string line;
    // No line gives these: a line break, a NUL, and blanks with a trailing backslash.
    EXPECT_FALSE(interpreter_arg_line("-sX=a b\\", line));
    EXPECT_FALSE(interpreter_arg_line("-sX=a\nb", line));
    // The length 7 is given because the constructor would otherwise stop at the NUL and test
    // "-sX=a", which is a good argument.
    EXPECT_FALSE(interpreter_arg_line(std::string("-sX=a\0b", 7), line));
}

// The output must be the one the user chose in the dialog. Ghostscript also takes it from -o and
// from -sOutputFile with # for the equals sign, and a %pipe% name runs a command, so each spelling
// must be refused from each of the three places where settings come from.
TEST_F(Jobs, SettingsThatWouldNameTheOutputOrAPipeRefuseTheJob) {
    struct Case {
        const char *where;  // "options", "property" or "other"
        const char *value;
    } cases[] = {
        {"options", "-dFoo -sOutputFile=\"%pipe%touch X\""},
        {"options", "-o /tmp/elsewhere.pdf"},
        {"options", "-sOutputFile#/tmp/elsewhere.pdf"},
        {"property", "%pipe%touch X"},
        {"other", "-dQUIET -sOutputFile=%pipe%id"},
        {"other", "\"-c (%pipe%id) (w) file\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.value);
        reset_state();
        open(data_file("labelled.ps"));
        option.print_to_file = 1;
        option.print_postscript = 0;
        std::strcpy(option.printer_device, "pdfwrite");
        if (!std::strcmp(c.where, "options")) set_device_options("pdfwrite", c.value);
        if (!std::strcmp(c.where, "property")) write_ini("pdfwrite", "sOutputFile", c.value);
        if (!std::strcmp(c.where, "other")) option.gsother = c.value;
        quiet_shell_queue_filename(dir + "/out.pdf");
        ASSERT_EQ(dfreopen(), 1);
        EXPECT_EQ(pevola_cprint(printer.psname, printer.optname), 0);
        dfclose();
        EXPECT_EQ(boxes().rfind("The printer settings hold an argument that is not passed", 0), 0u)
            << boxes();
        EXPECT_TRUE(scratch_files().empty());
        // The output directory is a hidden one beside the chosen file, its name starting with
        // ".out". grep finding none shows that the refusal came before it was made.
        EXPECT_EQ(run("ls -A '" + dir + "' | grep -q '^\\.out'"), 1);  // no output begun
        // Both settings are taken back, so that the next case is refused for its own value and not
        // for this one.
        set_device_options("pdfwrite", "");
        write_ini("pdfwrite", "sOutputFile", "[Not defined]");
    }
}

TEST_F(Jobs, AResolutionThatIsNoNumberOfDotsRefusesTheJob) {
    // Each number must lie from 1 to 10000, and in a pair both count, so 300x0 fails. nan is
    // neither below 1 nor above 10000, so a check that only looks for numbers outside the range
    // would let it pass. Empty text is valid because it means the fallback of 96.
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {{"300", true},  {"360x180", true}, {"", true},      {"0", false},
                 {"-5", false},  {"nan", false},    {"inf", false},  {"1e30", false},
                 {"300x0", false}, {"10001", false}, {"72.5", true}};
    for (const Case &c : cases) EXPECT_EQ(print_resolution_check(c.text), c.valid) << c.text;

    open(data_file("labelled.ps"));
    option.print_to_file = 1;
    option.print_postscript = 0;
    std::strcpy(option.printer_device, "ljet4");
    std::strcpy(option.printer_resolution, "-5");
    quiet_shell_queue_filename(dir + "/out.prn");
    ASSERT_EQ(dfreopen(), 1);
    EXPECT_EQ(pevola_cprint(printer.psname, printer.optname), 0);
    dfclose();
    EXPECT_EQ(boxes(), "The resolution \"-5\" is not one or two numbers of dots per inch from 1 "
                       "to 10000, as 300 or 360x180.");
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Jobs, ARunnerEndedBySignalHasItsFilesRemovedAndIsReported) {
    open(data_file("labelled.ps"));
    option.print_to_file = 1;
    option.print_postscript = 0;
    std::strcpy(option.printer_device, "pdfwrite");
    quiet_shell_queue_filename(dir + "/killed.pdf");
    ASSERT_EQ(dfreopen(), 1);
    ASSERT_EQ(pevola_cprint(printer.psname, printer.optname), 1) << boxes();
    dfclose();
    // Kept as a copy, because the job's fields in printer may be cleared when the runner ends and
    // the path is still needed to see that the directory is gone.
    const std::string outdir = printer.outdir;
    ASSERT_FALSE(outdir.empty());
    // A runner that is killed at once, as the system's out-of-memory killer would.
    write_file(dir + "/killed-runner", "#!/bin/sh\nkill -9 $$\n");
    chmod((dir + "/killed-runner").c_str(), 0755);
    runner_program = dir + "/killed-runner";
    ASSERT_EQ(start_runner(), 1);
    // Put back right after the start and before any ASSERT on the result of the wait, since
    // runner_program is shared and a later test would otherwise start the wrong program.
    runner_program = "pevgs";
    int status = 0;
    ASSERT_EQ(wait_pgm(&printer.prog, 30000, &status), 1);
    // A killed runner has no exit code and could not clean up after itself, so the removal checked
    // below must have been done on this side.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(scratch_files().empty());
    struct stat st;
    EXPECT_NE(stat(outdir.c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/killed.pdf").c_str(), &st), 0);
    // The window is told: a message box posted for the window thread.
    std::vector<ShellMessage> posted;
    quiet_shell_set_handler([&](const ShellMessage &m) { posted.push_back(m); });
    // A wait of 0 takes what is already queued and ends the loop when nothing is left; the handler
    // collects each message.
    while (quiet_shell_wait_message(0)) {
    }
    // The handler refers to the local vector, so it is taken out before the test can return.
    quiet_shell_set_handler(nullptr);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, UM_MESSAGE_BOX);
    EXPECT_EQ(posted[0].p1, 4112);
}

// The folder does not exist, so the output cannot be begun beside the chosen file. The box must
// give the full path and the system's reason, and the job files must go.
TEST_F(Jobs, AnOutputThatCannotBeBegunIsReported) {
    open(data_file("labelled.ps"));
    option.print_to_file = 1;
    option.print_postscript = 0;
    std::strcpy(option.printer_device, "pdfwrite");
    quiet_shell_queue_filename(dir + "/no/such/dir/out.pdf");
    ASSERT_EQ(dfreopen(), 1);
    EXPECT_EQ(pevola_cprint(printer.psname, printer.optname), 0);
    dfclose();
    EXPECT_EQ(boxes(), "The output file " + dir +
                           "/no/such/dir/out.pdf cannot be written: No such file or directory");
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(Jobs, ProgramsStartFromTheProgramDirectoryThenThePath) {
    PROG prog{};
    int rc = -1;
    std::string tried;
    ASSERT_EQ(exec_pgm("true", {}, &prog, &rc, &tried), 1);
    EXPECT_EQ(tried, "true");  // not beside the tests: found on the path
    EXPECT_EQ(prog.valid, 1);
    int status = -1;
    ASSERT_EQ(wait_pgm(&prog, 10000, &status), 1);
    EXPECT_EQ(status, 0);
    // Arguments arrive one by one, untouched by any shell.
    std::string out = dir + "/args";
    // In sh -c the first argument after the script becomes $0 and the others "$@", so the script
    // writes to the path in $0 and prints the remaining three with a bar after each. A second
    // shell on the way would split "a b", run $(x) or end the command at the semicolon.
    ASSERT_EQ(exec_pgm("/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "$(x)", ";"},
                       &prog, &rc, &tried),
              1);
    ASSERT_EQ(wait_pgm(&prog, 10000), 1);
    EXPECT_EQ(read_file(out), "a b|$(x)|;|");

    // prog still holds the result of the last good start, so this also checks that a failed one
    // sets valid back to 0. The reason is returned in rc as an errno value.
    EXPECT_EQ(exec_pgm("no-such-program-pevola", {}, &prog, &rc, &tried), 0);
    EXPECT_EQ(rc, ENOENT);
    EXPECT_EQ(prog.valid, 0);
}

// The two job files are made by hand, so start_runner can be tested without preparing a document.
// It has to remove them itself, as no runner will.
TEST_F(Jobs, ARunnerThatCannotStartIsReportedAndTheJobFilesGo) {
    write_file(scratch + "/pvoptBBBBBB", "x");
    write_file(scratch + "/pvjobBBBBBB", "x");
    printer.optname = scratch + "/pvoptBBBBBB";
    printer.psname = scratch + "/pvjobBBBBBB";
    runner_program = "missing-runner-pevola";
    EXPECT_EQ(start_runner(), 0);
    runner_program = "pevgs";
    EXPECT_EQ(boxes().rfind("Can't run \"missing-runner-pevola ", 0), 0u) << boxes();
    // 2 is the value of ENOENT, the error of a program that is not found.
    EXPECT_NE(boxes().find("rc = 2"), std::string::npos);
    EXPECT_EQ(quiet_shell_help_topic(), 714);
    EXPECT_EQ(quiet_shell_sounds(), std::vector<int>{4});
    EXPECT_EQ(printer.prog.valid, 0);
    EXPECT_TRUE(scratch_files().empty());
}

}  // namespace
