// A HiDPI screen (run under QT_SCALE_FACTOR=2): the page is rendered with a bitmap pixel
// for every screen pixel and drawn at its logical size, while positions, links and zoom
// stay in points.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "docmodel/psfile.h"
#include "interp/display.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "interp/pdf.h"
#include "measure/measure.h"
#include "pmshell/conf.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/view.h"

namespace {

// The screen's scale is set before the application starts: test runners pass one variable
// of a list at most.
const bool twice_the_pixels = setenv("QT_SCALE_FACTOR", "2", 1) == 0;

// Page 1: a black square of 100 points at (100, 500) that is also a link to page 2, and a
// small mark at (300, 200); page 2: a mark at (100, 100).
std::string squares_ps() {
    static std::string path;
    if (!path.empty())
        return path;
    char tmpl[] = "/tmp/pvhidpiXXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/squares.ps";
    std::ofstream(path) << "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
                           "[ /Rect [100 500 200 600] /Border [0 0 0] /Page 2 /Subtype /Link"
                           " /ANN pdfmark\n100 500 100 100 rectfill 300 200 10 10 rectfill\n"
                           "showpage\n%%Page: 2 2\n100 100 10 10 rectfill showpage\n%%EOF\n";
    return path;
}

class HiDpi : public ViewerWithInterpreter {
protected:
    void options() override {
        option.xdpi = option.ydpi = 50;
        option.zoom_xdpi = option.zoom_ydpi = 100;
        option.auto_orientation = 1;
        std::snprintf(option.medianame, sizeof option.medianame, "A4");
    }
    // The window position of page point (x, y).
    static QPoint window_point(float x, float y) {
        map_pt_to_pixel(&x, &y);
        return QPoint(int(std::lround(x)), hwnd_bmp->height() - 1 - int(std::lround(y)));
    }
};

}  // namespace

TEST_F(HiDpi, PageHasTwiceThePixelsAndPositionsStayInPoints) {
    ASSERT_TRUE(twice_the_pixels);
    ASSERT_DOUBLE_EQ(hwnd_bmp->devicePixelRatioF(), 2.0) << "run under QT_SCALE_FACTOR=2";
    pevola_displayfile(squares_ps().c_str());
    ASSERT_TRUE(shown(1));
    settle();
    EXPECT_FLOAT_EQ(display_scale(), 2.0f);
    // A4 at 50 dpi is 413 x 585 window pixels; the bitmap has two pixels for each.
    EXPECT_NEAR(bitmap_window_width(), 595 * 50 / 72.0, 1);
    EXPECT_NEAR(bitmap_window_height(), 842 * 50 / 72.0, 1);
    EXPECT_NEAR(bitmap.width, 2 * 595 * 50 / 72.0, 1);
    EXPECT_NEAR(bitmap.height, 2 * 842 * 50 / 72.0, 1);

    // The window's picture has a screen pixel for each bitmap pixel: the square's edge
    // falls on a single one, black on one side and white on the other.
    const QImage picture = hwnd_bmp->grab().toImage();
    ASSERT_EQ(picture.width(), 2 * hwnd_bmp->width());
    const QPoint corner = window_point(100, 500);  // the square's lower left
    const int px = 2 * corner.x() + 4, py = 2 * corner.y() - 4;
    EXPECT_LT(qGray(picture.pixel(px, py)), 60) << "inside the square";
    EXPECT_GT(qGray(picture.pixel(px - 8, py)), 200) << "left of it";
    EXPECT_GT(qGray(picture.pixel(px, py + 8)), 200) << "below it";

    // The status bar reports the mark's page position in points.
    option.unit = 191;
    option.unitfine = 0;
    const QPoint mark = window_point(305, 205);
    QCursor::setPos(hwnd_bmp->mapToGlobal(mark));
    float x, y;
    ASSERT_EQ(get_cursorpos(&x, &y), 1);
    EXPECT_NEAR(x, 305, 2);
    EXPECT_NEAR(y, 205, 2);

    // A click on the square, which is a link, at the same logical place follows it.
    const QPoint link = window_point(150, 550);
    QCursor::setPos(hwnd_bmp->mapToGlobal(link));
    QTest::mouseMove(hwnd_bmp, link);
    EXPECT_EQ(hwnd_status->page_text().toStdString(), "Link to page 2");
    QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, link);
    ASSERT_TRUE(shown(2));
}

// The second button zooms around the clicked point in points, as on any screen.
TEST_F(HiDpi, ZoomCentresTheClickedPoint) {
    pevola_displayfile(squares_ps().c_str());
    ASSERT_TRUE(shown(1));
    const QPoint at = window_point(305, 205);
    QTest::mouseClick(hwnd_bmp, Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(wait_for([] { return zoom == 1 && gsdll.state == ISTATE_PAGE && szWait.empty(); },
                         20000));
    settle();
    EXPECT_NEAR(bitmap.width, 2 * bitmap_window_width(), 1) << "still two pixels for one";
    QCursor::setPos(hwnd_bmp->mapToGlobal(QPoint(hwnd_bmp->width() / 2, hwnd_bmp->height() / 2)));
    float x, y;
    ASSERT_EQ(get_cursorpos(&x, &y), 1);
    EXPECT_NEAR(x, 305, 3);
    EXPECT_NEAR(y, 205, 3);
}

// Measuring from the mark to the middle of the square gives their distance in points.
TEST_F(HiDpi, MeasuringIsInPoints) {
    measure_init_options();
    pevola_displayfile(squares_ps().c_str());
    ASSERT_TRUE(shown(1));
    pevola_command(2100);
    settle();
    ASSERT_EQ(measure_open(), 1);
    matrix_set_unit(option.measure_matrix, MEASURE_PT);
    option.measure_unit = MEASURE_PT;
    const QPoint from = window_point(305, 205), to = window_point(150, 550);
    QTest::mouseMove(hwnd_bmp, from);
    QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(hwnd_bmp, to);
    settle();
    QWidget *window = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == "dialog 2100" && t->isVisible())
            window = t;
    ASSERT_NE(window, nullptr);
    auto field = [window](int id) {
        return window->findChild<QLabel *>(QString("item %1").arg(id))->text().toDouble();
    };
    EXPECT_NEAR(field(2107), -155, 3);
    EXPECT_NEAR(field(2108), 345, 3);
    window->close();
    settle();
}
