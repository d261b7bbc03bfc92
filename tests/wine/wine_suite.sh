#!/bin/bash
# The Wine suite: the real binit.exe, started as a user starts it, against
# Wine's shell and its Recycle Bin (the freedesktop.org Trash under
# XDG_DATA_HOME), headless under Xvfb, in a prefix and a HOME of its own so
# that nothing of the machine's own trash is touched.
#
# Usage: wine_suite.sh STATE BINIT_EXE HOLD_SHIFT_EXE setup|cleanup|case NAME
#
# Wine's exit code alone proves little (a missing 32-bit Wine still exits
# 0), so every case is judged by what happened to the file system. The
# trees hold no links: Wine recycles a link's target, not the link; the
# walk's link rule is proven against the fake and on Linux.
set -u
state=$1
exe=$2
helper=$3
command=$4
name=${5:-}
dist=$(cd "$(dirname "$0")/../../dist/windows" && pwd)

export WINEPREFIX=$state/prefix
export HOME=$state/home
export XDG_DATA_HOME=$HOME/.local/share
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -f "$state/display" ] && DISPLAY=$(cat "$state/display") && export DISPLAY
trash=$XDG_DATA_HOME/Trash
dialog='Confirm file deletion'

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

windows_path() {
    local path=$1
    echo "Z:${path//\//\\}"
}

stop_servers() {
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null
        rm -f "$state/xvfb.pid"
    fi
}

setup() {
    command -v wine >/dev/null || fail "wine is not installed"
    command -v Xvfb >/dev/null || fail "Xvfb is not installed"
    stop_servers
    rm -rf "$state"
    mkdir -p "$XDG_DATA_HOME" "$state/cases"

    local display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    setsid Xvfb ":$display" -nolisten tcp </dev/null >/dev/null 2>&1 &
    echo $! >"$state/xvfb.pid"
    export DISPLAY=:$display
    echo "$DISPLAY" >"$state/display"
    for _ in $(seq 100); do
        xdotool getmouselocation >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdotool getmouselocation >/dev/null 2>&1 || fail "Xvfb did not start"

    # One prefix for the whole suite, its server kept warm between cases.
    setsid wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    # Without a window manager Wine waits after a dialog closes; unmanaged
    # windows close at once.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        </dev/null >/dev/null 2>&1
    wine "$helper" --exit 7 </dev/null >/dev/null 2>&1
    local code=$?
    [ "$code" = 7 ] || fail "an exe of this architecture does not run" \
        "under Wine (exit code $code instead of 7); for i686 install wine32:i386"
    echo "Wine $(wine --version) ready on $DISPLAY"
}

# --- helpers for the cases

entries() { find "$1" -mindepth 1 | LC_ALL=C sort; }

# The Path= of every info file in the trash, decoded, one a line.
trashed_paths() {
    local info path
    find "$trash/info" -name '*.trashinfo' 2>/dev/null | while read -r info; do
        path=$(sed -n 's/^Path=//p' "$info")
        printf '%b\n' "${path//%/\\x}"
    done | LC_ALL=C sort
}

count_in() { find "$1" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }

# A tree of the names users have: blanks, several dots, a leading dot, the
# same name in many folders, empty folders.
make_tree() {
    local t=$1
    mkdir -p "$t/nested/deeper" "$t/empty" "$t/other/empty too" \
        "$t/with blank dir"
    touch "$t/plain" "$t/with blank" "$t/several.dots.in.it" "$t/.leading" \
        "$t/nested/plain" "$t/nested/deeper/plain" "$t/other/plain" \
        "$t/with blank dir/plain" "$t/Mixed Case.TXT"
}

# Runs `wine ARGS...` from `dir` in the background and answers the shell's
# confirmation with KEY, or with "none" checks that none appears. Sets rc.
run_wine() {
    local key=$1
    shift
    (cd "$dir" && wine "$@" </dev/null >"$dir/out" 2>"$dir/err"
        echo $? >"$dir/rc") &
    local pid=$!
    local seen=""
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        seen=$(xdotool search --onlyvisible --name "$dialog" 2>/dev/null |
            head -1)
        [ -n "$seen" ] && break
        sleep 0.1
    done
    if [ -n "$seen" ]; then
        xdotool windowfocus "$seen" 2>/dev/null
        if [ "$key" = none ]; then
            xdotool key n
        else
            xdotool key "$key"
        fi
    fi
    wait "$pid"
    rc=$(cat "$dir/rc")
    if [ "$key" = none ] && [ -n "$seen" ]; then
        fail "the confirmation appeared"
    fi
    if [ "$key" != none ] && [ -z "$seen" ]; then
        fail "the confirmation never appeared"
    fi
}

expect_quiet_success() {
    [ "$rc" = 0 ] || fail "exit code $rc"
    [ ! -s "$dir/out" ] || fail "output on stdout: $(cat "$dir/out")"
    [ ! -s "$dir/err" ] || fail "output on stderr: $(cat "$dir/err")"
}

# Everything that was in T is in the trash, each entry once with its info
# file at its original path; T itself stays, empty.
expect_all_recycled() {
    local t=$1 expected=$2
    [ -d "$t" ] || fail "the target folder is gone"
    [ -z "$(entries "$t")" ] || fail "left in the target: $(entries "$t")"
    local count
    count=$(echo "$expected" | wc -l)
    [ "$(count_in "$trash/files")" = "$count" ] ||
        fail "$(count_in "$trash/files") entries in Trash/files, not $count"
    [ "$(count_in "$trash/info")" = "$count" ] ||
        fail "$(count_in "$trash/info") info files, not $count"
    [ "$(trashed_paths)" = "$expected" ] || fail "Path= differs:" \
        "$(diff <(trashed_paths) <(echo "$expected"))"
}

expect_nothing_moved() {
    local before=$1
    [ "$(find "$dir" -path "$dir/out" -prune -o -path "$dir/err" -prune -o \
        -path "$dir/rc" -prune -o -print | LC_ALL=C sort)" = "$before" ] ||
        fail "the case folder changed"
    [ "$(count_in "$trash/files")" = 0 ] || fail "something went to the trash"
}

snapshot() { find "$dir" | LC_ALL=C sort; }

# Runs `wine ARGS...` answering KEY, and expects all of T recycled.
recycles_all() {
    local key=$1
    shift
    local expected
    expected=$(entries "$t")
    run_wine "$key" "$@"
    expect_quiet_success
    expect_all_recycled "$t" "$expected"
}

run_case() {
    dir=$state/cases/$name
    rm -rf "$dir" "$trash"
    mkdir -p "$dir"
    local t=$dir/T
    case $name in
    tree)
        make_tree "$t"
        recycles_all Return "$exe" "$(windows_path "$t")"
        ;;
    answer-no)
        make_tree "$t"
        local before
        before=$(snapshot)
        run_wine n "$exe" "$(windows_path "$t")"
        expect_quiet_success
        expect_nothing_moved "$before"
        ;;
    shift)
        make_tree "$t"
        recycles_all none "$helper" --hold-shift "$(windows_path "$exe")" \
            "$(windows_path "$t")"
        ;;
    relative)
        make_tree "$t"
        recycles_all Return "$exe" T
        ;;
    ten-thousand)
        # 100 folders of 99 files: a pFrom of about a megabyte.
        mkdir -p "$t"
        local f
        for f in $(seq -w 0 99); do
            mkdir "$t/folder-$f"
            (cd "$t/folder-$f" && touch $(seq -f 'file-with-a-longer-name-%04g.txt' 1 99))
        done
        recycles_all none "$helper" --hold-shift "$(windows_path "$exe")" \
            "$(windows_path "$t")"
        ;;
    long-name | path-259 | path-260)
        # Wine lists names sorted, so the order is known: a-first, then the
        # long one, then z-last. A path that does not fit in MAX_PATH stops
        # the walk where it stands.
        mkdir -p "$t"
        local windows_t long
        windows_t=$(windows_path "$t")
        case $name in
        long-name) long=255 ;;
        path-259) long=$((259 - ${#windows_t} - 1)) ;;
        path-260) long=$((260 - ${#windows_t} - 1)) ;;
        esac
        local long_name
        long_name=m$(printf '%*s' $((long - 1)) '' | tr ' ' x)
        touch "$t/a-first" "$t/$long_name" "$t/z-last"
        run_wine Return "$exe" "$windows_t"
        expect_quiet_success
        if [ "$name" = path-259 ]; then
            expect_all_recycled "$t" "$(printf '%s\n' "$t/$long_name" \
                "$t/a-first" "$t/z-last" | LC_ALL=C sort)"
        else
            [ "$(trashed_paths)" = "$t/a-first" ] ||
                fail "recycled: $(trashed_paths)"
            [ -e "$t/$long_name" ] && [ -e "$t/z-last" ] ||
                fail "entries after the long path moved"
        fi
        ;;
    registration)
        # The install script as a user runs it, from the unpacked archive.
        mkdir -p "$dir/archive/x86" "$dir/archive/x64"
        cp "$dist"/install.cmd "$dist"/uninstall.cmd "$dir/archive/"
        cp "$exe" "$dir/archive/x86/binit.exe"
        cp "$exe" "$dir/archive/x64/binit.exe"
        local key='HKCU\Software\Classes\Directory\shell\binit'
        wine cmd /c "$(windows_path "$dir/archive/install.cmd")" \
            </dev/null >"$dir/install.out" 2>&1 || fail "install.cmd failed"
        local command
        command=$(wine reg query "$key\command" /ve </dev/null 2>/dev/null |
            tr -d '\r' | sed -n 's/.*REG_SZ *//p')
        case $command in
        '"'*'\binit.exe" "%1"') ;;
        *) fail "registered command is '$command'" ;;
        esac
        local sendto
        sendto=$(find "$WINEPREFIX/drive_c/users" -path '*SendTo/Empty into the Recycle Bin.lnk')
        [ -n "$sendto" ] || fail "no Send To shortcut"
        # The registered command line, with the folder for %1.
        make_tree "$t"
        local installed
        installed=${command#\"}
        installed=${installed%%\"*}
        recycles_all Return "$installed" "$(windows_path "$t")"
        wine cmd /c "$(windows_path "$dir/archive/uninstall.cmd")" \
            </dev/null >"$dir/uninstall.out" 2>&1
        wine reg query "$key" </dev/null >/dev/null 2>&1 &&
            fail "the context menu entry is still registered"
        [ ! -e "$sendto" ] || fail "the Send To shortcut is still there"
        ;;
    msi)
        # The installer, in a prefix of its own.
        . "$(dirname "$0")/msi_case.sh"
        msi_case
        ;;
    no-argument | missing-path | file | empty-folder)
        mkdir -p "$dir/E"
        touch "$dir/f"
        local before argument
        before=$(snapshot)
        case $name in
        no-argument) run_wine none "$exe" ;;
        missing-path) run_wine none "$exe" "$(windows_path "$dir/missing")" ;;
        file) run_wine none "$exe" "$(windows_path "$dir/f")" ;;
        empty-folder) run_wine none "$exe" "$(windows_path "$dir/E")" ;;
        esac
        expect_quiet_success
        expect_nothing_moved "$before"
        ;;
    *) fail "no case named $name" ;;
    esac
    echo "passed: $name"
}

case $command in
setup) setup ;;
cleanup)
    stop_servers
    rm -rf "$state"
    ;;
case) run_case ;;
*) fail "unknown command $command" ;;
esac
