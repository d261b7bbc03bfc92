#!/bin/sh
# The fixed cost of a request, in system calls: binit -y on a folder of 5
# entries, the home trash already there, counted as `strace -f -qq -c`
# counts them. It runs in the fence (fence.sh), so that what binit looks at
# is the request's alone: the fence's own small mount table, no loop
# devices of the machine, and the C locale. A count over the budget fails
# with the calls made, by kind. Skips (77) without strace, or where no
# fence can be made (it needs root and unshare).
# Usage: call_budget.sh BINIT
set -u
binit=$(realpath -e -- "$1") || exit 1
here=$(dirname "$(realpath -e -- "$0")")
# What the request needs: start-up and the C library's own (some 40), the
# target, the mount table, the home trash and the folders on the way to
# the root looked at once each, and per entry its info file and its
# rename with the poll after it; per entry its writeback started and its
# fdatasync; the end. Measured at 180: a count above it is a cost added.
budget=180
command -v strace >/dev/null 2>&1 || { echo "skipped: strace is missing"; exit 77; }
sh "$here/fence.sh" --probe ||
    { echo "skipped: no fence can be made here (needs root and unshare)"; exit 77; }
work=$(mktemp -d /tmp/binit-calls.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.local/share/Trash/files" \
    "$work/home/.local/share/Trash/info" "$work/D"
for n in 1 2 3 4 5; do : >"$work/D/e$n"; done
sh "$here/fence.sh" --write "$work" --read "$binit" --cd "$work" -- \
    env -i PATH=/usr/bin:/bin HOME="$work/home" \
    XDG_DATA_HOME="$work/home/.local/share" \
    strace -f -qq -c -o "$work/count" "$binit" -y D
status=$?
left=$(ls -A "$work/D" | wc -l)
went=$(ls -A "$work/home/.local/share/Trash/files" | wc -l)
if [ "$status" -ne 0 ] || [ "$left" -ne 0 ] || [ "$went" -ne 5 ]; then
    echo "FAILED: the request did not run: status $status, $left left," \
        "$went in the trash"
    cat "$work/count" 2>/dev/null
    exit 1
fi
calls=$(awk '$NF == "total" { print $4 }' "$work/count")
echo "binit -y on 5 entries: $calls system calls (budget $budget)"
if [ -z "$calls" ] || [ "$calls" -gt "$budget" ]; then
    echo "FAILED: $calls system calls, more than $budget:"
    cat "$work/count"
    exit 1
fi
echo "ok"
