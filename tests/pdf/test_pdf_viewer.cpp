// PDF documents shown through the interpreter thread and the real libgs: the head once per
// run, the boxes, rotation and links of each page, the trailer, damaged files, and the
// bitmap compared with what the interpreter renders for the page alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/pdf.h"
#include "interp/render.h"
#include "pdf_fixtures.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "tests/support/driver.h"
#include "tests/support/sent_text.h"
#include "tests/support/shot.h"
#include "tests/support/tools.h"
#include "tests/support/viewer_state.h"
#include "view/view.h"
#include "tests/support/ppm.h"

namespace {

// A binary PPM (P6) as the interpreter writes it.
Shot read_ppm(const std::string &name) {
    Shot s;
    const Ppm ppm = read_ppm_file(name);
    if (!ppm.ok()) return s;
    const int w = ppm.width, h = ppm.height;
    s.width = w;
    s.height = h;
    s.depth = 24;
    const unsigned char *src = reinterpret_cast<const unsigned char *>(ppm.rgb.data());
    s.rows.assign((size_t)s.stride() * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *d = &s.rows[(size_t)(h - 1 - y) * s.stride() + (size_t)x * 3];
            const unsigned char *p = src + ((size_t)y * w + x) * 3;
            d[0] = p[2];  // the device's rows are blue, green, red
            d[1] = p[1];
            d[2] = p[0];
        }
    return s;
}

int differing_pixels(const Shot &a, const Shot &b) {
    int n = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            if (memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0) n++;
    return n;
}

// What a page showed: the document's boxes and rotation, the links and the bitmap.
struct PageSeen {
    int pagenum = 0;
    int crop[4] = {}, media[4] = {};
    int orientation = 0;
    std::vector<PDFLINK> links;
    std::string sent;
    Shot shot;
};

PageSeen see_page() {
    PageSeen s;
    s.pagenum = psfile.pagenum;
    if (psfile.doc) {
        memcpy(s.crop, psfile.doc->boundingbox, sizeof s.crop);
        memcpy(s.media, psfile.doc->default_page_boundingbox, sizeof s.media);
    }
    s.orientation = pdf_orientation();
    PDFLINK l;
    for (int i = 0; pdf_get_link(i, &l); i++) s.links.push_back(l);
    s.sent = sent::take();
    s.shot = take_shot();
    return s;
}

// These tests keep the interpreter loaded from one request to the next; the fixture's end
// unloads it.
struct PdfDriver : Driver {
    PdfDriver() { keep_loaded = true; }
};

void request_document_now(const std::string &path, int page) {
    if (!request_mutex()) return;
    request_document(path, page);
    release_mutex();
}

class PdfViewer : public ::testing::Test {
protected:
    PdfDriver d;

    void SetUp() override {
        test_options(36);
        option.auto_orientation = 1;  // PDF pages turn by their /Rotate
        multithread = 1;
        start_driving(d);
        ASSERT_EQ(gs_thread_start(), 1);
        ASSERT_FALSE(ps2pdf_pages().empty());
    }

    void TearDown() override {
        driver = &d;  // a case's own driver may be gone
        EXPECT_EQ(gs_thread_stop(), 1);
        while (quiet_shell_wait_message(0)) {}
        stop_driving();
        EXPECT_EQ(gsdll.state, ISTATE_CLOSED);
    }

    // Shows each page of `pages` in turn (the first opens `path`) and records what each
    // one showed.
    std::vector<PageSeen> show_pages(const std::string &path, std::vector<int> pages) {
        std::vector<PageSeen> seen;
        d.script = [&](const ShellMessage &m) {
            if (m.msg != UM_PAGE) return;
            seen.push_back(see_page());
            if (seen.size() == pages.size())
                d.done = true;
            else
                request_page(pages[seen.size()]);
        };
        EXPECT_TRUE(d.run([&] { request_document(path, pages[0]); })) << gs_copymess();
        return seen;
    }
};

TEST_F(PdfViewer, HeadIsSentOncePerRunAndTheTrailerWhenTheDocumentIsLeft) {
    std::vector<PageSeen> seen;
    d.script = [&](const ShellMessage &m) {
        if (m.msg != UM_PAGE) return;
        seen.push_back(see_page());
        if (seen.size() == 1) request_page(1);
        else if (seen.size() == 2) request_document_now(cairo_links_pdf(), 1);
        else d.done = true;
    };
    ASSERT_TRUE(d.run([&] { request_document(ps2pdf_pages(), 5); })) << gs_copymess();
    ASSERT_EQ(seen.size(), 3u);

    // The last page first: head and page 5; then page 1 alone in the same run.
    EXPECT_EQ(count_of(seen[0].sent, "runpdfbegin\n"), 1);
    EXPECT_EQ(count_of(seen[0].sent, "5 Pevola_PDFpage\n"), 1);
    EXPECT_EQ(seen[0].pagenum, 5);
    EXPECT_EQ(count_of(seen[1].sent, "runpdfbegin\n"), 0);
    EXPECT_EQ(count_of(seen[1].sent, "1 Pevola_PDFpage\n"), 1);
    EXPECT_EQ(count_of(seen[1].sent, "runpdfend\n"), 0);
    EXPECT_EQ(seen[1].pagenum, 1);
    // Another document: the first one's trailer, then the new one's head.
    size_t trailer = seen[2].sent.find("runpdfend\n");
    size_t head = seen[2].sent.find("runpdfbegin\n");
    ASSERT_NE(trailer, std::string::npos);
    ASSERT_NE(head, std::string::npos);
    EXPECT_LT(trailer, head);
    EXPECT_NE(seen[2].sent.find("cairo_links.pdf"), std::string::npos);
    EXPECT_EQ(psfile.doc->numpages, 2u);

    std::string log = gs_copymess();
    EXPECT_EQ(count_of(log, "%PEVOLA_PDF_PAGE: 1 5\n"), 1) << log;
    EXPECT_EQ(count_of(log, "%PEVOLA_PDF_PAGE: 1 2\n"), 1) << log;
}

// The file shrank on disk while page 4 was shown; opened anew at the same page, as the
// window does after a change, it shows its last page instead of asking for one it lacks.
TEST_F(PdfViewer, ADocumentThatShrankIsShownAtItsLastPage) {
    ASSERT_FALSE(cairo_links_pdf().empty());
    const std::string path = fixture_dir() + "/shrinking.pdf";
    write_file(path, read_file(ps2pdf_pages()));
    std::vector<PageSeen> seen;
    d.script = [&](const ShellMessage &m) {
        if (m.msg != UM_PAGE) return;
        seen.push_back(see_page());
        if (seen.size() == 1) {
            write_file(path, read_file(cairo_links_pdf()));  // two pages now
            request_document_now(path, 4);
        } else {
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([&] { request_document(path, 4); })) << gs_copymess();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].pagenum, 4);
    EXPECT_EQ(seen[1].pagenum, 2);
    const std::string log = gs_copymess();
    EXPECT_EQ(log.find("cannot be read"), std::string::npos) << log;
    EXPECT_EQ(log.find("rangecheck"), std::string::npos) << log;
}

TEST_F(PdfViewer, EachPageReportsItsBoxesRotationAndLinks) {
    std::vector<PageSeen> seen = show_pages(ps2pdf_pages(), {1, 2, 3, 4, 5});
    ASSERT_EQ(seen.size(), 5u);
    ASSERT_NE(psfile.doc, nullptr);
    ASSERT_EQ(psfile.doc->numpages, 5u);
    for (unsigned i = 0; i < 5; i++)
        EXPECT_STREQ(psfile.doc->pages[i].label, std::to_string(i + 1).c_str());

    struct Want {
        int media[4], crop[4], orientation;
    } want[] = {
        {{0, 0, 612, 792}, {0, 0, 612, 792}, 221},    // no crop box: the media box
        {{0, 0, 612, 792}, {50, 60, 400, 500}, 222},  // crop box inside the media box, 90
        {{0, 0, 842, 595}, {0, 0, 842, 595}, 223},    // not the crop box of the page before
        {{0, 0, 612, 792}, {0, 0, 612, 792}, 224},
        {{0, 0, 612, 792}, {0, 0, 612, 792}, 221},
    };
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(0, memcmp(seen[i].media, want[i].media, sizeof want[i].media));
        EXPECT_EQ(0, memcmp(seen[i].crop, want[i].crop, sizeof want[i].crop));
        EXPECT_EQ(seen[i].orientation, want[i].orientation);
    }

    // Page 1's three links, the one reported last first; none on the other pages.
    const std::vector<PDFLINK> &links = seen[0].links;
    ASSERT_EQ(links.size(), 3u) << gs_copymess();
    EXPECT_EQ(links[0].page, 2);
    EXPECT_EQ(links[0].rect[0], 100);
    EXPECT_EQ(links[1].page, 0);  // a web address: no page
    EXPECT_EQ(links[1].uri, "http://example.org/") << "but its address";
    EXPECT_EQ(links[1].rect[2], 400);
    EXPECT_EQ(links[2].page, 3);
    int rect[4] = {72, 72, 144, 145};
    EXPECT_EQ(0, memcmp(links[2].rect, rect, sizeof rect));
    EXPECT_FLOAT_EQ(links[2].border[2], 2);
    EXPECT_EQ(links[2].color_valid, 1);
    EXPECT_FLOAT_EQ(links[2].color[0], 1);
    for (int i : {1, 2, 4}) EXPECT_TRUE(seen[i].links.empty()) << i + 1;
    ASSERT_EQ(seen[3].links.size(), 1u);
    EXPECT_EQ(seen[3].links[0].page, 3);
}

TEST_F(PdfViewer, LinksOfACairoDocument) {
    std::string path = cairo_links_pdf();
    NEED_TOOL(!path.empty(), "libcairo");
    std::vector<PageSeen> seen = show_pages(path, {1, 2});
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[0].links.size(), 2u) << gs_copymess();
    PDFLINK to_page = seen[0].links[1], web = seen[0].links[0];
    int r1[4] = {72, 72, 172, 122}, r2[4] = {300, 400, 400, 450};
    EXPECT_EQ(0, memcmp(to_page.rect, r1, sizeof r1));
    EXPECT_EQ(to_page.page, 2);
    EXPECT_FLOAT_EQ(to_page.border[2], 0);  // cairo's links have no visible border
    EXPECT_EQ(0, memcmp(web.rect, r2, sizeof r2));
    EXPECT_EQ(web.page, 0);
    EXPECT_EQ(web.uri, "http://example.org/");
    EXPECT_TRUE(to_page.uri.empty());
    EXPECT_TRUE(seen[1].links.empty());

    // The window's hit test sees the same list.
    PDFLINK hit;
    EXPECT_EQ(is_link(100, 100, &hit), 0);  // the page shown last has no links
}

TEST_F(PdfViewer, APageRangeGivenToTheInterpreterLimitsThePages) {
    option.gsother = "-dFirstPage=2 -dLastPage=4";
    std::vector<PageSeen> seen = show_pages(ps2pdf_pages(), {1, 3});
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_NE(psfile.doc, nullptr);
    ASSERT_EQ(psfile.doc->numpages, 3u);
    EXPECT_STREQ(psfile.doc->pages[0].label, "2");
    EXPECT_STREQ(psfile.doc->pages[2].label, "4");
    // The document's first page is the file's page 2 (crop box, rotated 90), its third
    // the file's page 4.
    EXPECT_EQ(count_of(seen[0].sent, "2 Pevola_PDFpage\n"), 1);
    EXPECT_EQ(seen[0].orientation, 222);
    EXPECT_EQ(count_of(seen[1].sent, "4 Pevola_PDFpage\n"), 1);
    EXPECT_EQ(seen[1].orientation, 224);
    // Its link to the file's page 3 leads to the document's second page.
    ASSERT_EQ(seen[1].links.size(), 1u) << gs_copymess();
    EXPECT_EQ(seen[1].links[0].page, 2);
}

TEST_F(PdfViewer, APageRangeBeyondTheFileEndsAtItsLastPage) {
    option.gsother = "-dFirstPage=4 -dLastPage=9";
    std::vector<PageSeen> seen = show_pages(ps2pdf_pages(), {2});
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_NE(psfile.doc, nullptr);
    ASSERT_EQ(psfile.doc->numpages, 2u) << gs_copymess();
    EXPECT_STREQ(psfile.doc->pages[1].label, "5");
    EXPECT_EQ(count_of(seen[0].sent, "5 Pevola_PDFpage\n"), 1);
}

TEST_F(PdfViewer, DamagedFileIsReportedAndTheNextDocumentOpens) {
    struct Case {
        const char *what;
        std::string path;
    } cases[] = {{"garbage after the header", garbage_pdf()},
                 {"cut short", truncated_pdf(400)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gs_clearmess();
        quiet_shell_reset();
        PdfDriver damaged;
        driver = &damaged;
        damaged.script = [&](const ShellMessage &m) {
            if (m.msg == UM_SHOW_LOG || m.msg == UM_PAGE) damaged.done = true;
        };
        EXPECT_TRUE(damaged.run([&] { request_document(c.path, 1); })) << gs_copymess();
        std::string log = gs_copymess();
        // The interpreter's own words are in the log, and the user is told.
        EXPECT_NE(log.find("**** Error"), std::string::npos) << log;
        EXPECT_EQ(damaged.count(UM_PAGE), 0);
        EXPECT_GE(damaged.count(UM_SHOW_LOG), 1);
        ASSERT_EQ(damaged.boxes.size(), 1u) << log;
        EXPECT_EQ(damaged.boxes[0], 793);

        // A good document afterwards opens as usual.
        PdfDriver good;
        driver = &good;
        good.script = [&](const ShellMessage &m) {
            if (m.msg == UM_PAGE) good.done = true;
        };
        EXPECT_TRUE(good.run([&] { request_document(ps2pdf_pages(), 2); })) << gs_copymess();
        ASSERT_NE(psfile.doc, nullptr);
        EXPECT_EQ(psfile.doc->numpages, 5u);
        EXPECT_EQ(pdf_orientation(), 222);
    }
    driver = &d;
}

TEST_F(PdfViewer, PageBitmapMatchesTheInterpreterRenderingThePageAlone) {
    // The viewer shows the media box, or with EPS clipping the crop box, turned by the
    // page's rotation; the interpreter alone does the same with or without -dUseCropBox.
    struct Case {
        int page, epsf_clip;
    } cases[] = {{5, 0}, {2, 0}, {3, 0}, {4, 0}, {2, 1}};
    for (const Case &c : cases) {
        std::string n = std::to_string(c.page);
        SCOPED_TRACE("page " + n + (c.epsf_clip ? " crop box" : " media box"));
        option.epsf_clip = c.epsf_clip;
        PdfDriver one;
        driver = &one;
        Shot shown;
        one.script = [&](const ShellMessage &m) {
            if (m.msg == UM_PAGE) shown = take_shot();
            if (m.msg == UM_PAGE || m.msg == UM_SHOW_LOG) one.done = true;
        };
        ASSERT_TRUE(one.run([&] { request_document(ps2pdf_pages(), c.page); }));
        ASSERT_EQ(one.count(UM_PAGE), 1) << gs_copymess();
        std::string out = fixture_dir() + "/alone" + n + ".ppm";
        ASSERT_EQ(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r36"
                      " -dTextAlphaBits=1 -dGraphicsAlphaBits=1" +
                      std::string(c.epsf_clip ? " -dUseCropBox" : "") + " -dFirstPage=" + n +
                      " -dLastPage=" + n + " -o " + out + " " + ps2pdf_pages()),
                  0);
        Shot alone = read_ppm(out);
        ASSERT_EQ(shown.width, alone.width);
        ASSERT_EQ(shown.height, alone.height);
        // Glyph edges may round differently when the page is turned; a page turned or placed
        // wrongly differs in thousands of pixels.
        EXPECT_LE(differing_pixels(shown, alone), shown.width * shown.height / 200);
    }
    driver = &d;
}

}  // namespace
