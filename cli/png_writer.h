// The displayed bitmap as a PNG file: taken from the interpreter's bitmap block while the
// page waits, compressed and written after the interpreter has been let go on.
#pragma once
#include <string>
#include <vector>

struct PngImage {
    int width = 0, height = 0;
    int depth = 0;                       // 1, 4, 8 (with the palette) or 24 (RGB)
    std::vector<unsigned char> palette;  // red, green, blue per entry
    std::vector<unsigned char> rows;     // top row first, each led by its PNG filter byte
};

// png_image_from_bitmap: the pixels of a device-independent bitmap block (header, palette,
// rows bottom first, 4-byte padded), as they stand. Call it under the device lock. False
// when memory runs out or the block's depth is not one the display uses.
bool png_image_from_bitmap(const unsigned char *block, PngImage *image);

// write_png: writes `image` to `path` as a PNG of the same pixels: RGB for 24 bits, indexed
// with the palette otherwise, through a hidden file beside it that is renamed over it when
// complete. "" on success, else why not, naming the file and the reason (the target is then
// as it was before).
std::string write_png(const PngImage &image, const std::string &path);
