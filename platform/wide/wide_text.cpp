// UTF-8, UTF-16 and the command line, as Windows has them.
#include "platform/wide/wide_text.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char16_t kReplacement = 0xFFFD;

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t';
}

}  // namespace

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
