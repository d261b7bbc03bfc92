#!/usr/bin/env python3
# Reads a Windows shortcut (.lnk, the Shell Link Binary File Format) for the
# Wine suite and prints what Explorer would start and show, one a line:
#   target=C:\...\binit.exe
#   arguments=...
#   icon=C:\...\binit.ico
#   icon_index=0
# Exits 1, with the reason on stderr, when the file is not a shortcut.
import struct
import sys

HAS_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
HAS_NAME = 0x04
HAS_RELATIVE_PATH = 0x08
HAS_WORKING_DIR = 0x10
HAS_ARGUMENTS = 0x20
HAS_ICON_LOCATION = 0x40
IS_UNICODE = 0x80
LOCAL_BASE_PATH = 0x01  # in LinkInfoFlags


def c_string(data, offset, wide):
    """The NUL-terminated string at offset: ANSI (here cp1252) or UTF-16."""
    if wide:
        end = offset
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[offset:end].decode("utf-16-le")
    end = data.index(b"\0", offset)
    return data[offset:end].decode("cp1252")


def read(data):
    """The shortcut's fields as a dict; raises ValueError if malformed."""
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("no shell link header")
    flags = struct.unpack_from("<I", data, 20)[0]
    icon_index = struct.unpack_from("<i", data, 56)[0]
    at = 76
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    fields = {"icon_index": str(icon_index)}
    if flags & HAS_LINK_INFO:
        size, header, info_flags, _, base, _, suffix = struct.unpack_from(
            "<7I", data, at)
        if info_flags & LOCAL_BASE_PATH:
            if header >= 0x24:
                base_w, suffix_w = struct.unpack_from("<2I", data, at + 28)
                fields["target"] = c_string(data, at + base_w, True) + \
                    c_string(data, at + suffix_w, True)
            else:
                fields["target"] = c_string(data, at + base, False) + \
                    c_string(data, at + suffix, False)
        at += size
    wide = bool(flags & IS_UNICODE)
    for bit, name in ((HAS_NAME, "description"),
                      (HAS_RELATIVE_PATH, "relative_path"),
                      (HAS_WORKING_DIR, "working_dir"),
                      (HAS_ARGUMENTS, "arguments"),
                      (HAS_ICON_LOCATION, "icon")):
        if not flags & bit:
            continue
        count = struct.unpack_from("<H", data, at)[0]
        at += 2
        length = count * 2 if wide else count
        raw = data[at:at + length]
        if len(raw) != length:
            raise ValueError("string data cut short")
        # Wine counts a terminating NUL that the format does not have.
        fields[name] = raw.decode("utf-16-le" if wide else "cp1252").rstrip(
            "\0")
        at += length
    return fields


def main():
    if len(sys.argv) != 2:
        print("usage: read_lnk.py FILE.lnk", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        fields = read(data)
    except (ValueError, struct.error, UnicodeDecodeError) as e:
        print(f"{sys.argv[1]}: {e}", file=sys.stderr)
        return 1
    for name in ("target", "arguments", "icon", "icon_index"):
        if name in fields:
            print(f"{name}={fields[name]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
