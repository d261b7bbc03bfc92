// Fuzzes Path= encoding: any byte string survives the round trip, and the
// encoded form holds nothing an info file line could trip on.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "unix/trash/trash_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string encoded = EncodeTrashPath(path);
    for (const char c : encoded) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e) abort();
    }
    std::string decoded;
    if (!DecodeTrashPath(encoded, &decoded) || decoded != path) abort();
    // Any text decodes, unless it holds a broken escape; each escape is
    // three bytes for one, and only escapes change anything.
    std::string any;
    if (!DecodeTrashPath(path, &any)) {
        if (path.find('%') == std::string::npos) abort();
    } else {
        if (any.size() > path.size()) abort();
        if (path.find('%') == std::string::npos && any != path) abort();
        std::string again;
        if (!DecodeTrashPath(EncodeTrashPath(any), &again) || again != any) {
            abort();
        }
    }
    return 0;
}
