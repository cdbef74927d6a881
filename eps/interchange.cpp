// The interchange preview (a one-bit image in hexadecimal comment lines after the header
// comments) and the search for the box of marked pixels on the page image.
#include <cstring>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/shell.h"
#include "view/command.h"

namespace {

// The 8 bits of a one-bit row byte, black (0) bits counted from the left: the leftmost and
// rightmost black column in it, -1 when none.
int first_black(unsigned char b) {
    // Bit 0x80 is the leftmost pixel. In 0xe7 (11100111) the black columns are 3 and 4, so
    // first_black gives 3 and last_black 4; 0xff gives -1 in both.
    for (int i = 0; i < 8; i++)
        if (!(b & (0x80 >> i))) return i;
    return -1;
}
int last_black(unsigned char b) {
    for (int i = 7; i >= 0; i--)
        if (!(b & (0x80 >> i))) return i;
    return -1;
}

}  // namespace

void scan_bbox(const PREVIEW_BITMAP *pbm, BBOX *box) {
    *box = BBOX{pbm->width, pbm->height, 0, 0, 0};
    if (pbm->height <= 0 || pbm->width <= 0) {
        *box = BBOX{0, 0, pbm->width, pbm->height, 0};
        return;
    }
    const int bytes = (pbm->width + 7) / 8;
    std::vector<unsigned char> row((size_t)bytes);
    for (int y = 0; y < pbm->height; y++) {
        get_dib_line(preview_row(pbm, y), row.data(), pbm->width, pbm->depth);
        int left = -1, right = -1;
        // Whole white bytes are passed over, eight pixels at a time. For a 16-pixel row ff e7,
        // left is 8 + 3 = 11 and right, found from the other end, is 8 + 4 = 12.
        for (int i = 0; i < bytes; i++)
            if (row[(size_t)i] != 0xff) {
                left = i * 8 + first_black(row[(size_t)i]);
                break;
            }
        // An all-white row leaves the box as it is. Past this point the row has a black bit, so
        // the search from the right must find one too.
        if (left < 0) continue;
        for (int i = bytes - 1; i >= 0; i--)
            if (row[(size_t)i] != 0xff) {
                right = i * 8 + last_black(row[(size_t)i]);
                break;
            }
        if (y < box->lly) box->lly = y;
        // Upper bounds are exclusive, hence the + 1 here and for urx: a single mark at row 5 gives
        // lly 5 and ury 6.
        if (y + 1 > box->ury) box->ury = y + 1;
        if (left < box->llx) box->llx = left;
        if (right + 1 > box->urx) box->urx = right + 1;
    }
    box->valid = box->ury > box->lly && box->urx > box->llx;
    if (debug) {
        char buf[100];
        std::snprintf(buf, sizeof buf, "scan_bbox=[%d %d %d %d] in pixels\n", box->llx,
                      box->lly, box->urx, box->ury);
        gs_addmess(buf);
    }
}

// The caller holds the device lock and has made sure that a document is open, since psfile.doc is
// used without a test.
int write_interchange(FILE *f, FILE *doc_file, unsigned char *pbitmap, size_t length,
                      int /*recalculate*/) {
    PREVIEW_BITMAP pbm;
    int rc = scan_any(&pbm, pbitmap, length);
    if (rc) return rc;
    const DOCUMENT *doc = psfile.doc;
    const CROP c = preview_crop(&pbm);
    const int w = c.urx - c.llx, h = c.ury - c.lly;
    // An empty crop is refused before the first byte goes out.
    if (w <= 0 || h <= 0) {
        gserror(760, nullptr, MB_WARNING, SND_ERROR);
        return 1;
    }
    copy_range(doc_file, f, doc->header.begin, doc->header.end);

    // Rows are decoded at the image's full width, then shifted to the crop's left edge; only the
    // first `bytes` bytes are written.
    const int full = (pbm.width + 7) / 8;
    const int bytes = (w + 7) / 8;
    std::vector<unsigned char> row((size_t)full);
    // Must agree with the loop below, which puts up to 32 bytes on a line. A crop 300 pixels wide
    // takes 38 bytes, so two lines a row, and 100 rows announce 200 lines.
    unsigned lines = (unsigned)h * (unsigned)((bytes - 1) / 32 + 1);
    std::fprintf(f, "%%%%BeginPreview: %u %u 1 %u\r\n", (unsigned)w, (unsigned)h, lines);
    static const char hex[] = "0123456789ABCDEF";
    std::string line;
    for (int r = 0; r < h; r++) {
        // The preview runs from the top row down while preview_row counts from the bottom, so r =
        // 0 takes row ury - 1.
        get_dib_line(preview_row(&pbm, c.ury - 1 - r), row.data(), pbm.width, pbm.depth);
        if (c.llx) shift_preview(row.data(), full, c.llx);
        // Bits after the last pixel are written as 0 (white), never as the crop's neighbours.
        set_row_tail(row.data(), bytes, w);
        for (int start = 0; start < bytes; start += 32) {
            line = "% ";
            for (int i = start; i < bytes && i < start + 32; i++) {
                unsigned char b = row[(size_t)i];
                // Rows hold 1 for white but the preview format wants 0 for white, so each digit is
                // inverted: 0xe7 becomes "18".
                line += hex[15 - (b >> 4)];
                line += hex[15 - (b & 0x0f)];
            }
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
        }
    }
    std::fputs("%%EndPreview\r\n", f);
    // An old preview is left out: everything up to its end was the header or the preview.
    long rest = doc->preview.end > doc->preview.begin ? doc->preview.end : doc->header.end;
    copy_range(doc_file, f, rest, doc->trailer.end);
    // The stream's error flag is sticky, so this one test covers all the writes above.
    return std::ferror(f) ? 1 : 0;
}

int make_eps_interchange(FILE *doc_file, int recalculate) {
    // Tests for an image before asking for a name. The lock is let go while the dialog is open, so
    // the block is fetched afresh afterwards and may by then be gone.
    lock_display();
    bool have = get_bitmap() != nullptr;
    release_bitmap();
    unlock_display();
    if (!have) {
        play_sound(SND_ERROR);
        return 1;
    }
    std::string name;
    EPS_OUTPUT out;
    if (!get_filename(name, 1, 3, 0, 707)) {
        play_sound(SND_ERROR);
        return 1;
    }
    if (!eps_output_open(&out, name)) return 1;
    lock_display();
    unsigned char *block = get_bitmap();
    // Stays 1 when there is no block, so that case takes the failure path below.
    int rc = 1;
    if (block) {
        std::rewind(doc_file);
        rc = write_interchange(out.f, doc_file, block, bitmap_length(), recalculate);
    }
    release_bitmap();
    unlock_display();
    if (rc) {
        eps_output_abandon(&out);
        // With no block, write_interchange never ran and could tell the user nothing, so the sound
        // is made here.
        if (!block) play_sound(SND_ERROR);
        return rc;
    }
    // Turns the commit's 1 for success into the 0 that the make_ functions return.
    return eps_output_commit(&out) ? 0 : 1;
}
