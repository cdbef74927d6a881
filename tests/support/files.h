// Whole files in and out, for tests that make their inputs and read what a program wrote.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// read_file: the bytes of `path`; "" when it cannot be read (as when it is missing).
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// write_file: `bytes` as the whole of `path`; a failure fails the test that asked for it.
inline void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}
