/*
 * Walks UTF-8 text one code point at a time with next and sorts each by the small range tests.
 * cleanLine copies what passes into a new string, while unfitForName stops at the first hit and
 * applies two further tests, invisible and otherSpace. Both share the decoder, so they agree on
 * which bytes are broken.
 */
#include "engine/clean_text.h"

#include <cstdint>

namespace Engine {

namespace {

// The next code point of UTF-8 text at i, moving i past it; -1 for a byte
// that does not start a well-formed sequence (i moves past that byte).
int32_t next(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra;
    uint32_t lowest, code;
    if (c >= 0xc2 && c <= 0xdf) extra = 1, lowest = 0x80, code = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) extra = 2, lowest = 0x800, code = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) extra = 3, lowest = 0x10000, code = c & 0x07;
    else {
        ++i;
        return -1;
    }
    // i + extra is the index of the last byte needed. The two bytes e2 82 at i = 0 need index 2 in
    // a size of 2, so e2 is refused alone and 82 is judged on the next call.
    if (i + size_t(extra) >= s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto d = static_cast<unsigned char>(s[i + size_t(k)]);
        if ((d & 0xc0) != 0x80) {
            // Gives up the lead byte only: in c3 41 the 41 is decoded afresh and kept as 'A'.
            ++i;
            return -1;
        }
        code = code << 6 | (d & 0x3f);
    }
    // Refuses overlong forms and surrogates: e0 80 80 decodes to 0, below the 0x800 that three
    // bytes must reach.
    if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        ++i;
        return -1;
    }
    i += size_t(extra) + 1;
    return int32_t(code);
}

bool control(int32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }
bool lineBreak(int32_t c) { return c == 0x2028 || c == 0x2029; }
bool bidi(int32_t c) { return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069); }

bool invisible(int32_t c) {
    return c == 0x00ad || c == 0x034f || c == 0x061c || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
           (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x2060 && c <= 0x206f) ||
           c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8) ||
           (c >= 0xe0000 && c <= 0xe0fff);
}

bool otherSpace(int32_t c) {
    return c == 0x00a0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f || c == 0x3000;
}

}  // namespace

std::string cleanLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        const int32_t c = next(text, i);
        if (c < 0 || control(c) || lineBreak(c) || bidi(c)) continue;
        // Copies the source bytes, so nothing has to be encoded again.
        out.append(text.substr(start, i - start));
    }
    return out;
}

bool unfitForName(std::string_view text) {
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return true;
    size_t i = 0;
    while (i < text.size()) {
        const int32_t c = next(text, i);
        if (c < 0 || control(c) || lineBreak(c) || bidi(c) || invisible(c) || otherSpace(c)) return true;
    }
    return false;
}

}  // namespace Engine
