// Measuring on a page the real interpreter draws: two marks at known page points are
// clicked, in every orientation and zoomed, and the Measure window shows their distance and
// direction in pt, mm, inch and a custom unit; the calculator edits the unit.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "measure/measure.h"
#include "pmshell/conf.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/command.h"
#include "interp/display.h"
#include "view/view.h"

namespace {

// Mark A: an 8 pt square around (150, 250); mark B: 16 pt around (270, 330).
// From A to B: dx 120, dy 80, 144.22 pt at 33.69 degrees.
std::string marks_document() {
    static std::string path;
    if (!path.empty()) return path;
    char tmpl[] = "/tmp/pvmeasXXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/marks.ps";
    std::ofstream(path) << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                           "146 246 8 8 rectfill\n262 322 16 16 rectfill\nshowpage\n%%EOF\n";
    return path;
}

struct Blob {
    int count = 0;
    double x = 0, y = 0;
};

// The two marks in the image window: their centres, the small one first.
bool find_marks(QPointF *a, QPointF *b) {
    QImage img = image_window_picture().convertToFormat(QImage::Format_RGB32);
    std::vector<int> seen(size_t(img.width()) * img.height(), 0);
    std::vector<Blob> blobs;
    for (int y = 0; y < img.height(); y++) {
        for (int x = 0; x < img.width(); x++) {
            if (seen[size_t(y) * img.width() + x] || qGray(img.pixel(x, y)) > 100) continue;
            Blob blob;
            std::vector<QPoint> todo{{x, y}};
            seen[size_t(y) * img.width() + x] = 1;
            while (!todo.empty()) {
                QPoint p = todo.back();
                todo.pop_back();
                blob.count++;
                blob.x += p.x();
                blob.y += p.y();
                for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= img.width() || q.y() >= img.height())
                        continue;
                    int &s = seen[size_t(q.y()) * img.width() + q.x()];
                    if (s || qGray(img.pixel(q)) > 100) continue;
                    s = 1;
                    todo.push_back(q);
                }
            }
            if (blob.count >= 9) blobs.push_back(blob);
        }
    }
    if (blobs.size() != 2) return false;
    if (blobs[0].count > blobs[1].count) std::swap(blobs[0], blobs[1]);
    *a = QPointF(blobs[0].x / blobs[0].count, blobs[0].y / blobs[0].count);
    *b = QPointF(blobs[1].x / blobs[1].count, blobs[1].y / blobs[1].count);
    return true;
}

double field(int id) {
    QWidget *w = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == "dialog 2100" && t->isVisible()) w = t;
    if (!w) return NAN;
    return w->findChild<QLabel *>(QString("item %1").arg(id))->text().toDouble();
}

class MeasureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        open_viewer(900, 800);
        measure_init_options();
        unexpected_boxes.clear();
        ASSERT_EQ(gs_thread_start(), 1);
    }
    void TearDown() override {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() == "dialog 2100") t->close();
        settle();
        gs_thread_stop();
        settle();
        psfile_free(&psfile);
        zoom = 0;
        option.auto_orientation = 1;
        close_viewer();
        for (const std::string &text : unexpected_boxes)
            ADD_FAILURE() << "the viewer showed: " << text;
    }
    // drawn: the page is up, drawn for `orientation` (0 portrait, 1 seascape, 2 upside
    // down, 3 landscape) at `dpi`; the display record changes as the drawing starts.
    bool drawn(int orientation = 0, float dpi = 50) {
        return wait_for([=] {
            return gsdll.state == ISTATE_PAGE && bitmap.valid && bitmap.pbmi && szWait.empty() &&
                   display.orientation == orientation && display.xdpi == dpi;
        }, 20000);
    }
    // Clicks mark A, moves to mark B and gives the window's dx, dy, length and angle.
    void measure(double *dx, double *dy, double *length, double *angle) {
        settle();
        QPointF a, b;
        ASSERT_TRUE(find_marks(&a, &b)) << "both marks on the screen";
        QTest::mouseMove(hwnd_bmp, a.toPoint());
        QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, a.toPoint());
        QTest::mouseMove(hwnd_bmp, b.toPoint());
        settle();
        *dx = field(2107);
        *dy = field(2108);
        *length = field(2109);
        *angle = field(2110);
    }
};

}  // namespace

TEST_F(MeasureWindow, DistancesAndDirectionsInEveryOrientationUnitAndZoom) {
    // The whole page in the window in every orientation; a pixel is 1.44 pt.
    option.xdpi = option.ydpi = 50;
    option.zoom_xdpi = option.zoom_ydpi = 144;
    option.auto_orientation = 0;
    pevola_displayfile(marks_document().c_str());
    ASSERT_TRUE(drawn());
    pevola_command(2100);
    settle();
    ASSERT_EQ(measure_open(), 1);

    struct Unit {
        int unit;
        double dx, dy, length, angle, tolerance;
    } units[] = {
        {MEASURE_PT, 120, 80, 144.22, 33.69, 2.5},
        {MEASURE_MM, 42.333, 28.222, 50.878, 33.69, 0.9},
        {MEASURE_INCH, 1.6667, 1.1111, 2.0031, 33.69, 0.035},
        // rotated by 90 and scaled by 2: (x, y) becomes (-2y, 2x)
        {MEASURE_CUSTOM, -160, 240, 288.44, 123.69, 5},
    };
    const int shown_as[] = {0, 3, 2, 1};
    for (int orientation : {221, 222, 223, 224}) {
        pevola_orientation(orientation);
        ASSERT_TRUE(drawn(shown_as[orientation - 221]));
        for (const Unit &u : units) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << " unit " << u.unit);
            matrix_set_unit(option.measure_matrix, u.unit);
            if (u.unit == MEASURE_CUSTOM) {
                matrix_identity(option.measure_matrix);
                matrix_rotate(option.measure_matrix, 90, option.measure_matrix);
                matrix_scale(option.measure_matrix, 2, 2, option.measure_matrix);
            }
            option.measure_unit = u.unit;
            double dx, dy, length, angle;
            measure(&dx, &dy, &length, &angle);
            EXPECT_NEAR(dx, u.dx, u.tolerance);
            EXPECT_NEAR(dy, u.dy, u.tolerance);
            EXPECT_NEAR(length, u.length, u.tolerance);
            EXPECT_NEAR(angle, u.angle, 1.2);
        }
    }
    // Zoomed in on the part of the page that holds both marks: the same distance in
    // points, measured more finely.
    pevola_orientation(221);
    ASSERT_TRUE(drawn(0));
    matrix_set_unit(option.measure_matrix, MEASURE_PT);
    option.measure_unit = MEASURE_PT;
    zoom = 1;
    display.zoom_xoffset = 100;
    display.zoom_yoffset = 150;
    pevola_command(251);
    ASSERT_TRUE(drawn(0, 144));
    double dx, dy, length, angle;
    measure(&dx, &dy, &length, &angle);
    EXPECT_NEAR(dx, 120, 0.8);
    EXPECT_NEAR(dy, 80, 0.8);
    EXPECT_NEAR(length, 144.22, 0.8);
    EXPECT_NEAR(angle, 33.69, 0.5);
}

TEST_F(MeasureWindow, CalculatorSetsTheUnitAndRefusesASingularMatrix) {
    pevola_command(2100);
    settle();
    QWidget *win = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == "dialog 2100") win = t;
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->findChild<QLabel *>("item 2102")->text().toStdString(), "pt");
    auto calc_item = [](QWidget *d, int id) {
        return d->findChild<QWidget *>(QString("item %1").arg(id));
    };
    // mm, then Cancel: nothing changes.
    on_next_modal([&](QWidget *d) {
        static_cast<QRadioButton *>(calc_item(d, 2008))->click();
        EXPECT_EQ(static_cast<QLineEdit *>(calc_item(d, 2001))->text().toStdString(), "0.35278");
        EXPECT_FALSE(calc_item(d, 2001)->isEnabled()) << "fixed units are not edited";
        static_cast<QPushButton *>(calc_item(d, 2))->click();
    });
    static_cast<QPushButton *>(win->findChild<QPushButton *>("item 2101"))->click();
    EXPECT_EQ(option.measure_unit, MEASURE_PT);
    EXPECT_EQ(option.measure_matrix[0], 1);

    // Custom: a singular matrix cannot be inverted; a diagonal one can; OK stores it.
    std::string message, bad_number;
    on_next_modal([&](QWidget *d) {
        static_cast<QRadioButton *>(calc_item(d, 2010))->click();
        EXPECT_TRUE(calc_item(d, 2001)->isEnabled());
        const char *singular[] = {"1", "2", "2", "4", "0", "0"};
        for (int i = 0; i < 6; i++)
            static_cast<QLineEdit *>(calc_item(d, 2001 + i))->setText(singular[i]);
        close_next_message_box(&message);
        static_cast<QPushButton *>(calc_item(d, 2021))->click();
        EXPECT_EQ(static_cast<QLineEdit *>(calc_item(d, 2002))->text().toStdString(), "2")
            << "the matrix is unchanged";
        const char *diagonal[] = {"2", "0", "0", "4", "10", "20"};
        for (int i = 0; i < 6; i++)
            static_cast<QLineEdit *>(calc_item(d, 2001 + i))->setText(diagonal[i]);
        static_cast<QPushButton *>(calc_item(d, 2021))->click();
        EXPECT_EQ(static_cast<QLineEdit *>(calc_item(d, 2004))->text().toStdString(), "0.25");
        EXPECT_EQ(static_cast<QLineEdit *>(calc_item(d, 2005))->text().toStdString(), "-5");
        // a field that is not a number: reported, focused, and the command not carried out
        static_cast<QLineEdit *>(calc_item(d, 2015))->setText("ninety");
        close_next_message_box(&bad_number);
        static_cast<QPushButton *>(calc_item(d, 2016))->click();
        EXPECT_EQ(static_cast<QLineEdit *>(calc_item(d, 2001))->text().toStdString(), "0.5");
        static_cast<QLineEdit *>(calc_item(d, 2015))->setText("90");
        static_cast<QPushButton *>(calc_item(d, 2016))->click();
        EXPECT_EQ(static_cast<QLineEdit *>(calc_item(d, 2001))->text().toStdString(), "0");
        static_cast<QPushButton *>(calc_item(d, 1))->click();
    });
    static_cast<QPushButton *>(win->findChild<QPushButton *>("item 2101"))->click();
    EXPECT_EQ(message, "Cannot invert matrix");
    EXPECT_EQ(bad_number, "Invalid number");
    EXPECT_EQ(option.measure_unit, MEASURE_CUSTOM);
    EXPECT_EQ(option.measure_rotate, 90);
    EXPECT_EQ(win->findChild<QLabel *>("item 2102")->text().toStdString(), "Custom");
    // [0.5 0 0 0.25 -5 -5] rotated by 90: [0 0.25 -0.5 0 -5 -5]; the start (0, 0) is at -5, -5.
    EXPECT_NEAR(option.measure_matrix[1], 0.25, 1e-6);
    EXPECT_NEAR(option.measure_matrix[2], -0.5, 1e-6);
    EXPECT_EQ(win->findChild<QLabel *>("item 2103")->text().toStdString(), "-5");
}
