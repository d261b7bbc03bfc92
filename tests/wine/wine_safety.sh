# The fence around every script that runs a Windows program under Wine,
# sourced by them. Wine's shell recycles the target of a link it is handed,
# and a prefix made by Wine maps Z: to /: one link out of a test tree, or one
# fault of the program under test, would move folders of the machine. So:
#
# - a script started as root runs itself again as a user of its own, one
#   that owns nothing on the machine but the scratch folder it is given
#   (wine_leave_root);
# - the prefix is made with C: and the scratch drive alone, so Z: never
#   exists (wine_make_prefix);
# - before Wine runs anything of the tests, the fence is checked again, and
#   a prefix with a drive or a share outside the scratch folder, or a run
#   as root, is refused with the reason (wine_refuse_unsafe).
#
# The caller defines fail MESSAGE... (print, exit 1).

# The letter of the scratch drive, which maps the scratch folder.
wine_scratch_drive=s

# The first user and group ID of 61874 to 61973 that names no user and no
# group of this machine, so that nothing outside the scratch folder belongs
# to it; nothing when every one of them is taken.
wine_test_uid() {
    local id
    for id in $(seq 61874 61973); do
        if ! getent passwd "$id" >/dev/null && ! getent group "$id" >/dev/null
        then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# Started as root: makes SCRATCH (created when missing) and all in it
# belong to the test user, so that the script can stop the servers of an
# earlier run and empty it, and runs SCRIPT ARGS... again as that
# user, with no supplementary groups, no capabilities and a clean
# environment (PATH, the locale and the BINIT_*/MSIINFO variables kept);
# never returns. Started as any other user, returns at once.
wine_leave_root() {
    local scratch=$1
    shift
    [ "$(id -u)" = 0 ] || return 0
    command -v setpriv >/dev/null ||
        fail "refusing to run Wine as root, and setpriv (util-linux) is" \
            "missing to run it as a user of its own"
    local uid
    uid=$(wine_test_uid) || fail "no free user ID in 61874-61973 to run Wine as"
    mkdir -p "$scratch" || fail "cannot make $scratch"
    if [ -n "$(find "$scratch" ! -uid "$uid" -print -quit)" ]; then
        chown -R "$uid:$uid" "$scratch" || fail "cannot give $scratch to $uid"
    fi
    local keep=(PATH="$PATH")
    local name
    for name in LANG LC_ALL LANGUAGE BINIT_MSI BINIT_MSI_NEWER \
        BINIT_MSI_REBUILD MSIINFO TERM; do
        [ -n "${!name+x}" ] && keep+=("$name=${!name}")
    done
    exec setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        --inh-caps=-all --bounding-set=-all --no-new-privs \
        env -i "${keep[@]}" USER=wine-tester LOGNAME=wine-tester \
        HOME="$scratch" bash "$@"
}

# Refuses (fails, saying why) to go on as root or where the prefix PREFIX
# lets Wine reach anything outside SCRATCH by a drive or a share: a drive
# mapped to /, or to a folder outside SCRATCH, a share outside it, or no
# dosdevices at all (Wine would make it with Z: mapped to /).
wine_refuse_unsafe() {
    local prefix=$1 scratch
    scratch=$(realpath -m "$2")
    [ "$(id -u)" != 0 ] ||
        fail "refusing to run Wine as root: a link in a test tree, or a" \
            "fault of the program or of Wine's shell, would reach the machine"
    [ -d "$prefix/dosdevices" ] ||
        fail "refusing the prefix $prefix: it has no dosdevices, which Wine" \
            "would make with Z: mapped to /"
    local link target
    for link in "$prefix"/dosdevices/?: "$prefix"/dosdevices/unc/*/*; do
        [ -L "$link" ] || [ -e "$link" ] || continue
        target=$(realpath -m "$link")
        [ "$target" != / ] ||
            fail "refusing the prefix $prefix: ${link#"$prefix"/dosdevices/}" \
                "maps to /, so Wine could reach every file of the machine"
        case $target/ in
        "$scratch"/*) ;;
        *) fail "refusing the prefix $prefix:" \
            "${link#"$prefix"/dosdevices/} maps to $target, outside the" \
            "scratch folder $scratch" ;;
        esac
    done
}

# Makes the prefix PREFIX with only C: (its drive_c) and the scratch drive
# mapped to SCRATCH. The dosdevices folder is made before Wine first runs,
# so that Wine never makes Z:. With PERSIST=1 a server for the prefix is
# left running, for the cases. Fails when the prefix cannot be booted.
wine_make_prefix() {
    local prefix=$1 scratch=$2 persist=${3:-0}
    mkdir -p "$prefix/dosdevices" "$prefix/drive_c" ||
        fail "cannot make the prefix $prefix"
    ln -sfn ../drive_c "$prefix/dosdevices/c:"
    ln -sfn "$scratch" "$prefix/dosdevices/$wine_scratch_drive:"
    wine_refuse_unsafe "$prefix" "$scratch"
    # The services that wineboot starts stay with a persistent server, and
    # hold none of the later programs' pipes open.
    if [ "$persist" = 1 ]; then
        WINEPREFIX=$prefix setsid wineserver -p </dev/null >/dev/null 2>&1
    fi
    local try
    for try in 1 2; do
        WINEPREFIX=$prefix wineboot -i </dev/null >"$prefix.wineboot.log" 2>&1 &&
            break
        [ "$try" = 2 ] && fail "wineboot could not make the prefix $prefix:" \
            "$(tail -5 "$prefix.wineboot.log")"
        sleep 1
    done
    wine_refuse_unsafe "$prefix" "$scratch"
}

# The Windows path of PATH, a path inside SCRATCH, on the scratch drive;
# fails for any other path.
wine_scratch_path() {
    local path=$1 scratch=$2
    case $path in
    "$scratch") echo "${wine_scratch_drive^^}:\\" ;;
    "$scratch"/*)
        local rest=${path#"$scratch"}
        echo "${wine_scratch_drive^^}:${rest//\//\\}"
        ;;
    *) fail "$path is outside the scratch folder $scratch" ;;
    esac
}
