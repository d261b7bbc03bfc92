#!/bin/bash
# End-to-end checks of the native binit on real trees, in a throwaway HOME
# and XDG_DATA_HOME: the answers, the dialogs and Shift on a real X server
# (Xvfb). The command line's table is command_line.sh. What went to the trash is read back with trash-list
# (trash-cli), a reader written by others.
# Usage: native_binit.sh BINIT
set -u
real_binit=$(realpath "$1")
# Says whether binit's arguments stay inside a scratch folder.
scratch_only=$(dirname "$(realpath "$0")")/scratch_only.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-e2e-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
mkdir -p "$HOME" "$work/no-programs" "$work/tools"
passed=0 failed=0
timeout=$(command -v timeout)
# The script's PATH holds only the tools it uses, so that no dialog program
# of the machine (zenity, kdialog) is ever reached: a case that wants one
# puts a fake of its own first.
for tool in bash sh rm mkdir find sort grep cut wc cat touch ln mkfifo seq \
    xargs sleep timeout nohup pgrep ls chmod head env trash-list script \
    strace Xvfb xdotool; do
    found=$(command -v "$tool") && ln -s "$found" "$work/tools/$tool"
done
export PATH=$work/tools
# Every binit started as "$binit" runs with a time limit (in the
# foreground, so that it may read from a terminal), and only on folders
# inside $work.
binit=$work/binit-limited
printf '#!/bin/sh\n"%s" "%s" "%s" "$@" || exit 125\nexec "%s" --foreground -k 5 60 "%s" "$@"\n' \
    "$(command -v sh)" "$scratch_only" "$work" "$timeout" "$real_binit" \
    >"$binit"
chmod +x "$binit"
# binit with a PATH where nothing at all is found.
limited() { PATH=$work/no-programs "$binit" "$@"; }

check() {  # check NAME COMMAND...: one verdict
    if "${@:2}"; then
        passed=$((passed + 1)); echo "ok: $1"
    else
        failed=$((failed + 1)); echo "FAILED: $1"
    fi
}

# A tree of everything a folder commonly holds, and a folder outside it
# that links point to.
make_tree() {
    local t=$1
    mkdir -p "$t/nested/deeper/deepest" "$t/empty" "$t/other/nested" \
        "$work/outside/inner"
    echo keep >"$work/outside/inner/file"
    touch "$t/plain" "$t/with blank" "$t/several.dots.in.it" "$t/.leading" \
        "$t/-leading-dash" "$t/100%" "$t/back\\slash" "$t/nested/plain" \
        "$t/nested/deeper/deepest/plain" "$t/other/nested/plain" \
        "$t/caf"$'\xc3\xa9' "$t/"$'\xff\xfe'
    ln -s "$work/outside" "$t/link-out"
    ln -s ../outside/inner/file "$t/nested/link-file"
    ln -s /nonexistent/binit "$t/dangling"
    mkfifo "$t/fifo"
}

entries() { find "$1" -mindepth 1 | LC_ALL=C sort; }
# trash-list shows names that are not UTF-8 as replacement characters, so
# those are checked in the info files instead.
utf8_entries() { entries "$1" | LC_ALL=C grep -av $'\xff'; }
# Folders go to the trash whole: it shows what `ls -A` showed.
utf8_top_entries() { utf8_entries "$1" | grep -v "^$1/.*/"; }
has_info_path() { grep -qxF "Path=$1" "$XDG_DATA_HOME"/Trash/info/*.trashinfo; }
outside_state() { find "$work/outside" -printf '%p %y %s\n' | LC_ALL=C sort; }
trashed() {
    trash-list 2>/dev/null | cut -c21- | grep -F "$work/" |
        LC_ALL=C grep -av $'\xef\xbf\xbd' | LC_ALL=C sort
}
trash_is_empty() { [ -z "$(trashed)" ]; }

# Empties T with the given standard input; output of binit goes to files.
run_binit() {  # run_binit INPUT ARGS...
    local input=$1
    shift
    printf '%s' "$input" | limited "$@" >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
}

exit_zero() { [ "$(cat "$work/rc")" = 0 ]; }
exit_one() { [ "$(cat "$work/rc")" = 1 ]; }
silent() { [ ! -s "$work/out" ] && [ ! -s "$work/err" ]; }
# asked_once WHAT FOLDER: the one question, as "the 3 entries of|1 folder,
# 2 files" says it
asked_once() {
    local asked="binit: move ${1%%|*} '$2' (${1#*|}) to the Trash? [y/N] "
    [ ! -s "$work/out" ] && [ "$(cat "$work/err")" = "$asked" ]
}
same_text() { [ "$1" = "$2" ]; }

# --- a whole tree, confirmed on standard input
T=$work/T
make_tree "$T"
expected=$(utf8_top_entries "$T")
# Only the entries directly in T count; a link to a folder is no folder.
count="the $(find "$T" -mindepth 1 -maxdepth 1 | wc -l) entries of|$(find \
    "$T" -mindepth 1 -maxdepth 1 -type d | wc -l) folders, $(find "$T" \
    -mindepth 1 -maxdepth 1 ! -type d | wc -l) files"
outside_before=$(outside_state)
run_binit $'y\n' "$T"
check "tree: exit code 0" exit_zero
check "tree: one question naming the count, nothing else" asked_once \
    "the 15 entries of|3 folders, 12 files" "$T"
check "tree: the count is that of the entries directly in it" \
    same_text "$count" "the 15 entries of|3 folders, 12 files"
check "tree: target stays" test -d "$T"
check "tree: target is empty" same_text "$(entries "$T")" ""
check "tree: trash-list shows every top entry at its path" \
    same_text "$(trashed)" "$expected"
check "tree: a name that is not UTF-8 is recorded byte for byte" \
    has_info_path "$T/%FF%FE"
check "tree: nothing outside changed" same_text "$(outside_state)" "$outside_before"
rm -rf "$XDG_DATA_HOME/Trash"

# --- a relative target, from its parent folder
make_tree "$T"
expected=$(utf8_top_entries "$T")
(cd "$work" && printf 'y\n' | limited T >/dev/null 2>&1)
check "relative: entries are trashed at their full paths" \
    same_text "$(trashed)" "$expected"
check "relative: target is empty" same_text "$(entries "$T")" ""
rm -rf "$XDG_DATA_HOME/Trash"

# --- answers that move nothing: exit 1
make_tree "$T"
before=$(entries "$T")
for answer in $'n\n' '' $'maybe\n'; do
    run_binit "$answer" "$T"
    check "answer '${answer%$'\n'}': exit code 1" exit_one
    check "answer '${answer%$'\n'}': nothing moved" same_text "$(entries "$T")" "$before"
done
limited "$T" </dev/null >"$work/out" 2>"$work/err"
echo $? >"$work/rc"
check "no one to ask: exit code 1" exit_one
check "no one to ask: said so on stderr" grep -q '^binit: nothing moved: no terminal' "$work/err"
check "no one to ask: nothing moved" same_text "$(entries "$T")" "$before"
check "no one to ask: trash untouched" trash_is_empty

# --- a tree nested past the path limit (a path of 6,300 bytes) inside a
# folder that goes whole: nothing in it is looked at, so it goes, deepest
# file and all, and the run ends well
rm -rf "$T" && mkdir -p "$T"
chain=$(printf 'd/%.0s' $(seq 700))
(cd "$T" && for _ in 1 2 3; do mkdir -p "$chain" && cd -P "$chain" || exit 1; done &&
    touch f)
run_binit $'y\n' "$T"
check "past the path limit: exit code 0, one question" eval \
    'exit_zero && asked_once "the only entry of|1 folder" "$T"'
check "past the path limit: the target is empty" same_text "$(entries "$T")" ""
check "past the path limit: one entry in the trash, recorded at its path" \
    eval '[ "$(ls "$XDG_DATA_HOME/Trash/info")" = d.trashinfo ] &&
        has_info_path "$T/d"'
check "past the path limit: the deepest file is in the trash" eval \
    '(cd "$XDG_DATA_HOME/Trash/files" && for _ in 1 2 3; do
        cd -P "$chain" || exit 1; done && test -f f)'
rm -rf "$T" "$XDG_DATA_HOME/Trash"

# --- Ctrl-C during a request: the entry in hand is finished, the run
# stops before the next folder, and binit ends by the signal itself. The
# signal is sent once entries have started to go, so that it lands inside
# the request: 20,000 entries take far longer than the look between two.
rm -rf "$T" "$work/T2" && mkdir -p "$T" "$work/T2" && touch "$work/T2/a"
(cd "$T" && seq 20000 | xargs touch)
# Started straight from the shell, so that $! is timeout's: it passes the
# signal on to binit.
PATH=$work/no-programs "$timeout" -k 5 60 "$real_binit" -y "$T" \
    "$work/T2" >"$work/out" 2>"$work/err" </dev/null &
runner=$!
moved=0
for _ in $(seq 1000); do
    moved=$(find "$XDG_DATA_HOME/Trash/info" -name '*.trashinfo' \
        2>/dev/null | wc -l)
    [ "$moved" -gt 0 ] && break
    sleep 0.01
done
kill -INT "$runner"
wait "$runner"
echo $? >"$work/rc"
check "SIGINT: sent while the request ran" eval \
    '[ "$moved" -gt 0 ] && [ "$(entries "$T")" != "" ]'
check "SIGINT: the stop is said" grep -q '^binit: stopped by SIGINT' \
    "$work/err"
check "SIGINT: binit ends by the signal (status 130)" \
    same_text "$(cat "$work/rc")" 130
check "SIGINT: the next folder is not touched" test -e "$work/T2/a"
rm -rf "$T" "$work/T2" "$XDG_DATA_HOME/Trash"

# --- nohup: a hangup in the middle of the run does not stop it, since
# binit found SIGHUP ignored when it started
landed=0
for _ in 1 2 3 4 5; do
    rm -rf "$T" "$XDG_DATA_HOME/Trash" && mkdir -p "$T"
    (cd "$T" && seq 20000 | xargs touch)
    PATH=$work/no-programs "$timeout" -k 5 60 "$(command -v nohup)" \
        "$real_binit" -y "$T" >"$work/out" 2>"$work/err" </dev/null &
    runner=$!
    # timeout's child is nohup, which becomes binit; it is sent the hangup
    # once it has moved some entries and not all.
    program=
    for _ in $(seq 200); do
        program=$(pgrep -P "$runner")
        moved=$(find "$XDG_DATA_HOME/Trash/info" -name '*.trashinfo' \
            2>/dev/null | wc -l)
        [ -n "$program" ] && [ "$moved" -gt 0 ] && break
        sleep 0.01
    done
    sent=0
    [ "$moved" -gt 0 ] && [ "$moved" -lt 20000 ] && kill -HUP "$program" &&
        sent=1
    moved_then=$moved
    wait "$runner"
    echo $? >"$work/rc"
    [ "$sent" = 1 ] && [ "$moved_then" -lt 20000 ] || continue
    landed=1
    check "nohup, a hangup mid-run: exit code 0, nothing said" eval \
        'exit_zero && ! grep -q stopped "$work/err"'
    check "nohup, a hangup mid-run: every entry went" eval \
        '[ -z "$(entries "$T")" ] &&
        [ "$(ls "$XDG_DATA_HOME/Trash/info" | wc -l)" = 20000 ]'
    break
done
check "nohup: the hangup was sent while the run went on" same_text \
    "$landed" 1
rm -rf "$T" "$XDG_DATA_HOME/Trash"

# --- --dialog in a graphical session: a fake zenity asks. Its PATH holds
# the fake alone, so that no real dialog program is reached, and every
# run that could wait for an answer has a time limit.
mkdir -p "$work/bin" "$work/nothing"
cat >"$work/bin/zenity" <<'DIALOG'
#!/bin/sh
printf '%s\n' "$@" >>"$DIALOG_LOG"
echo -- >>"$DIALOG_LOG"
exit "$DIALOG_ANSWER"
DIALOG
chmod +x "$work/bin/zenity"
for answer in 1 0; do
    rm -rf "$T" "$work/dialog" && mkdir -p "$T/S" && touch "$T/a" "$T/S/b"
    DISPLAY=:binit-none DIALOG_LOG=$work/dialog DIALOG_ANSWER=$answer \
        PATH=$work/bin "$timeout" 20 "$binit" --dialog "$T" </dev/null \
        >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
    check "dialog $answer: silent" silent
    check "dialog $answer: asked once, naming the folder and the count" \
        same_text "$(grep -c -- '^--question$' "$work/dialog")/$(grep -cxF -- \
        "--text=Move the 2 entries of '$T' (1 folder, 1 file) to the Trash?" \
        "$work/dialog")" 1/1
    check "dialog $answer: Keep is the default, the buttons say what they do" eval \
        'grep -qx -- --default-cancel "$work/dialog" &&
         grep -qx -- "--ok-label=Move to Trash" "$work/dialog" &&
         grep -qx -- --cancel-label=Keep "$work/dialog" &&
         grep -qx -- --no-markup "$work/dialog"'
    if [ "$answer" = 0 ]; then
        check "dialog yes: exit code 0" exit_zero
        check "dialog yes: everything moved" same_text "$(entries "$T")" ""
    else
        check "dialog no: exit code 1" exit_one
        check "dialog no: nothing moved" same_text "$(entries "$T" | wc -l)" 3
    fi
done

# --- -y --dialog over several small folders: the note after the first
# folder's run is up while the info files of the folders to come, written
# ahead, wait; a SIGINT then stops the command, says so, and leaves no
# info file of an entry still in place.
mkdir -p "$work/bin-stop"
cat >"$work/bin-stop/zenity" <<'DIALOG'
#!/bin/sh
case "$*" in *--info*) kill -INT "$PPID" ;; esac
exit 0
DIALOG
chmod +x "$work/bin-stop/zenity"
rm -rf "$T" "$XDG_DATA_HOME/Trash" && mkdir -p "$T/d1" "$T/d2" "$T/d3" &&
    touch "$T/d1/a" "$T/d2/b" "$T/d3/c"
DISPLAY=:binit-none PATH=$work/bin-stop "$timeout" 20 "$binit" -y --dialog \
    "$T/d1" "$T/d2" "$T/d3" </dev/null >"$work/out" 2>"$work/err"
echo $? >"$work/rc"
orphans() {
    local info
    for info in "$XDG_DATA_HOME"/Trash/info/*.trashinfo; do
        [ -e "$info" ] || continue
        info=${info##*/}
        [ -e "$XDG_DATA_HOME/Trash/files/${info%.trashinfo}" ] || echo "$info"
    done
}
check "SIGINT between folders: no info file of an entry in place" same_text \
    "$(orphans)" ""
check "SIGINT between folders: the first went, the others stay" same_text \
    "$(entries "$T")" "$(printf '%s\n' "$T/d1" "$T/d2" "$T/d2/b" "$T/d3" \
        "$T/d3/c")"
check "SIGINT between folders: said, and the signal ends binit" eval \
    'grep -qx "binit: stopped by SIGINT" "$work/err" &&
     [ "$(cat "$work/rc")" = 130 ]'
rm -rf "$T" "$XDG_DATA_HOME/Trash"

# --- the same graphical session without --dialog: a script's /dev/null
# asks no one, and no dialog opens
rm -rf "$T" "$work/dialog" && mkdir -p "$T" && touch "$T/a"
DISPLAY=:binit-none DIALOG_LOG=$work/dialog DIALOG_ANSWER=0 PATH=$work/bin \
    "$timeout" 20 "$binit" "$T" </dev/null >"$work/out" 2>"$work/err"
echo $? >"$work/rc"
check "no --dialog: exit code 1, nothing moved, no dialog" eval \
    'exit_one && test -e "$T/a" && test ! -e "$work/dialog"'

# --- a display but no dialog program: nothing moves, stderr says why
rm -rf "$T" && mkdir -p "$T" && touch "$T/a"
DISPLAY=:binit-none PATH=$work/nothing "$timeout" 20 "$binit" --dialog "$T" \
    </dev/null >"$work/out" 2>"$work/err"
echo $? >"$work/rc"
check "no dialog program: exit code 1, nothing moved" eval 'exit_one && test -e "$T/a"'
check "no dialog program: said so" grep -qx \
    'binit: nothing moved: binit needs zenity or kdialog to ask' "$work/err"

# --- Shift held on the X display counts only where binit asks with a
# dialog (--dialog): never on a terminal, a pipe or a script's /dev/null
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    # Xvfb picks a display number no other server holds, and writes it
    # once it takes connections: two runs at once never share a display.
    mkfifo "$work/display-number"
    Xvfb -displayfd 3 -nolisten tcp 3>"$work/display-number" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
    number=$("$timeout" 30 head -n 1 "$work/display-number")
    display=:$number
    for _ in $(seq 100); do
        [ -n "$number" ] && DISPLAY=$display xdotool getmouselocation \
            >/dev/null 2>&1 && break
        sleep 0.1
    done
    # The server lets go of a key when the client that pressed it leaves,
    # so xdotool holds Shift down while binit runs.
    DISPLAY=$display xdotool keydown shift sleep 60 keyup shift &
    holder=$!
    sleep 1

    rm -rf "$T" "$work/dialog" && mkdir -p "$T/S" && touch "$T/a" "$T/S/b"
    DISPLAY=$display DIALOG_LOG=$work/dialog DIALOG_ANSWER=1 PATH=$work/bin \
        "$timeout" 20 "$binit" --dialog "$T" </dev/null >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
    check "shift, --dialog: exit code 0, silent" eval 'exit_zero && silent'
    # The question is skipped; the note after the move, which asks
    # nothing, still says how to undo it.
    undo="or run binit --undo '$T' in a terminal."
    check "shift, --dialog: no question, then the note" eval \
        'test "$(grep -cx -- -- "$work/dialog")" = 1 &&
         grep -qx -- --info "$work/dialog" &&
         grep -qF -- "$undo" "$work/dialog"'
    check "shift, --dialog: everything moved" same_text "$(entries "$T")" ""

    # xargs gives binit /dev/null as its input: with Shift held it still
    # asks no one, and moves nothing.
    rm -rf "$T" "$work/T2" "$work/dialog" && mkdir -p "$T/S" "$work/T2" &&
        touch "$T/a" "$T/S/b" "$work/T2/a"
    printf '%s\n' "$T" "$work/T2" | DISPLAY=$display DIALOG_LOG=$work/dialog \
        DIALOG_ANSWER=0 PATH=$work/bin "$timeout" 20 "$(command -v xargs)" \
        "$binit" >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
    check "shift, xargs binit: nothing moved, no dialog" eval \
        'test "$(entries "$T" | wc -l)/$(entries "$work/T2" | wc -l)" = 3/1 &&
         test ! -e "$work/dialog"'
    check "shift, xargs binit: each folder says no one was asked" same_text \
        "$(grep -c '^binit: nothing moved: no terminal to ask on' "$work/err")" 2
    rm -rf "$work/T2"

    rm -rf "$T" && mkdir -p "$T/S" && touch "$T/a" "$T/S/b"
    printf 'n\n' | DISPLAY=$display "$timeout" 20 script -qec "'$binit' '$T'" \
        /dev/null >"$work/out" 2>&1
    check "shift on a terminal: the question is asked" grep -qF \
        "binit: move the 2 entries of '$T' (1 folder, 1 file) to the Trash? [y/N]" \
        "$work/out"
    check "shift on a terminal: no means nothing moved" \
        same_text "$(entries "$T" | wc -l)" 3

    printf 'n\n' | DISPLAY=$display "$binit" "$T" >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
    check "shift, answer on a pipe: asked, exit 1" eval \
        'exit_one && asked_once "the 2 entries of|1 folder, 1 file" "$T"'
    check "shift, answer on a pipe: nothing moved" \
        same_text "$(entries "$T" | wc -l)" 3

    # Two folders, each with its own request: one connection to the
    # display for the whole run.
    if command -v strace >/dev/null; then
        mkdir -p "$work/T2" && touch "$work/T2/a"
        DISPLAY=$display PATH=$work/bin "$timeout" 20 "$(command -v strace)" \
            -f -qq -e trace=connect -o "$work/connects" \
            "$binit" --dialog "$T" "$work/T2" </dev/null >/dev/null 2>&1
        check "shift, two folders: both emptied" \
            same_text "$(entries "$T")$(entries "$work/T2")" ""
        check "shift, two folders: the display opened once" same_text \
            "$(grep -c 'X11-unix' "$work/connects")" 1
    else
        echo "skipped: one display connection a run (needs strace)"
    fi
    kill "$holder"
    wait "$holder" 2>/dev/null

    rm -rf "$T" && mkdir -p "$T" && touch "$T/a"
    DISPLAY=$display PATH=$work/nothing "$timeout" 20 "$binit" --dialog "$T" \
        </dev/null >"$work/out" 2>"$work/err"
    check "shift up, no dialog program found: nothing moved" test -e "$T/a"
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null
else
    echo "skipped: Shift on X (needs Xvfb and xdotool)"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
