// DOS EPS files: the little-endian writers, the 30-byte header, range copies of the
// document, and the extraction of one section into a file of its own.
#include <cerrno>
#include <cstring>
#include <vector>

#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "platform/shell.h"
#include "platform/outfile.h"
#include "resources/strings.h"
#include "view/command.h"

namespace {
constexpr size_t COPY_CHUNK = 4096;
constexpr unsigned long PLACEABLE_KEY = 0x9ac6cdd7UL;
}  // namespace

// Shifts and masks fix the byte order whatever the machine's own is, and drop bits above the 32nd
// where long is wider: 0x11223344 goes out as 44 33 22 11. A failed write shows only in the
// stream's error flag, which eps_output_abandon looks at.
void write_dword(unsigned long value, FILE *f) {
    unsigned char b[4] = {(unsigned char)(value & 0xff), (unsigned char)((value >> 8) & 0xff),
                          (unsigned char)((value >> 16) & 0xff),
                          (unsigned char)((value >> 24) & 0xff)};
    std::fwrite(b, 1, 4, f);
}

void write_word(unsigned int value, FILE *f) {
    unsigned char b[2] = {(unsigned char)(value & 0xff), (unsigned char)((value >> 8) & 0xff)};
    std::fwrite(b, 1, 2, f);
}

void write_word_as_dword(unsigned int value, FILE *f) {
    write_word(value, f);
    write_word(0, f);
}

// Written field by field, since the struct in memory may hold padding and wider integers. The
// sizes add up to DOSEPS_HEADER_SIZE: 4 + 6 * 4 + 2 = 30.
void write_doseps_header(const DOSEPS *header, FILE *f) {
    std::fwrite(header->id, 1, 4, f);
    write_dword(header->ps_begin, f);
    write_dword(header->ps_length, f);
    write_dword(header->mf_begin, f);
    write_dword(header->mf_length, f);
    write_dword(header->tiff_begin, f);
    write_dword(header->tiff_length, f);
    write_word(header->checksum, f);
}

DOSEPS doseps_for_preview(unsigned long ps_length, unsigned long preview_length, int metafile) {
    // Zeroing everything first matters: the preview kind not chosen below keeps offset 0, which
    // extract_doseps takes as "no such section".
    DOSEPS h{};
    const unsigned char id[4] = {0xc5, 0xd0, 0xd3, 0xc6};
    std::memcpy(h.id, id, 4);
    h.ps_begin = DOSEPS_HEADER_SIZE;
    h.ps_length = ps_length;
    // The preview follows the PostScript without a gap: with ps_length 1000 it begins at 1030.
    unsigned long at = DOSEPS_HEADER_SIZE + ps_length;
    if (metafile) {
        h.mf_begin = at;
        h.mf_length = preview_length;
    } else {
        h.tiff_begin = at;
        h.tiff_length = preview_length;
    }
    // By the format's convention, 0xffff says that no checksum was computed.
    h.checksum = 0xffff;
    return h;
}

unsigned long eps_ps_length(const DOCUMENT *doc) {
    if (!doc || doc->trailer.end < doc->header.begin) return 0;
    return (unsigned long)(doc->trailer.end - doc->header.begin);
}

// The header of a DOS EPS file states the PostScript's length, so the copy moves exactly
// the bytes of the range: a line-by-line copy could run past its end on a counted-data
// comment whose count is wrong, and the header would then lie.
unsigned long copy_range(FILE *from, FILE *to, long begin, long end) {
    // An empty or reversed range, or a failed seek, copies nothing and returns 0.
    if (end <= begin || std::fseek(from, begin, SEEK_SET) != 0) return 0;
    char buf[COPY_CHUNK];
    unsigned long done = 0;
    long remaining = end - begin;
    while (remaining > 0) {
        // The last request is cut to what remains, so no byte past end is taken: a range of 10000
        // bytes is asked for as 4096, 4096 and 1808.
        size_t want = remaining > (long)sizeof buf ? sizeof buf : (size_t)remaining;
        size_t got = std::fread(buf, 1, want, from);
        // A short read is still copied and the loop goes on; only a read of nothing ends it, at
        // the end of the source or on a read error.
        if (got == 0) break;
        std::fwrite(buf, 1, got, to);
        done += got;
        remaining -= (long)got;
    }
    return done;
}

unsigned long copy_rest(FILE *from, FILE *to) {
    char buf[COPY_CHUNK];
    unsigned long done = 0;
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, from)) > 0) {
        std::fwrite(buf, 1, got, to);
        done += got;
    }
    return done;
}

void write_placeable_header(long width, long height, FILE *f) {
    // Ten 16-bit words, low half of the key first, so the file starts with d7 cd c6 9a, the bytes
    // extract_doseps looks for. With left and top at 0, width and height serve as right and
    // bottom, and 72 units per inch makes them points.
    unsigned int words[10] = {
        (unsigned int)(PLACEABLE_KEY & 0xffff), (unsigned int)(PLACEABLE_KEY >> 16),
        0,  // handle
        0, 0,  // left, top
        (unsigned int)(width & 0xffff), (unsigned int)(height & 0xffff),
        72,  // units per inch
        0, 0  // reserved
    };
    // The checksum is the exclusive or of the ten words before it and brings the header to 22
    // bytes. For 100 x 200 points: 0xcdd7 ^ 0x9ac6 ^ 100 ^ 200 ^ 72 = 0x57f5.
    unsigned int checksum = 0;
    for (unsigned int w : words) {
        write_word(w, f);
        checksum ^= w;
    }
    write_word(checksum, f);
}

FILE *eps_open_document() {
    const std::string &name = psfile_name(&psfile);
    if (name.empty()) return nullptr;
    FILE *f = std::fopen(name.c_str(), "rb");
    if (!f) return nullptr;
    // A file changed on disk no longer matches the scanned index; the viewer reloads it.
    PSFILE probe = psfile;
    // The check runs on a copy of psfile holding the new handle, so psfile.file, which the
    // interpreter thread may be using, is left alone. The caller closes the handle returned.
    probe.file = f;
    if (psfile_changed(&probe)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

int eps_output_open(EPS_OUTPUT *out, const std::string &name) {
    out->name = name;
    // out->f stays null unless the open succeeds, so a failed output offers no stream to write to.
    out->f = nullptr;
    if (!outfile_open(&out->file, name)) {
        file_error(4200, name, outfile_reason(&out->file));
        return 0;
    }
    out->f = out->file.f;
    return 1;
}

int eps_output_commit(EPS_OUTPUT *out) {
    out->f = nullptr;
    if (outfile_commit(&out->file)) return 1;
    file_error(4200, out->name, outfile_reason(&out->file));
    return 0;
}

int eps_output_abandon(EPS_OUTPUT *out) {
    // Both error sources are read before anything is discarded: an error already recorded in
    // out->file, and one so far known only to the stream.
    bool write_failed = out->file.error != 0 || (out->f && std::ferror(out->f));
    // A stream error carries no cause of its own, so it is recorded as EIO before the reason text
    // is fetched. A cause recorded earlier is kept.
    if (out->f && !out->file.error && std::ferror(out->f)) outfile_failed(&out->file, EIO);
    // The text is copied out here because outfile_discard ends the output it describes.
    std::string reason = outfile_reason(&out->file);
    out->f = nullptr;
    outfile_discard(&out->file);
    if (write_failed) file_error(4200, out->name, reason);
    return write_failed ? 1 : 0;
}

int extract_doseps(int command) {
    const DOCUMENT *doc = psfile.doc;
    if (!doc || !doc->doseps) {
        gserror(660, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    FILE *in = std::fopen(psfile_name(&psfile).c_str(), "rb");
    if (!in) {
        play_sound(SND_ERROR);
        return 0;
    }
    const DOSEPS &h = *doc->doseps;
    unsigned long begin, length;
    bool metafile = false;
    if (command == IDM_EXTRACTPS) {
        begin = h.ps_begin;
        length = h.ps_length;
    } else if (h.mf_begin) {
        begin = h.mf_begin;
        length = h.mf_length;
        metafile = true;
    } else {
        begin = h.tiff_begin;
        length = h.tiff_length;
    }
    // Offset 0 is where the binary header itself lies, so it can only mean an absent section.
    // Testing it here refuses the command before the user is asked for a name.
    if (begin == 0) {
        std::fclose(in);
        gserror(660, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    std::string name;
    int filter = command == IDM_EXTRACTPS ? 1 : metafile ? 8 : 7;
    if (!get_filename(name, 1, filter, 0, 707)) {
        std::fclose(in);
        return 0;
    }
    EPS_OUTPUT output;
    if (!eps_output_open(&output, name)) {
        std::fclose(in);
        return 0;
    }
    FILE *out = output.f;
    if (metafile) {
        // A metafile without the placeable key carries no size of its own, so a header made from
        // the document's bounding box goes in front. Fewer than four bytes read counts as no key.
        unsigned char key[4] = {0, 0, 0, 0};
        std::fseek(in, (long)begin, SEEK_SET);
        size_t got = std::fread(key, 1, 4, in);
        const unsigned char placeable[4] = {0xd7, 0xcd, 0xc6, 0x9a};
        if (got != 4 || std::memcmp(key, placeable, 4) != 0) {
            const int *b = doc->boundingbox;
            write_placeable_header((long)b[2] - b[0], (long)b[3] - b[1], out);
        }
    }
    // copy_range seeks back to begin, so the four bytes read for the key test are copied too.
    copy_range(in, out, (long)begin, (long)(begin + length));
    std::fclose(in);
    return eps_output_commit(&output);
}
