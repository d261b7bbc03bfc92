#!/bin/bash
# The Wine suite: the real binit.exe, started as a user starts it, against
# Wine's shell and its Recycle Bin (the freedesktop.org Trash under
# XDG_DATA_HOME), headless under Xvfb, in a prefix and a HOME of its own so
# that nothing of the machine's own trash is touched.
#
# Usage: wine_suite.sh STATE BINIT_EXE HOLD_SHIFT_EXE LEGACY_EXE
#                      setup|cleanup|case NAME
# LEGACY_EXE is binit without its manifest, as Windows before 10 1903 runs
# it: in the locale's ANSI code page, not UTF-8. The ansi-* cases use it.
#
# STATE is the scratch folder of the suite, and the only folder Wine can
# reach: started as root, the suite runs as a user of its own that owns
# STATE and nothing else (wine_safety.sh); the prefix maps C: and S:, which
# is STATE, and no other drive; the programs run from S:\bin, copied there
# by setup. Every case refuses to run where that does not hold.
#
# Wine's exit code alone proves little (a missing 32-bit Wine still exits
# 0), so every case is judged by what happened to the file system.
set -u
state=$(realpath -m "$1")
built_exe=$(realpath -m "$2")
built_helper=$(realpath -m "$3")
built_legacy=$(realpath -m "$4")
command=$5
name=${6:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dist=$(cd "$here/../../dist/windows" && pwd)

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

. "$here/wine_safety.sh"
wine_leave_root "$state" "$here/wine_suite.sh" "$@"

export WINEPREFIX=$state/prefix
export HOME=$state/home
export XDG_DATA_HOME=$HOME/.local/share
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -f "$state/display" ] && DISPLAY=$(cat "$state/display") && export DISPLAY
trash=$XDG_DATA_HOME/Trash
dialog='Confirm file deletion'
# Wine starts its programs in their Windows current folder: one on S:.
mkdir -p "$state" && cd "$state" || fail "cannot enter $state"
# The programs as the cases run them, from the scratch drive.
exe=$state/bin/binit.exe
helper=$state/bin/hold_shift.exe
legacy=$state/bin/binit_without_manifest.exe

windows_path() {
    wine_scratch_path "$1" "$state"
}

stop_servers() {
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null
        rm -f "$state/xvfb.pid"
    fi
}

# A new server for the prefix, kept warm between cases.
restart_server() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    setsid wineserver -p </dev/null >/dev/null 2>&1
}

setup() {
    command -v wine >/dev/null || fail "wine is not installed"
    command -v Xvfb >/dev/null || fail "Xvfb is not installed"
    stop_servers
    # Run as the test user, the suite may empty STATE but not remove it.
    find "$state" -mindepth 1 -delete || fail "cannot empty $state"
    mkdir -p "$XDG_DATA_HOME" "$state/cases" "$state/bin"
    cp "$built_exe" "$exe" && cp "$built_helper" "$helper" &&
        cp "$built_legacy" "$legacy" || fail "cannot copy the programs"

    # Xvfb takes a free display itself and names it once it listens there:
    # a suite that picked one by looking could share it with another suite
    # started at the same moment, and answer that suite's dialogs.
    setsid Xvfb -displayfd 3 -nolisten tcp 3>"$state/display.number" \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$state/display.number" ] && break
        sleep 0.1
    done
    local display
    display=$(head -1 "$state/display.number")
    [ -n "$display" ] || fail "Xvfb did not start"
    export DISPLAY=:$display
    echo "$DISPLAY" >"$state/display"
    xdotool getmouselocation >/dev/null 2>&1 || fail "Xvfb did not start"

    # One prefix for the whole suite, its server kept warm between cases.
    wine_make_prefix "$WINEPREFIX" "$state" 1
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

# The Path= of every info file in the trash, decoded, one a line. Wine
# writes the paths on the scratch drive through the drive's link in the
# prefix; they are given as the paths in STATE that the cases made.
trashed_paths() {
    local info path drive=$WINEPREFIX/dosdevices/$wine_scratch_drive:
    find "$trash/info" -name '*.trashinfo' 2>/dev/null | while read -r info; do
        path=$(sed -n 's/^Path=//p' "$info")
        path=$(printf '%b' "${path//%/\\x}")
        case $path in
        "$drive" | "$drive"/*) path=$state${path#"$drive"} ;;
        esac
        printf '%s\n' "$path"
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
# confirmation with KEY, or with "none" checks that none appears, or with
# "any" answers Return to one if it appears. Sets rc.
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
    if [ -z "$seen" ] && kill -0 "$pid" 2>/dev/null; then
        # Another window waits for an answer (an error, a question of
        # another kind): named, and the prefix's programs ended.
        local windows
        windows=$(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null |
            tr '\n' '|')
        wineserver -k >/dev/null 2>&1
        wait "$pid"
        fail "no confirmation within 30 s and still running; windows: $windows"
    fi
    if [ -n "$seen" ]; then
        xdotool windowfocus "$seen" 2>/dev/null
        if [ "$key" = none ]; then
            xdotool key n
        elif [ "$key" = any ]; then
            xdotool key Return
        else
            xdotool key "$key"
        fi
    fi
    # After the answer the request runs on; a minute is far more than any
    # case needs, and a window that waits for another answer ends it.
    for _ in $(seq 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        local waiting
        waiting=$(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null |
            tr '\n' '|')
        wineserver -k >/dev/null 2>&1
        wait "$pid"
        fail "still running a minute after the answer; windows: $waiting"
    fi
    wait "$pid"
    rc=$(cat "$dir/rc")
    if [ "$key" = none ] && [ -n "$seen" ]; then
        fail "the confirmation appeared"
    fi
    if [ "$key" != none ] && [ "$key" != any ] && [ -z "$seen" ]; then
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

# Every path and file checksum in the case folder outside T (and outside
# the run's own out, err and rc).
outside_of() {
    local t=$1
    (cd "$dir" && find . -path "./${t#$dir/}" -prune -o -path ./out -prune \
        -o -path ./err -prune -o -path ./rc -prune -o -print |
        LC_ALL=C sort | while read -r path; do
            if [ -f "$path" ]; then
                echo "$path $(md5sum <"$path" | cut -d' ' -f1)"
            else
                echo "$path"
            fi
        done)
}

# After a run that was to stop inside T: nothing outside T changed, all
# that went to the trash came from inside T, and each of `kept` (names in
# T) is still there.
expect_only_inside() {
    local t=$1 before=$2
    shift 2
    [ "$(outside_of "$t")" = "$before" ] ||
        fail "outside the target:" "$(diff <(echo "$before") <(outside_of "$t"))"
    local path
    while read -r path; do
        [ -z "$path" ] || [ "${path#"$t"/}" != "$path" ] ||
            fail "recycled from outside the target: $path"
    done <<<"$(trashed_paths)"
    for path in "$@"; do
        [ -e "$t/$path" ] || fail "$path left the target"
    done
}

# Sibling folders with content, for what must stay untouched.
make_siblings() {
    mkdir -p "$dir/S" "$dir/T2"
    echo sibling >"$dir/S/s"
    echo other >"$dir/T2/t"
    echo beside >"$dir/f"
}

# Names that the ANSI code page turns into a path: fullwidth dots and
# backslashes become "..\S", "..\*", ".." and ".".
fullwidth_names=("．．＼S" "．．＼＊" "．．" "．")
# Names outside the ANSI code page, which it turns into '?'.
outside_names=("日本語.txt" "😀" "日本")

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
    wine_refuse_unsafe "$WINEPREFIX" "$state"
    dir=$state/cases/$name
    rm -rf "$dir" "$trash"
    mkdir -p "$dir"
    local t=$dir/T
    case $name in
    drives)
        # As Wine sees it: the drives are C: and the scratch drive alone,
        # and the suite runs as a user that is not root.
        [ "$(id -u)" != 0 ] || fail "the suite runs as root"
        local drives
        drives=$(wine "$helper" --drives </dev/null 2>/dev/null | tr -d '\r')
        [ "$drives" = "C${wine_scratch_drive^^}" ] ||
            fail "Wine shows the drives '$drives', not C and ${wine_scratch_drive^^}"
        ;;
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
        # long one, then z-last. A path that does not fit in MAX_PATH is
        # left out, and what follows it goes.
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
            # The path past MAX_PATH is left out; the walk goes on.
            [ "$(trashed_paths)" = "$(printf '%s\n' "$t/a-first" "$t/z-last")" ] ||
                fail "recycled: $(trashed_paths)"
            [ -e "$t/$long_name" ] || fail "the long path moved"
        fi
        ;;
    registration)
        # The install script as a user runs it, from the unpacked archive,
        # with a profile path that holds '&', '!' and a letter outside ASCII
        # (Wine names the profile after $USER); one with a '%' is refused,
        # naming the installer.
        # Wine takes the user's name when its server starts.
        local unix_user=${USER-} unix_logname=${LOGNAME-}
        local user='A&B! Émile'
        export USER=$user LOGNAME=$user
        restart_server
        # What an older version left: a verb on the background, Send To.
        local older_sendto="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/SendTo"
        mkdir -p "$older_sendto"
        echo older >"$older_sendto/Empty into the Recycle Bin.lnk"
        wine reg add 'HKCU\Software\Classes\Directory\Background\shell\binit\command' \
            /ve /d 'older "%V"' /f </dev/null >/dev/null 2>&1
        mkdir -p "$dir/archive/x86" "$dir/archive/x64"
        cp "$dist"/install.cmd "$dist"/uninstall.cmd "$dir/archive/"
        cp "$exe" "$dir/archive/x86/binit.exe"
        cp "$exe" "$dir/archive/x64/binit.exe"
        local install uninstall
        install=$(windows_path "$dir/archive/install.cmd")
        uninstall=$(windows_path "$dir/archive/uninstall.cmd")
        local keys='HKCU\Software\Classes\Directory'
        local folder_key="$keys\shell\binit" background_key="$keys\Background\shell\binit"
        # Twice: the second run overwrites without a question. A double
        # click starts cmd /c for the script, so it waits for a key at its
        # end. Wine's cmd has no %cmdcmdline%: it is given the one Windows'
        # cmd has for a double-click, and later for a console.
        local round
        local double_click="C:\\Windows\\system32\\cmd.exe /c \"\"$install\" \""
        for round in 1 2; do
            echo | cmdcmdline=$double_click timeout 120 wine cmd /c "$install" \
                >"$dir/install.out" 2>&1 ||
                fail "install.cmd failed (round $round): $(cat "$dir/install.out")"
            grep -qF "binit is installed for you" "$dir/install.out" ||
                fail "no success message: $(cat "$dir/install.out")"
            grep -qi 'press any key' "$dir/install.out" ||
                fail "a double-clicked install does not wait: $(cat "$dir/install.out")"
        done
        # reg writes to a pipe in the console's OEM code page (850 here).
        value() {
            wine reg query "$1" $2 </dev/null 2>/dev/null | tr -d '\r' |
                iconv -f CP850 -t UTF-8 | sed -n 's/.*REG_[A-Z_]*SZ *//p'
        }
        local profile="C:\\users\\$user"
        local installed_windows="$profile\\AppData\\Local\\Programs\\binit\\binit.exe"
        local key argument
        wine reg query "$background_key" </dev/null >/dev/null 2>&1 &&
            fail "the older background verb is still registered"
        for key in "$folder_key"; do
            argument='%1'
            [ "$(value "$key" /ve)" = 'Empty into the Recycle Bin' ] ||
                fail "$key: label is '$(value "$key" /ve)'"
            [ "$(value "$key" '/v Icon')" = "$installed_windows,0" ] ||
                fail "$key: icon is '$(value "$key" '/v Icon')'"
            [ "$(value "$key\command" /ve)" = "\"$installed_windows\" \"$argument\"" ] ||
                fail "$key: command is '$(value "$key\command" /ve)'"
        done
        local users=$WINEPREFIX/drive_c/users/$user
        local installed=$users/AppData/Local/Programs/binit/binit.exe
        cmp -s "$exe" "$installed" || fail "the installed binit.exe differs"
        local sendto=$users/AppData/Roaming/Microsoft/Windows/SendTo/"Empty into the Recycle Bin.lnk"
        [ ! -e "$sendto" ] || fail "the older Send To shortcut is still there"
        # The registered command line as Explorer runs it: %1 is the folder.
        local command
        command=$(value "$folder_key\command" /ve)
        make_tree "$t"
        local expected
        expected=$(entries "$t")
        # It is "PROGRAM" "%1": two quoted arguments, split as
        # CreateProcess's callee splits them.
        [[ $command == \"*\"\ \"%1\" ]] || fail "the command is '$command'"
        local program=${command#\"}
        program=${program%%\"*}
        run_wine Return "$program" "$(windows_path "$t")"
        expect_quiet_success
        expect_all_recycled "$t" "$expected"
        # Started from a console, the script does not wait.
        printf 'call "%s"\r\nexit\r\n' "$install" |
            cmdcmdline='"C:\Windows\system32\cmd.exe"' timeout 120 wine cmd \
                >"$dir/console.out" 2>&1
        grep -q 'binit is installed' "$dir/console.out" ||
            fail "install.cmd from a console: $(cat "$dir/console.out")"
        ! grep -qi 'press any key' "$dir/console.out" ||
            fail "install.cmd waits in a console"

        echo | timeout 120 wine cmd /c "$uninstall" >"$dir/uninstall.out" 2>&1
        wine reg query "$folder_key" </dev/null >/dev/null 2>&1 &&
            fail "$folder_key is still registered"
        [ ! -e "$sendto" ] || fail "the Send To shortcut is still there"
        [ ! -e "$installed" ] || fail "binit.exe is still installed"

        # A copy that leaves no new program in place is noticed: here the
        # program's place is taken by a folder, which the copy goes into.
        # (Wine's fc finds every two files equal; the size check sees it.)
        mkdir -p "$installed"
        echo | timeout 120 wine cmd /c "$install" >"$dir/install.out" 2>&1 &&
            fail "install.cmd succeeded with a failed copy"
        grep -q 'could not be installed' "$dir/install.out" ||
            fail "no failure message: $(cat "$dir/install.out")"
        rm -rf "$installed"
        echo | timeout 120 wine cmd /c "$uninstall" >/dev/null 2>&1

        # A % in the profile's path, which Wine's cmd expands again: refused
        # before anything is written.
        export USER='C 50% D' LOGNAME='C 50% D'
        restart_server
        rm -rf "$WINEPREFIX/drive_c/users/C 50 D"
        local hkcu_before
        hkcu_before=$(wine reg query 'HKCU\Software\Classes\Directory' /s \
            </dev/null 2>/dev/null)
        echo | timeout 120 wine cmd /c "$install" >"$dir/install.out" 2>&1 &&
            fail "install.cmd succeeded with a % in the profile"
        grep -q 'does not reach your' "$dir/install.out" &&
            grep -q 'binit-VERSION-x64.msi' "$dir/install.out" ||
            fail "no refusal that names the installer: $(cat "$dir/install.out")"
        [ ! -e "$WINEPREFIX/drive_c/users/C 50% D/AppData/Local/Programs/binit" ] &&
            [ ! -e "$WINEPREFIX/drive_c/users/C 50 D/AppData/Local/Programs/binit" ] ||
            fail "a refused install made the program folder"
        [ "$(wine reg query 'HKCU\Software\Classes\Directory' /s \
            </dev/null 2>/dev/null)" = "$hkcu_before" ] ||
            fail "a refused install changed the registry"
        unset USER LOGNAME
        [ -n "$unix_user" ] && export USER=$unix_user
        [ -n "$unix_logname" ] && export LOGNAME=$unix_logname
        restart_server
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
    code-page)
        # What this Wine does with activeCodePage, for the record: the
        # helper has no manifest and shows the locale's ANSI code page.
        local page
        page=$(wine "$helper" --code-page </dev/null 2>/dev/null | tr -d '\r')
        echo "ANSI code page without a manifest: $page"
        [ -n "$page" ] && [ "$page" != 65001 ] ||
            fail "code page $page: the ansi-* cases would prove nothing"
        ;;
    fullwidth-path)
        make_siblings
        mkdir -p "$t"
        touch "$t/a" "$t/z"
        local n before
        for n in "${fullwidth_names[@]}"; do echo "$n" >"$t/$n"; done
        before=$(outside_of "$t")
        recycles_all Return "$exe" "$(windows_path "$t")"
        expect_only_inside "$t" "$before"
        ;;
    ansi-fullwidth-path | ansi-names-outside-ansi)
        # One such name at a time, so that each is the first the walk
        # meets; entries that a '?' would match beside it.
        local names=("${fullwidth_names[@]}")
        [ "$name" = ansi-names-outside-ansi ] && names=("${outside_names[@]}")
        local n before
        for n in "${names[@]}"; do
            rm -rf "$dir"/* "$trash"
            make_siblings
            mkdir -p "$t/ab"
            touch "$t/a" "$t/abc.txt" "$t/ab/x"
            case $n in
            日本) mkdir "$t/$n" && echo in >"$t/$n/中.txt" ;;
            *) echo "$n" >"$t/$n" ;;
            esac
            before=$(outside_of "$t")
            run_wine any "$legacy" "$(windows_path "$t")"
            expect_quiet_success
            expect_only_inside "$t" "$before" "$n"
            echo "$n: recycled before the walk stopped:" \
                "$(trashed_paths | grep -c .)"
        done
        ;;
    look-alike | ansi-look-alike)
        # Best fit turns Łodz into Lodz.
        mkdir -p "$dir/Łodz/sub" "$dir/Lodz/sub"
        echo a >"$dir/Łodz/a"
        echo b >"$dir/Łodz/sub/b"
        echo c >"$dir/Lodz/c"
        echo d >"$dir/Lodz/sub/d"
        t=$dir/Łodz
        local before
        before=$(outside_of "$t")
        if [ "$name" = look-alike ]; then
            recycles_all Return "$exe" "$(windows_path "$t")"
            expect_only_inside "$t" "$before"
        else
            before=$(snapshot)
            run_wine none "$legacy" "$(windows_path "$t")"
            expect_quiet_success
            expect_nothing_moved "$before"
        fi
        ;;
    names-outside-ansi)
        # Entries that '?' as a wildcard would match: abc.txt for
        # "???.txt", ab for "??".
        make_siblings
        mkdir -p "$t/日本" "$t/ab"
        echo in >"$t/日本/中.txt"
        touch "$t/日本語.txt" "$t/😀" "$t/abc.txt" "$t/ab/x"
        local before
        before=$(outside_of "$t")
        recycles_all Return "$exe" "$(windows_path "$t")"
        expect_only_inside "$t" "$before"
        ;;
    trailing-separator)
        local ending
        for ending in '\' '\\' '/'; do
            rm -rf "$t" "$trash"
            make_tree "$t"
            recycles_all Return "$exe" "$(windows_path "$t")$ending"
        done
        ;;
    roots)
        # A drive Y: and a share \\srv\share of Wine's own, each with a
        # canary; every spelling of their roots, of a server alone and of
        # their Recycle Bin folders does nothing. A folder on the share is
        # emptied, so the share itself works.
        mkdir -p "$dir/drive/x" "$dir/drive/\$Recycle.Bin/S-1" \
            "$dir/drive/RECYCLER/x" "$dir/share/sub/deeper"
        echo canary >"$dir/drive/canary"
        echo canary >"$dir/share/canary"
        echo in >"$dir/drive/\$Recycle.Bin/S-1/in"
        echo in >"$dir/share/sub/deeper/in"
        mkdir -p "$WINEPREFIX/dosdevices/unc/srv"
        ln -sfn "$dir/share" "$WINEPREFIX/dosdevices/unc/srv/share"
        ln -sfn "$dir/drive" "$WINEPREFIX/dosdevices/y:"
        local before target
        touch "$dir/out" "$dir/err" "$dir/rc"
        before=$(snapshot)
        for target in 'Y:\' 'Y:' 'Y:/' '\\?\Y:\' '\\?\Y:\x\..' '\\.\Y:\' \
            '\\srv\share' '\\srv\share\' '//srv/share' '\\?\UNC\srv\share' \
            '\\.\UNC\srv\share' '\\?\UNC\srv\share\sub\..' '\\?\UNC\srv' \
            '\\srv\share\sub\..' 'Y:\$Recycle.Bin' 'Y:\$Recycle.Bin\S-1' \
            'Y:\RECYCLER' 'Y:\RECYCLER\x'; do
            run_wine none "$exe" "$target"
            expect_quiet_success
            [ "$(snapshot)" = "$before" ] || fail "$target: something moved:" \
                "$(diff <(echo "$before") <(snapshot))"
            [ "$(count_in "$trash/files")" = 0 ] ||
                fail "$target: something went to the trash"
        done
        # Wine records the share's entries by its own path to them.
        t=$WINEPREFIX/dosdevices/unc/srv/share/sub
        recycles_all Return "$exe" '\\srv\share\sub'
        [ -f "$dir/share/canary" ] || fail "the share's canary went"
        rm -f "$WINEPREFIX/dosdevices/y:" "$WINEPREFIX/dosdevices/unc/srv/share"
        # The server forgets the drive only when it starts again.
        restart_server
        ;;
    link-to-root)
        # Links made on the Unix side, which Wine lists as reparse points,
        # that lead to a root: a share's own folder inside the share, a
        # drive's root (Y: and C:), a chain of two links ending at one, a
        # Recycle Bin folder. With Shift held nothing moves and nothing is
        # asked.
        mkdir -p "$dir/drive/x" "$dir/drive/\$Recycle.Bin/S-1" "$dir/share/sub"
        echo canary >"$dir/drive/canary"
        echo canary >"$dir/share/canary"
        echo in >"$dir/drive/\$Recycle.Bin/S-1/in"
        ln -s "$dir/share" "$dir/share/self"
        ln -s "$dir/drive" "$dir/to-drive"
        ln -s "$dir/to-drive" "$dir/to-to-drive"
        ln -s "$dir/drive/\$Recycle.Bin" "$dir/to-bin"
        ln -s "$WINEPREFIX/drive_c" "$dir/to-c"
        mkdir -p "$WINEPREFIX/dosdevices/unc/srv"
        ln -sfn "$dir/share" "$WINEPREFIX/dosdevices/unc/srv/share"
        ln -sfn "$dir/drive" "$WINEPREFIX/dosdevices/y:"
        local before target c_before
        touch "$dir/out" "$dir/err" "$dir/rc"
        before=$(snapshot)
        c_before=$(find "$WINEPREFIX/drive_c" | LC_ALL=C sort)
        for target in '\\srv\share\self' '\\srv\share\self\' \
            "$(windows_path "$dir/to-drive")" \
            "$(windows_path "$dir/to-to-drive")" \
            "$(windows_path "$dir/to-bin")" "$(windows_path "$dir/to-c")"; do
            run_wine none "$helper" --hold-shift "$(windows_path "$exe")" \
                "$target"
            expect_quiet_success
            [ "$(snapshot)" = "$before" ] || fail "$target: something moved:" \
                "$(diff <(echo "$before") <(snapshot))"
            [ "$(count_in "$trash/files")" = 0 ] ||
                fail "$target: something went to the trash"
        done
        [ "$(find "$WINEPREFIX/drive_c" | LC_ALL=C sort)" = "$c_before" ] ||
            fail "drive C: changed"
        rm -f "$WINEPREFIX/dosdevices/y:" "$WINEPREFIX/dosdevices/unc/srv/share"
        restart_server
        ;;
    link-to-folder)
        # A link to an ordinary folder is emptied as that folder is: what
        # is in the folder goes, by the link's path; the folder and the
        # link stay.
        mkdir -p "$dir/F"
        make_tree "$dir/F"
        ln -s "$dir/F" "$dir/L"
        local expected
        expected=$(entries "$dir/F" | sed "s|^$dir/F/|$dir/L/|")
        run_wine none "$helper" --hold-shift "$(windows_path "$exe")" \
            "$(windows_path "$dir/L")"
        expect_quiet_success
        [ -d "$dir/F" ] && [ -L "$dir/L" ] || fail "the folder or the link went"
        [ -z "$(entries "$dir/F")" ] || fail "left in F: $(entries "$dir/F")"
        [ "$(trashed_paths)" = "$expected" ] || fail "Path= differs:" \
            "$(diff <(trashed_paths) <(echo "$expected"))"
        ;;
    link-inside)
        # A link inside T goes as an entry of its own: binit does not walk
        # into it. (Wine's shell then recycles the folder it leads to, a
        # folder of this case: Windows' shell recycles the link.)
        mkdir -p "$t/S" "$dir/outside/deeper"
        touch "$t/a" "$t/S/b" "$dir/outside/x" "$dir/outside/deeper/y"
        ln -s "$dir/outside" "$t/L"
        run_wine Return "$exe" "$(windows_path "$t")"
        expect_quiet_success
        [ ! -e "$t/a" ] && [ ! -e "$t/S" ] || fail "left in T: $(ls -A "$t")"
        local path
        while read -r path; do
            case $path in
            "$t"/L/* | "$dir"/outside/*) fail "walked into the link: $path" ;;
            esac
        done <<<"$(trashed_paths)"
        echo "recycled: $(trashed_paths | tr '\n' ' ')"
        ;;
    quote-after-backslash)
        # "C:\Data Backup\" as PowerShell passes it and tab completion
        # leaves it: the start-up reads \" as a quote, and binit reads it
        # back as the closing one. Data, a prefix of the name, stays.
        t="$dir/Data Backup"
        make_tree "$t"
        mkdir -p "$dir/Data"
        echo data >"$dir/Data/d"
        local line
        line="\"$(windows_path "$exe")\" \"$(windows_path "$t")\\\""
        recycles_all Return "$helper" --run "$line"
        [ -f "$dir/Data/d" ] || fail "Data lost its file"
        ;;
    ansi-changed-names)
        # Without the manifest, in code page 1252: names that the code page
        # changes (best fit makes ok-C of ok-\u2102, Lodz of \u0141odz) and a
        # device name in it (COM\u00b9 is 0xB9) stay; their neighbours go, the
        # real Lodz too.
        mkdir -p "$t/Ṡub"
        touch "$t/a" "$t/ok-ℂ" "$t/COM¹" "$t/Lodz" "$t/Łodz" "$t/z" \
            "$t/Ṡub/in"
        run_wine Return "$legacy" "$(windows_path "$t")"
        expect_quiet_success
        local n
        for n in ok-ℂ COM¹ Łodz Ṡub/in; do
            [ -e "$t/$n" ] || fail "'$n' left the target"
        done
        [ "$(trashed_paths)" = "$(printf '%s\n' "$t/Lodz" "$t/a" "$t/z")" ] ||
            fail "recycled: $(trashed_paths | tr '\n' ' ')"
        ;;
    unreachable-names)
        # Win32 paths drop a trailing dot or space and read aux as a
        # device: such names are left out, T and what stands beside them
        # stay, and a folder holding one goes whole with it.
        mkdir -p "$t/D"
        touch "$t/ " "$t/..." "$t/a." "$t/a" "$t/aux" "$t/nul.txt" "$t/b"
        touch "$t/D/a." "$t/D/a" "$t/D/COM1"
        run_wine Return "$exe" "$(windows_path "$t")"
        expect_quiet_success
        [ -d "$t" ] || fail "the target folder is gone"
        local n
        for n in ' ' '...' 'a.' 'aux' 'nul.txt'; do
            [ -e "$t/$n" ] || fail "'$n' left the target"
        done
        [ ! -e "$t/a" ] && [ ! -e "$t/b" ] && [ ! -e "$t/D" ] ||
            fail "left in the target: $(ls -A "$t")"
        [ "$(trashed_paths)" = "$(printf '%s\n' "$t/D" "$t/D/a" "$t/a" "$t/b")" ] ||
            fail "recycled: $(trashed_paths)"
        [ -e "$trash/files/D/a." ] && [ -e "$trash/files/D/COM1" ] ||
            fail "D went without what it held: $(ls -A "$trash/files/D")"
        ;;
    non-ascii-long)
        # 日 takes three bytes in UTF-8 and one UTF-16 unit: a target of
        # 120 characters (over 260 bytes) and, in a short target, an entry
        # path of 105 characters are recycled.
        local windows_dir long
        windows_dir=$(windows_path "$dir")
        # Two components: a name holds at most 255 bytes.
        local half=$(((120 - ${#windows_dir} - 2) / 2))
        long=$(printf '日%.0s' $(seq "$half"))/$(printf '本%.0s' \
            $(seq $((120 - ${#windows_dir} - 2 - half))))
        t=$dir/$long
        [ "$(windows_path "$t" | wc -m)" = 121 ] ||
            fail "the target has $(($(windows_path "$t" | wc -m) - 1)) characters"
        mkdir -p "$t/sub"
        touch "$t/f" "$t/sub/g"
        recycles_all Return "$exe" "$(windows_path "$t")"
        rm -rf "$trash" "$t"
        t=$dir/T
        mkdir -p "$t"
        long=$(printf '語%.0s' $(seq $((105 - ${#windows_dir} - 3))))
        touch "$t/$long" "$t/z"
        [ ${#long} -gt 40 ] || fail "the case folder's path is too long"
        recycles_all Return "$exe" "$(windows_path "$t")"
        ;;
    deep-300)
        # One path of 300 characters deep inside T: the folder that holds
        # the entry past MAX_PATH goes whole with it, and T is emptied.
        mkdir -p "$t/keep"
        touch "$t/keep/x"
        local deep=$t/deep
        while [ "$(windows_path "$deep" | wc -c)" -le 290 ]; do
            deep=$deep/$(printf 'd%.0s' $(seq 30))
        done
        mkdir -p "$deep"
        touch "$deep/last-file-of-the-tree"
        local windows_deep
        windows_deep=$(windows_path "$deep/last-file-of-the-tree")
        [ ${#windows_deep} -ge 300 ] || fail "the deep path has ${#windows_deep} characters"
        run_wine Return "$exe" "$(windows_path "$t")"
        expect_quiet_success
        [ -d "$t" ] || fail "the target folder is gone"
        [ -z "$(entries "$t")" ] || fail "left in the target: $(entries "$t")"
        find "$trash/files" -name last-file-of-the-tree | grep -q . ||
            fail "the deepest file is not in the trash"
        local path
        while read -r path; do
            [ "${path#"$t"/}" != "$path" ] || fail "recycled from outside: $path"
        done <<<"$(trashed_paths)"
        ;;
    arguments)
        # One folder a run: an unquoted path with a blank, and two folders.
        mkdir -p "$dir/Data" "$dir/Data Backup" "$dir/A" "$dir/B"
        touch "$dir/Data/a" "$dir/Data Backup/b" "$dir/A/a" "$dir/B/b"
        local before
        before=$(snapshot)
        run_wine none "$exe" "$(windows_path "$dir/Data")" Backup
        run_wine none "$exe" "$(windows_path "$dir/A")" "$(windows_path "$dir/B")"
        run_wine none "$exe" A B
        expect_quiet_success
        expect_nothing_moved "$before"
        ;;
    drive-root)
        # A drive's root, with its separator or without, does nothing.
        local drive=$WINEPREFIX/drive_c
        local before target
        before=$(find "$drive" | LC_ALL=C sort)
        for target in 'C:\' 'C:'; do
            run_wine none "$exe" "$target"
            expect_quiet_success
            [ "$(count_in "$trash/files")" = 0 ] ||
                fail "$target: something went to the trash"
        done
        [ "$(find "$drive" | LC_ALL=C sort)" = "$before" ] ||
            fail "drive C: changed"
        ;;
    *) fail "no case named $name" ;;
    esac
    echo "passed: $name"
}

case $command in
setup) setup ;;
cleanup)
    stop_servers
    find "$state" -mindepth 1 -delete
    rmdir "$state" 2>/dev/null
    exit 0
    ;;
case) run_case ;;
*) fail "unknown command $command" ;;
esac
