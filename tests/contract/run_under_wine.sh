#!/bin/bash
# Runs the contract cases' Windows program under Wine, headless, in a
# prefix and a HOME of its own: the cases open no window, so no X server
# is started, and Wine is told not to look for one.
#
# Usage: run_under_wine.sh STATE CONTRACT_EXE setup|cleanup|case NAME
# setup makes the prefix and keeps its server running for the cases;
# case runs one GoogleTest case (ContractTest.Name) and passes on its exit
# status; cleanup stops the server and empties STATE.
#
# STATE is the only folder Wine can reach: started as root, the script
# runs as a user of its own that owns STATE and nothing else; the prefix
# maps C: and S: (STATE) alone, and the program runs from S:\bin
# (tests/wine/wine_safety.sh). A case refuses to run where that does not
# hold.
set -u
state=$(realpath -m "$1")
built_exe=$(realpath -m "$2")
command=$3
name=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

. "$here/../wine/wine_safety.sh"
wine_leave_root "$state" "$here/run_under_wine.sh" "$@"

export WINEPREFIX=$state/prefix
export HOME=$state/home
export XDG_DATA_HOME=$HOME/.local/share
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$state" && cd "$state" || fail "cannot enter $state"
exe=$state/bin/$(basename "$built_exe")

case $command in
setup)
    command -v wine >/dev/null || fail "wine is not installed"
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
    find "$state" -mindepth 1 -delete || fail "cannot empty $state"
    mkdir -p "$HOME" "$state/bin"
    cp "$built_exe" "$exe" || fail "cannot copy $built_exe"
    wine_make_prefix "$WINEPREFIX" "$state" 1
    # Wine's exit code alone proves little (a missing 32-bit Wine still
    # exits 0): the program must list its cases.
    listed=$(wine "$exe" --gtest_list_tests </dev/null 2>&1 | tr -d '\r')
    echo "$listed" | grep -q '^ContractTest\.$' ||
        fail "the cases do not run under $(wine --version):" \
            "$listed${listed:+ }(for i686 install wine32:i386)"
    echo "$(wine --version) ready in $WINEPREFIX"
    ;;
cleanup)
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
    find "$state" -mindepth 1 -delete
    rmdir "$state" 2>/dev/null
    exit 0
    ;;
case)
    [ -n "$name" ] || fail "no case named"
    wine_refuse_unsafe "$WINEPREFIX" "$state"
    log=$state/$name.log
    wine "$exe" --gtest_filter="$name" --gtest_color=no </dev/null \
        >"$log" 2>&1
    code=$?
    out=$(tr -d '\r' <"$log")
    echo "$out"
    # A filter that matches nothing runs nothing and passes.
    echo "$out" | grep -q "^\[ RUN      \] $name\$" ||
        fail "$name did not run"
    exit $code
    ;;
*) fail "unknown command $command" ;;
esac
