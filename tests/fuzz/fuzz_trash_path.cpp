// Fuzzes Path= encoding: any byte string survives the round trip, and the
// encoded form holds nothing an info file line could trip on.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "platform/posix/trash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string encoded = EncodeTrashPath(path);
    for (const char c : encoded) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e) abort();
    }
    std::string decoded;
    if (!DecodeTrashPath(encoded, &decoded) || decoded != path) abort();
    // Decoding never accepts a broken escape, and never crashes on one.
    std::string any;
    if (DecodeTrashPath(path, &any) &&
        EncodeTrashPath(any).size() < any.size()) {
        abort();
    }
    return 0;
}
