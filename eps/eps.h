// The EPS tools: DOS EPS files (binary header, PostScript and preview sections), row access
// to the displayed page image, the TIFF, interchange and metafile previews, user-supplied
// previews, the bounding-box search and PS to EPS.
//
// Threads: everything here runs on the window thread. The page image lives in the
// interpreter's display device; whoever reads it holds the device lock
// (gsdll.proc_lock_device(device, 1) ... (device, 0)) from get_bitmap to release_bitmap.
// The document file is read through a handle of the tools' own (eps_open_document), never
// through psfile.file, which the interpreter thread may hold while it waits at a page.
//
// Results follow the system's two habits: the commands' make_* and write_* return 0 on
// success and non-zero otherwise; the shell-style functions (extract_doseps, paste_to_file,
// pstoeps_warn, get_bbox) return 1 when they did their work. Every refusal has already
// told the user (message box and/or sound) when the function returns.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "docmodel/document.h"
#include "platform/outfile.h"

// --- Command ids ------------------------------------------------------------------------

enum {
    IDM_PSTOEPS = 105,
    IDM_PASTETO = 152,
    IDM_MAKEEPSI = 155,
    IDM_MAKEEPST4 = 156,
    IDM_MAKEEPST6U = 157,
    IDM_MAKEEPST6P = 158,
    IDM_MAKEEPSW = 159,
    IDM_MAKEEPSU = 160,
    IDM_EXTRACTPS = 162,
    IDM_EXTRACTPRE = 163
};

// is_eps_command: 1 for the command ids eps_command carries out.
int is_eps_command(int id);
// eps_command: carries out one of those commands as the dispatcher does: the common
// refusals (no document, busy interpreter, not an EPS document, Portrait only), then the
// tool with the document file open. 1 when the tool wrote its file, else 0.
int eps_command(int id);

// --- Little-endian writers and the DOS EPS header (doseps.cpp) -----------------------------

constexpr unsigned long DOSEPS_HEADER_SIZE = 30;

// write_dword: an unsigned 32-bit value, least significant byte first.
void write_dword(unsigned long value, FILE *f);
// write_word: an unsigned 16-bit value, least significant byte first.
void write_word(unsigned int value, FILE *f);
// write_word_as_dword: a 16-bit value followed by two zero bytes (a SHORT in a 4-byte TIFF
// value field).
void write_word_as_dword(unsigned int value, FILE *f);
// write_doseps_header: the 30 bytes of `header`: magic, six offsets and lengths, checksum.
void write_doseps_header(const DOSEPS *header, FILE *f);
// doseps_for_preview: the header of a file written by this system: PostScript of
// `ps_length` bytes at offset 30, then one preview of `preview_length` bytes, a metafile
// when `metafile` is set, else a TIFF.
DOSEPS doseps_for_preview(unsigned long ps_length, unsigned long preview_length, int metafile);

// eps_ps_length: the bytes of the document's PostScript that a DOS EPS file carries:
// header.begin up to trailer.end.
unsigned long eps_ps_length(const DOCUMENT *doc);
// copy_range: copies the bytes [begin, end) of `from` to `to`, in 4096-byte chunks; stops
// early at the end of the source. Returns the bytes written.
unsigned long copy_range(FILE *from, FILE *to, long begin, long end);
// copy_rest: copies `from` from its current position to its end; returns the bytes written.
unsigned long copy_rest(FILE *from, FILE *to);

// extract_doseps: command 162 writes the PostScript section of the open DOS EPS document,
// 163 its preview (a metafile gets a placeable header when it has none), to a file the
// user names. 1 when written; 0 after message 660, a cancelled dialog, or an error sound.
int extract_doseps(int command);
// write_placeable_header: the 22-byte placeable-metafile header for a picture of
// `width` x `height` points (the low 16 bits of each are stored).
void write_placeable_header(long width, long height, FILE *f);

// --- The page image (preview_bitmap.cpp) --------------------------------------------------

// The description every reader of the page image works from.
struct PREVIEW_BITMAP {
    int width;            // pixels per row
    int height;           // rows
    int depth;            // bits per pixel: 1, 4, 8, 24 are handled; others convert to white
    int row_bytes;        // from one stored row to the next
    unsigned char *bits;  // first stored row
    int top_first;        // 1: the first stored row is the top row (portable bitmap)
};

// isblack: per palette index, 1 when that colour counts as marked (black) in a one-bit
// preview. Rewritten by scan_dib and scan_pbmplus.
extern unsigned char isblack[256];

// get_bitmap: the display device's bitmap block (40-byte header, palette, rows bottom
// first), or null when none is bound. Caller holds the device lock; release_bitmap ends
// the use (it has nothing to free).
unsigned char *get_bitmap();
void release_bitmap();
// set_preview_bitmap: makes get_bitmap hand out this portable bitmap block (P4, P5 or P6;
// owned by the caller, `length` bytes) in place of the display's image; null gives the
// display back. bitmap_length: the length of a block set so, 0 for the display's own.
void set_preview_bitmap(unsigned char *block, size_t length);
size_t bitmap_length();
// lock_display / unlock_display: the device lock around a use of the bitmap; nothing when
// the interpreter offers no lock or has no device.
void lock_display();
void unlock_display();

// scan_dib: describes a device-independent bitmap block (12-byte or 40-byte header form)
// and sets isblack from its palette. 0, or 1 when the header describes no usable image.
int scan_dib(PREVIEW_BITMAP *pbm, unsigned char *pbitmap);
// scan_pbmplus: describes a raw portable bitmap block (P4, P5, P6) of `length` bytes. 0, or
// 1 after "Unknown bitmap format" (warning, error sound) when it is not one, or when its
// header or pixel rows do not fit in the block.
int scan_pbmplus(PREVIEW_BITMAP *pbm, unsigned char *pbitmap, size_t length);
// scan_any: scan_pbmplus for a block that starts with 'P', else scan_dib.
int scan_any(PREVIEW_BITMAP *pbm, unsigned char *pbitmap, size_t length);
// scan_colors: sets isblack from the block's palette: every colour but pure white is black.
void scan_colors(const PREVIEW_BITMAP *pbm, const unsigned char *pbitmap);

int dib_pal_colors(const unsigned char *pbitmap);
int dib_bytewidth(const unsigned char *pbitmap);
unsigned char *get_dib_bits(unsigned char *pbitmap);

// get_dib_line: one stored row of `width` pixels at `bitcount` bits to one bit per pixel
// in `dest` ((width + 7) / 8 bytes): 1 white, 0 black, pixel 0 in the top bit.
void get_dib_line(const unsigned char *line, unsigned char *dest, int width, int bitcount);
// shift_preview: shifts a row of `bytes` bytes left by `shift` bits, filling with 1 bits.
void shift_preview(unsigned char *row, int bytes, int shift);
// reverse_triples: swaps the first and third byte of `count` 3-byte pixels.
void reverse_triples(unsigned char *row, int count);
// set_row_tail: sets the bits after the first `bits` bits of a row of `bytes` bytes to 1, so
// that pixels right of a crop never show in the padding of its last byte.
void set_row_tail(unsigned char *row, int bytes, long bits);
int iswhitespace(int c);

// make_bmp_info: the 40-byte bitmap header and the palette (4-byte entries) that the
// metafile preview embeds, into `out` (room for 40 + 256 * 4 bytes). Returns the palette
// entries written.
int make_bmp_info(unsigned char *out, const PREVIEW_BITMAP *pbm, const unsigned char *pbitmap);

// The crop rectangle of a preview in pixels: columns llx .. urx - 1, rows lly .. ury - 1
// counted from the bottom of the image.
struct CROP {
    int llx, lly, urx, ury;
};
// preview_crop: the whole image when the page is shown clipped to its bounding box, else the
// document's bounding box at the image's resolution, clamped to the image.
CROP preview_crop(const PREVIEW_BITMAP *pbm);
// preview_xdpi, preview_ydpi: the resolution of the shown image (the zoom resolution while
// zoomed).
float preview_xdpi();
float preview_ydpi();
// preview_row: the address of stored row `image_row` (counted from the bottom of the image).
unsigned char *preview_row(const PREVIEW_BITMAP *pbm, int image_row);

// write_bmp_file: the block as a BMP file. 0, or 1 after telling the user what failed.
int write_bmp_file(const char *name, const unsigned char *pbitmap);
// paste_to_file: command 152: the displayed image as a BMP file the user names. 1 when
// written.
int paste_to_file();

// --- TIFF preview (tiff.cpp) ----------------------------------------------------------------

// packbits: compresses `length` bytes into `out` (room for length + length / 128 + 1);
// returns the bytes written.
int packbits(unsigned char *out, const unsigned char *in, int length);
// write_tiff: the cropped page image as a little-endian TIFF to `f`: TIFF 4 (one bit,
// a strip per row) or TIFF 6 at the image's depth, uncompressed or PackBits. `length` is
// the block's size for a portable bitmap (0 for the display's own block). 0 on success.
int write_tiff(FILE *f, unsigned char *pbitmap, size_t length, int tiff4, int use_packbits,
               int recalculate);
// make_eps_tiff: commands 156-158: the open EPS document (read from `doc_file`) as a DOS
// EPS file with a TIFF preview of the displayed page. 0 on success.
int make_eps_tiff(FILE *doc_file, int command, int recalculate);

// --- Interchange preview and bounding box (interchange.cpp) --------------------------------

// A bounding box: four values and whether they are set. Points for `bbox`, pixels for the
// result of scan_bbox.
struct BBOX {
    int llx, lly, urx, ury;
    int valid;
};
extern BBOX bbox;

// scan_bbox: the smallest rectangle of the image holding every non-white pixel, in pixels
// (upper bounds exclusive); valid 0 for an all-white image.
void scan_bbox(const PREVIEW_BITMAP *pbm, BBOX *box);
// write_interchange: the document (read from `doc_file`) with a hexadecimal preview of the
// cropped image after its header comments, replacing an old one. 0 on success.
int write_interchange(FILE *f, FILE *doc_file, unsigned char *pbitmap, size_t length,
                      int recalculate);
// make_eps_interchange: command 155. 0 on success.
int make_eps_interchange(FILE *doc_file, int recalculate);

// --- Metafile and user-supplied previews (metafile.cpp) -------------------------------------

struct METAFILEHEADER {
    unsigned long size;       // words of the whole metafile
    unsigned long maxrecord;  // words of the largest record
};
// metafile_init: describes the block, computes the crop and the header's sizes. 0, or the
// description's failure.
int metafile_init(unsigned char *pbitmap, size_t length, int recalculate, CROP *crop,
                  PREVIEW_BITMAP *pbm, METAFILEHEADER *mfh);
// write_metafile: the cropped image as a Windows metafile of device-independent bitmap
// records. 0, or 1 after "not enough memory to copy bitmap".
int write_metafile(FILE *f, unsigned char *pbitmap, const PREVIEW_BITMAP *pbm,
                   const CROP *crop, const METAFILEHEADER *mfh);
// make_eps_metafile: command 159. 0 on success.
int make_eps_metafile(FILE *doc_file, int recalculate);
// make_eps_user: command 160: a TIFF or Windows metafile chosen by the user becomes the
// preview. 0 on success, 1 otherwise.
int make_eps_user(FILE *doc_file);

// --- PS to EPS (pstoeps.cpp) ----------------------------------------------------------------

// The dialogs PS to EPS asks the window side for; null entries give the headless
// behaviour: no warning (as if answered Yes) and no interactive capture.
struct EPS_DIALOGS {
    // The warning dialog: 1 when answered Yes (having stored option.auto_bbox).
    int (*pstoeps_warn)();
    // Runs the bounding-box capture until it ends (bbox_click closes it after four clicks).
    void (*bbox_dialog)();
};
void set_eps_dialogs(const EPS_DIALOGS &dialogs);

// ps_to_eps: command 105: the open single-page document as an EPS file with a bounding box
// computed from the displayed page or clicked on it. 1 when written.
int ps_to_eps(FILE *doc_file);
// pstoeps_warn: the warning dialog; 1 for Yes.
int pstoeps_warn();
// get_bbox: the interactive capture; returns bbox.valid.
int get_bbox();
// bbox_capture_start: a new capture: the click counter and bbox cleared; returns the id of
// the first prompt (750).
int bbox_capture_start();
// bbox_click: one click of the capture at page position (x, y) in points (have_position 0:
// the pointer was off the page, which ends the capture). Returns the next prompt's string
// id, or 0 when the capture has ended and its dialog should close.
int bbox_click(int have_position, float x, float y);
// auto_bbox: computes bbox from the displayed page (device lock taken inside). 1 when a
// box was found; 0 after telling the user why not.
int auto_bbox();
// pixel_box_to_points: a box of marked pixels of the shown page (scan_bbox) in page
// points, widened by the rounding that keeps the marks inside.
BBOX pixel_box_to_points(const BBOX &pixels, int bitmap_width, int bitmap_height);
// write_eps_from_document: the writing part of PS to EPS: the document read from
// `doc_file` with `box` as its bounding box. 0 on success.
int write_eps_from_document(FILE *out, FILE *doc_file, const BBOX &box);

// --- The document file -------------------------------------------------------------------

// eps_open_document: a new read handle on the file the open document is read from, or null
// when it is missing or changed since it was opened (the caller does nothing more).
FILE *eps_open_document();
// An output file of the tools. It is written to a hidden file beside the chosen one and
// renamed over it only when complete (platform/outfile.h), so that a failed write leaves
// the old file whole and choosing the open document itself as the output does not destroy
// what is being copied.
struct EPS_OUTPUT {
    OUTFILE file;      // the output being written
    FILE *f = nullptr; // file.f while it is open
    std::string name;  // the name chosen
};
// eps_output_open: starts the output `name`. 1, or 0 after telling the user the file and
// the reason.
int eps_output_open(EPS_OUTPUT *out, const std::string &name);
// eps_output_commit: finishes the output and puts it in place. 1 when every byte reached
// it, else 0 after telling the user the file and the reason, with nothing left behind.
int eps_output_commit(EPS_OUTPUT *out);
// eps_output_abandon: ends an output whose writer gave up: nothing is left behind. When a
// write to it failed the user is told the file and the reason, and 1 is returned; 0 when
// the writer stopped for another cause (which the caller tells or has told).
int eps_output_abandon(EPS_OUTPUT *out);
