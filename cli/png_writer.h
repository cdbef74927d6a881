// The displayed bitmap as a PNG file. A page the interpreter must go on from is copied as it
// stands while the page waits and encoded after the interpreter has been let go; the last
// page is encoded straight from the interpreter's bitmap.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

// PngImage: a page ready to be written: either a copy of the interpreter's bitmap block, or
// the PNG file's bytes themselves.
struct PngImage {
    std::unique_ptr<unsigned char[]> block;  // a device-independent bitmap block, or null
    std::string png;                         // the encoded file, when block is null
};

// png_image_from_bitmap: copies a device-independent bitmap block (header, palette, rows
// bottom first, 4-byte padded) as it stands, to be encoded later. Call it under the device
// lock. False when memory runs out or the block's depth is not one the display uses.
bool png_image_from_bitmap(const unsigned char *block, PngImage *image);

// png_encode_bitmap: encodes the block at once into image->png (RGB for 24 bits, indexed
// with the palette otherwise, the pixels as they stand). Under the device lock. False as
// above.
bool png_encode_bitmap(const unsigned char *block, PngImage *image);

// write_png: writes `image` to `path` (encoding a copied block first) through a hidden file
// beside it that is renamed over it when complete. "" on success, else why not, naming the
// file and the reason (the target is then as it was before).
std::string write_png(PngImage &image, const std::string &path);
