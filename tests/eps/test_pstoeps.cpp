// PS to EPS on a page image of the test's own: what is written for documents with and
// without structure, the box from the image or from four clicks, and the refusals. Also
// Paste To, which saves the same image as a BMP file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "settings/options.h"
#include "tests/eps/eps_fixtures.h"
#include "interp/interp.h"
#include "view/command.h"
#include "interp/display.h"

namespace {

// A Letter page at 72 dpi, white but for one black pixel at column 100, row 200 from the
// bottom: the box of that page is 99 199 102 202.
DibBlock one_pixel_page(int depth = 8) {
    // The rows of make_dib count from the top while the page counts from the bottom, so row 200 is
    // y_top 591 of 792. At depth 24 the callback gives a colour, at the lower depths a palette
    // index, with 0 for white and 1 for black.
    return make_dib(612, 792, depth, [depth](int x, int y_top) -> unsigned {
        bool black = x == 100 && y_top == 791 - 200;
        if (depth == 24) return black ? 0 : 0xffffff;
        return black ? 1 : 0;
    });
}

class PsToEps : public EpsTest {
protected:
    // Each test starts from a page that can be converted: an image is shown, and the interpreter
    // stands at ISTATE_PAGE. A test of a refusal then spoils one of these conditions.
    void SetUp() override {
        EpsTest::SetUp();
        page = one_pixel_page();
        show_image(page);
        gsdll.state = ISTATE_PAGE;
    }
    // convert: PS to EPS of `source` into out.eps; the written file, or "" when none.
    std::string convert(const std::string &source) {
        write_bytes(path("in.ps"), source);
        open_document(path("in.ps"));
        // One test may convert several times. Without this a file left by the last call would be
        // read as the output of this one, and a refusal would look like a success.
        std::remove(path("out.eps").c_str());
        // The command takes its output name from this queue, so the name must be there before the
        // command runs.
        quiet_shell_queue_filename(path("out.eps"));
        int done = eps_command(IDM_PSTOEPS);
        std::string out = read_bytes(path("out.eps"));
        // The result code and the file have to agree: 1 goes with a written file, 0 with none. The
        // lock count is checked on both paths, since a refusal that kept the image locked would
        // otherwise pass unseen.
        EXPECT_EQ(done, out.empty() ? 0 : 1);
        EXPECT_EQ(display_locks(), 0);
        return out;
    }
    // Held by the fixture rather than as a local of SetUp, so the bitmap exists for the whole test
    // and can be shown again after another image.
    DibBlock page;
};

TEST_F(PsToEps, DocumentWithStructureChangesOnlyItsFirstLineAndBox) {
    struct Case {
        const char *what;
        std::string in, out;
    } cases[] = {
        {"EPS with a box: the box line is replaced where it stands",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: t\n%%BoundingBox: 0 0 612 792\n%%EndComments\n"
         "0 0 moveto\n%%EOF\n",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%Title: t\n%%BoundingBox: 99 199 102 202\r\n%%EndComments\n"
         "0 0 moveto\n%%EOF\n"},
        {"no box: the new line follows the first; (atend) stays",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n0 0 moveto\n",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 99 199 102 202\r\n%%BoundingBox: (atend)\n"
         "%%EndComments\n0 0 moveto\n"},
        {"not EPS: the first line becomes the EPS one",
         "%!PS-Adobe-2.0\r\n%%Pages: 1\r\n%%EndComments\r\n%%Page: 1 1\r\nshowpage\r\n"
         "%%Trailer\r\n",
         "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 99 199 102 202\r\n%%Pages: 1\r\n"
         "%%EndComments\r\n%%Page: 1 1\r\nshowpage\r\n%%Trailer\r\n"},
    };
    // The inserted or replaced lines end in CR LF even where the document uses LF alone; the other
    // lines must come back byte for byte. No message box may appear, since the question about a
    // single page is for documents without structure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert(c.in), c.out);
        EXPECT_TRUE(boxes().empty()) << testing::PrintToString(boxes());
    }
}

TEST_F(PsToEps, DocumentWithoutStructureIsWrappedWhole) {
    // No DSC, and no line end at the end.
    const std::string body = "%!\n/Helvetica findfont 12 scalefont setfont\n100 200 moveto "
                             "(x) show showpage";
    std::string out = convert(body);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(boxes(), std::vector<std::string>{"Is this a single page document ?"});
    const std::string name = path("in.ps");
    std::string head = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 99 199 102 202\r\n%%Title: " +
                       name + "\r\n%%Creator: Pevola from " + name + "\r\n%%CreationDate: ";
    // Stops the test here on a mismatch, because the search for the date below starts at the end
    // of this head.
    ASSERT_EQ(out.substr(0, head.size()), head);
    size_t date_end = out.find("\r\n", head.size());
    std::string date = out.substr(head.size(), date_end - head.size());
    // The time of the run can't be known in advance, so only its shape is checked. The day may be
    // padded with a space, as in "Jan  5", hence the blank in [ 1-3].
    EXPECT_TRUE(std::regex_match(date, std::regex(
                    R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d \d{4})")))
        << date;
    // The body ends in "showpage" with no line end. The CR LF after it is needed, or %%EndDocument
    // would join that last line and no longer be a comment of its own.
    std::string rest = "\r\n%%Pages: 1\r\n%%EndComments\r\n%%Page: 1 1\r\n%%BeginDocument: " +
                       name + "\r\n" + body + "\r\n%%EndDocument\r\n%%Trailer\r\n";
    EXPECT_EQ(out.substr(date_end), rest);

    // Answered No: nothing.
    quiet_shell_reset();
    quiet_shell_box_answer(MBID_CANCEL);
    EXPECT_EQ(convert(body), "");
}

TEST_F(PsToEps, FileNameWithLineBreaksCannotEndTheComment) {
    // A raw line feed in the name would end the %%Title comment and leave "showpage" as a line of
    // PostScript to be executed. Both line feeds must come out as "?", one for one.
    std::string odd = path("a\nshowpage\n.ps");
    write_bytes(odd, "%!\nshowpage\n");
    open_document(odd);
    quiet_shell_queue_filename(path("odd.eps"));
    ASSERT_EQ(eps_command(IDM_PSTOEPS), 1);
    std::string out = read_bytes(path("odd.eps"));
    EXPECT_NE(out.find("%%Title: " + path("a?showpage?.ps") + "\r\n"), std::string::npos) << out;
    // The body has a showpage line of its own, so the search includes the ".ps" that follows only
    // in the name. It covers the whole output, and so the other comments that carry the name.
    EXPECT_EQ(out.find("\nshowpage\n.ps"), std::string::npos);
}

TEST_F(PsToEps, BoxFromFourClicksWhenNotComputed) {
    // With this option off the box comes from the second dialog callback, which plays the user's
    // clicks. They give left, bottom, right and top in that order, and each uses one coordinate:
    // the zeros are ignored. Fractions are cut, so 10.9 gives 10 and 400.7 gives 400, without the
    // widening that a box from pixels gets.
    option.auto_bbox = 0;
    set_eps_dialogs(EPS_DIALOGS{nullptr, [] {
        bbox_capture_start();
        bbox_click(1, 10.9f, 0);
        bbox_click(1, 0, 20.9f);
        bbox_click(1, 300.2f, 0);
        bbox_click(1, 0, 400.7f);
    }});
    std::string out = convert(eps_text(0, 0, 612, 792));
    EXPECT_NE(out.find("%%BoundingBox: 10 20 300 400\r\n"), std::string::npos) << out;
    EXPECT_EQ(display_locks(), 0);

    // A capture closed early writes nothing.
    set_eps_dialogs(EPS_DIALOGS{nullptr, [] {
        // One click of the four leaves the box not valid. The command then sounds an error and
        // writes no file.
        bbox_capture_start();
        bbox_click(1, 10, 0);
    }});
    quiet_shell_reset();
    EXPECT_EQ(convert(eps_text(0, 0, 612, 792)), "");
    EXPECT_EQ(quiet_shell_sounds(), std::vector<int>{SND_ERROR});
}

TEST_F(PsToEps, BoxIsTheSameOnATurnedOrClippedPage) {
    // The pixel (100, 200) of the page, shown landscape: a 792 x 612 bitmap.
    DibBlock turned = make_dib(792, 612, 1, [](int x, int y_top) -> unsigned {
        return x == 200 && 611 - y_top == 511;
    });
    show_image(turned);
    display.orientation = 3;
    EXPECT_NE(convert(eps_text(0, 0, 612, 792)).find("%%BoundingBox: 99 199 102 202\r\n"),
              std::string::npos);
    // Shown clipped to its box 50 60 300 400: the bitmap starts at (50, 60).
    display.orientation = 0;
    // The bitmap is 300 - 50 by 400 - 60 pixels, and the black one lies at (100 - 50, 200 - 60).
    // The command must add the corner of the document's own box again to reach 99 199 102 202.
    DibBlock clipped = make_dib(250, 340, 24, [](int x, int y_top) -> unsigned {
        return x == 50 && 339 - y_top == 140 ? 0 : 0xffffff;
    });
    show_image(clipped);
    display.epsf_clip = 1;
    std::string out = convert(eps_text(50, 60, 300, 400));
    EXPECT_NE(out.find("%%BoundingBox: 99 199 102 202\r\n"), std::string::npos) << out;
}

TEST_F(PsToEps, RefusalsTellWhyAndWriteNothing) {
    const std::string two_pages = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
                                  "showpage\n%%Page: 2 2\nshowpage\n%%EOF\n";
    DibBlock blank = make_dib(612, 792, 8, [](int, int) { return 0u; });
    struct Case {
        const char *what;
        std::string doc;
        // A plain function pointer takes only lambdas without captures, so the blank page reaches
        // them as an argument.
        void (*set)(DibBlock &);
        std::vector<std::string> boxes;
        std::vector<int> sounds;
    } cases[] = {
        {"two pages", two_pages, [](DibBlock &) {},
         {"An EPS file must be a single page document. See help on 'PS to EPS'"}, {SND_ERROR}},
        {"interpreter busy", eps_text(0, 0, 9, 9), [](DibBlock &) { gsdll.state = ISTATE_BUSY; },
         {"Could not obtain Bounding Box"}, {SND_ERROR}},
        {"interpreter not running", eps_text(0, 0, 9, 9),
         [](DibBlock &) { gsdll.state = ISTATE_CLOSED; }, {"Could not obtain Bounding Box"},
         {SND_ERROR}},
        {"zoomed", eps_text(0, 0, 9, 9), [](DibBlock &) { zoom = 1; },
         {"Could not obtain Bounding Box"}, {SND_ERROR}},
        {"blank page", eps_text(0, 0, 9, 9), [](DibBlock &b) { show_image(b); }, {}, {SND_ERROR}},
        {"no page image", eps_text(0, 0, 9, 9), [](DibBlock &) { hide_image(); }, {}, {SND_ERROR}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The last case may have left a blank or hidden image, another interpreter state or a
        // zoom. All are put back before c.set spoils one, so that each refusal has a single cause;
        // the reset keeps earlier boxes and sounds out of the comparison.
        show_image(page);
        gsdll.state = ISTATE_PAGE;
        zoom = 0;
        quiet_shell_reset();
        c.set(blank);
        EXPECT_EQ(convert(c.doc), "");
        EXPECT_EQ(boxes(), c.boxes);
        EXPECT_EQ(quiet_shell_sounds(), c.sounds);
    }
    zoom = 0;
    // Answering No to the warning shows the help on PS to EPS.
    set_eps_dialogs(EPS_DIALOGS{[] { return 0; }, nullptr});
    show_image(page);
    gsdll.state = ISTATE_PAGE;
    EXPECT_EQ(convert(eps_text(0, 0, 9, 9)), "");
    EXPECT_EQ(quiet_shell_help_topic(), 712);
}

TEST_F(PsToEps, PasteToWritesTheImageAsABmpFile) {
    // An odd width at 4 bits tests the row padding: 37 pixels take 18.5 bytes, stored as 20. Index
    // i is the grey i * 15, and the pattern moves by two for each row, so rows in the wrong order
    // would show up.
    DibBlock image = make_dib(37, 11, 4, [](int x, int y) { return (unsigned)((x + 2 * y) % 16); },
                              [](int i) { return (unsigned)(i * 0x0f0f0f); });
    show_image(image);
    quiet_shell_queue_filename(path("page.bmp"));
    ASSERT_EQ(eps_command(IDM_PASTETO), 1);
    EXPECT_EQ(display_locks(), 0);
    int w = 0, h = 0;
    std::vector<unsigned char> rgb = decode_rgb(path("page.bmp"), &w, &h);
    ASSERT_EQ(w, 37);
    ASSERT_EQ(h, 11);
    int bad = 0;
    // Red alone is compared, as the three components of each grey are equal.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            bad += rgb[((size_t)y * w + x) * 3] != ((x + 2 * y) % 16) * 0x0f;
    EXPECT_EQ(bad, 0);
    std::string bmp = read_bytes(path("page.bmp"));
    // Offset 2 holds the file size and offset 10 the start of the pixels: 14 bytes of file header,
    // 40 of info header and 16 palette entries of 4 bytes, 118 in all.
    EXPECT_EQ(le32(bmp, 2), bmp.size());
    EXPECT_EQ(le32(bmp, 10), 14u + 40u + 16u * 4u);

    // What failed names the file and the reason; a failed write leaves the old file.
    quiet_shell_queue_filename(path("no/such/dir/page.bmp"));
    EXPECT_EQ(eps_command(IDM_PASTETO), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Error opening BMP file\n" +
                                                path("no/such/dir/page.bmp") + ": " +
                                                std::strerror(ENOENT)});
    quiet_shell_reset();
    // This device can be opened but fails on writing with ENOSPC, which reaches the error path
    // after a successful open; the missing directory above fails at the open itself.
    quiet_shell_queue_filename("/dev/full");
    EXPECT_EQ(eps_command(IDM_PASTETO), 0);
    ASSERT_EQ(boxes().size(), 1u);
    const std::string tail = std::string("\n/dev/full: ") + std::strerror(ENOSPC);
    // Only the end of the message is compared. The min keeps the start position from going below
    // zero when the message is shorter than the expected tail.
    EXPECT_EQ(boxes()[0].substr(boxes()[0].size() - std::min(tail.size(), boxes()[0].size())),
              tail);
}

}  // namespace
