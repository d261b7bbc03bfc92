#!/bin/sh
# Checks a built binit.exe: a Windows GUI program that imports nothing but
# Windows' own kernel32, user32, shell32 and msvcrt, and carries its
# resources: the manifest (UTF-8 code page, asInvoker, Windows 7 to 11,
# Common Controls 6, per-monitor DPI awareness with the system's as the
# fallback), the version information with the licence's copyright line,
# and the project's icon first.
# Usage: check_pe_image.sh OBJDUMP WINDRES EXE VERSION ICON COPYRIGHT
set -eu
objdump=$1
windres=$2
exe=$3
version=$4
icon=$5
copyright=$6
headers=$("$objdump" -p "$exe")
status=0
fail() {
    echo "FAIL: $exe: $*" >&2
    status=1
}

echo "$headers" | grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]+\(Windows GUI\)' || {
    fail "not a Windows GUI program"
    echo "$headers" | grep '^Subsystem' >&2
}

dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || fail "no import table found"
for dll in $dlls; do
    case $dll in
    kernel32.dll | user32.dll | shell32.dll | msvcrt.dll) ;;
    *) fail "imports $dll" ;;
    esac
done

# The resources as windres reads them back, in the file's own order.
echo "$headers" | grep -q 'Resource Directory \[\.rsrc\]' ||
    fail "no resource directory"
resources=$("$windres" -i "$exe" -O rc)
has() {
    printf '%s\n' "$resources" | grep -Fq -- "$1" || fail "$2"
}
has '1 24 /* RT_MANIFEST */' "no manifest as resource 1"
has '>UTF-8</activeCodePage>' "the manifest sets no UTF-8 code page"
has 'level=""asInvoker""' "the manifest does not run as invoker"
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    has "<supportedOS Id=\"\"{$os}\"\"/>" "the manifest lacks supportedOS $os"
done
has 'name=""Microsoft.Windows.Common-Controls""' \
    "the manifest does not ask for Common Controls"
has 'version=""6.0.0.0""' "the manifest's Common Controls are not version 6"

has '>PerMonitorV2</dpiAwareness>' "the manifest is not per-monitor DPI aware"
has 'dpiAwareness xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings""' \
    "the DPI awareness is not in its 2016 namespace"
has '>true</dpiAware>' "the manifest has no system DPI awareness to fall back on"
has 'dpiAware xmlns=""http://schemas.microsoft.com/SMI/2005/WindowsSettings""' \
    "the DPI fallback is not in its 2005 namespace"

has 'VERSIONINFO' "no version information"
numbers=$(echo "$version" | sed 's/\./, /g')
has " FILEVERSION $numbers, 0" "file version is not $version"
has " PRODUCTVERSION $numbers, 0" "product version is not $version"
has 'VALUE "ProductName", "binit"' "product name is not binit"
has "VALUE \"FileVersion\", \"$version\"" "FileVersion text is not $version"
has "VALUE \"ProductVersion\", \"$version\"" "ProductVersion text is not $version"
has 'VALUE "CompanyName", "binit project"' "no company name"
case $copyright in
"Copyright "*) ;;
*) fail "no copyright line given: '$copyright'" ;;
esac
has "VALUE \"LegalCopyright\", \"$copyright\"" "LegalCopyright is not '$copyright'"

# Explorer shows the first icon group: it must be binit.ico, all of it.
first_group=$(printf '%s\n' "$resources" |
    grep -m1 -A2 '/\* RT_GROUP_ICON \*/' | sed -n 's/.*Has \([0-9]*\) elements.*/\1/p')
images=$(od -An -tu2 -j4 -N2 "$icon" | tr -d ' ')
[ -n "$first_group" ] || fail "no icon"
[ "${first_group:-0}" = "$images" ] ||
    fail "the first icon holds ${first_group:-0} images, $(basename "$icon") $images"

[ $status = 0 ] && echo "$exe: Windows GUI; imports:" $dlls"; manifest," \
    "version $version, $copyright, icon of $images images"
exit $status
