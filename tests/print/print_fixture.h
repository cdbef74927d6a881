// What the printing tests share: a scratch tree per test (TEMP for the job files, the
// settings file, outputs), a clean viewer state, and small helpers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
// data_file: a fixture under tests/data/print.
std::string data_file(const std::string &name);
// run: runs a shell command; its exit status.
int run(const std::string &command);
// lines_starting: the lines of `text` (CR LF or LF ends) that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix);

class PrintTest : public ::testing::Test {
protected:
    std::string dir;      // this test's files
    std::string scratch;  // what TEMP names: the job files go here

    void SetUp() override;
    void TearDown() override;
    void reset_state();
    // open: makes `path` the current document.
    void open(const std::string &path);
    // scratch_files: what is left in the scratch directory.
    std::vector<std::string> scratch_files() const;
    // boxes: the messages shown so far, joined by "|".
    std::string boxes() const;
};
