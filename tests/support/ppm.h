// Binary portable pixel maps (P6), as the interpreter's ppmraw device and netpbm write them:
// the independent decoder that tests hold pages against.
#pragma once
#include <cctype>
#include <string>

#include "tests/support/files.h"

// Ppm: red, green, blue bytes, top row first; empty (ok() false) when the bytes were not
// such a map or were cut short.
struct Ppm {
    int width = 0, height = 0;
    std::string rgb;
    bool ok() const { return width > 0 && height > 0; }
};

// parse_ppm: the map in `data`; comments may stand between the header's fields.
inline Ppm parse_ppm(const std::string &data) {
    size_t pos = 0;
    auto field = [&]() {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') pos++;
            } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
                pos++;
            } else {
                break;
            }
        }
        const size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) pos++;
        return data.substr(start, pos - start);
    };
    auto number = [&]() {
        const std::string f = field();
        if (f.empty() || f.size() > 6 || f.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stoi(f);
    };
    Ppm p;
    if (field() != "P6") return p;
    const int w = number(), h = number(), maxval = number();
    if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 255) return p;
    const size_t start = pos + 1;  // one white-space byte ends the header
    const size_t size = static_cast<size_t>(w) * h * 3;
    if (data.size() < start + size) return p;
    p.width = w;
    p.height = h;
    p.rgb = data.substr(start, size);
    return p;
}

// read_ppm_file: parse_ppm of the file at `path`.
inline Ppm read_ppm_file(const std::string &path) { return parse_ppm(read_file(path)); }
