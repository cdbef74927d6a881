// What the EPS tool tests share: a scratch directory, the viewer's state reset for each
// test, a stand-in display device that hands out a page image of the test's own, small EPS
// documents, and independent decoders (ImageMagick, libtiff's tools) run as programs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eps/eps.h"
#include "tests/support/dib_block.h"
#include "tests/support/tools.h"

// EpsTest: each test starts with default options at 72 dpi, Portrait, no EPS clipping, an
// idle interpreter with no device, no document and an empty quiet shell; `dir` is a scratch
// directory removed afterwards.
class EpsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string dir;
};

// show_image: makes `block` the display device's bitmap (get_bitmap hands it out under a
// counted lock); hide_image takes it away again.
void show_image(DibBlock &block);
void hide_image();
// display_locks: locks taken and not yet given back.
int display_locks();

// eps_text: a small EPS document with the given box and body.
std::string eps_text(int llx, int lly, int urx, int ury, const std::string &body = "");
// open_document: `path` as the current document, as the viewer opens it.
void open_document(const std::string &path);
// boxes: the message boxes shown so far.
std::vector<std::string> boxes();

// Files and programs.
std::string read_bytes(const std::string &path);
void write_bytes(const std::string &path, const std::string &bytes);
// run_program: the exit status of argv (no shell), its standard output in *out.
int run_program(const std::vector<std::string> &argv, std::string *out = nullptr);
// magick: the path of ImageMagick's convert.
std::string magick();
// decode_rgb: an image file's pixels as 8-bit red, green, blue, top row first, as
// ImageMagick reads it; empty when it cannot.
std::vector<unsigned char> decode_rgb(const std::string &path, int *width, int *height);

// Little-endian fields of a byte string.
unsigned le32(const std::string &s, size_t at);
unsigned le16(const std::string &s, size_t at);
// section: bytes [begin, begin + length) of s.
std::string section(const std::string &s, size_t begin, size_t length);
