// Row access to the page image for the preview writers: the display device's bitmap block
// or a raw portable bitmap, the black-and-white decision, one-bit rows, cropping, the crop
// rectangle, and saving the image as a BMP file.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "platform/outfile.h"
#include "interp/interp.h"
#include "platform/shell.h"
#include "settings/options.h"
#include "view/command.h"
#include "interp/display.h"

// Gives the preview writers one view of the page image, whether it is a device-independent bitmap
// or a raw portable one. Callers lock the display, fetch the block and run scan_any, which fills a
// PREVIEW_BITMAP pointing into that block, so the description is good only as long as the block
// is. The scan also sets this shared table, which tells for a palette index or grey value whether
// it counts as black, and get_dib_line relies on the latest scan. Rows are asked for from the
// bottom up through preview_row, whatever the stored order. The BMP writer copies the block as it
// stands.
unsigned char isblack[256];

namespace {

// Put together byte by byte, so neither the machine's byte order nor the alignment of the pointer
// matters. The top byte is made unsigned before its shift, as 0x80 and above would not fit a
// signed int.
unsigned rd32(const unsigned char *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (unsigned(p[3]) << 24);
}
unsigned rd16(const unsigned char *p) { return p[0] | (p[1] << 8); }
void put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}
void put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

// The device the lock was taken on. Unlocking uses this one, since gsdll.device may have changed
// in between.
unsigned char *locked_device = nullptr;
// Counts nested lock_display calls; only the outermost pair reaches the device.
int lock_depth = 0;

// The fields of either header form.
struct DibFields {
    unsigned hsize;
    long width, height;
    unsigned planes, bitcount;
    bool short_form;
};

// A header size of 12 marks the short form with unsigned 16-bit dimensions. The long form's are
// signed 32-bit values, so a negative height stays visible and scan_dib can refuse it.
DibFields dib_fields(const unsigned char *b) {
    DibFields f{};
    f.hsize = rd32(b);
    f.short_form = f.hsize == 12;
    if (f.short_form) {
        f.width = rd16(b + 4);
        f.height = rd16(b + 6);
        f.planes = rd16(b + 8);
        f.bitcount = rd16(b + 10);
    } else {
        f.width = (int32_t)rd32(b + 4);
        f.height = (int32_t)rd32(b + 8);
        f.planes = rd16(b + 12);
        f.bitcount = rd16(b + 14);
    }
    return f;
}

// One decimal number of a portable bitmap header: white space, an optional sign, digits.
bool pbm_number(const unsigned char *&p, const unsigned char *end, long *value) {
    while (p < end && iswhitespace(*p)) p++;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    // At least one digit is required after the optional sign.
    if (p >= end || *p < '0' || *p > '9') return false;
    long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // Tested before each further digit, so the largest value that can result is 1000000009,
        // which fits a 32-bit long.
        if (v > 100000000) return false;
        v = v * 10 + (*p++ - '0');
    }
    *value = negative ? -v : v;
    return true;
}

int unknown_format() {
    gserror(0, "Unknown bitmap format", MB_WARNING, SND_ERROR);
    return 1;
}

}  // namespace

int iswhitespace(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

namespace {
unsigned char *override_block = nullptr;
size_t override_length = 0;
}  // namespace

// Makes get_bitmap return this block instead of the display's; null goes back to the display. Only
// the pointer is kept, so the caller still owns the block and must keep it alive while it is set.
void set_preview_bitmap(unsigned char *block, size_t length) {
    override_block = block;
    override_length = block ? length : 0;
}

// Zero for the display's own bitmap. scan_dib takes no length, but scan_pbmplus refuses anything
// under 3 bytes, so a portable bitmap has to come through set_preview_bitmap.
size_t bitmap_length() { return override_length; }

unsigned char *get_bitmap() {
    if (override_block) return override_block;
    unsigned char *dev = gsdll.device.load();
    unsigned char *block = nullptr;
    if (!dev || !gsdll.proc_get_bitmap) return nullptr;
    if (gsdll.proc_get_bitmap(dev, &block) != 0) return nullptr;
    return block;
}

void release_bitmap() {}

void lock_display() {
    // The depth grows even when there is no device to lock, so each call still needs its
    // unlock_display.
    if (lock_depth++ > 0) return;
    unsigned char *dev = gsdll.device.load();
    if (dev && gsdll.proc_lock_device) {
        gsdll.proc_lock_device(dev, 1);
        locked_device = dev;
    }
}

void unlock_display() {
    // A call without a matching lock is ignored, and an inner one only lowers the depth.
    if (lock_depth == 0 || --lock_depth > 0) return;
    if (locked_device && gsdll.proc_lock_device) gsdll.proc_lock_device(locked_device, 0);
    locked_device = nullptr;
}

int dib_pal_colors(const unsigned char *pbitmap) {
    DibFields f = dib_fields(pbitmap);
    unsigned bits = f.bitcount * f.planes;
    if (f.bitcount == 24 || bits > 8) return 0;
    // The count of colours used sits at bytes 32 to 35, so it is read only from a header long
    // enough to hold it. An 8-bit image that states 16 has 16 entries; one that states 0 has the
    // full 256.
    if (!f.short_form && f.hsize >= 36) {
        unsigned used = rd32(pbitmap + 32);
        if (used) return used > 256 ? 256 : (int)used;
    }
    return 1 << bits;
}

int dib_bytewidth(const unsigned char *pbitmap) {
    DibFields f = dib_fields(pbitmap);
    // Rounded up to whole 32-bit units: 33 one-bit pixels take 64 bits, or 8 bytes.
    return (int)(((f.width * f.bitcount + 31) & ~31L) / 8);
}

unsigned char *get_dib_bits(unsigned char *pbitmap) {
    DibFields f = dib_fields(pbitmap);
    // The pixels follow the header and the palette, whose entries are 3 bytes in the short form
    // and 4 in the long. With two colours they start at 12 + 6 = 18 or 40 + 8 = 48.
    return pbitmap + f.hsize + dib_pal_colors(pbitmap) * (f.short_form ? 3 : 4);
}

void scan_colors(const PREVIEW_BITMAP *, const unsigned char *pbitmap) {
    DibFields f = dib_fields(pbitmap);
    int colours = dib_pal_colors(pbitmap);
    int entry = f.short_form ? 3 : 4;
    const unsigned char *pal = pbitmap + f.hsize;
    for (int i = 0; i < colours && i < 256; i++) {
        const unsigned char *c = pal + i * entry;
        // Anything but pure white counts as black, so light colours are not lost in a one-bit
        // preview.
        isblack[i] = !(c[0] == 255 && c[1] == 255 && c[2] == 255);
    }
}

int scan_dib(PREVIEW_BITMAP *pbm, unsigned char *pbitmap) {
    DibFields f = dib_fields(pbitmap);
    // Negative sizes are refused because the rows are taken to be stored bottom first. Unlike
    // scan_pbmplus, this fails without a message.
    if (f.hsize < 12 || f.width < 0 || f.height < 0) return 1;
    pbm->width = (int)f.width;
    pbm->height = (int)f.height;
    pbm->depth = (int)f.bitcount;
    pbm->row_bytes = dib_bytewidth(pbitmap);
    pbm->bits = get_dib_bits(pbitmap);
    pbm->top_first = 0;
    scan_colors(pbm, pbitmap);
    return 0;
}

// Accepts the raw forms P4, P5 and P6 (bits, greys, colours). The description is filled in only
// after every check has passed, so a refused image leaves it unchanged.
int scan_pbmplus(PREVIEW_BITMAP *pbm, unsigned char *pbitmap, size_t length) {
    if (length < 3 || pbitmap[0] != 'P' || pbitmap[1] < '4' || pbitmap[1] > '6')
        return unknown_format();
    const unsigned char *p = pbitmap + 3;  // byte 2 ends the magic line
    const unsigned char *end = pbitmap + length;
    // The second line is a comment by convention, and is skipped whatever it holds.
    while (p < end && *p != '\n') p++;
    if (p < end) p++;
    long width = 0, height = 0, maxval = 0;
    if (!pbm_number(p, end, &width) || !pbm_number(p, end, &height)) return unknown_format();
    int kind = pbitmap[1] - '0';
    if (kind != 4 && !pbm_number(p, end, &maxval)) return unknown_format();
    if (p >= end) return unknown_format();
    p++;  // the one white-space byte before the pixels
    int depth = kind == 4 ? 1 : kind == 5 ? 8 : 24;
    if (width <= 0 || height <= 0) return unknown_format();
    // Rows are padded to a byte only, unlike the 32-bit padding of a device-independent bitmap.
    long row_bytes = (width * depth + 7) / 8;
    // All rows must lie inside the block, since preview_row later computes addresses without a
    // check.
    if ((unsigned long)row_bytes * (unsigned long)height > (unsigned long)(end - p))
        return unknown_format();
    pbm->width = (int)width;
    pbm->height = (int)height;
    pbm->depth = depth;
    pbm->row_bytes = (int)row_bytes;
    pbm->bits = const_cast<unsigned char *>(p);
    pbm->top_first = 1;
    if (kind == 4) {
        // In a raw bitmap a set bit is black. The 24-bit kind leaves the table alone, as
        // get_dib_line tests those pixels directly.
        isblack[0] = 0;
        isblack[1] = 1;
    } else if (kind == 5) {
        for (int i = 0; i < 255; i++) isblack[i] = 1;
        isblack[255] = 0;
    }
    return 0;
}

int scan_any(PREVIEW_BITMAP *pbm, unsigned char *pbitmap, size_t length) {
    // A device-independent bitmap begins with the low byte of its header size, such as 12 or 40,
    // whereas the letter P is 80. The block must hold at least one byte.
    if (pbitmap[0] == 'P') return scan_pbmplus(pbm, pbitmap, length);
    return scan_dib(pbm, pbitmap);
}

// Turns one row into one bit per pixel, where 1 is white and 0 black. The row starts out white and
// black pixels clear their bit, leftmost pixel in the highest bit.
void get_dib_line(const unsigned char *line, unsigned char *dest, int width, int bitcount) {
    int bytes = (width + 7) / 8;
    std::memset(dest, 0xff, (size_t)bytes);
    switch (bitcount) {
    case 1:
        // If index 0 is black the bits already have the wanted sense and are copied. Otherwise
        // they are inverted, so 0xa0 from a portable bitmap becomes 0x5f.
        if (isblack[0])
            std::memcpy(dest, line, (size_t)bytes);
        else
            for (int i = 0; i < bytes; i++) dest[i] = (unsigned char)~line[i];
        // Whitens the unused bits of the last byte: at width 10 two bits are used and 0x3f sets
        // the other six.
        if (width % 8) dest[bytes - 1] |= (unsigned char)(0xff >> (width % 8));
        break;
    case 4:
        for (int i = 0; i < width; i++) {
            // The left pixel of each pair is in the high half of the byte.
            int nibble = (i & 1) ? (line[i / 2] & 0x0f) : (line[i / 2] >> 4);
            if (isblack[nibble]) dest[i / 8] &= (unsigned char)~(0x80 >> (i % 8));
        }
        break;
    case 8:
        for (int i = 0; i < width; i++)
            if (isblack[line[i]]) dest[i / 8] &= (unsigned char)~(0x80 >> (i % 8));
        break;
    case 24:
        for (int i = 0; i < width; i++) {
            const unsigned char *px = line + 3 * i;
            if (!(px[0] == 255 && px[1] == 255 && px[2] == 255))
                dest[i / 8] &= (unsigned char)~(0x80 >> (i % 8));
        }
        break;
    default:
        break;
    }
}

// Moves the row left by a number of bits, dropping the pixels left of the crop and filling with
// ones from the right. Whole bytes go first, then the remaining 1 to 7 bits.
void shift_preview(unsigned char *row, int bytes, int shift) {
    if (shift <= 0 || bytes <= 0) return;
    int whole = shift / 8;
    int bits = shift % 8;
    if (whole >= bytes) {
        std::memset(row, 0xff, (size_t)bytes);
        return;
    }
    if (whole) {
        std::memmove(row, row + whole, (size_t)(bytes - whole));
        std::memset(row + bytes - whole, 0xff, (size_t)whole);
    }
    if (bits) {
        int moved = bytes - whole;
        for (int i = 0; i < moved; i++) {
            unsigned next = i + 1 < moved ? row[i + 1] : 0xff;
            // Going left to right, the next byte is still unshifted when its high bits are
            // borrowed. With a shift of 3, 0x12 followed by 0xff gives 0x12ff >> 5, whose low byte
            // is 0x97.
            row[i] = (unsigned char)((((unsigned)row[i] << 8) | next) >> (8 - bits));
        }
    }
}

void reverse_triples(unsigned char *row, int count) {
    for (int i = 0; i < count; i++) std::swap(row[3 * i], row[3 * i + 2]);
}

// Sets everything after the first `bits` bits to ones. For 10 bits in 4 bytes, the second byte
// keeps its top two bits and the last two become 0xff. A row already filled by its pixels is left
// alone.
void set_row_tail(unsigned char *row, int bytes, long bits) {
    if (bits < 0) bits = 0;
    long whole = bits / 8;
    if (whole >= bytes) return;
    if (bits % 8) row[whole++] |= (unsigned char)(0xff >> (bits % 8));
    for (long i = whole; i < bytes; i++) row[i] = 0xff;
}

// Writes a 40-byte header and a palette of 4-byte entries, whichever form the image has, and
// returns the number of entries. `out` needs room for 40 + 256 * 4 bytes, and `pbm` must come from
// a scan of the same block.
int make_bmp_info(unsigned char *out, const PREVIEW_BITMAP *pbm, const unsigned char *pbitmap) {
    std::memset(out, 0, 40);
    int entries;
    if (pbitmap[0] == 'P') {
        put32(out, 40);
        put32(out + 4, (uint32_t)pbm->width);
        put32(out + 8, (uint32_t)pbm->height);
        put16(out + 12, 1);
        put16(out + 14, (unsigned)pbm->depth);
        // The resolution fields hold the display resolution in dots per inch, as stored.
        put32(out + 24, (uint32_t)(int)option.xdpi);
        put32(out + 28, (uint32_t)(int)option.ydpi);
        unsigned char *pal = out + 40;
        if (pbm->depth == 8) {
            entries = 256;
            for (int i = 0; i < 256; i++) {
                pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = (unsigned char)i;
                pal[4 * i + 3] = 0;
            }
        } else if (pbm->depth == 24) {
            entries = 0;
        } else {
            entries = 2;
            // Entry 0 is white and entry 1 black, matching the sense of the bits in a raw bitmap.
            const unsigned char two[8] = {0xff, 0xff, 0xff, 0, 0, 0, 0, 0};
            std::memcpy(pal, two, 8);
        }
        return entries;
    }
    DibFields f = dib_fields(pbitmap);
    if (f.short_form) {
        // The short form lacks the long one's fields; they are made from the description.
        put32(out, 40);
        put32(out + 4, (uint32_t)pbm->width);
        put32(out + 8, (uint32_t)pbm->height);
        put16(out + 12, f.planes);
        put16(out + 14, f.bitcount);
    } else {
        // A longer header is cut to its first 40 bytes and a shorter one leaves zeros behind it;
        // the size field is then restated to match.
        std::memcpy(out, pbitmap, f.hsize < 40 ? f.hsize : 40);
        put32(out, 40);
    }
    // The full palette for the depth, even if the image has fewer colours. An 8-bit image with 16
    // gets those and 240 black entries, which keeps the count equal to the one bands_of computes.
    entries = pbm->depth == 24 || pbm->depth > 8 ? 0 : 1 << pbm->depth;
    int have = dib_pal_colors(pbitmap);
    int entry = f.short_form ? 3 : 4;
    // Found by the image's own header size, which may differ from the 40 bytes written.
    const unsigned char *src = pbitmap + f.hsize;
    unsigned char *pal = out + 40;
    for (int i = 0; i < entries; i++) {
        if (i < have) {
            pal[4 * i] = src[i * entry];
            pal[4 * i + 1] = src[i * entry + 1];
            pal[4 * i + 2] = src[i * entry + 2];
        } else {
            pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = 0;
        }
        pal[4 * i + 3] = 0;
    }
    return entries;
}

// On a HiDPI screen the page is rendered at the resolution times the screen's scale.
float preview_xdpi() {
    float r = zoom ? display.xdpi : option.xdpi * display_scale();
    return r > 0 ? r : 96;
}

float preview_ydpi() {
    float r = zoom ? display.ydpi : option.ydpi * display_scale();
    return r > 0 ? r : 96;
}

// The document's bounding box in bitmap pixels, measured from the lower left corner. The whole
// bitmap is returned when there is no document or the display is already clipped to the box.
CROP preview_crop(const PREVIEW_BITMAP *pbm) {
    CROP c{0, 0, pbm->width, pbm->height};
    const DOCUMENT *doc = psfile.doc;
    if (display.epsf_clip || !doc) return c;
    long double xres = preview_xdpi(), yres = preview_ydpi();
    const int *b = doc->boundingbox;
    // The lower edges drop their fraction and the upper ones round to nearest: at 100 dpi, 50
    // points become 69 pixels (69.4) and 550 become 764 (763.9).
    long llx = (long)(b[0] * xres / 72), lly = (long)(b[1] * yres / 72);
    long urx = (long)(b[2] * xres / 72 + 0.5L), ury = (long)(b[3] * yres / 72 + 0.5L);
    if (zoom) {
        // The zoomed bitmap starts at the zoom origin, not at the page's corner.
        llx -= display.origin_x;
        urx -= display.origin_x;
        lly -= display.origin_y;
        ury -= display.origin_y;
    }
    // Keeps each edge within the bitmap, so rows and columns of the crop can be read. A box wholly
    // outside ends up with two equal edges, the empty crop that metafile_init refuses.
    auto clamp = [](long v, int hi) { return (int)(v < 0 ? 0 : v > hi ? hi : v); };
    c.llx = clamp(llx, pbm->width);
    c.urx = clamp(urx, pbm->width);
    c.lly = clamp(lly, pbm->height);
    c.ury = clamp(ury, pbm->height);
    return c;
}

unsigned char *preview_row(const PREVIEW_BITMAP *pbm, int image_row) {
    // Row 0 is the bottom one. In a portable bitmap of 100 rows, stored top first, that is stored
    // row 99. The caller must stay within 0 and height - 1.
    long stored = pbm->top_first ? pbm->height - 1 - image_row : image_row;
    return pbm->bits + stored * (long)pbm->row_bytes;
}

// --- Paste To: the displayed image as a BMP file --------------------------------------------

namespace {
// write_bmp: the BMP file's bytes, written into `out` (opened on `name`) under the device
// lock; finish_bmp puts the file in place afterwards, so that neither the sync to disk nor
// a message box holds the interpreter up. Each returns "" or the message for the user.
std::string write_bmp(OUTFILE &out, const char *name, const unsigned char *pbitmap) {
    DibFields f = dib_fields(pbitmap);
    unsigned long palsize = (unsigned long)dib_pal_colors(pbitmap) * (f.short_form ? 3 : 4);
    unsigned long image = (unsigned long)dib_bytewidth(pbitmap) * (unsigned long)f.height;
    if (!outfile_open(&out, name))
        return std::string("Error opening BMP file\n") + name + ": " + outfile_reason(&out);
    const char *stage = nullptr;
    unsigned char head[14] = {'B', 'M'};
    put32(head + 2, (uint32_t)(14 + f.hsize + palsize + image));
    // Where the pixels start in the file: 14 + 40 + 8 = 62 for a two-colour image with a 40-byte
    // header.
    put32(head + 10, (uint32_t)(14 + f.hsize + palsize));
    if (std::fwrite(head, 1, 14, out.f) != 14) stage = "Error writing BMP header";
    // Header, palette and pixels lie one after the other in the block just as in the file, so a
    // single write takes them all.
    size_t body = f.hsize + palsize + image;
    if (!stage && std::fwrite(pbitmap, 1, body, out.f) != body) stage = "Error writing BMP body";
    if (!stage) return "";
    outfile_failed(&out, EIO);  // keeps the write's own reason when it has one
    // Fetched before the output is discarded, so the message can still name the cause.
    std::string reason = outfile_reason(&out);
    outfile_discard(&out);
    return std::string(stage) + "\n" + name + ": " + reason;
}

std::string finish_bmp(OUTFILE &out, const char *name) {
    if (!out.f || outfile_commit(&out)) return "";
    return std::string("Error closing BMP file\n") + name + ": " + outfile_reason(&out);
}
}  // namespace

// Returns 0 on success, whereas paste_to_file returns 1.
int write_bmp_file(const char *name, const unsigned char *pbitmap) {
    OUTFILE out;
    std::string error = write_bmp(out, name, pbitmap);
    if (error.empty()) error = finish_bmp(out, name);
    if (!error.empty()) gserror(0, error.c_str(), MB_WARNING, SND_ERROR);
    return error.empty() ? 0 : 1;
}

int paste_to_file() {
    std::string name;
    // The name is asked for before the display is locked, so the lock is not held while the dialog
    // is open.
    if (!get_filename(name, 1, 6, 0, 706)) return 0;
    lock_display();
    unsigned char *block = get_bitmap();
    OUTFILE out;
    std::string error;
    if (block) error = write_bmp(out, name.c_str(), block);
    release_bitmap();
    unlock_display();
    // After the unlock the pointer is only compared with null; the pixels were read under the
    // lock.
    if (!block) {
        play_sound(SND_ERROR);
        return 0;
    }
    // Reached with an open output only if the write succeeded, since write_bmp discards its output
    // on a failed write.
    if (error.empty()) error = finish_bmp(out, name.c_str());
    if (!error.empty()) gserror(0, error.c_str(), MB_WARNING, SND_ERROR);
    return error.empty() ? 1 : 0;
}
