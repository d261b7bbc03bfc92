#!/bin/bash
# The native binit's command line as a table: for each row, the arguments
# and standard input, and the exact standard output, standard error, exit
# status and what is left of each folder of a small fixture afterwards.
# Usage: command_line.sh BINIT VERSION
set -u
binit=$(realpath "$1")
version=$2
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/binit-cli-XXXXXX")")
trap 'rm -rf "$work"' EXIT
# Runs a command in a mount namespace whose / is a tmpfs of its own; and
# says whether binit's arguments stay inside a scratch folder.
fence=$(dirname "$(realpath "$0")")/fence.sh
scratch_only=$(dirname "$(realpath "$0")")/scratch_only.sh
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$work/no-programs"
cd "$work" || exit 1
passed=0 failed=0
# binit runs with a time limit, and with a PATH where no dialog program
# (nor anything else) is found. It runs on nothing outside $work but in a
# dry run (-n), or with $fenced set, in a private root (fence.sh) whose
# changes $work/fence/root-changes records.
timeout=$(command -v timeout)
fenced=
mkdir -p "$work/fence"
run_binit() {
    if [ -n "$fenced" ]; then
        sh "$fence" --write "$work" --read "$binit" --cd "$PWD" \
            --root-changes "$work/fence/root-changes" -- \
            env PATH="$work/no-programs" "$timeout" -k 5 60 "$binit" "$@"
        return
    fi
    sh "$scratch_only" "$work" "$@" || return 125
    PATH=$work/no-programs "$timeout" -k 5 60 "$binit" "$@"
}
# 1 where a private root can be made: known before binit runs.
can_fence=0
sh "$fence" --probe && can_fence=1

# Folders D1 (a, s/b: 2 entries), D2 (c), -x (d), --help (e), E (empty),
# x? (q) beside xa (r) and x* (s), C (folders c1/z and c2, a link to c1,
# a file), and a file f.
reset() {
    rm -rf D1 D2 ./-x ./--help E f x\? x\* xa C loop "$XDG_DATA_HOME"
    mkdir -p D1/s D2 ./-x ./--help E x\? x\* xa C/c1 C/c2
    touch D1/a D1/s/b D2/c ./-x/d ./--help/e f x\?/q x\*/s xa/r C/c1/z C/f
    ln -s c1 C/link
}
# How many entries each folder holds directly.
left() {
    local folder out=""
    for folder in D1 D1/s D2 -x --help E x\? x\* xa C; do
        out="$out $folder=$(find "./$folder" -mindepth 1 -maxdepth 1 \
            2>/dev/null | wc -l)"
    done
    echo "${out# }"
}
full="D1=2 D1/s=1 D2=1 -x=1 --help=1 E=0 x?=1 x*=1 xa=1 C=4"
# The fixture's counts with some changed: but D1=0 D1/s=0
but() {
    local - out="" entry change
    set -f
    for entry in $full; do
        for change in "$@"; do
            [ "${entry%%=*}" = "${change%%=*}" ] && entry=$change
        done
        out="$out $entry"
    done
    echo "${out# }"
}

question() {  # question FOLDER WHAT PARTS: one question, as binit asks it
    printf "binit: move %s '%s' (%s) to the Trash? [y/N] \n" "$2" \
        "$work/$1" "$3"
}
# The paths the trash's info files record, sorted.
trashed() {
    sed -n 's/^Path=//p' "$XDG_DATA_HOME"/Trash/info/*.trashinfo \
        2>/dev/null | LC_ALL=C sort
}
usage_error() {  # usage_error MESSAGE
    printf 'binit: %s\nUsage: binit [OPTION]... FOLDER...\n' "$1"
    printf "Try 'binit --help' for more information.\n"
}
nobody="binit: nothing moved: no terminal to ask on, and no graphical \
session for a dialog (-y moves without asking)"

run_binit --help >"$work/help.txt" 2>/dev/null </dev/null
help=$(cat "$work/help.txt")

# The usage names every option, the several-folder rule, the way to a
# name that starts with '-', and every exit status.
for anchor in "Usage: binit [OPTION]... FOLDER..." "-y, --yes" "-n, --dry-run" \
    "-h, --help" "--version" "-f, --force" "-v, --verbose" "--undo" \
    "each after its own question" \
    "'binit -- -NAME'" " 0  " " 1  " " 2  "; do
    if grep -qF -- "$anchor" "$work/help.txt"; then
        passed=$((passed + 1)) && echo "ok: the usage says '$anchor'"
    else
        failed=$((failed + 1)) && echo "FAILED: the usage lacks '$anchor'"
    fi
done

# row NAME STATUS INPUT STDOUT STDERR LEFT ARGS...
# INPUT is printf text, "null" for /dev/null or "closed". The command in
# $prepare, when set, runs after the fixture is made. With $fenced set,
# binit runs in a private root, which must be left as it was; where none
# can be made, the row is skipped.
prepare=
row() {
    local name=$1 status=$2 input=$3 out=$4 err=$5 expect_left=$6
    shift 6
    if [ -n "$fenced" ] && [ "$can_fence" = 0 ]; then
        echo "skipped: $name (no private mount namespace here)"
        return
    fi
    reset
    [ -z "$prepare" ] || eval "$prepare"
    rm -f "$work/fence/root-changes"
    if [ "$input" = null ]; then
        run_binit "$@" </dev/null >"$work/out" 2>"$work/err"
    elif [ "$input" = closed ]; then
        run_binit "$@" <&- >"$work/out" 2>"$work/err"
    else
        # shellcheck disable=SC2059
        printf "$input" | run_binit "$@" >"$work/out" 2>"$work/err"
    fi
    local got=$? problems=""
    [ "$got" = "$status" ] || problems="$problems exit status $got;"
    [ "$(cat "$work/out")" = "$out" ] ||
        problems="$problems stdout [$(head -c 300 "$work/out")];"
    [ "$(cat "$work/err")" = "$err" ] ||
        problems="$problems stderr [$(head -c 300 "$work/err")];"
    [ "$(left)" = "$expect_left" ] || problems="$problems left [$(left)];"
    if [ -n "$fenced" ] && { [ ! -f "$work/fence/root-changes" ] ||
        [ -s "$work/fence/root-changes" ]; }; then
        problems="$problems the private root changed \
[$(tail -c 300 "$work/fence/root-changes" 2>/dev/null)];"
    fi
    if [ -z "$problems" ]; then
        passed=$((passed + 1)) && echo "ok: $name"
    else
        failed=$((failed + 1)) && echo "FAILED: $name:$problems"
    fi
}

# --- options that answer at once
row "--help: the usage on stdout" 0 null "$help" "" "$full" --help
row "-h is --help" 0 null "$help" "" "$full" -h
row "--he, a prefix, is --help" 0 null "$help" "" "$full" --he
row "--help with a folder empties nothing" 0 null "$help" "" "$full" D1 --help
row "--version" 0 null "binit $version" "" "$full" --version
row "--vers, a prefix, is --version" 0 null "binit $version" "" "$full" --vers

# --- usage errors: a short usage on stderr, exit 2, nothing moved
row "no folder" 2 'y\n' "" "$(usage_error 'missing folder operand')" "$full"
row "-y and no folder" 2 'y\n' "" "$(usage_error 'missing folder operand')" \
    "$full" -y
row "-- and no folder" 2 'y\n' "" "$(usage_error 'missing folder operand')" \
    "$full" --
row "unknown long option" 2 'y\n' "" \
    "$(usage_error "unrecognized option '--bogus'")" "$full" --bogus D1
row "unknown short option" 2 'y\n' "" \
    "$(usage_error "invalid option -- 'x'")" "$full" -x
# --ver begins both --verbose and --version: it is neither.
row "an ambiguous prefix: --ver" 2 'y\n' "" \
    "$(usage_error "option '--ver' is ambiguous")" "$full" --ver D1
row "an option given an argument" 2 'y\n' "" \
    "$(usage_error "option '--yes' doesn't allow an argument")" "$full" \
    --yes=1 D1
row "an unknown option after a folder still stops all" 2 'y\n' "" \
    "$(usage_error "unrecognized option '--nope'")" "$full" D1 --nope

# --- names that look like options
only_file="the only entry of|1 file"
d1="the 2 entries of|1 folder, 1 file"
ask() {  # ask FOLDER "WHAT|PARTS"
    question "$1" "${2%%|*}" "${2#*|}"
}
row "-- then -x empties the folder -x" 0 'y\n' "" "$(ask -x "$only_file")" \
    "$(but -x=0)" -- -x
row "./-x empties the folder -x" 0 'y\n' "" "$(ask -x "$only_file")" \
    "$(but -x=0)" ./-x
row "-- then --help empties the folder --help" 0 'y\n' "" \
    "$(ask --help "$only_file")" "$(but --help=0)" -- --help
row "options before -- still count" 0 null "" "" "$(but -x=0)" -y -- -x

# --- answers
row "yes" 0 'y\n' "" "$(ask D1 "$d1")" "$(but D1=0 D1/s=0)" D1
row "no: exit 1, nothing moved" 1 'n\n' "" "$(ask D1 "$d1")" "$full" D1
row "no answer at all: exit 1" 1 '' "" "$(ask D1 "$d1")" "$full" D1
row "nobody to ask: exit 1, said so" 1 null "" "$nobody" "$full" D1
row "standard input closed: as /dev/null" 1 closed "" "$nobody" "$full" D1
row "-y: no question" 0 null "" "" "$(but D1=0 D1/s=0)" -y D1
row "--yes: no question" 0 null "" "" "$(but D1=0 D1/s=0)" --yes D1
row "an empty folder: nothing to ask, exit 0" 0 null "" "" "$full" E

# --- --undo: each FOLDER's last emptying put back
nothing_to_undo() {  # nothing_to_undo FOLDER
    printf "binit: nothing to undo: no entry of the Trash came from '%s'" \
        "$work/$1"
}
row "--undo and no folder" 2 'y\n' "" \
    "$(usage_error 'missing folder operand')" "$full" --undo
row "--undo given an argument" 2 'y\n' "" \
    "$(usage_error "option '--undo' doesn't allow an argument")" "$full" \
    --undo=D1
prepare='run_binit -y D1 D2 >/dev/null 2>&1'
row "--undo -y: both folders' emptyings back, in turn" 0 null "" "" "$full" \
    --undo -y D1 D2
row "--undo: nobody to ask, exit 1, said so" 1 null "" "$nobody" \
    "$(but D1=0 D1/s=0 D2=0)" --undo D1
row "--undo -n: each entry and where it goes back" 0 null \
    "'$XDG_DATA_HOME/Trash/files/c' -> '$work/D2/c'" "" \
    "$(but D1=0 D1/s=0 D2=0)" --undo -n D2
row "--undo -v names each entry put back" 0 null \
    "'$work/D2/c' put back from the Trash" "" "$(but D1=0 D1/s=0)" \
    --undo -yv D2
prepare=
row "--undo with nothing to undo: said, exit 1" 1 null "" \
    "$(nothing_to_undo E)" "$full" --undo -y E
row "--undo -f with nothing to undo: exit 0" 0 null "" "" "$full" \
    --undo -fy E
row "--undo -f, a missing folder: exit 0" 0 null "" "" "$full" \
    --undo -fy missing

# --- the question counts what the trash gets: the entries directly in
# the folder, folders apart from the rest (a link is not a folder), and
# leaves out a part that is zero
row "counts: folders and files, a link counted as a file" 1 'n\n' "" \
    "$(ask C "the 4 entries of|2 folders, 2 files")" "$full" C
prepare='rm -f C/f C/link'
row "counts: folders only" 0 'y\n' "" \
    "$(ask C "the 2 entries of|2 folders")" "$(but C=0)" C
prepare=

# --- '?', '*' and '\' are plain characters in a target
row "x? beside xa: only x? is emptied" 0 'y\n' "" \
    "$(ask 'x?' "$only_file")" "$(but x?=0)" 'x?'
row "x* beside x? and xa: only x* is emptied" 0 null "" "" "$(but x*=0)" \
    -y 'x*'
prepare='mkdir "x\\" && touch "x\\/t"'
row "x\\ : a backslash is a character, shown doubled" 0 'y\n' "" \
    "$(ask 'x\\' "$only_file")" "$full" 'x\'
prepare=

# --- several folders: each in turn, each with its own question
row "two folders, yes to both" 0 'y\ny\n' "" \
    "$(ask D1 "$d1")
$(ask D2 "$only_file")" "$(but D1=0 D1/s=0 D2=0)" D1 D2
row "two folders, yes then no: exit 1" 1 'y\nn\n' "" \
    "$(ask D1 "$d1")
$(ask D2 "$only_file")" "$(but D1=0 D1/s=0)" D1 D2
row "-y with folders on both sides of it" 0 null "" "" \
    "$(but D1=0 D1/s=0 D2=0)" D1 -y D2
# Each folder's question is about that folder, with its own count.
row "a folder then a folder inside it, no then yes" 1 'n\ny\n' "" \
    "$(ask D1 "$d1")
$(ask D1/s "$only_file")" "$(but D1/s=0)" D1 D1/s
row "a folder then a folder inside it, yes then yes: the second is gone" 1 \
    'y\ny\n' "" "$(ask D1 "$d1")
binit: cannot empty 'D1/s': No such file or directory" "$(but D1=0 D1/s=0)" \
    D1 D1/s

# --- targets that cannot be emptied: named, exit 1, the others still run
row "a missing folder" 1 'y\n' "" \
    "binit: cannot empty 'missing': No such file or directory" "$full" missing
row "a file" 1 'y\n' "" "binit: cannot empty 'f': it is not a folder" "$full" f
# The root: in a dry run, and for real in a private root of its own,
# whose own entries are all that a broken refusal could move.
row "the root, in a dry run" 1 null "" \
    "binit: cannot empty '/': it is the root folder" "$full" -n /
fenced=1
row "the root, with -y, in a private root" 1 null "" \
    "binit: cannot empty '/': it is the root folder" "$full" -y /
row "the root spelled /.., with -y, in a private root" 1 null "" \
    "binit: cannot empty '/..': it is the root folder" "$full" -y /..
fenced=
prepare='ln -s loop loop'
row "a link that loops" 1 'y\n' "" \
    "binit: cannot empty 'loop': Too many levels of symbolic links" "$full" loop
prepare=
row "an empty name" 1 'y\n' "" \
    "binit: cannot empty '': No such file or directory" "$full" ""
row "a missing folder between two: both others emptied, exit 1" 1 'y\ny\n' "" \
    "$(ask D1 "$d1")
binit: cannot empty 'missing': No such file or directory
$(ask D2 "$only_file")" "$(but D1=0 D1/s=0 D2=0)" D1 missing D2
# The trash is made by the first folder emptied into it; an empty folder
# before it on the command line changes nothing of the checks of the next.
trash_files=$XDG_DATA_HOME/Trash/files
prepare='mkdir -p "$trash_files" "$XDG_DATA_HOME/Trash/info" &&
    touch "$trash_files/old"'
row "an empty folder, then the trash's files/: it is inside a trash folder" \
    1 'y\ny\n' "" "binit: cannot empty '$trash_files': it is inside a trash \
folder" "$full" E "$trash_files"
row "an empty folder, then the trash: it is a trash folder" 1 null "" \
    "binit: cannot empty '$XDG_DATA_HOME/Trash': it is a trash folder" \
    "$full" -y E "$XDG_DATA_HOME/Trash"
prepare=
reset
mkdir -p "$trash_files" "$XDG_DATA_HOME/Trash/info" && touch "$trash_files/old"
run_binit -y E "$trash_files" </dev/null >/dev/null 2>&1
if [ -e "$trash_files/old" ] && [ -z "$(trashed)" ]; then
    passed=$((passed + 1)) && echo "ok: the trash's files/ after E: untouched"
else
    failed=$((failed + 1)) && echo "FAILED: the trash's files/ after E changed"
fi

# --- -f: a folder that is not there is no error and says nothing, as with
# rm -f; one that is there and cannot be emptied still is
row "-f on a missing folder: exit 0, nothing said" 0 null "" "" "$full" \
    -f missing
row "--force: a missing folder between two" 0 null "" "" \
    "$(but D1=0 D1/s=0 D2=0)" --force -y D1 missing D2
row "-f on a path through a file: nothing there" 0 null "" "" "$full" -f f/x
row "-f on an empty name" 0 null "" "" "$full" -f ""
row "-f on a file: still an error" 1 null "" \
    "binit: cannot empty 'f': it is not a folder" "$full" -f f
# A link that loops is there, and cannot be looked at.
prepare='ln -s loop loop'
row "-f on a link that loops: still an error" 1 null "" \
    "binit: cannot empty 'loop': Too many levels of symbolic links" "$full" \
    -fy loop
prepare=
fenced=1
row "-f on the root, in a private root: still an error" 1 null "" \
    "binit: cannot empty '/': it is the root folder" "$full" -fy /
fenced=
row "-f still asks" 1 null "" "$nobody" "$full" -f D1

# --- -v: each entry that went, on standard output, as it goes
row "-v names the entry that went" 0 null "'$work/D2/c' moved to the Trash" \
    "" "$(but D2=0)" -yv D2
row "--verbose after the question" 0 'y\n' "'$work/-x/d' moved to the Trash" \
    "$(question -x 'the only entry of' '1 file')" "$(but -x=0)" --verbose ./-x
row "--verb, a prefix, is --verbose" 0 null \
    "'$work/D2/c' moved to the Trash" "" "$(but D2=0)" -y --verb D2
row "-v and the answer no: nothing named" 1 'n\n' "" \
    "$(question D2 'the only entry of' '1 file')" "$full" -v D2
reset
"$binit" -yv D1 </dev/null >"$work/out" 2>"$work/err"
got=$?
if [ "$got" = 0 ] && [ ! -s "$work/err" ] &&
    [ "$(LC_ALL=C sort "$work/out")" = "'$work/D1/a' moved to the Trash
'$work/D1/s' moved to the Trash" ]; then
    passed=$((passed + 1)) && echo "ok: -v names a folder that went whole once"
else
    failed=$((failed + 1))
    echo "FAILED: -v on D1: exit status $got [$(head -c 300 "$work/out")]"
fi

# --- standard output that cannot be written: said, exit 1; the run itself
# still happens
for args in "-n D1" "--help" "--version" "-yv D2" "-y -v -- -x"; do
    reset
    # shellcheck disable=SC2086
    "$binit" $args </dev/null >/dev/full 2>"$work/err"
    got=$?
    expect_left=$full
    case $args in
    "-yv D2") expect_left=$(but D2=0) ;;
    "-y -v -- -x") expect_left=$(but -x=0) ;;
    esac
    if [ "$got" = 1 ] && [ "$(cat "$work/err")" = \
        "binit: write error: No space left on device" ] &&
        [ "$(left)" = "$expect_left" ]; then
        passed=$((passed + 1)) && echo "ok: $args >/dev/full: write error"
    else
        failed=$((failed + 1))
        echo "FAILED: $args >/dev/full: exit $got [$(head -c 300 "$work/err")] \
left [$(left)]"
    fi
done
# A reader that is gone: the end of a pipe (binit -n | head), silent, by
# SIGPIPE as any program that writes there; the entries still went.
reset
got=$(ERR=$work/err python3 -c '
import os, subprocess, sys
read, write = os.pipe()
os.close(read)
print(subprocess.call(sys.argv[1:], stdout=write, stdin=subprocess.DEVNULL,
                      stderr=open(os.environ["ERR"], "w")))' \
    "$binit" -yv D2 2>&1)
if [ "$got" = -13 ] && [ ! -s "$work/err" ] &&
    [ "$(left)" = "$(but D2=0)" ]; then
    passed=$((passed + 1)) && echo "ok: a closed pipe ends binit by SIGPIPE"
else
    failed=$((failed + 1))
    echo "FAILED: a closed pipe: [$got] [$(head -c 300 "$work/err")] [$(left)]"
fi

# --- a dry run: each entry that would go, one a line, and nothing moves
row "-n lists what would go" 0 null "$work/D2/c" "" "$full" -n D2
row "--dry-run, even with -y" 0 null "$work/D2/c" "" "$full" --dry-run -y D2
row "-yn, bundled" 0 null "$work/D2/c" "" "$full" -yn D2
row "-n on two folders, one after the other" 0 null "$work/D2/c
$work/-x/d" "" "$full" -n D2 ./-x
row "-n on an empty folder lists nothing" 0 null "" "" "$full" -n E
# -n against -y: the same exit status, and the plan is what -y moves.
for folder in D1 C; do
    reset
    run_binit -n "$folder" </dev/null >"$work/out" 2>"$work/err"
    dry=$?
    plan=$(LC_ALL=C sort "$work/out")
    dry_left=$(left)
    run_binit -y "$folder" </dev/null >/dev/null 2>"$work/err-y"
    real=$?
    if [ "$dry" = "$real" ] && [ ! -s "$work/err" ] &&
        [ "$dry_left" = "$full" ] && [ -n "$plan" ] &&
        [ "$plan" = "$(trashed)" ]; then
        passed=$((passed + 1))
        echo "ok: -n $folder: the exit status of -y, and what -y moves"
    else
        failed=$((failed + 1))
        echo "FAILED: -n $folder: status $dry (-y $real), plan [$plan]," \
            "moved [$(trashed)]"
    fi
done

# Names that would reorder or hide the text: escaped in the plan.
reset
mkdir B
touch "B/invoice$(printf '\342\200\256')fdp.exe" "B/a$(printf '\342\200\213')b" \
    "B/line$(printf '\342\200\250')sep"
"$binit" -n B </dev/null >"$work/out" 2>"$work/err"
got=$?
if [ "$got" = 0 ] && [ ! -s "$work/err" ] &&
    [ "$(LC_ALL=C sort "$work/out")" = "$work/B/a\\u200bb
$work/B/invoice\\u202efdp.exe
$work/B/line\\u2028sep" ]; then
    passed=$((passed + 1)) && echo "ok: -n escapes bidi and zero-width names"
else
    failed=$((failed + 1))
    echo "FAILED: -n on bidi names: exit status $got [$(head -c 300 "$work/out")]"
fi
rm -rf B

# --- something stayed: a home trash that cannot be made refuses every
# entry; each is named, a line sums up, exit 1
export XDG_DATA_HOME=$work/f/data
row "something stayed" 1 null "" \
    "binit: cannot move '$work/D2/c' to the Trash: cannot create the trash \
folder '$work/f/data/Trash': Not a directory
binit: 0 entries moved to the Trash, 1 stays" "$full" -y D2
row "-v names nothing that stayed" 1 null "" \
    "binit: cannot move '$work/D2/c' to the Trash: cannot create the trash \
folder '$work/f/data/Trash': Not a directory
binit: 0 entries moved to the Trash, 1 stays" "$full" -yv D2
export XDG_DATA_HOME=$work/home/.local/share

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
