#!/bin/sh
# Each option of binit(1) is an item of its own: its name alone on a line
# at the items' indent, its text below, as man renders a .TP.
# Usage: manual_options.sh MANUAL_PAGE
page=$1
shown=$(MANWIDTH=80 man -l "$page" 2>/dev/null) || {
    echo "FAILED: man cannot render $page"
    exit 1
}
failed=0
for item in "-y, --yes" "-n, --dry-run" "-f, --force" "-v, --verbose" \
    "--dialog" "--undo" "-h, --help" "--version"; do
    if printf '%s\n' "$shown" | grep -qxF -- "       $item"; then
        echo "ok: '$item' is an item of its own"
    else
        echo "FAILED: '$item' is not an item of its own"
        failed=1
    fi
done
exit $failed
