/*
 * Converts page points into the user's measuring units and gives coordinates, distance and angle
 * as text. The centre is option.measure_matrix, six floats that map (x, y) to (x*m0 + y*m2 + m4,
 * x*m1 + y*m3 + m5); the matrix functions build such matrices, and measure_texts sends both ends
 * of a measured line through it. Numbers are written and read with to_chars and from_chars, so the
 * locale's decimal sign plays no part. The settings are kept in the profile; measure_init_options
 * has to run before read_measure_profile, which leaves fields without a valid entry as they are.
 */
#include "measure/measure.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "settings/options.h"

const char measure_fmt[] = "%.5g";

namespace {

constexpr float MM_SCALE = 0.35277778f;     // 25.4 / 72
constexpr float INCH_SCALE = 0.013888889f;  // 1 / 72
const char SECTION[] = "Measure";

// Takes rounding remains to plain zero, minus zero included, so they are not shown as -0 or as a
// tiny exponent.
float clean(float v) { return std::fabs(v) < measure_fthreshold ? 0.0f : v; }

// to_chars writes no terminating zero, so the string is cut at r.ptr. The buffer is ample for the
// angle, which lies between -180 and 180.
std::string fixed2(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

struct FloatKey {
    const char *key;
    float *field;
};

}  // namespace

void matrix_identity(float m[6]) {
    const float id[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(m, id, sizeof id);
}

// Replaces the whole matrix, so an earlier shift or rotation is lost; any other unit, such as
// MEASURE_CUSTOM, leaves it untouched. In millimetres 72 points become 72 * 0.35277778 = 25.4.
void matrix_set_unit(float m[6], int unit) {
    float s;
    switch (unit) {
    case MEASURE_PT: s = 1.0f; break;
    case MEASURE_MM: s = MM_SCALE; break;
    case MEASURE_INCH: s = INCH_SCALE; break;
    default: return;
    }
    const float u[6] = {s, 0, 0, s, 0, 0};
    std::memcpy(m, u, sizeof u);
}

// The shift applies before m, so it is scaled by it: with a scale of 2, tx = 5 moves the result by
// 10. The local copy lets result be the same array as m, here and in the functions below.
void matrix_translate(const float m[6], float tx, float ty, float result[6]) {
    float r[6];
    std::memcpy(r, m, sizeof r);
    r[4] = tx * m[0] + ty * m[2] + m[4];
    r[5] = tx * m[1] + ty * m[3] + m[5];
    std::memcpy(result, r, sizeof r);
}

void matrix_scale(const float m[6], float sx, float sy, float result[6]) {
    float r[6] = {sx * m[0], sx * m[1], sy * m[2], sy * m[3], m[4], m[5]};
    std::memcpy(result, r, sizeof r);
}

// The angle is in degrees and the turn comes before m. With the identity and 90 degrees, (1, 0)
// goes to (0, 1), apart from rounding.
void matrix_rotate(const float m[6], float angle, float result[6]) {
    const double rad = angle * 2.0 * M_PI / 360.0;
    const float c = static_cast<float>(std::cos(rad));
    const float s = static_cast<float>(std::sin(rad));
    float r[6] = {c * m[0] + s * m[2], c * m[1] + s * m[3], c * m[2] - s * m[0],
                  c * m[3] - s * m[1], m[4], m[5]};
    std::memcpy(result, r, sizeof r);
}

// Returns -1 for a matrix that can't be inverted and then leaves result alone. Without cross terms
// each axis is inverted by itself: {2, 0, 0, 4, 6, 8} gives {0.5, 0, 0, 0.25, -3, -2}.
int matrix_invert(const float m[6], float result[6]) {
    float r[6];
    if (m[1] == 0 && m[2] == 0) {
        if (m[0] == 0 || m[3] == 0) return -1;
        r[0] = 1 / m[0];
        r[1] = 0;
        r[2] = 0;
        r[3] = 1 / m[3];
        r[4] = -m[4] / m[0];
        r[5] = -m[5] / m[3];
    } else {
        // The wider type keeps digits that float would lose when two nearly equal products are
        // subtracted.
        const long double det =
            static_cast<long double>(m[0]) * m[3] - static_cast<long double>(m[1]) * m[2];
        if (det == 0) return -1;
        r[0] = static_cast<float>(m[3] / det);
        r[1] = static_cast<float>(-m[1] / det);
        r[2] = static_cast<float>(-m[2] / det);
        r[3] = static_cast<float>(m[0] / det);
        // The offsets use the inverted entries r[0] to r[3], so those must be set first.
        r[4] = -(m[4] * r[0] + m[5] * r[2]);
        r[5] = -(m[4] * r[1] + m[5] * r[3]);
    }
    std::memcpy(result, r, sizeof r);
    return 0;
}

void measure_transform_point(float x, float y, float *rx, float *ry) {
    const float *m = option.measure_matrix;
    *rx = x * m[0] + y * m[2] + m[4];
    *ry = x * m[1] + y * m[3] + m[5];
}

// Five significant digits, with an exponent for large values: 1234567 becomes 1.2346e+06.
std::string measure_format(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(clean(v)),
                           std::chars_format::general, 5);
    return std::string(buf, r.ptr);
}

// Accepts a decimal comma if there is no point, so "1,5" gives 1.5, and ignores text after the
// number, so "12 mm" gives 12. On failure *v keeps its value.
bool measure_parse(const std::string &text, float *v) {
    std::string s = text;
    size_t i = s.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    s.erase(0, i);
    // from_chars takes no leading plus sign; if nothing follows it, the conversion below fails.
    if (s[0] == '+') s.erase(0, 1);
    if (s.find('.') == std::string::npos) {
        auto comma = s.find(',');
        if (comma != std::string::npos) s[comma] = '.';
    }
    float value;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars also reads "inf" and "nan", which must not get into the matrix.
    if (r.ec != std::errc() || !std::isfinite(value)) return false;
    *v = value;
    return true;
}

MEASURE_TEXTS measure_texts(float start_x, float start_y, float x, float y) {
    float fx, fy, sx, sy;
    measure_transform_point(x, y, &fx, &fy);
    measure_transform_point(start_x, start_y, &sx, &sy);
    fx = clean(fx);
    fy = clean(fy);
    sx = clean(sx);
    sy = clean(sy);
    // The differences are taken after the transformation, so length and angle are in the user's
    // units and axes. With the identity, (0, 0) to (3, 4) gives length 5 and angle 53.13.
    const float dx = clean(fx - sx), dy = clean(fy - sy);
    const float length = std::sqrt(dx * dx + dy * dy);
    const double angle = (dx != 0 || dy != 0) ? std::atan2(dy, dx) * 180.0 / M_PI : 0.0;
    MEASURE_TEXTS t;
    t.start_x = measure_format(sx);
    t.start_y = measure_format(sy);
    t.finish_x = measure_format(fx);
    t.finish_y = measure_format(fy);
    t.dx = measure_format(dx);
    t.dy = measure_format(dy);
    t.length = measure_format(length);
    t.angle = fixed2(angle);
    return t;
}

// The name ids follow the order of the units from 2030 on; a value out of range gets the name of
// the point.
int measure_unit_name_id(int unit) {
    if (unit < MEASURE_PT || unit > MEASURE_CUSTOM) unit = MEASURE_PT;
    return 2030 + (unit - MEASURE_PT);
}

void measure_init_options() {
    matrix_identity(option.measure_matrix);
    option.measure_unit = MEASURE_PT;
    option.measure_translate_x = option.measure_translate_y = 0;
    option.measure_rotate = 0;
    option.measure_scale_x = option.measure_scale_y = 1;
}

namespace {
// Unlike measure_format it doesn't clear small values, so a tiny matrix entry survives saving.
std::string number_text(float v) {
    char buf[64];
    // "%g": six significant digits, as the settings file has always held them.
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v),
                           std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// The keys point straight at the fields of option, so reading and writing share one list; the null
// key ends it.
const FloatKey *float_keys() {
    static const FloatKey keys[] = {
        {"XX", &option.measure_matrix[0]}, {"XY", &option.measure_matrix[1]},
        {"YX", &option.measure_matrix[2]}, {"YY", &option.measure_matrix[3]},
        {"TX", &option.measure_matrix[4]}, {"TY", &option.measure_matrix[5]},
        {nullptr, nullptr},
    };
    return keys;
}

const FloatKey *calculator_keys() {
    static const FloatKey keys[] = {
        {"TranslateX", &option.measure_translate_x},
        {"TranslateY", &option.measure_translate_y},
        {"Rotate", &option.measure_rotate},
        {"ScaleX", &option.measure_scale_x},
        {"ScaleY", &option.measure_scale_y},
        {nullptr, nullptr},
    };
    return keys;
}
}  // namespace

void read_measure_profile(PROFILE *prof) {
    float v;
    for (const FloatKey *k = float_keys(); k->key; k++)
        if (measure_parse(profile_read_text(prof, SECTION, k->key, ""), &v)) *k->field = v;
    std::string unit = profile_read_text(prof, SECTION, "Unit", "");
    char *end = nullptr;
    long u = std::strtol(unit.c_str(), &end, 10);
    // The file holds the unit as an offset from MEASURE_PT, 0 to 3; other numbers, or text without
    // digits, keep the present unit.
    if (end != unit.c_str() && u >= 0 && u <= 3) option.measure_unit = MEASURE_PT + int(u);
    for (const FloatKey *k = calculator_keys(); k->key; k++)
        if (measure_parse(profile_read_text(prof, SECTION, k->key, ""), &v)) *k->field = v;
    // A scale of zero would flatten an axis and leave a matrix that matrix_invert refuses.
    if (std::fabs(option.measure_scale_x) < measure_fthreshold) option.measure_scale_x = 1;
    if (std::fabs(option.measure_scale_y) < measure_fthreshold) option.measure_scale_y = 1;
}

void write_measure_profile(PROFILE *prof) {
    for (const FloatKey *k = float_keys(); k->key; k++)
        profile_write_string(prof, SECTION, k->key, number_text(*k->field).c_str());
    const std::string unit = std::to_string(option.measure_unit - MEASURE_PT);
    profile_write_string(prof, SECTION, "Unit", unit.c_str());
    for (const FloatKey *k = calculator_keys(); k->key; k++)
        profile_write_string(prof, SECTION, k->key, number_text(*k->field).c_str());
}
