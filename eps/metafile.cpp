// The metafile preview (the cropped page image as device-independent bitmap records of a
// Windows metafile) and the preview a user supplies (a TIFF or metafile file).
#include <cstring>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "platform/shell.h"
#include "view/command.h"

namespace {

// Builds EPS files that carry a preview, either a metafile made from the page image or a picture
// file the user picks. metafile_init works out the crop and the sizes without writing anything;
// write_metafile then states those sizes first and has to produce exactly that many words, so both
// take their layout from bands_of. The two make functions put header, PostScript and preview into
// one output in that order, and abandon it when a copy falls short. The page image is read only
// between lock_display and unlock_display.
constexpr long BAND_BYTES = 64000;  // most pixel bytes in one record

struct Bands {
    int dib_row;   // bytes of a record's row
    int rows;      // most rows in a band
    int palette;   // palette entries in each record
    // Length in 16-bit words of one record's bitmap: the pixel rows, the 40-byte header and 4
    // bytes for each palette entry. The 14 words of record fields before it are added by the
    // callers.
    unsigned long words(int band_rows) const {
        return ((unsigned long)band_rows * (unsigned long)dib_row + 40 +
                4UL * (unsigned long)palette) / 2;
    }
};

Bands bands_of(const PREVIEW_BITMAP *pbm, const CROP *crop) {
    Bands b{};
    long w = crop->urx - crop->llx;
    // Rows are padded to 32 bits: 100 pixels at 24 bits take 300 bytes, so a band holds 64000 /
    // 300 = 213 rows, while 100 pixels at 1 bit take 16 bytes instead of 13.
    b.dib_row = (int)(((w * pbm->depth + 31) & ~31L) / 8);
    b.rows = b.dib_row > 0 ? (int)(BAND_BYTES / b.dib_row) : 1;
    if (b.rows < 1) b.rows = 1;
    // Has to agree with the entry count make_bmp_info returns, or the stated record sizes would
    // not match the bytes written.
    b.palette = pbm->depth == 24 || pbm->depth > 8 ? 0 : 1 << pbm->depth;
    return b;
}

void put32(unsigned char *p, unsigned long v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

void not_enough_memory() {
    gserror(0, "not enough memory to copy bitmap", MB_WARNING, SND_ERROR);
}

}  // namespace

int metafile_init(unsigned char *pbitmap, size_t length, int /*recalculate*/, CROP *crop,
                  PREVIEW_BITMAP *pbm, METAFILEHEADER *mfh) {
    int rc = scan_any(pbm, pbitmap, length);
    if (rc) return rc;
    *crop = preview_crop(pbm);
    const int w = crop->urx - crop->llx, h = crop->ury - crop->lly;
    if (w <= 0 || h <= 0) {
        gserror(760, nullptr, MB_WARNING, SND_ERROR);
        return 1;
    }
    Bands b = bands_of(pbm, crop);
    // In words: the file header, the two window records and the closing record. The loop adds the
    // bitmap records, split exactly as write_metafile splits them.
    unsigned long size = 9 + 5 + 5 + 3;
    for (int left = h; left > 0;) {
        int rows = left > b.rows ? b.rows : left;
        size += 14 + b.words(rows);
        left -= rows;
    }
    mfh->size = size;
    // The first band is the fullest, so its record is the longest.
    mfh->maxrecord = 14 + b.words(h > b.rows ? b.rows : h);
    return 0;
}

int write_metafile(FILE *f, unsigned char *pbitmap, const PREVIEW_BITMAP *pbm,
                   const CROP *crop, const METAFILEHEADER *mfh) {
    const int w = crop->urx - crop->llx, h = crop->ury - crop->lly;
    const Bands b = bands_of(pbm, crop);
    std::vector<unsigned char> info, row;
    try {
        info.assign(40 + 256 * 4, 0);
        // Room for the longer of the two row forms: a raw portable row is padded only to a byte,
        // so 10 one-bit pixels take 2 bytes there and 4 in the record.
        row.assign((size_t)std::max(pbm->row_bytes, b.dib_row) + 4, 0xff);
    } catch (const std::bad_alloc &) {
        not_enough_memory();
        return 1;
    }
    const int entries = make_bmp_info(info.data(), pbm, pbitmap);
    put32(info.data() + 4, (unsigned long)w);
    // Colours used names the palette's length outright: 0 means the same by the format's
    // rules, but libwmf then takes the palette for pixels.
    put32(info.data() + 32, (unsigned long)entries);
    put32(info.data() + 36, 0);
    put32(info.data() + 16, 0);  // compression: none

    write_word(1, f);
    write_word(9, f);
    write_word(0x0300, f);
    write_dword(mfh->size, f);
    write_word(0, f);
    write_dword(mfh->maxrecord, f);
    write_word(0, f);

    write_dword(5, f);
    write_word(0x020b, f);  // SETWINDOWORG: y, x
    write_word(0, f);
    write_word(0, f);
    write_dword(5, f);
    write_word(0x020c, f);  // SETWINDOWEXT: height, width
    // The window is the crop in pixels, so the bands below are placed in pixel units without
    // scaling.
    write_word((unsigned)h, f);
    write_word((unsigned)w, f);

    // A portable pixmap stores red first, a device-independent bitmap blue first; the display's
    // own 24-bit rows are already in the right order.
    const bool ppm = pbitmap[0] == 'P' && pbm->depth == 24;
    // Counts from the bottom of the image, the order in which the records store their rows.
    int image_row = crop->lly;
    int written = 0;
    while (written < h) {
        int rows = h - written > b.rows ? b.rows : h - written;
        write_dword(14 + b.words(rows), f);
        write_word(0x0f43, f);  // STRETCHDIB
        write_dword(0x00cc0020UL, f);
        write_word(0, f);
        write_word((unsigned)rows, f);
        write_word((unsigned)w, f);
        write_word(0, f);
        write_word(0, f);
        write_word((unsigned)rows, f);
        write_word((unsigned)w, f);
        // The bands go from the bottom up while the destination is measured from the top: 500 rows
        // in bands of 213, 213 and 74 land at 287, 74 and 0.
        write_word((unsigned)(h - written - rows), f);
        write_word(0, f);
        put32(info.data() + 8, (unsigned long)rows);
        // The image size of the band itself; the display's header states its whole page.
        put32(info.data() + 20, (unsigned long)rows * (unsigned long)b.dib_row);
        std::fwrite(info.data(), 1, 40 + 4 * (size_t)entries, f);
        for (int r = 0; r < rows; r++, image_row++) {
            // Worked on as a copy, because the shift and the tail below change the row and the
            // page image must stay as it is.
            std::memcpy(row.data(), preview_row(pbm, image_row), (size_t)pbm->row_bytes);
            if (crop->llx) shift_preview(row.data(), pbm->row_bytes, crop->llx * pbm->depth);
            // Comes after the shift, which brings the pixels right of the crop into the row; they
            // and the padding turn white here.
            set_row_tail(row.data(), b.dib_row, (long)w * pbm->depth);
            if (ppm) reverse_triples(row.data(), w);
            std::fwrite(row.data(), 1, (size_t)b.dib_row, f);
        }
        written += rows;
    }
    write_dword(3, f);
    write_word(0, f);
    // The stream's error flag stays set, so this one test covers the writes above.
    return std::ferror(f) ? 1 : 0;
}

int make_eps_metafile(FILE *doc_file, int recalculate) {
    CROP crop;
    PREVIEW_BITMAP pbm;
    METAFILEHEADER mfh;
    lock_display();
    unsigned char *block = get_bitmap();
    // This first pass only finds out whether a preview can be made, before the user is asked for a
    // name. The lock is dropped for the dialog.
    int rc = block ? metafile_init(block, bitmap_length(), recalculate, &crop, &pbm, &mfh) : 1;
    release_bitmap();
    unlock_display();
    if (!block) return 1;
    if (rc) {
        play_sound(SND_ERROR);
        return rc;
    }
    std::string name;
    if (!get_filename(name, 1, 2, 0, 707)) return 1;
    EPS_OUTPUT out;
    if (!eps_output_open(&out, name)) return 1;
    // The page may have been drawn anew while the dialog was open.
    lock_display();
    // Both the block and its measurements are fetched again, since the crop and sizes of the first
    // pass may not fit a page drawn since.
    block = get_bitmap();
    rc = block ? metafile_init(block, bitmap_length(), recalculate, &crop, &pbm, &mfh) : 1;
    if (!rc) {
        const DOCUMENT *doc = psfile.doc;
        // The size is doubled because the metafile counts in words and this header in bytes.
        DOSEPS header = doseps_for_preview(eps_ps_length(doc), 2 * mfh.size, 1);
        write_doseps_header(&header, out.f);
        if (copy_range(doc_file, out.f, doc->header.begin, doc->trailer.end) !=
            header.ps_length)
            rc = 1;
        else
            rc = write_metafile(out.f, block, &pbm, &crop, &mfh);
    }
    release_bitmap();
    unlock_display();
    if (rc) {
        if (!eps_output_abandon(&out)) play_sound(SND_ERROR);
        return rc;
    }
    return eps_output_commit(&out) ? 0 : 1;
}

int make_eps_user(FILE *doc_file) {
    std::string preview_name;
    if (!get_filename(preview_name, 0, 5, 759, 707)) return 1;
    FILE *pf = std::fopen(preview_name.c_str(), "rb");
    if (!pf) {
        play_sound(SND_ERROR);
        return 1;
    }
    unsigned char b[4] = {0, 0, 0, 0};
    size_t got = std::fread(b, 1, 4, pf);
    std::fseek(pf, 0, SEEK_END);
    long length = std::ftell(pf);
    long start = 0;
    bool metafile = false;
    // A TIFF file is known by its byte order mark, II or MM, for which two bytes suffice.
    if (got >= 2 && ((b[0] == 0x49 && b[1] == 0x49) || (b[0] == 0x4d && b[1] == 0x4d))) {
        metafile = false;
    } else if (got == 4 && b[0] == 0x01 && b[1] == 0x00 && b[2] == 0x09 && b[3] == 0x00) {
        metafile = true;
    } else if (got == 4 && b[0] == 0xd7 && b[1] == 0xcd && b[2] == 0xc6 && b[3] == 0x9a &&
               length >= 22) {
        // The placeable header belongs to the file, not to the picture the section holds.
        metafile = true;
        // Start and length move together, so the header states only the picture's size and the
        // copy still ends at the end of the file.
        start = 22;
        length -= 22;
    } else {
        std::fclose(pf);
        gserror(758, nullptr, MB_WARNING, SND_ERROR);
        return 1;
    }
    std::string name;
    if (!get_filename(name, 1, 2, 0, 707)) {
        std::fclose(pf);
        return 1;
    }
    EPS_OUTPUT out;
    if (!eps_output_open(&out, name)) {
        std::fclose(pf);
        return 1;
    }
    const DOCUMENT *doc = psfile.doc;
    DOSEPS header = doseps_for_preview(eps_ps_length(doc), (unsigned long)length, metafile);
    write_doseps_header(&header, out.f);
    bool ok = copy_range(doc_file, out.f, doc->header.begin, doc->trailer.end) ==
              header.ps_length;
    // The preview follows the PostScript directly and must have the length already stated in the
    // header; a short copy abandons the output.
    ok = ok && copy_range(pf, out.f, start, start + length) == (unsigned long)length;
    std::fclose(pf);
    if (!ok) {
        if (!eps_output_abandon(&out)) play_sound(SND_ERROR);
        return 1;
    }
    return eps_output_commit(&out) ? 0 : 1;
}
