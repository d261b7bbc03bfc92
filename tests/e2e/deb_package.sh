#!/bin/sh
# Builds the .deb, installs it with dpkg, empties a tree with the binit
# found on PATH, and removes the package again. Needs root; skipped (77)
# without it, or where a binit package is installed already.
# Usage: deb_package.sh BUILD_DIR
set -eu
build=$1
[ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null || {
    echo "skipped: installing a package needs root and dpkg"
    exit 77
}
if dpkg -s binit >/dev/null 2>&1; then
    echo "skipped: a binit package is installed here already"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-deb-XXXXXX")
trap 'dpkg -r binit >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/binit_*.deb)
dpkg -i "$deb" >/dev/null
[ "$(command -v binit)" = /usr/bin/binit ] || fail "binit is not on PATH"
[ -f /usr/share/man/man1/binit.1 ] || fail "no manual page"
[ -f /usr/share/kio/servicemenus/binit.desktop ] || fail "no Dolphin menu"

mkdir -p "$work/home" "$work/T/sub"
touch "$work/T/a" "$work/T/sub/b"
echo y | HOME=$work/home XDG_DATA_HOME=$work/home/data binit "$work/T" 2>/dev/null
[ -z "$(ls -A "$work/T")" ] || fail "the packaged binit left entries"
# a and sub: a folder goes whole, as one entry
[ "$(ls "$work/home/data/Trash/info" | wc -l)" = 2 ] || fail "not all trashed"

dpkg -r binit >/dev/null
[ ! -e /usr/bin/binit ] || fail "dpkg -r left /usr/bin/binit"
[ ! -e /usr/share/man/man1/binit.1 ] || fail "dpkg -r left the manual page"
echo "1 passed, 0 failed"
