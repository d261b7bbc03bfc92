// The fake's code pages: UTF-8, Windows-1252 with part of Windows' best-fit
// table, and the lead bytes of 932. Command-line splitting and quoting.
#include "platform/fake/fake_code_page.h"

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

void AppendUtf16(char32_t c, std::u16string* out) {
    if (c < 0x10000) {
        out->push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

std::u16string DecodeUtf8(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char first = text[i];
        const int length = first < 0x80           ? 1
                           : (first >> 5) == 0x6  ? 2
                           : (first >> 4) == 0xE  ? 3
                           : (first >> 3) == 0x1E ? 4
                                                  : 0;
        char32_t c = length == 1   ? first
                     : length == 2 ? first & 0x1F
                     : length == 3 ? first & 0x0F
                                   : first & 0x07;
        int good = length != 0 && i + length <= text.size();
        for (int k = 1; good && k < length; ++k) {
            const unsigned char next = text[i + k];
            good = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (good && (c < kLeast[length] || c > 0x10FFFF ||
                     (c >= 0xD800 && c < 0xE000))) {
            good = 0;
        }
        if (!good) {
            out.push_back(kReplacement);
            ++i;
        } else {
            AppendUtf16(c, &out);
            i += length;
        }
    }
    return out;
}

std::string EncodeUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        AppendUtf8(c, &out);
    }
    return out;
}

}  // namespace

int IsFakeCodePage(UINT codePage) {
    return codePage == CP_UTF8 || codePage == 1252 || codePage == 932;
}

std::u16string FakeDecode(UINT codePage, const std::string& text) {
    if (codePage == CP_UTF8) return DecodeUtf8(text);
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
    if (codePage == CP_UTF8) return EncodeUtf8(text);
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

template <typename Text>
std::vector<Text> SplitCommandLine(const Text& line) {
    std::vector<Text> arguments;
    size_t i = 0;
    Text program;
    if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            program.push_back(line[i]);
        }
        if (i < line.size()) ++i;
    }
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) {
        program.push_back(line[i]);
    }
    arguments.push_back(program);
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        Text argument;
        bool quoted = false;
        while (i < line.size() &&
               (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    argument.push_back('"');
                } else if (quoted && i + 1 < line.size() &&
                           line[i + 1] == '"') {
                    argument.push_back('"');
                    ++i;
                    quoted = false;  // as Windows' CommandLineToArgvW does
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, '\\');
                if (i < line.size() &&
                    (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    argument.push_back(line[i++]);
                }
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

template std::vector<std::string> SplitCommandLine(const std::string&);
template std::vector<std::u16string> SplitCommandLine(const std::u16string&);

std::u16string QuoteArgument(const std::u16string& argument) {
    std::u16string quoted = u"\"";
    size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, '\\');  // before the closing quote
    quoted.push_back('"');
    return quoted;
}
