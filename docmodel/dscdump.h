// The debug listing of a scanned document: what the scanner found, row by row, for the
// message log (with the debug switch) and for `pevcli dsc`.
#pragma once
#include <functional>

#include "docmodel/document.h"

// dsc_dump_rows: gives each row of the listing of `doc` (each a complete line ending in a
// line feed) to `sink`, in order; `name` is the document's file name. Any thread; reads
// `doc` only.
void dsc_dump_rows(const DOCUMENT &doc, const char *name,
                   const std::function<void(const char *)> &sink);
