#!/bin/sh
# Builds the .deb with cpack and runs lintian on it at its most thorough
# (-I --pedantic): no tag of any kind may be left, the package's own
# overrides aside. The package's copyright file is machine-readable and
# holds the MIT License of the source's LICENSE. Skipped (77) only where
# lintian is not installed.
# Usage: deb_lintian.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
command -v lintian >/dev/null || {
    echo "skipped: lintian is not installed (apt-get install lintian)"
    exit 77
}
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-lintian-XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # check NAME COMMAND...
    name=$1
    shift
    if "$@"; then
        passed=$((passed + 1)) && echo "ok: $name"
    else
        failed=$((failed + 1)) && echo "FAILED: $name"
    fi
}
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    echo "FAILED: cpack could not build the .deb"
    exit 1
}
deb=$(ls "$work"/binit_*.deb)
lintian -I --pedantic "$deb" 2>&1 | grep -v '^running with root' |
    tee "$work/lintian.log"
check "lintian -I --pedantic reports nothing on $(basename "$deb")" \
    test ! -s "$work/lintian.log"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
copyright=$work/root/usr/share/doc/binit/copyright
check "copyright: the machine-readable format" test "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
check "copyright: every file under Expat, the MIT License" \
    grep -qx "License: Expat" "$copyright"
# The stand-alone License paragraph, the file's last, is LICENSE from its
# permission notice on, each line indented by one space and each empty
# line a " .".
sed -n '5,$p' "$source/LICENSE" | sed -e 's/^$/./' -e 's/^/ /' >"$work/expected"
awk 'BEGIN { RS = "" } { last = $0 } END { print last }' "$copyright" |
    tail -n +2 >"$work/last"
check "copyright: the licence text is LICENSE's" \
    cmp -s "$work/expected" "$work/last"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
