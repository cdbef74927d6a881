// What a person opening a document sees of it: the whole drawing of a wide EPS, the whole
// page of a landscape PDF, a first window that holds a whole page. The real interpreter
// draws the pages.
#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/startup.h"
#include "settings/options.h"
#include "settings/settings.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/view.h"

namespace {

std::string scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/pvwholeXXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir;
}

// A drawing as wide as a graph laid out left to right: a blue band over the whole bounding
// box and a red block at its right end, past the width of portrait paper.
const char wide_eps_text[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 39 40 646 208\n%%Pages: 1\n%%EndComments\n"
    "%%Page: 1 1\n0 0 1 setrgbcolor 39 40 607 168 rectfill\n"
    "1 0 0 setrgbcolor 600 60 40 140 rectfill\nshowpage\n%%EOF\n";

std::string wide_eps() {
    const std::string path = scratch_dir() + "/wide.eps";
    std::ofstream(path) << wide_eps_text;
    return path;
}

// A PDF of one page: the box given as the media box (and the crop box, when there is one)
// is painted blue, with a red square in its upper right corner.
struct PdfPage {
    const char *name;
    int media[4];
    int crop[4];  // all zero: no crop box
    int rotate;
};

std::string pdf_file(const PdfPage &p) {
    const bool has_crop = p.crop[2] > p.crop[0];
    const int *ink = has_crop ? p.crop : p.media;
    char content[256];
    std::snprintf(content, sizeof content,
                  "0 0 1 rg %d %d %d %d re f 1 0 0 rg %d %d 40 40 re f\n", ink[0], ink[1],
                  ink[2] - ink[0], ink[3] - ink[1], ink[2] - 40, ink[3] - 40);
    char page[256];
    int n = std::snprintf(page, sizeof page, "<< /Type /Page /Parent 2 0 R /MediaBox [%d %d %d %d]",
                          p.media[0], p.media[1], p.media[2], p.media[3]);
    if (has_crop)
        n += std::snprintf(page + n, sizeof page - n, " /CropBox [%d %d %d %d]", p.crop[0],
                           p.crop[1], p.crop[2], p.crop[3]);
    if (p.rotate) n += std::snprintf(page + n, sizeof page - n, " /Rotate %d", p.rotate);
    std::snprintf(page + n, sizeof page - n, " /Contents 4 0 R >>");
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page,
        "<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content +
            "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 5\n0000000000 65535 f \n";
    for (int i = 0; i < 4; i++) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) +
           "\n%%EOF\n";
    const std::string path = scratch_dir() + "/" + p.name + ".pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
}

// A portrait document of one page, shown before the EPS.
std::string portrait_ps() {
    const std::string path = scratch_dir() + "/portrait.ps";
    std::ofstream(path) << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                           "0 setgray 100 100 200 200 rectfill showpage\n%%EOF\n";
    return path;
}

class WholePage : public ::testing::Test {
protected:
    void SetUp() override {
        open_viewer(900, 700);
        option.xdpi = option.ydpi = 50;
        option.auto_orientation = 1;
        option.depth = 24;
        std::snprintf(option.medianame, sizeof option.medianame, "A4");
        unexpected_boxes.clear();
        ASSERT_EQ(gs_thread_start(), 1);
    }
    void TearDown() override {
        gs_thread_stop();
        settle();
        psfile_free(&psfile);
        close_viewer();
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
    bool shown(const std::string &file) {
        return wait_for(
            [&file] {
                return gsdll.state == ISTATE_PAGE && psfile.name == file && bitmap.valid &&
                       bitmap.pbmi && szWait.empty();
            },
            20000);
    }
    static void close_document_and_wait() {
        pevola_command(106);
        ASSERT_TRUE(wait_for([] { return !pending.psfile && psfile.name.empty(); }, 20000));
    }
    // The share of the bitmap's pixels that are blue and that are red.
    struct Ink {
        double red = 0, blue = 0;
    };
    static Ink bitmap_ink() {
        QImage img = image_window_picture();
        const int left = display.window_xoffset;
        const int top = std::max(0, (hwnd_bmp->height() - bitmap.height) / 2);
        Ink c;
        long n = 0;
        for (int y = top; y < top + bitmap.height && y < img.height(); y++)
            for (int x = std::max(left, 0); x < left + bitmap.width && x < img.width(); x++) {
                QRgb p = img.pixel(x, y);
                n++;
                if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) c.red++;
                if (qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60) c.blue++;
            }
        if (n) {
            c.red /= n;
            c.blue /= n;
        }
        return c;
    }
    // The share of pixels of each colour in the bitmap's columns from x0 to x1 (points).
    struct Colours {
        double red = 0, blue = 0;
    };
    static Colours colours(float x0_pt, float x1_pt) {
        QImage img = image_window_picture();
        // the bitmap's place in the window
        const int left = display.window_xoffset, w = bitmap.width;
        const int top = std::max(0, (hwnd_bmp->height() - bitmap.height) / 2);
        Colours c;
        long n = 0;
        const int a = left + int(x0_pt * bitmap.width / (display.width * 72.0f / display.xdpi));
        const int b = left + int(x1_pt * bitmap.width / (display.width * 72.0f / display.xdpi));
        for (int y = top; y < top + bitmap.height && y < img.height(); y++)
            for (int x = std::max(a, 0); x < std::min(b, img.width()) && x < left + w; x++) {
                QRgb p = img.pixel(x, y);
                n++;
                if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) c.red++;
                if (qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60) c.blue++;
            }
        if (n) {
            c.red /= n;
            c.blue /= n;
        }
        return c;
    }
};

}  // namespace

// An EPS wider than portrait paper goes on paper turned sideways when its box fits only
// that way, and the whole drawing is there: with the box as the page and without it,
// opened first and after a portrait document.
TEST_F(WholePage, AWideEpsIsShownWholeUnderAutomaticOrientation) {
    const std::string eps = wide_eps();
    for (int clip : {0, 1})
        for (bool after_portrait : {false, true}) {
            SCOPED_TRACE(testing::Message() << "EPSF Clip " << clip << (after_portrait ? ", after a portrait page" : ""));
            option.epsf_clip = clip;
            if (after_portrait) {
                pevola_displayfile(portrait_ps().c_str());
                ASSERT_TRUE(shown(portrait_ps()));
            }
            pevola_displayfile(eps.c_str());
            ASSERT_TRUE(shown(eps));
            if (clip) {
                EXPECT_EQ(display.epsf_clip, 1);
                EXPECT_NEAR(bitmap.width, 607 * 50 / 72.0, 2);
                EXPECT_NEAR(bitmap.height, 168 * 50 / 72.0, 2);
            } else {
                EXPECT_NEAR(bitmap.width, 842 * 50 / 72.0, 2) << "landscape paper";
                EXPECT_NEAR(bitmap.height, 595 * 50 / 72.0, 2);
            }
            const float shift = clip ? 39 : 0;
            EXPECT_GT(colours(600 - shift, 640 - shift).red, 0.1)
                << "the red block at the right end of the drawing is there";
            EXPECT_GT(colours(300 - shift, 500 - shift).blue, 0.1);
            close_document_and_wait();
        }
}

// A PDF page is shown whole: on its own media box where it has no crop box, whichever way
// it lies and whatever the paper, with EPSF Clip on (the fresh setting) and off; a crop box
// is what EPSF Clip cuts to.
TEST_F(WholePage, APdfPageIsShownWholeOnItsOwnBox) {
    const PdfPage pages[] = {
        {"landscape", {0, 0, 842, 595}, {}, 0},
        {"rotated", {0, 0, 595, 842}, {}, 90},
        {"letter", {0, 0, 612, 792}, {}, 0},
        {"cropped", {0, 0, 842, 595}, {100, 100, 500, 400}, 0},
    };
    for (const char *paper : {"A4", "Letter"})
        for (const PdfPage &p : pages)
            for (int clip : {1, 0}) {
                SCOPED_TRACE(testing::Message() << p.name << " on " << paper << ", EPSF Clip " << clip);
                std::snprintf(option.medianame, sizeof option.medianame, "%s", paper);
                option.epsf_clip = clip;
                const std::string pdf = pdf_file(p);
                const bool cut = clip && p.crop[2] > p.crop[0];
                const int *box = cut ? p.crop : p.media;
                int w = box[2] - box[0], h = box[3] - box[1];
                if (p.rotate == 90) std::swap(w, h);
                pevola_displayfile(pdf.c_str());
                // The paper is on display for a moment while the interpreter reads the
                // file's head: the page is there once the bitmap has its size.
                const bool sized = wait_for(
                    [&] {
                        return gsdll.state == ISTATE_PAGE && psfile.name == pdf && bitmap.valid &&
                               bitmap.pbmi && szWait.empty() &&
                               std::abs(bitmap.width - w * 50 / 72.0) <= 2 &&
                               std::abs(bitmap.height - h * 50 / 72.0) <= 2;
                    },
                    20000);
                EXPECT_TRUE(sized) << "bitmap " << bitmap.width << " x " << bitmap.height
                                   << ", the box at 50 dpi " << w * 50 / 72 << " x " << h * 50 / 72;
                const Ink ink = bitmap_ink();
                EXPECT_GT(ink.red, 0) << "the red square in the box's far corner is there";
                if (cut || !(p.crop[2] > p.crop[0])) {
                    EXPECT_GT(ink.blue, 0.8) << "the box fills the bitmap";
                }
                close_document_and_wait();
            }
}

// The first window, with fresh settings, shows a whole A4 page on the screen it opens on,
// frame and title bar included, and keeps it whole on the next page.
TEST_F(WholePage, TheFirstWindowShowsAWholeA4Page) {
    init_options();
    option.depth = 24;
    ASSERT_EQ(restore_window_position(), 0);
    const QRect avail = hwnd_frame->screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(hwnd_frame->frameGeometry()));
    const std::string path = scratch_dir() + "/two.ps";
    std::ofstream(path) << "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
                           "%%Page: 1 1\n0 0 1 setrgbcolor 0 0 595 842 rectfill showpage\n"
                           "%%Page: 2 2\n0 0 1 setrgbcolor 0 0 595 842 rectfill showpage\n%%EOF\n";
    auto whole = [] {
        const int cw = hwnd_bmp->width(), ch = hwnd_bmp->height();
        return gsdll.state == ISTATE_PAGE && bitmap.valid && szWait.empty() &&
               bitmap.width <= cw && bitmap.height <= ch &&
               (bitmap.width >= cw - 3 || bitmap.height >= ch - 3);
    };
    pevola_displayfile(path.c_str());
    EXPECT_TRUE(wait_for([&] { return psfile.name == path && whole(); }, 20000))
        << "bitmap " << bitmap.width << " x " << bitmap.height << " in " << hwnd_bmp->width()
        << " x " << hwnd_bmp->height() << " at " << option.xdpi << " dpi";
    EXPECT_NEAR(double(bitmap.height) / bitmap.width, 842.0 / 595, 0.01) << "an A4 page";
    pevola_command(201);
    EXPECT_TRUE(wait_for([&] { return psfile.pagenum == 2 && whole(); }, 20000));
    close_document_and_wait();
}
