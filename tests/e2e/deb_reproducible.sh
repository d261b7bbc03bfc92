#!/bin/sh
# Makes the .deb twice, more than a second apart, with no SOURCE_DATE_EPOCH
# given: once from BUILD_DIR, once from a second build of the same source
# in another folder, made with BUILD_DIR's compiler, type and flags. Both
# are the same bytes, and every member of the ar archive and every file in
# it is dated at the last commit. Skipped (77) where the source has no git
# history to date it by.
# Usage: deb_reproducible.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
epoch=$(git -C "$source" log -1 --format=%ct 2>/dev/null) || {
    echo "skipped: the source has no git history to date the package by"
    exit 77
}
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-repro-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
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
cached() {  # cached NAME: its value in BUILD_DIR's cache
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
cmake -S "$source" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" \
    -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" \
    -DCMAKE_CXX_FLAGS="$(cached CMAKE_CXX_FLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(cached CMAKE_EXE_LINKER_FLAGS)" \
    >"$work/build.log" 2>&1 &&
    cmake --build "$work/build" >>"$work/build.log" 2>&1 || {
    tail -20 "$work/build.log"
    echo "FAILED: the second build"
    exit 1
}
run=1
for from in "$build" "$work/build"; do
    cpack --config "$from/CPackConfig.cmake" -B "$work/$run" \
        >"$work/cpack$run.log" 2>&1 || {
        cat "$work/cpack$run.log"
        echo "FAILED: cpack could not build the .deb"
        exit 1
    }
    [ "$run" = 2 ] || sleep 1.5
    run=2
done
first=$(ls "$work"/1/binit_*.deb)
second=$(ls "$work"/2/binit_*.deb)
check "two builds in two folders give the same bytes" cmp "$first" "$second"

# ar's members, then the files of data.tar and control.tar, in seconds
# since the epoch; each must be the commit's.
python3 - "$first" "$epoch" >"$work/dates" <<'PY'
import io, sys, tarfile
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"!<arch>\n"
at = 8
while at < len(data):
    header = data[at:at + 60]
    name = header[:16].decode().strip()
    stamp = int(header[16:28])
    size = int(header[48:58])
    print("%s\t%d" % (name, stamp))
    body = data[at + 60:at + 60 + size]
    if name.startswith(("data.tar", "control.tar")):
        with tarfile.open(fileobj=io.BytesIO(body)) as tar:
            for member in tar.getmembers():
                print("%s:%s\t%d" % (name, member.name, member.mtime))
    at += 60 + size + (size & 1)
PY
check "every date in the package is the last commit's ($epoch)" \
    test -z "$(awk -F '\t' -v epoch="$epoch" '$2 != epoch' "$work/dates")"
check "the dates looked at include the program's" \
    grep -q "^data.tar.gz:./usr/bin/binit$(printf '\t')" "$work/dates"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
