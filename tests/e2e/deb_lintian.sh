#!/bin/sh
# Builds the .deb with cpack and runs lintian on it: no error and no
# warning may be left. Skipped (77) only where lintian is not installed.
# Usage: deb_lintian.sh BUILD_DIR
set -eu
build=$1
command -v lintian >/dev/null || {
    echo "skipped: lintian is not installed (apt-get install lintian)"
    exit 77
}
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-lintian-XXXXXX")
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    echo "FAILED: cpack could not build the .deb"
    exit 1
}
deb=$(ls "$work"/binit_*.deb)
# --pedantic and --info show everything; only errors and warnings fail.
lintian --pedantic --info "$deb" 2>&1 | grep -v '^running with root' | tee "$work/lintian.log"
if grep -q '^[EW]: ' "$work/lintian.log"; then
    echo "FAILED: lintian reports errors or warnings on $(basename "$deb")"
    exit 1
fi
echo "1 passed, 0 failed"
