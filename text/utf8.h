// UTF-8 helpers of the text tools (private to text/).
#pragma once
#include <cstdint>
#include <string>

// utf8_decode: the code points of `s`; a byte that starts no valid sequence stands for
// itself (as ISO 8859-1 would read it).
std::u32string utf8_decode(const char *s);
// utf8_valid: 1 when `s` is well-formed UTF-8.
int utf8_valid(const char *s);
