// Text as binit shows it: names escaped so that none can hide or pass for
// another, counts grouped as the locale groups them, markup escaped.
#include "unix/say/shown_text.h"

#include <langinfo.h>
#include <stdio.h>

#include "text/utf8.h"

namespace {

// The invisible characters of category Cf (bidirectional controls,
// zero-width joiners and spaces, the byte order mark, tags, the shorthand
// and musical format controls) and the line and paragraph separators: each
// would reorder the text around a name, break its line, or make two names
// look alike. The Cf characters that are drawn (the Arabic number signs
// U+0600 to U+0605 and their kin) are left as they are.
bool IsFormatCharacter(char32_t point) {
    static const struct {
        char32_t first, last;
    } kRanges[] = {
        {0x00AD, 0x00AD},  // soft hyphen
        {0x061C, 0x061C},  // Arabic letter mark
        {0x180E, 0x180E},  // Mongolian vowel separator
        {0x200B, 0x200F},  // zero-width space, joiners, LRM, RLM
        {0x2028, 0x2029},  // line and paragraph separators
        {0x202A, 0x202E},  // embeddings and overrides
        // Word joiner, invisible operators, isolates, deprecated format
        // controls, and U+2065, unassigned, which renderers skip as they
        // skip the rest of the block.
        {0x2060, 0x206F},
        {0xFEFF, 0xFEFF},    // zero-width no-break space, the byte order mark
        {0xFFF9, 0xFFFB},    // interlinear annotation controls
        {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
        {0x1BCA0, 0x1BCA3},  // shorthand format controls
        {0x1D173, 0x1D17A},  // musical beam, tie, slur and phrase controls
        {0xE0000, 0xE007F},  // language tag, tag characters
    };
    for (const auto& range : kRanges) {
        if (point >= range.first && point <= range.last) return true;
    }
    return false;
}

// The length of the character at `at` in `name` when it may be shown as
// it is: printable ASCII, or UTF-8 from U+00A0 on that is no format
// character; 0 when it is shown as an escape.
size_t PlainLength(const std::string& name, size_t at) {
    const unsigned char c = static_cast<unsigned char>(name[at]);
    if (c >= 0x20 && c < 0x7F) return 1;
    char32_t point = 0;
    const size_t length = c >= 0x80 ? DecodeUtf8At(name, at, &point) : 0;
    return length && point >= 0xA0 && !IsFormatCharacter(point) ? length : 0;
}

}  // namespace

std::string ShownName(const std::string& name) {
    std::string shown;
    shown.reserve(name.size());
    char escape[12];
    for (size_t at = 0; at < name.size();) {
        const size_t plain = PlainLength(name, at);
        if (plain) {
            if (name[at] == '\\') shown += '\\';
            shown.append(name, at, plain);
            at += plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(name[at]);
        char32_t point = 0;
        const size_t length = c >= 0x80 ? DecodeUtf8At(name, at, &point) : 0;
        if (length) {  // C1 (U+0080 to U+009F) or a format character
            snprintf(escape, sizeof escape,
                     point > 0xFFFF ? "\\U%08x" : "\\u%04x",
                     static_cast<unsigned>(point));
            shown += escape;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        }
        at += length ? length : 1;
    }
    return shown;
}

std::string ShellQuoted(const std::string& text) {
    size_t at = 0;
    for (size_t length; at < text.size(); at += length) {
        length = PlainLength(text, at);
        if (length == 0) break;
    }
    if (at == text.size()) {
        std::string quoted = "'";
        for (const char c : text) {
            if (c == '\'') {
                quoted += "'\\''";
            } else {
                quoted += c;
            }
        }
        return quoted + "'";
    }
    std::string quoted = "$'";
    char escape[8];
    for (at = 0; at < text.size();) {
        const size_t length = PlainLength(text, at);
        if (length == 0) {
            snprintf(escape, sizeof escape, "\\x%02x",
                     static_cast<unsigned char>(text[at]));
            quoted += escape;
            ++at;
            continue;
        }
        if (text[at] == '\\' || text[at] == '\'') quoted += '\\';
        quoted.append(text, at, length);
        at += length;
    }
    return quoted + "'";
}

std::string GroupedCount(size_t count) {
    // The locale's separator ("." in German, where "12,345" would read as
    // a fraction); the C locale has none, and gets the English comma.
    const char* locale = nl_langinfo(THOUSEP);
    const std::string separator = locale && *locale ? locale : ",";
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, separator);
    }
    return digits;
}

std::string EscapeMarkup(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}
