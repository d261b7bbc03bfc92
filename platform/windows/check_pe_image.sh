#!/bin/sh
# Checks a built binit.exe: a Windows GUI program that imports nothing but
# Windows' own kernel32, user32, shell32 and msvcrt.
# Usage: check_pe_image.sh OBJDUMP EXE
set -eu
objdump=$1
exe=$2
headers=$("$objdump" -p "$exe")

echo "$headers" | grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]+\(Windows GUI\)' || {
    echo "FAIL: $exe is not a Windows GUI program" >&2
    echo "$headers" | grep '^Subsystem' >&2
    exit 1
}

dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || { echo "FAIL: no import table found in $exe" >&2; exit 1; }
status=0
for dll in $dlls; do
    case $dll in
    kernel32.dll | user32.dll | shell32.dll | msvcrt.dll) ;;
    *) echo "FAIL: $exe imports $dll" >&2; status=1 ;;
    esac
done
echo "$exe: Windows GUI; imports:" $dlls
exit $status
