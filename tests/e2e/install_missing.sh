#!/bin/sh
# tools/install-missing as a user who is not root and has no sudo: it must
# say that it needs root and which packages to install, and fail, instead
# of "sudo: not found". When all probes are found it does nothing.
# Usage: install_missing.sh SOURCE_DIR
set -u
tool=$1/tools/install-missing
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A PATH with what the script itself runs, and no sudo.
mkdir "$work/bin"
ln -s "$(command -v id)" "$work/bin/id"
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || { echo "skipped: needs setpriv"; exit 77; }
    as_user="$(command -v setpriv) --reuid=65534 --regid=65534 --clear-groups --"
fi
passed=0 failed=0
check() {
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1)) && echo "ok: $1"
    else
        failed=$((failed + 1)) && echo "FAILED: $1: [$2]"
    fi
}
chmod 755 "$work"
cp "$tool" "$work/install-missing"
$as_user env PATH="$work/bin" /bin/sh "$work/install-missing" \
    binit-none-1=first-package /binit/none=second-package \
    >"$work/out" 2>"$work/err"
check "no root, no sudo: exit 1" "$?" 1
check "no root, no sudo: says so, with the packages" "$(cat "$work/err")" \
"install-missing: these packages are missing: first-package second-package
install-missing: installing them needs root, and this is neither root nor able to use sudo; as root, run:
    apt-get install first-package second-package"
check "no root, no sudo: nothing on stdout" "$(cat "$work/out")" ""
$as_user env PATH="$work/bin" /bin/sh "$work/install-missing" id=some-package \
    /bin/sh=other-package >"$work/out" 2>&1
check "nothing missing: exit 0, silent" "$?/$(cat "$work/out")" "0/"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
