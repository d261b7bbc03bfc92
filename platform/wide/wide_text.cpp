// UTF-8, UTF-16 and the command line, as Windows has them.
#include "platform/wide/wide_text.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char16_t kReplacement = 0xFFFD;

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t';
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

}  // namespace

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
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *point = value;
    return length;
}

std::u16string Utf16FromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const size_t length = DecodeUtf8At(text, at, &c);
        if (length == 0) {
            out.push_back(kReplacement);
            ++at;
            continue;
        }
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(
                static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(
                static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        at += length;
    }
    return out;
}

std::string Utf8FromUtf16(const char16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length &&
            text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        AppendUtf8(c, &out);
    }
    return out;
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
    for (; i < line.size() && !IsBlank(line[i]); ++i) {
        program.push_back(line[i]);
    }
    arguments.push_back(program);
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i == line.size()) break;
        Text argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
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
                if (i < line.size() && (quoted || !IsBlank(line[i]))) {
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

LPWSTR* MakeArgumentBlock(const std::vector<std::u16string>& arguments) {
    size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    for (const std::u16string& argument : arguments) {
        bytes += (argument.size() + 1) * sizeof(WCHAR);
    }
    LPWSTR* block = static_cast<LPWSTR*>(malloc(bytes));
    if (!block) return nullptr;
    WCHAR* text = reinterpret_cast<WCHAR*>(block + arguments.size() + 1);
    for (size_t i = 0; i < arguments.size(); ++i) {
        block[i] = text;
        memcpy(text, arguments[i].c_str(),
               (arguments[i].size() + 1) * sizeof(WCHAR));
        text += arguments[i].size() + 1;
    }
    block[arguments.size()] = nullptr;
    return block;
}
