#!/bin/sh
# Runs a command where nothing of the machine is within its reach but what
# is named: in a mount namespace of its own, whose / is a fresh tmpfs that
# holds the machine's /usr and /etc read-only (and the links of a merged
# /usr), /proc, a few device nodes, an empty /tmp, and each path given with
# --write (writable) or --read (read-only) at its own place. The machine's
# own root is unmounted there, so no path leads to it. For the cases that
# must run a program on / itself: what it may move is the tmpfs's.
# Needs root and unshare. Where the fence cannot be made, it ends with
# status 125 before the command runs.
# Usage: fence.sh [--write PATH]... [--read PATH]... [--cd DIR]
#            [--root-changes FILE] -- COMMAND [ARG]...
#        fence.sh --probe: status 0 where a fence can be made here.
# --root-changes FILE (its folder reached, writable): the command runs as
# a child, and FILE is left empty when the tmpfs root's own entries (those
# on no other mount) are the same after it as before; otherwise it holds
# both listings.
set -u
fail() { echo "fence: $*" >&2; exit 125; }

if [ "${1-}" = --probe ]; then
    [ "$(id -u)" = 0 ] || exit 1
    command -v unshare >/dev/null && command -v pivot_root >/dev/null ||
        exit 1
    exec sh "$0" -- /bin/true 2>/dev/null
fi

cd_to=/ changes= reaches=
while [ $# -gt 0 ]; do
    case $1 in
    --write | --read)
        [ $# -ge 2 ] || fail "$1 needs a path"
        path=$(realpath -e -- "$2") || fail "no such path: $2"
        [ "$path" != / ] || fail "the root itself cannot be reached"
        # One reach a line, its kind first; a newline in a path is refused.
        case $path in *'
'*) fail "a reach with a newline in it: $2" ;; esac
        reaches="$reaches${1#--} $path
"
        shift 2 ;;
    --cd) cd_to=$2; shift 2 ;;
    --root-changes)
        # Its folder is reached, writable, at its own place.
        folder=$(cd -- "$(dirname -- "$2")" && pwd -P) ||
            fail "no folder for $2"
        changes=$folder/$(basename -- "$2")
        reaches="${reaches}write $folder
"
        shift 2 ;;
    --) shift; break ;;
    *) fail "unknown option $1" ;;
    esac
done
[ $# -gt 0 ] || fail "no command"
[ "$(id -u)" = 0 ] || fail "needs root"
command -v unshare >/dev/null || fail "needs unshare"

root=$(mktemp -d "${TMPDIR:-/tmp}/binit-fence-XXXXXX") || fail "no mktemp"
# Everything from here runs inside the new mount namespace. Each step that
# fails ends the run with 125 before the command runs.
inner='
fail() { echo "fence: $*" >&2; exit 125; }
root=$1 cd_to=$2 changes=$3 reaches=$4
shift 4
mount --make-rprivate / || fail "cannot make / private"
mount -t tmpfs -o mode=0755 binit-fence "$root" || fail "no tmpfs"
[ "$(stat -f -c %T "$root")" = tmpfs ] || fail "the new root is no tmpfs"
bind() {  # bind KIND SOURCE: SOURCE at its own place below the new root
    if [ -d "$2" ]; then
        mkdir -p "$root$2" || fail "cannot make $root$2"
    else
        mkdir -p "$root${2%/*}" && touch "$root$2" ||
            fail "cannot make $root$2"
    fi
    mount --bind "$2" "$root$2" || fail "cannot bind $2"
    [ "$1" = write ] || mount -o remount,bind,ro "$root$2" ||
        fail "cannot make $2 read-only"
}
for name in usr etc bin sbin lib lib32 lib64 libx32; do
    if [ -L "/$name" ]; then
        ln -s "$(readlink "/$name")" "$root/$name" || fail "no link $name"
    elif [ -d "/$name" ]; then
        bind read "/$name"
    fi
done
mkdir "$root/proc" || fail "no /proc"
mount -t proc proc "$root/proc" 2>/dev/null ||
    mount --rbind /proc "$root/proc" || fail "cannot mount /proc"
mkdir -m 1777 "$root/tmp" || fail "no /tmp"
for node in null zero full random urandom tty; do
    [ -c "/dev/$node" ] && bind write "/dev/$node"
done
while read -r kind path; do
    [ -n "$path" ] && bind "$kind" "$path"
done <<REACHES
$reaches
REACHES
cd "$root" && mkdir .old-root || fail "cannot make the place of the old root"
pivot_root . .old-root || fail "pivot_root failed"
cd / && umount -l /.old-root && rmdir /.old-root ||
    fail "cannot unmount the old root"
[ "$(stat -f -c %T /)" = tmpfs ] || fail "/ is no tmpfs"
if grep -q " /.old-root" /proc/self/mountinfo; then
    fail "the old root is still mounted"
fi
cd "$cd_to" || fail "cannot enter $cd_to"
if [ -z "$changes" ]; then
    exec "$@"
fi
listing() { find / -xdev 2>/dev/null | LC_ALL=C sort; }
before=$(listing)
"$@"
status=$?
after=$(listing)
if [ "$before" = "$after" ]; then
    : >"$changes"
else
    printf "before:\n%s\nafter:\n%s\n" "$before" "$after" >"$changes"
fi
exit "$status"
'
unshare --mount --propagation private /bin/sh -c "$inner" fence "$root" \
    "$cd_to" "$changes" "$reaches" "$@"
status=$?
rmdir "$root" 2>/dev/null
exit "$status"
