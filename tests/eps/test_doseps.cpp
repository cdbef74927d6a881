// DOS EPS files: extracting their sections, supplying a preview of one's own, reading back
// what was written, and the refusals.
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "settings/options.h"
#include "tests/eps/eps_fixtures.h"
#include "interp/interp.h"
#include "view/command.h"
#include "interp/display.h"
#include "view/view.h"

namespace {

// dos_eps: a DOS EPS file of `ps` with a metafile and/or a TIFF section.
std::string dos_eps(const std::string &ps, const std::string &wmf, const std::string &tiff) {
    // Low byte first: 300 is 0x012C and becomes 2C 01 00 00.
    auto le = [](unsigned v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; i++) s[(size_t)i] = (char)(v >> (8 * i));
        return s;
    };
    // The header takes 30 bytes: a 4-byte mark, six 4-byte fields and 2 closing bytes. With 200
    // bytes of PostScript and a 22-byte metafile, the metafile starts at 230 and the TIFF at 252.
    // An absent section gets offset 0 and length 0.
    unsigned mf_at = wmf.empty() ? 0 : 30 + (unsigned)ps.size();
    unsigned tiff_at = tiff.empty() ? 0 : 30 + (unsigned)(ps.size() + wmf.size());
    std::string h = "\xC5\xD0\xD3\xC6" + le(30) + le((unsigned)ps.size()) + le(mf_at) +
                    le((unsigned)wmf.size()) + le(tiff_at) + le((unsigned)tiff.size()) + "\xff\xff";
    return h + ps + wmf + tiff;
}

// The explicit length keeps the zero bytes, at which a plain C string would end.
const std::string plain_wmf = std::string("\x01\x00\x09\x00", 4) + "rest of a metafile";
// The 4-byte key and 18 filler bytes make up the 22-byte placeable header, with the plain metafile
// right behind it.
const std::string placeable_wmf = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(18, 'h') +
                                  plain_wmf;
const std::string some_tiff = "II*\0 and a tiff body";

class DosEps : public EpsTest {
protected:
    // extract: Edit | Extract EPS (162 or 163) into `out`; the file-type list offered is
    // recorded too.
    int extract(int id, const std::string &out) {
        // The name has to be queued before the command runs, since the command's file dialog takes
        // its answer from that queue.
        quiet_shell_queue_filename(out);
        return eps_command(id);
    }
};

// Every case reuses the same file names, so each pass rewrites the input and opens it again before
// extracting. The PostScript must come out unchanged whichever previews surround it.
TEST_F(DosEps, ExtractsEachSectionAndGivesAMetafileItsPlaceableHeader) {
    const std::string ps = eps_text(0, 0, 300, 200);
    struct Case {
        const char *what;
        std::string wmf, tiff;
        std::string preview;  // what Preview writes
    } cases[] = {
        {"tiff only: unchanged", "", some_tiff, some_tiff},
        {"both: the metafile wins", placeable_wmf, some_tiff, placeable_wmf},
        {"metafile without placeable header", plain_wmf, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(path("d.eps"), dos_eps(ps, c.wmf, c.tiff));
        open_document(path("d.eps"));
        ASSERT_EQ(extract(IDM_EXTRACTPS, path("ps.out")), 1);
        EXPECT_EQ(read_bytes(path("ps.out")), ps);
        ASSERT_EQ(extract(IDM_EXTRACTPRE, path("pre.out")), 1);
        std::string pre = read_bytes(path("pre.out"));
        // An empty expected preview marks the case where the output is no plain copy of a section:
        // the tool has to put a 22-byte header in front of the metafile.
        if (!c.preview.empty()) {
            EXPECT_EQ(pre, c.preview);
            continue;
        }
        ASSERT_EQ(pre.size(), 22 + plain_wmf.size());
        EXPECT_EQ(pre.substr(22), plain_wmf);
        // The key bytes D7 CD C6 9A read as a little-endian number.
        EXPECT_EQ(le32(pre, 0), 0x9AC6CDD7u);
        // Left and top sit at 6 and 8, so right and bottom follow at 10 and 12. The box 0 0 300
        // 200 starts at the origin, which makes them equal to its size.
        EXPECT_EQ(le16(pre, 10), 300u);  // the bounding box's width and height
        EXPECT_EQ(le16(pre, 12), 200u);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DosEps, PlainEpsAndMissingPreviewAreRefusedWithoutAFile) {
    write_bytes(path("plain.eps"), eps_text(0, 0, 10, 10));
    write_bytes(path("ps-only.eps"), dos_eps(eps_text(0, 0, 10, 10), "", ""));
    for (const char *name : {"plain.eps", "ps-only.eps"}) {
        quiet_shell_reset();
        open_document(path(name));
        // The plain file has no sections, so both extractions fail; the other has PostScript but
        // no preview, so one fails. Each refusal must add exactly one box and one error sound.
        int wanted = std::string(name) == "plain.eps" ? 2 : 1;
        int refused = 0;
        for (int id : {IDM_EXTRACTPS, IDM_EXTRACTPRE}) refused += extract(id, path("x.out")) == 0;
        EXPECT_EQ(refused, wanted) << name;
        EXPECT_EQ(boxes(), std::vector<std::string>((size_t)wanted,
                                                    "Not a DOS EPS file orNo binary preview"))
            << name;
        EXPECT_EQ(quiet_shell_sounds(), std::vector<int>((size_t)wanted, SND_ERROR));
    }
    // Only the refused preview left no file; the PostScript of ps-only.eps was written.
    EXPECT_EQ(read_bytes(path("x.out")), eps_text(0, 0, 10, 10));
}

TEST_F(DosEps, EmptySectionGivesAnEmptyFileAndABadHeaderLeavesNothingToExtract) {
    const std::string ps = eps_text(0, 0, 10, 10);
    // A TIFF section that is there but holds nothing.
    std::string file = dos_eps(ps, "", "x");
    // The section is built with one byte so that the header gets a real offset. Dropping that byte
    // and zeroing the low byte of the length at 24 leaves an offset equal to the file size and a
    // length of 0.
    file.pop_back();
    file[24] = 0;
    write_bytes(path("empty.eps"), file);
    open_document(path("empty.eps"));
    // A nonzero offset is enough for the section to count as present, so this succeeds where an
    // offset of 0 is refused.
    ASSERT_EQ(extract(IDM_EXTRACTPRE, path("zero.out")), 1);
    EXPECT_EQ(read_bytes(path("zero.out")), "");
    EXPECT_EQ(read_bytes(path("empty.eps")).size(), 30 + ps.size());

    // A TIFF that claims 1000 bytes more than the file holds: the open warns and keeps no
    // structure, so there is nothing to extract.
    std::string claimed = dos_eps(ps, "", some_tiff);
    unsigned long len = some_tiff.size() + 1000;
    // All four length bytes are rewritten, because a value above 1000 does not fit in the lowest
    // one.
    for (int i = 0; i < 4; i++) claimed[24 + (size_t)i] = (char)(len >> (8 * i));
    write_bytes(path("long.eps"), claimed);
    // The reset comes before the open because the header warning is raised while opening, and the
    // list below expects it first.
    quiet_shell_reset();
    open_document(path("long.eps"));
    EXPECT_EQ(extract(IDM_EXTRACTPRE, path("long.out")), 0);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"DOS EPS header is bad.  Ignoring DSC comments.",
                                                 "Not a DOS EPS file orNo binary preview"}));
}

TEST_F(DosEps, UserPreviewIsTakenByItsFirstBytes) {
    const std::string ps = eps_text(0, 0, 50, 50);
    write_bytes(path("doc.eps"), ps);
    open_document(path("doc.eps"));
    struct Case {
        const char *what;
        std::string preview;
        // Picks the header fields to check: offset and length are at 12 and 16 for a metafile, at
        // 20 and 24 for a TIFF.
        bool metafile;
        std::string section;  // empty: refused with 758
    } cases[] = {
        {"little-endian TIFF", some_tiff, false, some_tiff},
        {"big-endian TIFF", "MM\0*big", false, "MM\0*big"},
        {"plain metafile", plain_wmf, true, plain_wmf},
        {"placeable metafile loses its 22-byte header", placeable_wmf, true, plain_wmf},
        {"a PNG", "\x89PNG\r\n\x1a\n", false, ""},
        {"an empty file", "", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        quiet_shell_reset();
        write_bytes(path("user.bin"), c.preview);
        // The order of the queue matters: the command asks for the preview to read first and for
        // the output second.
        quiet_shell_queue_filename(path("user.bin"));
        quiet_shell_queue_filename(path("out.eps"));
        // Earlier cases wrote this same file, so without the removal a refused case would find
        // their output.
        std::remove(path("out.eps").c_str());
        int done = eps_command(IDM_MAKEEPSU);
        if (c.section.empty()) {
            EXPECT_EQ(done, 0);
            EXPECT_EQ(boxes(), std::vector<std::string>{"Preview file is not TIFF or Windows Metafile"});
            EXPECT_EQ(read_bytes(path("out.eps")), "") << "no file";
            continue;
        }
        ASSERT_EQ(done, 1);
        std::string eps = read_bytes(path("out.eps"));
        EXPECT_EQ(section(eps, 30, le32(eps, 8)), ps);
        size_t at = c.metafile ? le32(eps, 12) : le32(eps, 20);
        size_t len = c.metafile ? le32(eps, 16) : le32(eps, 24);
        // The offset of the other kind must be 0, since a file carries one preview here.
        EXPECT_EQ(le32(eps, c.metafile ? 20 : 12), 0u);
        // The preview follows the PostScript directly and runs to the end of the file, with no
        // padding on either side.
        EXPECT_EQ(at, 30 + ps.size());
        EXPECT_EQ(at + len, eps.size());
        EXPECT_EQ(eps.substr(at), c.section);
    }
}

// What we write opens again as a DOS EPS file with the same PostScript, byte for byte; a
// preview added to it replaces the first.
TEST_F(DosEps, WrittenFilesScanAgainAndASecondPreviewReplacesTheFirst) {
    const std::string ps = eps_text(0, 0, 40, 30, "%%Page: 1 1\n0 0 moveto 40 30 lineto stroke\n"
                                                  "%%Trailer\n");
    write_bytes(path("doc.eps"), ps);
    open_document(path("doc.eps"));
    // A one-pixel checkerboard of 40 by 30, the size of the document's box at 72 dpi.
    DibBlock image = make_dib(40, 30, 8, [](int x, int y) { return (unsigned)((x ^ y) & 1); });
    show_image(image);
    quiet_shell_queue_filename(path("one.eps"));
    ASSERT_EQ(eps_command(IDM_MAKEEPST6P), 1);
    // From here the tool's own output is the open document, so the commands below start from a DOS
    // EPS file and not from plain PostScript.
    open_document(path("one.eps"));
    ASSERT_NE(psfile.doc, nullptr);
    ASSERT_NE(psfile.doc->doseps, nullptr);
    EXPECT_EQ(psfile.doc->numpages, 1u);
    ASSERT_EQ(extract(IDM_EXTRACTPS, path("one.ps")), 1);
    EXPECT_EQ(read_bytes(path("one.ps")), ps);

    quiet_shell_queue_filename(path("two.eps"));
    // The image is still shown, so the metafile is made from the same page. Only the PostScript
    // section of one.eps may be carried over.
    ASSERT_EQ(eps_command(IDM_MAKEEPSW), 1);
    std::string two = read_bytes(path("two.eps"));
    EXPECT_EQ(section(two, 30, le32(two, 8)), ps);
    EXPECT_EQ(le32(two, 20), 0u) << "the TIFF is gone";
    // The metafile ends exactly where the file does, so nothing of the first preview trails behind
    // it.
    EXPECT_EQ(le32(two, 12) + le32(two, 16), two.size());
}

// Choosing the open document itself as the output replaces it with the new file instead of
// destroying what is being copied.
TEST_F(DosEps, OutputOverTheOpenDocumentKeepsItsPostScript) {
    const std::string ps = eps_text(0, 0, 40, 30);
    write_bytes(path("self.eps"), ps);
    open_document(path("self.eps"));
    DibBlock image = make_dib(40, 30, 1, [](int x, int) { return (unsigned)(x & 1); });
    show_image(image);
    quiet_shell_queue_filename(path("self.eps"));
    ASSERT_EQ(eps_command(IDM_MAKEEPST4), 1);
    std::string eps = read_bytes(path("self.eps"));
    EXPECT_EQ(section(eps, 30, le32(eps, 8)), ps);
    // No scratch or half-written files are left beside it.
    std::string listing;
    run_program({"ls", "-A", dir}, &listing);
    // The option -A lists hidden names too, so an exact match also rules out leftover dot files.
    EXPECT_EQ(listing, "self.eps\n");
}

// The dispatcher's refusals for the previews.
TEST_F(DosEps, PreviewCommandsRefuseWhatTheyCannotDo) {
    write_bytes(path("page.ps"), "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n");
    write_bytes(path("doc.eps"), eps_text(0, 0, 10, 10));
    DibBlock image = make_dib(10, 10, 8, [](int, int) { return 1u; });
    show_image(image);
    struct Case {
        const char *what;
        const char *file;
        // Runs after the defaults are restored and the file is open, so each case departs from an
        // acceptable state in its own way.
        void (*set)();
        std::vector<std::string> boxes;
        std::vector<int> sounds;
    } cases[] = {
        {"not EPS", "page.ps", [] {},
         {"This document is not an EPS file.  Use 'File | PS to EPS' to make one."}, {SND_ERROR}},
        {"landscape chosen", "doc.eps", [] { option.orientation = IDM_LANDSCAPE; },
         {"You must use Portrait orientation."}, {SND_PAGE}},
        {"turned by automatic orientation", "doc.eps",
         [] {
             // The chosen orientation stays Portrait here; the turned display alone must cause the
             // refusal.
             option.auto_orientation = 1;
             display.orientation = 3;
         },
         {"You must use Portrait orientation."}, {SND_PAGE}},
        {"interpreter busy", "doc.eps", [] { gsdll.state = ISTATE_BUSY; }, {}, {SND_BUSY}},
        {"no document", nullptr, [] {}, {"No document open"}, {SND_NOTOPEN}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases change globals that outlast them, so each pass sets them again. Freeing the
        // document matters for the last case, which opens none.
        option.orientation = IDM_PORTRAIT;
        option.auto_orientation = 0;
        display.orientation = 0;
        gsdll.state = ISTATE_PAGE;
        psfile_free(&psfile);
        if (c.file) open_document(path(c.file));
        c.set();
        for (int id : {IDM_MAKEEPSI, IDM_MAKEEPST4, IDM_MAKEEPST6U, IDM_MAKEEPST6P, IDM_MAKEEPSW}) {
            // Resetting for each command keeps its boxes and sounds apart from those of the
            // command before.
            quiet_shell_reset();
            quiet_shell_queue_filename(path("refused.eps"));
            EXPECT_EQ(eps_command(id), 0) << id;
            EXPECT_EQ(boxes(), c.boxes) << id;
            EXPECT_EQ(quiet_shell_sounds(), c.sounds) << id;
        }
        // All five commands were offered this one name, so a single check shows that none of them
        // wrote it.
        EXPECT_EQ(read_bytes(path("refused.eps")), "");
    }
    // Automatic orientation that shows the page upright is accepted.
    gsdll.state = ISTATE_PAGE;
    // The last case left no document open, so one is opened again. With automatic orientation on,
    // display.orientation decides: 3 was refused above and 0 passes.
    option.auto_orientation = 1;
    display.orientation = 0;
    open_document(path("doc.eps"));
    quiet_shell_reset();
    quiet_shell_queue_filename(path("ok.eps"));
    EXPECT_EQ(eps_command(IDM_MAKEEPST4), 1);
}

// With the dispatcher's hook set the commands are offered and reach the tools.
TEST_F(DosEps, DispatcherCarriesOutTheEpsCommandsThroughItsHook) {
    CommandHooks hooks{};
    set_command_hooks(hooks);
    // With no tool function in the hooks, the command is not offered at all.
    EXPECT_EQ(command_available(IDM_MAKEEPST4), 0);
    hooks.eps_command = eps_command;
    set_command_hooks(hooks);
    // No document is open yet, so being available depends on the hook and not on whether the
    // command could succeed now.
    for (int id : {105, 152, 155, 156, 157, 158, 159, 160, 162, 163})
        EXPECT_EQ(command_available(id), 1) << id;
    write_bytes(path("plain.eps"), eps_text(0, 0, 10, 10));
    open_document(path("plain.eps"));
    // The refusal box comes from the EPS tool, which proves that the dispatcher passed the command
    // on.
    pevola_command(IDM_EXTRACTPRE);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Not a DOS EPS file orNo binary preview"});
    // The hooks are global and the fixture's TearDown does not touch them, so they are emptied
    // here for later tests.
    set_command_hooks(CommandHooks{});
}

}  // namespace
