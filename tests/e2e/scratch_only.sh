#!/bin/sh
# Says whether binit's arguments name only folders inside a test's own
# scratch folder, links resolved, relative ones from the current folder:
# status 0 when they do, or when the run is a dry run (-n, --dry-run);
# otherwise status 1, naming those outside on standard error. A test runs
# it before each binit, so that no slip of the test reaches beyond it.
# Usage: scratch_only.sh SCRATCH [BINIT_ARGUMENT]...
set -u
PATH=/usr/bin:/bin:$PATH
scratch=$(realpath -e -- "$1") || {
    echo "scratch_only: no scratch folder '$1'" >&2
    exit 1
}
shift
options=1 dry=0 outside=
for argument; do
    if [ "$options" = 1 ]; then
        case $argument in
        --) options=0; continue ;;
        --dry-run) dry=1; continue ;;
        --*) continue ;;
        -?*)
            case $argument in *n*) dry=1 ;; esac
            continue ;;
        esac
    fi
    [ -n "$argument" ] || continue  # names nothing
    place=$(realpath -m -- "$argument")
    case $place in
    "$scratch" | "$scratch"/*) ;;
    *) outside="$outside '$argument'" ;;
    esac
done
[ -n "$outside" ] && [ "$dry" = 0 ] || exit 0
echo "binit not run:$outside outside $scratch" >&2
exit 1
