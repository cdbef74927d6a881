// The open document: opening (gzip, bzip2, PDF, DOS EPS, EPS checks, media), becoming the
// current document, reopening and closing around each use, change detection, the summary
// and the recent files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <atomic>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "tests/docfiles/posted.h"
#include "view/view.h"
#include "tests/support/files.h"
#include "tests/support/doseps.h"

namespace {

// The second page has the empty label "()" so that the summary test can see it numbered by
// position. The media line names A4, which matches the bounding box.
const char *kThreePages =
    "%!PS-Adobe-3.0\n"
    "%%Title: Three pages\n"
    "%%Pages: 3\n"
    "%%BoundingBox: 0 0 595 842\n"
    "%%DocumentMedia: a4 595 842 80 white ()\n"
    "%%EndComments\n"
    "%%BeginProlog\n"
    "/x 1 def\n"
    "%%EndProlog\n"
    "%%Page: 1 1\n"
    "showpage\n"
    "%%Page: () 2\n"
    "showpage\n"
    "%%Page: 3 3\n"
    "showpage\n"
    "%%Trailer\n"
    "%%EOF\n";

// Skips every name that begins with a dot, which covers "." and "..". A directory that cannot be
// opened gives the same empty list as an empty one.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Meant for paths with a slash: "/tmp/pv123456" splits into "/tmp" and "pv123456". Without a slash
// both functions return the whole string.
std::string dir_of(const std::string &path) { return path.substr(0, path.rfind('/')); }
std::string base_of(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// Compares the whole text, including a final newline where the message has one. Loops over several
// cases reset the quiet shell first, so that a box from an earlier case is not taken for the
// present one.
bool box_shown(const std::string &text) {
    for (const auto &b : quiet_shell_boxes())
        if (b == text) return true;
    return false;
}

// The current document, the pending one, the options and the recent files are globals of the
// process. Each test therefore gets a directory of its own, and the globals are put back both
// before and after it.
class DocFiles : public ::testing::Test {
protected:
    std::string dir;   // this test's files
    std::string temp;  // what TEMP names

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/pevdocXXXXXX";
        dir = mkdtemp(tmpl);
        temp = dir + "/Scratch";
        mkdir(temp.c_str(), 0700);
        setenv("TEMP", temp.c_str(), 1);
        // TMPDIR is the next choice after TEMP, so one inherited from the environment could
        // otherwise receive scratch files unnoticed.
        unsetenv("TMPDIR");
        reset_state();
    }
    void TearDown() override {
        // The documents are released before their directory is removed. Scratch copies that a
        // debugging test kept lie under the same directory and go with it.
        reset_state();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void reset_state() {
        psfile_free(&psfile);
        // The exchange takes the record and leaves nullptr in one step, so whoever receives it is
        // its only owner and frees it once.
        if (PSFILE *p = pending.psfile.exchange(nullptr)) e_free_psfile(p);
        pending.now = pending.abort = pending.pagenum = pending.resize = pending.next = 0;
        debug = 0;
        gsdll.state = ISTATE_CLOSED;
        gsdll.hmodule = nullptr;
        // This clears every option, so the settings the tests count on must be assigned after it.
        // Together they describe an A4 page, menu item 309, with a user size of 612 by 792.
        option = OPTION{};
        std::strcpy(option.medianame, "A4");
        option.media = 309;
        option.user_width = 612;
        option.user_height = 792;
        option.xdpi = option.ydpi = 96;
        option.orientation = 221;
        for (auto &f : last_files) f.clear();
        last_files_count = 0;
        selectname.clear();
        history_reset();
        quiet_shell_reset();
        quiet_shell_box_answer(MBID_OK);
        // Called for its effect alone: it empties the posted queue and also the buffer that
        // posted.cpp keeps between calls, so no message passes from one test to the next.
        take_posted();
        gs_clearmess();
    }
    // Replaces a file of the same name. The temporary stream is closed at the end of its
    // statement, so the content is complete on disk when the path is returned.
    std::string write(const std::string &name, const std::string &content) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // With -c the plain file stays beside the compressed one, and tests can compare the two. The
    // path is put in single quotes for the shell, so it must not contain one itself.
    std::string gzip(const std::string &path) {
        std::string cmd = "gzip -c '" + path + "' > '" + path + ".gz'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path + ".gz";
    }
    // groff_document: a real two-page document from groff.
    std::string groff_document() {
        std::string src = write("doc.ms", ".LP\nFirst page.\n.bp\n.LP\nSecond page.\n");
        std::string out = dir + "/doc.ps";
        std::string cmd = "groff -Tps -ms '" + src + "' > '" + out + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return out;
    }
    // select: opens `path` as the current document (interpreter not running).
    void select(const std::string &path) {
        pevola_selectfile(path.c_str());
        // A failure here leaves only select(), not the test that called it.
        ASSERT_EQ(psfile.name, path);
    }
};

// --- Opening ----------------------------------------------------------------------------

TEST_F(DocFiles, GzipDocumentIsIndexedThroughScratchCopyInTemp) {
    std::string plain = groff_document();
    std::string gz = gzip(plain);
    for (int dbg : {0, 1}) {
        SCOPED_TRACE(dbg);
        debug = dbg;
        PSFILE *p = pevola_openfile(gz.c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->gzip, 1);
        EXPECT_EQ(p->name, gz);
        EXPECT_EQ(dir_of(p->tname), temp);
        // Searching backwards from position 0 can match only at the start, so this reads as
        // "begins with pv".
        EXPECT_EQ(base_of(p->tname).rfind("pv", 0), 0u);
        EXPECT_EQ(psfile_name(p), p->tname);
        EXPECT_EQ(read_file(p->tname), read_file(plain));
        ASSERT_NE(p->doc, nullptr);
        ASSERT_EQ(p->doc->numpages, 2u);
        // The index refers to the decompressed bytes.
        std::string text = read_file(p->tname);
        EXPECT_EQ(text.compare(p->doc->pages[1].begin, 8, "%%Page: "), 0);
        EXPECT_NE(gs_copymess().find("Uncompressing " + gz + " to " + p->tname + "\n"),
                  std::string::npos);
        EXPECT_EQ(p->length, static_cast<long>(text.size()));
        // With the debug switch the index is listed in the log, for the copy's offsets.
        std::string log = gs_copymess();
        // One comparison covers both passes: the text must be in the log with the switch on and
        // absent with it off.
        EXPECT_EQ(log.find("DSC dump for " + gz + "\n") != std::string::npos, dbg == 1);
        EXPECT_EQ(log.find("End of DSC dump\n") != std::string::npos, dbg == 1);
        gs_clearmess();

        // The name is copied now because the record is moved from and deleted below, and the file
        // must still be looked for afterwards.
        std::string scratch = p->tname;
        psfile_free(&psfile);
        // Makes the opened record the current document by hand. Only the emptied shell is deleted:
        // the scratch copy now belongs to psfile and must outlive p.
        psfile = std::move(*p);
        delete p;
        // Opening another document releases the old one and its scratch copy.
        select(write("other.ps", kThreePages));
        EXPECT_EQ(exists(scratch), dbg == 1) << "kept only when debugging";
        // Removes the copy kept in the debugging pass. In the other pass it is already gone and
        // the failing call does no harm.
        unlink(scratch.c_str());
    }
}

TEST_F(DocFiles, ScratchFilesGoToTempThenTmpdirThenTmp) {
    std::string tmpdir = dir + "/Tmpdir";
    mkdir(tmpdir.c_str(), 0700);
    // A directory that is named but does not exist is passed over like an unset variable: with
    // TEMP at /no/such/dir the file lands in Tmpdir. Each case sets or clears both variables, so
    // nothing carries over from the one before.
    struct Case {
        const char *temp;
        const char *tmpdir;
        std::string want;
    } cases[] = {
        {temp.c_str(), tmpdir.c_str(), temp},
        {nullptr, tmpdir.c_str(), tmpdir},
        {"/no/such/dir", tmpdir.c_str(), tmpdir},
        {nullptr, nullptr, "/tmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        if (c.temp) setenv("TEMP", c.temp, 1);
        else unsetenv("TEMP");
        if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1);
        else unsetenv("TMPDIR");
        std::string name;
        FILE *f = gp_open_scratch_file(szScratch, name, "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(dir_of(name), c.want);
        // Two letters "pv" and six more characters.
        EXPECT_EQ(base_of(name).size(), 8u);
        EXPECT_EQ(base_of(name).rfind("pv", 0), 0u);
        std::fclose(f);
        std::string again;
        // The first file still exists at this point, so the second call has to find another name.
        FILE *g = gp_open_scratch_file(szScratch, again, "wb");
        ASSERT_NE(g, nullptr);
        EXPECT_NE(again, name);
        std::fclose(g);
        // The last case writes to /tmp, outside the test's directory, where TearDown would not
        // remove the files.
        unlink(name.c_str());
        unlink(again.c_str());
    }
}

TEST_F(DocFiles, RefusedOpensLeaveNoDocumentAndSayWhy) {
    std::string truncated = gzip(write("t.ps", std::string(kThreePages) + std::string(4000, 'x')));
    std::string bytes = read_file(truncated);
    // Half the file keeps the gzip header but loses the checksum and length at the end, so it is
    // recognised as gzip and then fails while being unpacked.
    truncated = write("cut.ps.gz", bytes.substr(0, bytes.size() / 2));
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {dir + "/missing.ps", "File '" + dir + "/missing.ps' does not exist"},
        {write("b.ps.bz2", "BZh91AY&SY\x01\x02\x03"),
         "This is a bzip2 file.  Please uncompress it first."},
        {truncated, "Failed to gunzip file"},
        // A directory opens for reading here but holds no document.
        {temp, "File '" + temp + "' does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        quiet_shell_reset();
        EXPECT_EQ(pevola_openfile(c.path.c_str()), nullptr);
        EXPECT_TRUE(box_shown(c.message));
        EXPECT_EQ(quiet_shell_status(), 0) << "status text cleared";
    }
    // Looked at once after all the cases, since TEMP is where the truncated file would have been
    // unpacked.
    std::vector<std::string> left;
    for (const auto &n : names_in(temp)) left.push_back(n);
    EXPECT_TRUE(left.empty()) << "a failed decompression leaves no scratch file";
}

// What the scanner warns about a document reaches the user, not only the log.
TEST_F(DocFiles, ScannerWarningsAreShownInAMessageBox) {
    // The third case writes "atend" without the parentheses the convention asks for, which makes
    // it an invalid box. It stands on the third line, and the warning gives that number.
    struct Case {
        std::string content;
        std::string warning;
    } cases[] = {
        {"", "Warning: empty file.\n"},
        {"\033%-12345X@PJL JOB\n@PJL ENTER LANGUAGE = POSTSCRIPT\n",
         "Warning: error skipping PJL prologue.\n"},
        {"%!PS-Adobe-3.0\n%%Title: x\n%%BoundingBox: atend\n%%EndComments\n%%Page: 1 1\n"
         "showpage\n%%EOF\n",
         "Invalid %%BoundingBox on line 3\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        quiet_shell_reset();
        PSFILE *p = pevola_openfile(write("warned.ps", c.content).c_str());
        EXPECT_TRUE(box_shown(c.warning));
        // The test leaves open whether such a document is opened or refused; only the warning
        // counts.
        if (p) e_free_psfile(p);
    }
}

TEST_F(DocFiles, MissingZlibAsksAndOffersHelp) {
    // The library name is a global that reset_state() does not restore, so it is saved here.
    // Unloading comes first so that load_zlib() has to look for the new name.
    std::string saved = zlib_library;
    unload_zlib();
    zlib_library = "libpevola-no-such-zlib.so.1";
    for (int answer : {MBID_OK, MBID_CANCEL}) {
        quiet_shell_reset();
        set_help_topic(0);
        quiet_shell_box_answer(answer);
        EXPECT_EQ(load_zlib(), 0);
        EXPECT_TRUE(box_shown(load_string(845)));
        // Answering OK leads to help topic 719. Cancel leaves the topic at the 0 set before the
        // call.
        EXPECT_EQ(quiet_shell_help_topic(), answer == MBID_OK ? 719 : 0);
    }
    quiet_shell_reset();
    std::string gz = gzip(write("z.ps", kThreePages));
    EXPECT_EQ(pevola_openfile(gz.c_str()), nullptr);
    EXPECT_TRUE(box_shown("Failed to gunzip file"));
    // The checks above use EXPECT, so a failing one still reaches this line and later tests get
    // the real library back.
    zlib_library = saved;
    EXPECT_EQ(load_zlib(), 1);
}

TEST_F(DocFiles, PdfIsRecognisedWithoutIndex) {
    std::string pdf = write("a.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    PSFILE *p = pevola_openfile(pdf.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ispdf, 1);
    EXPECT_EQ(p->doc, nullptr);
    // After opening, the file is neither held open nor marked in use; dfreopen() does that around
    // each use.
    EXPECT_EQ(p->file, nullptr);
    EXPECT_EQ(p->locked, 0);
    EXPECT_TRUE(quiet_shell_boxes().empty());
    e_free_psfile(p);
}

TEST_F(DocFiles, PrefixesAndDocumentKindsShowInSummary) {
    // The same three-page text appears with different prefixes and once with ignore_dsc set, so
    // the type shown depends on what precedes the header and on the option as well as on the
    // comments.
    struct Case {
        std::string content;
        int ignore_dsc;
        std::string type;
    } cases[] = {
        {kThreePages, 0, "DSC"},
        {std::string("\x04") + kThreePages, 0, "Ctrl-D followed by DSC"},
        {std::string("\033%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\n") + kThreePages, 0,
         "PJL followed by DSC"},
        {kThreePages, 1, "Ignoring DSC comments"},
        {"%!\nshowpage\n", 0, "No DSC comments"},
        {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n", 0, "EPS"},
        {"%PDF-1.4\n", 0, "Portable Document Format"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        option.ignore_dsc = c.ignore_dsc;
        select(write("k.ps", c.content));
        std::vector<INFO_ROW> rows = info_init();
        // The rows carry items 411 to 421 in order, so row i is item 411 + i and row 1 is the
        // document type.
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(rows[1].item, 412);
        EXPECT_EQ(rows[1].text, c.type);
        if (!psfile.doc) {
            // Rows 2 to 9 are filled from the index and stay blank without one. The rows before
            // and after them do not depend on it.
            for (int i = 2; i <= 9; i++) EXPECT_EQ(rows[i].text, "") << rows[i].item;
        }
    }
}

TEST_F(DocFiles, SummaryOfDscDocument) {
    // Without a document there is a single row instead of eleven.
    EXPECT_EQ(info_init().size(), 1u);
    EXPECT_EQ(info_init()[0].text, "No File");
    select(write("three.ps", kThreePages));
    // Page numbers count from 1, so 2 refers to pages[1]. The summary shows its label in quotes
    // and then its number.
    psfile.pagenum = 2;
    display.width = 794;
    display.height = 1123;
    std::vector<INFO_ROW> rows = info_init();
    // Items 414, 416 and 417 are empty because the document has no comment to fill them. The media
    // row keeps the name and size and drops the weight, colour and type.
    std::vector<std::pair<int, std::string>> want = {
        {411, psfile.name}, {412, "DSC"}, {413, "Three pages"}, {414, ""},
        {415, "0 0 595 842"}, {416, ""}, {417, ""}, {418, "a4 595 842"}, {419, "3"},
        {420, "\"2\"   2"}, {421, "794 x 1123"}};
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(rows[i].item, want[i].first);
        EXPECT_EQ(rows[i].text, want[i].second) << rows[i].item;
    }
    // The empty label "()" was numbered by its position; the selection starts cleared.
    EXPECT_STREQ(psfile.doc->pages[1].label, "2");
    ASSERT_NE(psfile.page_select, nullptr);
    for (unsigned i = 0; i < psfile.doc->numpages; i++) EXPECT_EQ(psfile.page_select[i], 0);
}

const char kEpsBody[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n"
                        "0 0 moveto 100 100 lineto stroke\n%%EOF\n";

// dos_eps: a DOS EPS file: the 30-byte header, the PostScript, then `tail` bytes.
std::string dos_eps(unsigned long ps_extra, unsigned long mf_begin, unsigned long mf_len,
                    unsigned long tiff_begin, unsigned long tiff_len, size_t tail) {
    // The header claims ps_extra bytes more than are written, which is how a case makes the
    // PostScript run past the end. The tail is plain filler, so the cases turn on offsets and
    // lengths and not on preview data.
    const std::string ps = kEpsBody;
    const std::string h = DosEpsHeader{.ps_length = ps.size() + ps_extra, .wmf_begin = mf_begin,
                                       .wmf_length = mf_len, .tiff_begin = tiff_begin,
                                       .tiff_length = tiff_len}
                              .bytes();
    return h + ps + std::string(tail, 'T');
}

TEST_F(DocFiles, DosEpsSectionsMustLieInsideTheFile) {
    const unsigned long end_ps = 30 + std::strlen(kEpsBody);  // header and PostScript
    // A preview that starts at end_ps with 50 bytes ends exactly with the 50-byte tail and is
    // accepted; 51 is one too many. In the wrapping case, end_ps + 0xffffffff cut to 32 bits is
    // end_ps - 1, which looks as if it lay inside the file, yet it must be refused.
    struct Case {
        const char *what;
        std::string content;
        bool indexed;
        int preview;
    } cases[] = {
        {"tiff inside", dos_eps(0, 0, 0, end_ps, 50, 50), true, 627},
        {"tiff and metafile", dos_eps(0, end_ps, 20, end_ps + 20, 30, 50), true, 628},
        {"tiff past the end", dos_eps(0, 0, 0, end_ps + 1000, 50, 50), false, 627},
        {"tiff running past the end", dos_eps(0, 0, 0, end_ps, 51, 50), false, 627},
        {"postscript past the end", dos_eps(10, 0, 0, 0, 0, 0), false, 0},
        {"tiff length wrapping", dos_eps(0, 0, 0, end_ps, 0xffffffffUL, 50), false, 627},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        quiet_shell_reset();
        std::string path = write("d.eps", c.content);
        PSFILE *p = pevola_openfile(path.c_str());
        ASSERT_NE(p, nullptr) << "the document stays open either way";
        EXPECT_EQ(p->doc != nullptr, c.indexed);
        EXPECT_EQ(box_shown(load_string(670)), !c.indexed);
        // The preview kind is compared only for accepted files; the numbers in the refused rows
        // are not checked. With both previews present the expected kind is 628, with a TIFF alone
        // 627.
        if (c.indexed) {
            EXPECT_EQ(p->preview, c.preview);
        }
        e_free_psfile(p);
    }
}

// Without an index, what is PostScript in a DOS EPS file is its PostScript section, as far
// as the file holds it; the header is judged before the scan, so that offsets past the end
// are message 670 and never "empty file".
TEST_F(DocFiles, DosEpsWithoutIndexIsReadFromItsPostScriptSection) {
    const std::string ps = kEpsBody;
    const std::string no_dsc = "%!\n0 0 moveto 100 100 lineto stroke showpage\n";
    auto header = [](unsigned long ps_begin, unsigned long ps_len, unsigned long tiff_begin,
                     unsigned long tiff_len) {
        return DosEpsHeader{.ps_begin = ps_begin, .ps_length = ps_len, .tiff_begin = tiff_begin,
                            .tiff_length = tiff_len}
            .bytes();
    };
    const std::string tiff(40, 'T');
    // The expected range is the header's section cut to the file. A length 500 too large ends at
    // 30 + ps.size(), where the file ends. With all ones the start lies past the end too, so both
    // limits become the file's end and the range is empty.
    struct Case {
        const char *what;
        std::string content;
        bool bad_header;
        long begin, end;  // the section sent
    } cases[] = {
        {"no DSC comments", header(30, no_dsc.size(), 30 + no_dsc.size(), 40) + no_dsc + tiff,
         false, 30, 30 + (long)no_dsc.size()},
        {"PostScript running past the end", header(30, ps.size() + 500, 0, 0) + ps, true, 30,
         30 + (long)ps.size()},
        {"preview past the end", header(30, ps.size(), 5000, 40) + ps + tiff, true, 30,
         30 + (long)ps.size()},
        {"all ones", header(0xffffffffUL, 0xffffffffUL, 0xffffffffUL, 0xffffffffUL) + ps, true,
         30 + (long)ps.size(), 30 + (long)ps.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        quiet_shell_reset();
        PSFILE *p = pevola_openfile(write("n.eps", c.content).c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->doc, nullptr);
        EXPECT_EQ(box_shown(load_string(670)), c.bad_header);
        EXPECT_FALSE(box_shown("Warning: empty file.\n"));
        EXPECT_EQ(p->ps_section, 1);
        // Starting from -1 makes an output that was never written fail the comparison, since no
        // expected offset is negative.
        PS_OFFSET begin = -1, end = -1;
        psfile_ps_range(p, nullptr, &begin, &end);
        EXPECT_EQ(begin, c.begin);
        EXPECT_EQ(end, c.end);
        e_free_psfile(p);
    }
    // A plain file is PostScript from its first byte to its last.
    std::string plain = write("plain.ps", no_dsc);
    PSFILE *p = pevola_openfile(plain.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ps_section, 0);
    // This call passes an open file where the loop above passed none, so the range is checked both
    // ways.
    FILE *f = fopen(plain.c_str(), "rb");
    PS_OFFSET begin = -1, end = -1;
    psfile_ps_range(p, f, &begin, &end);
    fclose(f);
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, (PS_OFFSET)no_dsc.size());
    e_free_psfile(p);
}

TEST_F(DocFiles, EpsBoundingBoxChecks) {
    // The page is the A4 set in reset_state(), 595 by 842 points: a box starting at x 600 or y 900
    // misses it, and so does one ending at x -10. With clipping on, message 760 is not given and
    // an inverted box gets 761 instead.
    struct Case {
        const char *box;
        int clip;
        int message;
    } cases[] = {
        {"-200 0 -10 100", 0, 760},  // wholly left of the page
        {"0 900 100 1000", 0, 760},  // above an A4 page
        {"600 0 700 100", 0, 760},   // right of an A4 page
        {"0 0 100 100", 0, 0},
        {"-200 0 -10 100", 1, 0},    // clipping shows it anyway
        {"100 100 50 50", 1, 761},   // inverted
        {"100 100 50 50", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.box) + (c.clip ? " clip" : ""));
        quiet_shell_reset();
        option.epsf_clip = c.clip;
        std::string path = write("b.eps", std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: ") +
                                              c.box + "\n%%EndComments\nshowpage\n");
        PSFILE *p = pevola_openfile(path.c_str());
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->doc, nullptr);
        std::vector<std::string> boxes = quiet_shell_boxes();
        if (c.message) {
            // Exactly one box, so a document never gets both messages or the same one twice.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], load_string(c.message));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        e_free_psfile(p);
    }
}

TEST_F(DocFiles, DocumentMediaSelectsMenuItemOrUserSize) {
    // The order of the rows matters. The two named sizes must leave the user size at the 612 by
    // 792 from reset_state(), and the later rows change it for good, since the options are not
    // reset between cases.
    struct Case {
        const char *media;
        int want_media;
        int width, height;
        bool warns;
    } cases[] = {
        {"a4 595 842 80 white ()", 309, 612, 792, false},
        {"Letter 612 792 0 () ()", 301, 612, 792, false},
        {"Plain 500 700 0 white ()", 317, 500, 700, false},
        {"Banner 6000 700 0 white ()", 317, 6000, 700, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.media);
        quiet_shell_reset();
        // Item 305 is not the answer in any row, so the media must really have been changed by the
        // opening.
        option.media = 305;
        std::string path = write("m.ps", std::string("%!PS-Adobe-3.0\n%%DocumentMedia: ") +
                                             c.media + "\n%%EndComments\n%%Page: 1 1\nshowpage\n");
        PSFILE *p = pevola_openfile(path.c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(option.media, c.want_media);
        EXPECT_EQ(quiet_shell_checked(MENU_MEDIA, c.want_media), 1);
        EXPECT_EQ(option.user_width, c.width);
        EXPECT_EQ(option.user_height, c.height);
        // A named paper supplies its own width, 612 for Letter and 595 for A4. Item 317 takes the
        // user width, even the 6000 that also brings up a warning.
        EXPECT_EQ(get_paper_width(), c.want_media == 301 ? 612 : c.want_media == 309 ? 595 : c.width);
        EXPECT_EQ(box_shown(load_string(840)), c.warns);
        e_free_psfile(p);
    }
}

// --- Becoming the current document ----------------------------------------------------------

TEST_F(DocFiles, DisplayQueuesDocumentForInterpreter) {
    std::string path = write("q.ps", kThreePages);
    // An earlier entry in the history, so that an index of 1 with page 1 first proves a restart
    // and not an empty start.
    history_add(7);
    pevola_displayfile(path.c_str());
    PSFILE *p = pending.psfile;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, path);
    EXPECT_EQ(p->pagenum, 1);
    EXPECT_EQ(pending.now, 1);
    EXPECT_EQ(pending.abort, 0);
    EXPECT_EQ(history.index, 1) << "history restarts with page 1";
    EXPECT_EQ(history.pages[0], 1);
    EXPECT_EQ(last_files[0], path);

    // A second document while the first is still pending is refused and released.
    std::string gz = gzip(write("r.ps", kThreePages));
    // A gzip file is used because it has a scratch copy: an empty TEMP afterwards shows that the
    // refused record was really released.
    pevola_displayfile(gz.c_str());
    EXPECT_TRUE(box_shown("pending.psfile is already set"));
    EXPECT_EQ(pending.psfile, p);
    EXPECT_TRUE(names_in(temp).empty()) << "the refused record's scratch copy is deleted";
}

TEST_F(DocFiles, DisplayAbortsARunningDocumentWithoutIndex) {
    // An abort is asked for only when three things hold: the library is loaded, the current
    // document has no index, and the interpreter is busy or stopped at a page. Each of the last
    // three rows breaks at least one of them, and the new document is queued all the same.
    struct Case {
        bool loaded;
        bool current_doc;
        int state;
        int abort;
    } cases[] = {
        {true, false, ISTATE_BUSY, 1}, {true, false, ISTATE_PAGE, 1},
        {true, false, ISTATE_IDLE, 0}, {true, true, ISTATE_BUSY, 0},
        {false, false, ISTATE_CLOSED, 0},
    };
    std::string noindex = write("n.ps", "%!\nshowpage\n");
    std::string path = write("q.ps", kThreePages);
    for (const Case &c : cases) {
        reset_state();
        select(c.current_doc ? path : noindex);
        // Serves as a loaded library; only the fact that its address is not null matters.
        static int module;
        // Set after select(), because selecting while the interpreter runs would leave the old
        // document in place.
        gsdll.hmodule = c.loaded ? &module : nullptr;
        gsdll.state = c.state;
        pevola_displayfile(path.c_str());
        EXPECT_EQ(pending.abort, c.abort) << c.loaded << c.current_doc << c.state;
        EXPECT_EQ(pending.now, 1);
    }
    gsdll.hmodule = nullptr;
}

TEST_F(DocFiles, SelectWaitsForCloseWhileInterpreterRuns) {
    std::string first = write("first.ps", kThreePages);
    std::string second = write("second.ps", kThreePages);
    // The interpreter is closed at this point, so the document is replaced at once and a title
    // message is posted.
    pevola_selectfile(("   " + first).c_str());
    EXPECT_EQ(psfile.name, first) << "leading spaces are skipped";
    std::vector<Posted> posted = take_posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, UM_TITLE);

    gsdll.state = ISTATE_IDLE;
    pevola_selectfile(second.c_str());
    EXPECT_EQ(psfile.name, first) << "not replaced under the interpreter";
    // The new name is kept for later and command 106 is posted; the old document stays until then.
    // The recent files already list the new one.
    EXPECT_EQ(selectname, second);
    posted = take_posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, SHELL_WM_COMMAND);
    EXPECT_EQ(posted[0].p1, 106);
    EXPECT_EQ(last_files[0], second);
    EXPECT_EQ(quiet_shell_status(), 0);
}

TEST_F(DocFiles, OpenAndSelectAskForTheFileFirst) {
    std::string path = write("asked.ps", kThreePages);
    // No file name has been queued, which the quiet shell treats as a cancelled dialog.
    pevola_select();  // cancelled
    EXPECT_TRUE(psfile.name.empty());
    quiet_shell_queue_filename(path);
    pevola_select();
    EXPECT_EQ(psfile.name, path);
    quiet_shell_queue_filename(path);
    // The same question leads elsewhere: pevola_display() puts the document in pending, while
    // pevola_select() made it current directly.
    pevola_display();
    ASSERT_NE(pending.psfile, nullptr);
    EXPECT_EQ(pending.psfile.load()->name, path);
}

TEST_F(DocFiles, RecentFilesKeepFourNewestFirst) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5; i++) paths.push_back(write("f" + std::to_string(i) + ".ps", kThreePages));
    // The queued record is taken out and freed each time, since a second document would be refused
    // while one is pending.
    auto open = [&](const std::string &path) {
        pevola_displayfile(path.c_str());
        if (PSFILE *p = pending.psfile.exchange(nullptr)) e_free_psfile(p);
    };
    for (int i = 0; i < 4; i++) open(paths[i]);
    EXPECT_EQ(last_files_count, 4);
    open(paths[1]);
    // After four openings the order is 3, 2, 1, 0. Opening 1 again moves it to the front without a
    // second entry, giving 1, 3, 2, 0; opening 4 then pushes 0 off the end.
    std::vector<std::string> want = {paths[1], paths[3], paths[2], paths[0]};
    for (int i = 0; i < 4; i++) EXPECT_EQ(last_files[i], want[i]);
    open(paths[4]);
    want = {paths[4], paths[1], paths[3], paths[2]};
    for (int i = 0; i < 4; i++) EXPECT_EQ(last_files[i], want[i]);
    EXPECT_EQ(last_files_count, 4);
    // A file that does not open is not remembered.
    open(dir + "/missing.ps");
    EXPECT_EQ(last_files[0], paths[4]);
}

// --- Reopen and close around each use -------------------------------------------------------

TEST_F(DocFiles, ReopenMarksFileInUseUntilClosed) {
    // Some of the messages below, such as 784 for closing a file that is not open, are posted only
    // with the debug switch on.
    debug = 1;
    select(write("u.ps", kThreePages));
    ASSERT_EQ(dfreopen(), 1);
    ASSERT_NE(psfile.file, nullptr);
    EXPECT_EQ(psfile.locked, 1);
    // The first line is 15 characters with its newline, so 16 bytes hold it exactly with the
    // terminator.
    char buf[16] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, psfile.file), nullptr);
    EXPECT_STREQ(buf, "%!PS-Adobe-3.0\n");

    EXPECT_EQ(dfreopen(), 0) << "only one user at a time";
    EXPECT_EQ(take_delayed_boxes(), std::vector<int>{780});
    EXPECT_NE(psfile.file, nullptr) << "the owner's file stays open";

    dfclose();
    EXPECT_EQ(psfile.file, nullptr);
    EXPECT_EQ(psfile.locked, 0);
    dfclose();
    EXPECT_EQ(take_delayed_boxes(), std::vector<int>{784});
    debug = 0;
    dfclose();
    EXPECT_TRUE(take_delayed_boxes().empty());

    psfile_free(&psfile);
    // Having no document is reported even with debugging off, and the refused call must not leave
    // the file marked in use.
    EXPECT_EQ(dfreopen(), 0);
    EXPECT_EQ(take_delayed_boxes(), std::vector<int>{649});
    EXPECT_EQ(psfile.locked, 0);
}

TEST_F(DocFiles, ReopenRefusesChangedFile) {
    for (int dbg : {0, 1}) {
        reset_state();
        debug = dbg;
        std::string path = write("c.ps", kThreePages);
        select(path);
        // Appending changes the length. The size alone is then enough to refuse the file, even if
        // the clock has not moved on a whole second.
        std::ofstream(path, std::ios::app) << "% one more line\n";
        EXPECT_EQ(dfreopen(), 0);
        EXPECT_EQ(psfile.file, nullptr);
        EXPECT_EQ(psfile.locked, 0);
        EXPECT_EQ(psfile.name, path) << "a changed file stays the document";
        EXPECT_EQ(take_delayed_boxes(), dbg ? std::vector<int>{783} : std::vector<int>{});
    }
    // Same size, other time.
    reset_state();
    std::string path = write("t.ps", kThreePages);
    select(path);
    // The time is set back by 100 seconds instead of rewriting the file, which could fall within
    // the same second. An older time must count as a change too.
    struct utimbuf times = {psfile.mtime - 100, psfile.mtime - 100};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    EXPECT_EQ(dfreopen(), 0);
}

TEST_F(DocFiles, ReopenClosesDocumentWhoseFileVanished) {
    std::string plain = write("v.ps", kThreePages);
    std::string gz = gzip(plain);
    for (const std::string &path : {plain, gz}) {
        SCOPED_TRACE(path);
        reset_state();
        debug = 1;
        select(path);
        // For the gzip file this is the scratch copy, so the document is closed although the
        // compressed original still exists.
        unlink(psfile_name(&psfile).c_str());
        EXPECT_EQ(dfreopen(), 0);
        EXPECT_EQ(take_delayed_boxes(), std::vector<int>{782});
        // Unlike a changed file, which stays the document, a vanished one is given up completely.
        EXPECT_TRUE(psfile.name.empty());
        EXPECT_TRUE(psfile_name(&psfile).empty()) << "nothing is left to read";
        EXPECT_EQ(psfile.locked, 0);
    }
}

TEST_F(DocFiles, PdfReopenChecksAndClosesAtOnce) {
    select(write("p.pdf", "%PDF-1.5\n"));
    // Success here leaves no open file and no mark, so there is nothing for dfclose() to undo.
    EXPECT_EQ(dfreopen(), 1);
    EXPECT_EQ(psfile.file, nullptr);
    EXPECT_EQ(psfile.locked, 0);
}

TEST_F(DocFiles, ActivationRedisplaysChangedFile) {
    // The redisplay command is posted only when the file has changed, the option is on and nobody
    // is reading the file. Each of the other rows breaks one of these conditions.
    struct Case {
        bool change;
        int redisplay;
        bool in_use;
        bool posts;
    } cases[] = {
        {true, 1, false, true},
        {true, 0, false, false},
        {false, 1, false, false},
        {true, 1, true, false},
    };
    for (const Case &c : cases) {
        reset_state();
        option.redisplay = c.redisplay;
        std::string path = write("a.ps", kThreePages);
        select(path);
        // Selecting the document posted a title message; it is discarded so that the count of one
        // below refers to the reload alone.
        take_posted();
        if (c.change) std::ofstream(path, std::ios::app) << "%\n";
        if (c.in_use) psfile.locked = 1;  // as while the interpreter reads it
        reload_if_changed();
        std::vector<Posted> posted = take_posted();
        bool redisplay = posted.size() == 1 && posted[0].msg == SHELL_WM_COMMAND &&
                         posted[0].p1 == 210;
        EXPECT_EQ(redisplay, c.posts) << c.change << c.redisplay << c.in_use;
        // Checking for a change must leave the mark as it found it: set if a reader had it, clear
        // otherwise.
        EXPECT_EQ(psfile.locked, c.in_use ? 1 : 0);
        // The test set this mark itself without opening a file, so it clears it directly and not
        // through dfclose().
        psfile.locked = 0;
    }
}

TEST_F(DocFiles, ReopenFromTwoThreadsGivesTheFileToOne) {
    select(write("w.ps", kThreePages));
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&] {
            if (dfreopen()) wins++;
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(wins, 1);
    // Each of the seven losers leaves one message. The threads are joined first, so all of them
    // have been posted by now.
    EXPECT_EQ(take_delayed_boxes().size(), 7u);
    // The file is closed by a thread that did not open it; its use is not tied to the thread that
    // won.
    dfclose();
}

}  // namespace
