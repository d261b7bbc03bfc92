#!/bin/bash
# End-to-end checks of the native binit on real trees, in a throwaway HOME
# and XDG_DATA_HOME. What went to the trash is read back with trash-list
# (trash-cli), a reader written by others.
# Usage: native_binit.sh BINIT
set -u
binit=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-e2e-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
passed=0 failed=0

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
    printf '%s' "$input" | "$binit" "$@" >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
}

exit_zero() { [ "$(cat "$work/rc")" = 0 ]; }
silent() { [ ! -s "$work/out" ] && [ ! -s "$work/err" ]; }
# asked_once COUNT FOLDER
asked_once() {
    [ ! -s "$work/out" ] &&
        [ "$(cat "$work/err")" = "binit: move everything in '$2' ($1 items) to the Trash? [y/N] " ]
}
same_text() { [ "$1" = "$2" ]; }

# --- a whole tree, confirmed on standard input
T=$work/T
make_tree "$T"
expected=$(utf8_top_entries "$T")
count=$(entries "$T" | wc -l)
outside_before=$(outside_state)
run_binit $'y\n' "$T"
check "tree: exit code 0" exit_zero
check "tree: one question naming the count, nothing else" asked_once "$count" "$T"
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
(cd "$work" && printf 'y\n' | "$binit" T >/dev/null 2>&1)
check "relative: entries are trashed at their full paths" \
    same_text "$(trashed)" "$expected"
check "relative: target is empty" same_text "$(entries "$T")" ""
rm -rf "$XDG_DATA_HOME/Trash"

# --- answers that move nothing
make_tree "$T"
before=$(entries "$T")
for answer in $'n\n' '' $'maybe\n'; do
    run_binit "$answer" "$T"
    check "answer '${answer%$'\n'}': exit code 0" exit_zero
    check "answer '${answer%$'\n'}': nothing moved" same_text "$(entries "$T")" "$before"
done
"$binit" "$T" </dev/null >"$work/out" 2>"$work/err"
echo $? >"$work/rc"
check "no one to ask: exit code 0, silent" eval 'exit_zero && silent'
check "no one to ask: nothing moved" same_text "$(entries "$T")" "$before"
check "no one to ask: trash untouched" trash_is_empty

# --- nothing to do: silent, exit code 0, nothing changes
mkdir -p "$work/E"
touch "$work/file"
all_before=$(find "$work" | LC_ALL=C sort)
for args in "" "$work/missing" "$work/file" "$work/E" "/" "//" "/." "$work/E/"; do
    if [ -z "$args" ]; then run_binit $'y\n'; else run_binit $'y\n' "$args"; fi
    check "'$args': exit code 0" exit_zero
    check "'$args': no output" silent
done
check "nothing-to-do cases changed nothing" \
    same_text "$(find "$work" | LC_ALL=C sort)" "$all_before"

# --- only the first argument counts
rm -rf "$T" && mkdir -p "$T" "$work/second" && touch "$T/a" "$work/second/b"
run_binit $'y\n' "$T" "$work/second"
check "two arguments: the first is emptied" same_text "$(entries "$T")" ""
check "two arguments: the second is untouched" test -e "$work/second/b"

# --- a tree nested past the path limit: the walk stops, nothing crashes
rm -rf "$T" && mkdir -p "$T"
chain=$(printf 'd/%.0s' $(seq 700))
(cd "$T" && for _ in 1 2 3; do mkdir -p "$chain" && cd -P "$chain" || exit 1; done &&
    touch f)
run_binit $'y\n' "$T"
check "past the path limit: exit code 0, no crash" exit_zero
check "past the path limit: the tree is still there" test -d "$T/d/d/d"
rm -rf "$T"

# --- no terminal to ask on, but a graphical session: the dialog asks
mkdir -p "$work/bin"
cat >"$work/bin/zenity" <<'DIALOG'
#!/bin/sh
printf '%s\n' "$@" >"$DIALOG_LOG"
exit "$DIALOG_ANSWER"
DIALOG
chmod +x "$work/bin/zenity"
for answer in 1 0; do
    rm -rf "$T" && mkdir -p "$T/S" && touch "$T/a" "$T/S/b"
    DISPLAY=:binit-none DIALOG_LOG=$work/dialog DIALOG_ANSWER=$answer \
        PATH=$work/bin:$PATH "$binit" "$T" </dev/null >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
    check "dialog $answer: exit code 0, silent" eval 'exit_zero && silent'
    check "dialog $answer: asked once, with the count" grep -qx \
        'Move 3 items to the Trash?' "$work/dialog"
    if [ "$answer" = 0 ]; then
        check "dialog yes: everything moved" same_text "$(entries "$T")" ""
    else
        check "dialog no: nothing moved" same_text "$(entries "$T" | wc -l)" 3
    fi
done

# --- Shift held on the X display: no question at all
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    display=:$((100 + $$ % 800))
    Xvfb "$display" -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break
        sleep 0.1
    done
    rm -rf "$T" && mkdir -p "$T/S" && touch "$T/a" "$T/S/b"
    # The server lets go of a key when the client that pressed it leaves,
    # so xdotool holds Shift down while binit runs.
    DISPLAY=$display xdotool keydown shift sleep 30 keyup shift &
    holder=$!
    sleep 1
    DISPLAY=$display "$binit" "$T" </dev/null >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
    kill "$holder"
    wait "$holder" 2>/dev/null
    check "shift: exit code 0, silent" eval 'exit_zero && silent'
    check "shift: everything moved without a question" \
        same_text "$(entries "$T")" ""
    rm -rf "$T" && mkdir -p "$T" && touch "$T/a"
    DISPLAY=$display "$binit" "$T" </dev/null >"$work/out" 2>"$work/err"
    check "shift up, no one to ask: nothing moved" test -e "$T/a"
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null
else
    echo "skipped: Shift on X (needs Xvfb and xdotool)"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
