#!/bin/bash
# Runs the contract cases' Windows program under Wine, headless, in a
# prefix and a HOME of its own: the cases open no window, so no X server
# is started, and Wine is told not to look for one.
#
# Usage: run_under_wine.sh STATE CONTRACT_EXE setup|cleanup|case NAME
# setup makes the prefix and keeps its server running for the cases;
# case runs one GoogleTest case (ContractTest.Name) and passes on its exit
# status; cleanup stops the server and removes STATE.
set -u
state=$(realpath -m "$1")
exe=$2
command=$3
name=${4:-}

export WINEPREFIX=$state/prefix
export HOME=$state/home
export XDG_DATA_HOME=$HOME/.local/share
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

case $command in
setup)
    command -v wine >/dev/null || fail "wine is not installed"
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
    rm -rf "$state"
    mkdir -p "$HOME"
    setsid wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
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
    rm -rf "$state"
    ;;
case)
    [ -n "$name" ] || fail "no case named"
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
