// The fake's code pages: UTF-8, Windows-1252 with part of Windows' best-fit
// table, and the lead bytes of 932.
#include "platform/fake/fake_code_page.h"

#include "platform/wide/wide_text.h"

namespace {

const char16_t kReplacement = 0xFFFD;

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined map
// to the same code points, as Windows maps them.
const char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t Decode1252(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return k1252High[byte - 0x80];
    return byte;
}

// The byte of `unit` in 1252, or -1.
int Encode1252(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
    for (int i = 0; i < 32; ++i) {
        if (k1252High[i] == unit) return 0x80 + i;
    }
    return -1;
}

// Windows' best fit into 1252 for the characters the tests stage, or -1.
int BestFit1252(char16_t unit) {
    if (unit >= 0xFF01 && unit <= 0xFF5E) return unit - 0xFF01 + 0x21;
    if (unit == 0x0141) return 'L';
    if (unit == 0x0142) return 'l';
    return -1;
}

}  // namespace

int IsFakeCodePage(UINT codePage) {
    return codePage == CP_UTF8 || codePage == 1252 || codePage == 932;
}

std::u16string FakeDecode(UINT codePage, const std::string& text) {
    if (codePage == CP_UTF8) return Utf16FromUtf8(text);
    std::u16string out;
    for (const char c : text) {
        const unsigned char byte = c;
        if (codePage == 1252) {
            out.push_back(Decode1252(byte));
        } else {
            out.push_back(byte < 0x80 ? byte : kReplacement);
        }
    }
    return out;
}

std::string FakeEncode(UINT codePage, const std::u16string& text, int bestFit,
                       char defaultChar, int* usedDefault) {
    if (codePage == CP_UTF8) return Utf8FromUtf16(text.data(), text.size());
    std::string out;
    for (const char16_t unit : text) {
        int byte = unit < 0x80 ? unit : -1;
        if (codePage == 1252) {
            byte = Encode1252(unit);
            if (byte < 0 && bestFit) byte = BestFit1252(unit);
        }
        if (byte < 0) {
            byte = static_cast<unsigned char>(defaultChar);
            *usedDefault = 1;
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

int FakeIsLeadByte(UINT codePage, BYTE byte) {
    return codePage == 932 &&
           ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}
