// UTF-8 read and written one code point at a time.
#include "text/utf8.h"

// Decoding takes the length from the lead byte, gathers six bits from each byte after it and
// checks the finished value last, so `*point` is written only on success; encoding picks the
// length from the value alone.
size_t DecodeUtf8At(const std::string& text, size_t at, char32_t* point) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    char32_t value, least;
    if (lead < 0x80) {
        length = 1, value = lead, least = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // With `at` at the end of `text` the lead reads as the terminating null, and this gives 0.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        // E2 82 AC: 0x2 becomes 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // E0 80 80 gives 0, below 0x800: overlong. F4 90 80 80 gives 0x110000.
    if (value < least || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *point = value;
    return length;
}

// Nothing is checked here: a surrogate would become three bytes that DecodeUtf8At refuses.
void AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
