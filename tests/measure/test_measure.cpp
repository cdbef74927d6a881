// The measuring computations: the unit matrix and the calculator's operations, the values
// the Measure window shows, and the "Measure" settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "measure/measure.h"
#include "settings/options.h"
#include "settings/profile.h"
#include "tests/settings/scratch.h"

namespace {

// Formats the six elements with measure_format, so that matrices are compared as rounded text and
// the float residue of a rotation does not matter.
std::vector<std::string> shown(const float m[6]) {
    std::vector<std::string> v;
    for (int i = 0; i < 6; i++) v.push_back(measure_format(m[i]));
    return v;
}

using Texts = std::vector<std::string>;

class Measure : public ::testing::Test {
protected:
    // The tests change the global option, so it goes back to its defaults before each one; a
    // matrix left behind would change the next test's results.
    void SetUp() override { measure_init_options(); }
};

}  // namespace

TEST_F(Measure, FixedUnitsScaleFromPoints) {
    struct Case {
        int unit;
        const char *x;  // the point (72, 72) in that unit
    } cases[] = {{MEASURE_PT, "72"}, {MEASURE_MM, "25.4"}, {MEASURE_INCH, "1"}};
    for (const Case &c : cases) {
        // The same matrix goes through all three units, so setting a unit has to replace the
        // scale, not multiply it. Multiplied, inches after millimetres would give 72 * 25.4/72 /
        // 72 = 0.353 instead of 1.
        matrix_set_unit(option.measure_matrix, c.unit);
        MEASURE_TEXTS t = measure_texts(0, 0, 72, 72);
        EXPECT_EQ(t.finish_x, c.x) << c.unit;
        EXPECT_EQ(t.finish_y, c.x) << c.unit;
    }
    // the custom unit keeps whatever matrix there is
    float m[6] = {2, 0, 0, 2, 5, 5};
    matrix_set_unit(m, MEASURE_CUSTOM);
    EXPECT_EQ(shown(m), (Texts{"2", "0", "0", "2", "5", "5"}));
}

TEST_F(Measure, CalculatorOperationsFollowPostScript) {
    float m[6];
    matrix_identity(m);
    // Source and result are the same array, so the operation must not overwrite an element that it
    // still has to read.
    matrix_rotate(m, 90, m);
    // cos 90 is about 6e-17 and shows as 0
    EXPECT_EQ(shown(m), (Texts{"0", "1", "-1", "0", "0", "0"}));

    matrix_identity(m);
    matrix_scale(m, 2, 3, m);
    matrix_translate(m, 10, 20, m);  // in the scaled space: 20, 60
    EXPECT_EQ(shown(m), (Texts{"2", "0", "0", "3", "20", "60"}));

    // translate then rotate: the rotation turns the axes, not the origin
    matrix_identity(m);
    matrix_translate(m, 5, 7, m);
    matrix_rotate(m, 90, m);
    EXPECT_EQ(shown(m), (Texts{"0", "1", "-1", "0", "5", "7"}));
}

TEST_F(Measure, InvertingAMatrix) {
    float r[6];
    const float diagonal[6] = {2, 0, 0, 4, 10, 20};
    ASSERT_EQ(matrix_invert(diagonal, r), 0);
    // The matrix maps x to 2x + 10 and y to 4y + 20, so the way back is 0.5x - 5 and 0.25y - 5.
    EXPECT_EQ(shown(r), (Texts{"0.5", "0", "0", "0.25", "-5", "-5"}));

    // a general matrix: its inverse undoes it
    float m[6] = {1, 0, 0, 1, 0, 0};
    matrix_rotate(m, 30, m);
    matrix_scale(m, 2, 0.5f, m);
    matrix_translate(m, 3, -4, m);
    ASSERT_EQ(matrix_invert(m, r), 0);
    const float px = 17, py = -9;
    // Points are row vectors: m[4] and m[5] are the translation. The point goes forward through m
    // and back through r, with a tolerance for float rounding.
    const float x = px * m[0] + py * m[2] + m[4], y = px * m[1] + py * m[3] + m[5];
    EXPECT_NEAR(x * r[0] + y * r[2] + r[4], px, 1e-4);
    EXPECT_NEAR(x * r[1] + y * r[3] + r[5], py, 1e-4);

    // singular ones are refused and the result is left alone
    const float singular[][6] = {{1, 2, 2, 4, 0, 0}, {0, 0, 0, 3, 1, 1}, {5, 0, 0, 0, 0, 0}};
    // In each of them m[0]*m[3] - m[1]*m[2] is 0, as in 1*4 - 2*2, so no inverse exists. The 9s
    // would show a result written all the same.
    for (const auto &s : singular) {
        float keep[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(matrix_invert(s, keep), -1);
        EXPECT_EQ(keep[0], 9);
    }
}

TEST_F(Measure, DistanceAndDirectionBetweenTwoPoints) {
    struct Case {
        float sx, sy, x, y;
        // The angle is in degrees with two decimals, negative when the second point lies below the
        // first. Two equal points have no direction and read as 0.00.
        const char *dx, *dy, *length, *angle;
    } cases[] = {
        {100, 100, 100, 100, "0", "0", "0", "0.00"},   // the same point
        {0, 0, 30, 40, "30", "40", "50", "53.13"},
        {10, 10, 0, 10, "-10", "0", "10", "180.00"},
        {10, 10, 10, 0, "0", "-10", "10", "-90.00"},
    };
    for (const Case &c : cases) {
        MEASURE_TEXTS t = measure_texts(c.sx, c.sy, c.x, c.y);
        EXPECT_EQ(t.dx, c.dx);
        EXPECT_EQ(t.dy, c.dy);
        EXPECT_EQ(t.length, c.length);
        EXPECT_EQ(t.angle, c.angle);
    }
    // a custom unit: rotated by 90 and scaled by 2
    matrix_rotate(option.measure_matrix, 90, option.measure_matrix);
    matrix_scale(option.measure_matrix, 2, 2, option.measure_matrix);
    // The matrix is now {0, 2, -2, 0, 0, 0}, so x = -2 * 40 = -80 and y = 2 * 30 = 60. Length and
    // angle are taken after the transformation: 100 instead of 50, and 53.13 + 90 = 143.13.
    MEASURE_TEXTS t = measure_texts(0, 0, 30, 40);
    EXPECT_EQ(t.finish_x, "-80");
    EXPECT_EQ(t.finish_y, "60");
    EXPECT_EQ(t.length, "100");
    EXPECT_EQ(t.angle, "143.13");
    EXPECT_EQ(measure_format(123456.7f), "1.2346e+05");
}

TEST_F(Measure, NumbersAreReadAsTyped) {
    // Text after the number is ignored, so 7cm gives 7, and a comma counts as the decimal point.
    // Text that does not start with a number is refused, and so is nan.
    struct Case {
        const char *text;
        bool ok;
        float value;
    } cases[] = {{"2.5", true, 2.5f}, {" -3", true, -3}, {"+4", true, 4}, {"1e2", true, 100},
                 {"2,5", true, 2.5f}, {"7cm", true, 7}, {"", false, 0}, {"abc", false, 0},
                 {"nan", false, 0}, {"-", false, 0}};
    for (const Case &c : cases) {
        float v = -1;
        EXPECT_EQ(measure_parse(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(Measure, SettingsRoundTripAndBadValuesAreIgnored) {
    ScratchDir dir;
    const std::string ini = dir.file("pevpm.ini");
    float m[6] = {0, 2, -2, 0, 12.5f, -3};
    std::copy(m, m + 6, option.measure_matrix);
    option.measure_unit = MEASURE_CUSTOM;
    option.measure_translate_x = 1.5f;
    option.measure_rotate = 90;
    option.measure_scale_y = 2;
    PROFILE *p = profile_open(ini.c_str());
    write_measure_profile(p);
    ASSERT_EQ(profile_close(p), 1);
    const std::string text = read_file(ini);
    EXPECT_NE(text.find("[Measure]"), std::string::npos);
    EXPECT_NE(text.find("TX=12.5\n"), std::string::npos);
    EXPECT_NE(text.find("Unit=3\n"), std::string::npos);
    EXPECT_NE(text.find("ScaleY=2\n"), std::string::npos);

    // Back to the defaults first, so that the values checked below must have come from the file.
    measure_init_options();
    p = profile_open(ini.c_str());
    read_measure_profile(p);
    profile_cleanup(p);
    for (int i = 0; i < 6; i++) EXPECT_EQ(option.measure_matrix[i], m[i]) << i;
    EXPECT_EQ(option.measure_unit, MEASURE_CUSTOM);
    EXPECT_EQ(option.measure_translate_x, 1.5f);
    EXPECT_EQ(option.measure_rotate, 90);
    EXPECT_EQ(option.measure_scale_y, 2);

    // Each bad entry is dealt with on its own: Rotate, which comes last, is still read. A scale of
    // 1e-20 is not 0 but is treated like it.
    write_file(ini, "[Measure]\nXX=wide\nUnit=9\nScaleX=0\nScaleY=1e-20\nRotate=45\n");
    measure_init_options();
    option.measure_matrix[0] = 3;
    option.measure_unit = MEASURE_MM;
    p = profile_open(ini.c_str());
    read_measure_profile(p);
    profile_cleanup(p);
    EXPECT_EQ(option.measure_matrix[0], 3) << "a value that does not convert keeps memory's";
    EXPECT_EQ(option.measure_unit, MEASURE_MM);
    EXPECT_EQ(option.measure_scale_x, 1) << "scale factors of 0 read as 1";
    EXPECT_EQ(option.measure_scale_y, 1);
    EXPECT_EQ(option.measure_rotate, 45);
}
