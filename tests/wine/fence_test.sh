#!/bin/bash
# The fence of the Wine scripts, without Wine: a case of the Wine suite and
# of the contract runner refuses to start in a prefix that maps a drive to
# /, or a drive or a share outside its scratch folder, and says why; the
# fence refuses root; a prefix of C: and the scratch drive alone passes.
#
# Usage: fence_test.sh SCRATCH
set -u
scratch=$(realpath -m "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
failures=0

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

. "$here/wine_safety.sh"

check() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch/stubs"
# Wine's programs as stubs that only leave a mark: should the fence let a
# case through, nothing of Wine runs in the unsafe prefix.
for program in wine wine64 wineserver wineboot winepath msiexec; do
    printf '#!/bin/sh\ntouch "%s/started"\nexit 1\n' "$scratch" \
        >"$scratch/stubs/$program"
    chmod 755 "$scratch/stubs/$program"
done
chmod 777 "$scratch"
export PATH=$scratch/stubs:$PATH

# A prefix in STATE mapping C:, S: and then each of LINKS ("name=target").
make_state() {
    local state=$1
    shift
    mkdir -p "$state/prefix/dosdevices/unc/srv" "$state/prefix/drive_c" \
        "$state/home"
    ln -s ../drive_c "$state/prefix/dosdevices/c:"
    ln -s "$state" "$state/prefix/dosdevices/s:"
    local link
    for link in "$@"; do
        ln -s "${link#*=}" "$state/prefix/dosdevices/${link%%=*}"
    done
}

# Runs COMMAND... expecting a refusal whose message holds WHY, and no
# trace of a case run in STATE.
expect_refusal() {
    local state=$1 why=$2
    shift 2
    local out code
    out=$("$@" 2>&1)
    code=$?
    [ "$code" != 0 ] || check "$*: ran (exit 0) in $state: $out"
    [[ $out == *"$why"* ]] || check "$*: no '$why' in: $out"
    [ ! -e "$state/cases" ] || check "$*: a case folder was made in $state"
    [ ! -e "$scratch/started" ] || check "$*: Wine was started in $state"
    rm -f "$scratch/started"
}

suite=$here/wine_suite.sh
contract=$here/../contract/run_under_wine.sh
none=$scratch/no-such.exe
n=0
for links in 'z:=/' 'y:=/usr' 'unc/srv/share=/' 'unc/srv/share=/tmp' 'z:=/.'; do
    n=$((n + 1))
    state=$scratch/suite-$n
    make_state "$state" "$links"
    why="maps to"
    expect_refusal "$state" "$why" bash "$suite" "$state" "$none" "$none" \
        "$none" case tree
    state=$scratch/contract-$n
    make_state "$state" "$links"
    expect_refusal "$state" "$why" bash "$contract" "$state" "$none" case \
        ContractTest.EndOfListingIsNotAFailure
done
# Where a drive leads to / the refusal says so.
state=$scratch/root-drive
make_state "$state" 'z:=/'
expect_refusal "$state" "z: maps to /" bash "$suite" "$state" "$none" \
    "$none" "$none" case tree
# A prefix without dosdevices, which Wine would make with Z: mapped to /.
state=$scratch/no-dosdevices
mkdir -p "$state/prefix"
expect_refusal "$state" "no dosdevices" bash "$suite" "$state" "$none" \
    "$none" "$none" case tree

# The fence itself: a prefix of C: and S: passes for any user but root,
# which it refuses.
state=$scratch/good
make_state "$state"
out=$(wine_refuse_unsafe "$state/prefix" "$state" 2>&1)
code=$?
if [ "$(id -u)" = 0 ]; then
    [ "$code" != 0 ] && [[ $out == *"as root"* ]] ||
        check "root passed the fence: $out"
    # Run as the test user, the same prefix passes.
    uid=$(wine_test_uid) || fail "no free user ID"
    chown -R "$uid:$uid" "$state"
    out=$(setpriv --reuid="$uid" --regid="$uid" --clear-groups bash -c \
        '. "$0" && fail() { echo "$*"; exit 1; } &&
         wine_refuse_unsafe "$1/prefix" "$1"' \
        "$here/wine_safety.sh" "$state" 2>&1) ||
        check "a prefix of C: and S: was refused: $out"
else
    [ "$code" = 0 ] || check "a prefix of C: and S: was refused: $out"
fi

rm -rf "$scratch"
[ "$failures" = 0 ] || exit 1
echo "passed: the fence"
