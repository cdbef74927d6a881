// Measuring on the page: the unit of the Measure window is an affine matrix (the
// PostScript [xx xy yx yy tx ty]) applied to page points; the fixed units pt, mm and inch
// are scalings, the custom unit is built in the calculator from translate, rotate, scale,
// reset and invert. Settings live in option.measure_* and the "Measure" section.
//
// Everything here is plain computation on the window thread; the windows are in pmshell/.
// Numbers are formatted and read in the C locale whatever the user's locale is, so the
// settings file and the calculator's fields always round-trip.
#pragma once
#include <string>

#include "settings/profile.h"

// Unit ids as held in memory (stored value + 191).
enum { MEASURE_PT = 191, MEASURE_MM = 192, MEASURE_INCH = 193, MEASURE_CUSTOM = 194 };

// Values whose magnitude lies below this are shown as 0.
constexpr float measure_fthreshold = 1e-12f;
// The format of every shown number except the angle.
extern const char measure_fmt[];

// matrix_set_unit: [s 0 0 s 0 0] for unit 191..193; any other unit leaves `m` alone.
void matrix_set_unit(float m[6], int unit);
// matrix_translate, matrix_scale, matrix_rotate (degrees): `result` may be `m` itself.
void matrix_translate(const float m[6], float tx, float ty, float result[6]);
void matrix_scale(const float m[6], float sx, float sy, float result[6]);
void matrix_rotate(const float m[6], float angle, float result[6]);
// matrix_invert: 0 with the inverse in `result`, or -1 (result untouched) when `m` cannot
// be inverted.
int matrix_invert(const float m[6], float result[6]);
// matrix_identity: [1 0 0 1 0 0].
void matrix_identity(float m[6]);

// measure_transform_point: applies the settings' matrix (option.measure_matrix).
void measure_transform_point(float x, float y, float *rx, float *ry);

// measure_format: `v` with "%.5g" in the C locale, a value below the threshold as 0.
std::string measure_format(float v);
// measure_parse: reads a number as "%g" does (a decimal comma is taken for a point, as a
// person in a comma locale types it); false when the text does not start with a number.
bool measure_parse(const std::string &text, float *v);

// The texts of the Measure window's fields for a start and a finish point in page points.
struct MEASURE_TEXTS {
    std::string start_x, start_y;    // 2103, 2104
    std::string finish_x, finish_y;  // 2105, 2106
    std::string dx, dy;              // 2107, 2108
    std::string length;              // 2109
    std::string angle;               // 2110, "%.2f" degrees
};
MEASURE_TEXTS measure_texts(float start_x, float start_y, float x, float y);

// measure_unit_name_id: string id of a unit's name ("pt", "mm", "inch", "Custom").
int measure_unit_name_id(int unit);

// measure_init_options: the built-in measuring settings (pt, identity, scale 1).
void measure_init_options();
// read_measure_profile, write_measure_profile: the "Measure" section; a key that does not
// convert keeps the value in memory, and a scale factor of (nearly) 0 reads as 1.
void read_measure_profile(PROFILE *prof);
void write_measure_profile(PROFILE *prof);
