// The display bitmap record: reading the device's header in place.
#include <cstring>

#include "interp/interp.h"
#include "platform/shell.h"
#include "pmshell/pmshell.h"

BITMAP_REC bitmap;

namespace {
unsigned rd32(const unsigned char *p) {
    // Joining the bytes low first makes the result independent of the host's byte order and of p's
    // alignment. The top byte is made unsigned first, since shifting 0x80 by 24 would not fit an
    // int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (unsigned(p[3]) << 24);
}
unsigned rd16(const unsigned char *p) { return p[0] | (p[1] << 8); }
}  // namespace

int bitmap_row_bytes(const BITMAP_REC *pbm) {
    // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes.
    return ((pbm->width * pbm->depth + 31) / 32) * 4;
}

// Returns 1 when the layout differs from the last one accepted, or when there is no bitmap to
// read. It returns 0 both for an unchanged layout and for a refused header, which also clears
// valid.
int scan_bitmap(BITMAP_REC *pbm) {
    if (!pbm->valid || !pbm->pbmi)
        return 1;
    const unsigned char *h = pbm->pbmi;
    unsigned length = rd32(h);
    int old_format = length == 12;
    int width, height, planes, depth;
    if (old_format) {
        width = rd16(h + 4);
        height = rd16(h + 6);
        planes = rd16(h + 8);
        depth = rd16(h + 10);
    } else {
        if (length < 16) {  // too short to say what it holds
            pbm->valid = 0;
            return 0;
        }
        width = int(rd32(h + 4));
        height = int(rd32(h + 8));
        planes = rd16(h + 12);
        depth = rd16(h + 14);
    }
    int colours;
    switch (depth) {
    case 1: colours = 2; break;
    case 4: colours = 16; break;
    case 8: colours = 256; break;
    case 24: colours = 0; break;
    default:
        pbm->valid = 0;
        message_box("scan_bitmap: wrong number of bits", MB_CRITICAL);
        shell_post(SHELL_CLIENT, PM_WM_CLOSE);
        return 0;
    }
    int palimportant = colours;
    if (!old_format && depth != 24) {
        // The optional fields are read only when the header is long enough to hold them.
        if (length >= 36 && rd32(h + 32) != 0)
            colours = int(rd32(h + 32));
        if (length >= 40 && rd32(h + 36) != 0)
            palimportant = int(rd32(h + 36));
        if (colours > 256)
            colours = 256;
        if (palimportant > colours)
            palimportant = colours;
    }
    pbm->palsize = colours * (old_format ? 3 : 4);
    pbm->palimportant = palimportant;
    pbm->width = width;
    pbm->height = height;
    pbm->planes = planes;
    pbm->depth = depth;
    pbm->old_format = old_format;
    // The pixels follow the palette: a 40-byte header with 16 four-byte colours puts them at 40 +
    // 64 = 104.
    pbm->bits = pbm->pbmi + length + pbm->palsize;
    if (width < 0 || height < 0) {
        pbm->valid = 0;
        return 0;
    }
    if (pbm->width == pbm->old_width && pbm->height == pbm->old_height &&
        pbm->planes == pbm->old_planes && pbm->depth == pbm->old_depth &&
        pbm->palsize == pbm->old_palsize && pbm->palimportant == pbm->old_palimportant &&
        pbm->old_format == pbm->old_old_format)
        return 0;
    // Refused headers return before this point, so the next good one is compared with the last
    // good one.
    pbm->old_width = pbm->width;
    pbm->old_height = pbm->height;
    pbm->old_planes = pbm->planes;
    pbm->old_depth = pbm->depth;
    pbm->old_palsize = pbm->palsize;
    pbm->old_palimportant = pbm->palimportant;
    pbm->old_old_format = pbm->old_format;
    return 1;
}
