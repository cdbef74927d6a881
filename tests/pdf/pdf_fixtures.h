// PDF documents made at test time by real producers.
#pragma once
#include <string>
#include "tests/support/files.h"

// A scratch directory for one test program, removed at exit.
const std::string &fixture_dir();
// pages.pdf: five pages from tests/data/pdf/pages.ps through ps2pdf: media, crop boxes,
// rotations 0/90/180/270 and /Link annotations (see that file).
const std::string &ps2pdf_pages();
// cairo_links.pdf: two A5 pages drawn by cairo; page 1 has a link to page 2 at
// [72 72 172 122] (points, PDF space) and a link to a web address at [300 400 400 450].
// Empty when libcairo is not available.
const std::string &cairo_links_pdf();
// Damaged copies of pages.pdf: cut short after `keep` bytes, or a header and garbage.
std::string truncated_pdf(long keep);
std::string garbage_pdf();
// run: the exit status of a shell command.
int run(const std::string &command);
// read_file: the whole content of a file ("" when missing).
// write_file: makes `name` hold exactly `text`.
