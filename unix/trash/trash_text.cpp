// The text of the freedesktop.org Trash: info files, Path= encoding and
// the names of entries in files/. Pure string work: no system calls here
// but the local-time conversion.
#include <limits.h>
#include <stdio.h>

#include "text/utf8.h"
#include "unix/trash/trash_text.h"

namespace {

// Converts between the facts of a trashed entry and the text that records them. TrashInfoText
// writes the path through EncodeTrashPath, and ParseTrashInfo reads it back through
// DecodeTrashPath, so the two codecs must stay exact inverses or an undo would look for the wrong
// place. TrashName works apart from these, on raw bytes. The one state kept between calls is a
// DeletionDate's text, fixed once for its request.
int IsKeptAsIs(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
           byte == '_' || byte == '~' || byte == '/';
}

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

}  // namespace

std::string EncodeTrashPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        // Where char is signed, a byte such as 0xC3 would be negative and index kHex out of
        // bounds; as unsigned it gives "%C3".
        const unsigned char byte = static_cast<unsigned char>(c);
        if (IsKeptAsIs(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

int DecodeTrashPath(const std::string& encoded, std::string* path) {
    path->clear();
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            *path += encoded[i];
            continue;
        }
        // Both digits must exist: "%4" fails here, "%41" passes. On failure `path` keeps what was
        // decoded so far.
        if (i + 2 >= encoded.size()) return 0;
        const int high = HexValue(encoded[i + 1]);
        const int low = HexValue(encoded[i + 2]);
        if (high < 0 || low < 0) return 0;
        *path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return 1;
}

std::string TrashInfoText(const std::string& path, const std::string& date) {
    return "[Trash Info]\nPath=" + EncodeTrashPath(path) +
           "\nDeletionDate=" + date + "\n";
}

std::string FormatDeletionDate(time_t when) {
    struct tm local;
    char text[64];
    if (!localtime_r(&when, &local)) return "1970-01-01T00:00:00";
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d",
             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

int IsValidUtf8(const std::string& text) {
    char32_t point;
    for (size_t at = 0, length; at < text.size(); at += length) {
        length = DecodeUtf8At(text, at, &point);
        if (length == 0) return 0;
    }
    return 1;
}

std::string TrashName(const std::string& name, unsigned attempt) {
    static const size_t kInfoSuffix = sizeof ".trashinfo" - 1;
    static const size_t kLongestExtension = 32;
    const size_t longest = NAME_MAX - kInfoSuffix;
    // A dot at the very start begins a hidden name, not an extension.
    const size_t dot = name.rfind('.');
    // The 32 bytes include the dot. "a.tar.gz" splits into "a.tar" and ".gz", so attempt 1 gives
    // "a.tar.2.gz"; ".bashrc" is all stem and becomes ".bashrc.2".
    const bool hasExtension = dot != std::string::npos && dot > 0 &&
                              name.size() - dot <= kLongestExtension;
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    const std::string number =
        attempt == 0 ? "" : "." + std::to_string(attempt + 1);
    // Only long names are cut, and never below two hundred bytes, so a cut
    // name is never "." or "..".
    if (stem.size() + number.size() + extension.size() > longest) {
        // Cannot wrap below zero, as number and extension are both short. With NAME_MAX 255,
        // `longest` is 245, so a 250-byte stem with ".2" and ".jpg" is cut to 239.
        size_t cut = longest - number.size() - extension.size();
        // Back to the start of the character the cut would split.
        if (IsValidUtf8(name)) {
            // Bytes of the form 10xxxxxx continue a character. Other encodings skip this step,
            // since a name made of such bytes alone would shrink to nothing.
            while (cut > 0 &&
                   (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
                --cut;
            }
        }
        stem.resize(cut);
    }
    return stem + number + extension;
}

const std::string& DeletionDate::OfRequest() {
    // Threads arriving during the first call wait for it, and `text` never changes afterwards, so
    // the returned reference can be read without a lock.
    std::call_once(fixed, [this] { text = FormatDeletionDate(time(nullptr)); });
    return text;
}

int ParseTrashInfo(const std::string& text, std::string* path,
                   std::string* date) {
    int inGroup = 0, seenGroup = 0, seenPath = 0;
    date->clear();
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a newline still counts; `at` then passes the end and stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Another group's header turns reading off, so its Path= is ignored.
            inGroup = line == "[Trash Info]";
            seenGroup |= inGroup;
            continue;
        }
        if (!inGroup) continue;
        // The first Path= wins; later ones aren't even decoded.
        if (line.compare(0, 5, "Path=") == 0 && !seenPath) {
            if (!DecodeTrashPath(line.substr(5), path)) return 0;
            seenPath = 1;
        } else if (line.compare(0, 13, "DeletionDate=") == 0 && date->empty()) {
            *date = line.substr(13);
        }
    }
    // A missing date is no failure here: `date` stays empty, and the undo rejects it through
    // IsDeletionDate.
    return seenGroup && seenPath && !path->empty();
}
