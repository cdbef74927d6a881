// DOS EPS files made byte by byte, for tests of the readers of their header: the 30-byte
// header (magic, then the PostScript, metafile and TIFF sections as offset and length,
// little-endian, then a checksum, 0xFFFF for none).
#pragma once
#include <string>

// le32: `v` as four bytes, lowest first.
inline std::string le32(unsigned long v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

struct DosEpsHeader {
    unsigned long ps_begin = 30, ps_length = 0;
    unsigned long wmf_begin = 0, wmf_length = 0;
    unsigned long tiff_begin = 0, tiff_length = 0;
    unsigned checksum = 0xffff;

    std::string bytes() const {
        return std::string("\xc5\xd0\xd3\xc6", 4) + le32(ps_begin) + le32(ps_length) +
               le32(wmf_begin) + le32(wmf_length) + le32(tiff_begin) + le32(tiff_length) +
               std::string{static_cast<char>(checksum & 0xff), static_cast<char>(checksum >> 8)};
    }
};
