#!/bin/sh
# Builds the .deb, installs it with dpkg, empties a tree with the binit
# found on PATH, and removes the package again. Needs root; skipped (77)
# without it, where a binit package is installed already, or where another
# program holds dpkg's lock for 5 minutes.
# Usage: deb_package.sh BUILD_DIR
set -eu
build=$1
[ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null || {
    echo "skipped: installing a package needs root and dpkg"
    exit 77
}
# dpkg's frontend lock, held by apt, an upgrade or this test of another
# build, is waited for (5 minutes at most), then held to the end, so that no
# other package manager runs between the install and the removal; the dpkg
# run here is told that its frontend holds it. A lock still held after 5
# minutes skips the test before anything is installed.
if [ -z "${BINIT_DPKG_LOCK_HELD-}" ]; then
    command -v python3 >/dev/null || {
        echo "skipped: waiting for dpkg's lock needs python3"
        exit 77
    }
    exec python3 -c '
import fcntl, os, signal, sys


def waited_too_long(*_):
    print("skipped: another program held dpkg\x27s lock for 5 minutes")
    sys.exit(77)


lock = os.open("/var/lib/dpkg/lock-frontend", os.O_RDWR | os.O_CREAT, 0o640)
signal.signal(signal.SIGALRM, waited_too_long)
signal.alarm(300)
fcntl.lockf(lock, fcntl.LOCK_EX)
signal.alarm(0)
os.set_inheritable(lock, True)
os.environ.update(BINIT_DPKG_LOCK_HELD="1", DPKG_FRONTEND_LOCKED="1")
os.execvp("sh", ["sh"] + sys.argv[1:])
' "$0" "$@"
fi
if dpkg -s binit >/dev/null 2>&1; then
    echo "skipped: a binit package is installed here already"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-deb-XXXXXX")
trap 'dpkg -r binit >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/binit_*.deb)
dpkg -i "$deb" >/dev/null
[ "$(command -v binit)" = /usr/bin/binit ] || fail "binit is not on PATH"
[ -f /usr/share/man/man1/binit.1.gz ] || fail "no compressed manual page"
[ -f /usr/share/doc/binit/copyright ] || fail "no copyright file"
[ "$(binit --version)" = "binit $(dpkg-query -W -f '${Version}' binit | cut -d- -f1)" ] ||
    fail "binit --version does not give the package's version"
[ -f /usr/share/kio/servicemenus/binit.desktop ] || fail "no Dolphin menu"
# Each file manager's two actions: emptying, and its undo.
grep -qx 'Exec=binit --undo --dialog -- %F' \
    /usr/share/kio/servicemenus/binit.desktop ||
    fail "no Undo the Last Emptying in the Dolphin menu"
for script in "Empty Folder into the Trash" "Undo the Last Emptying"; do
    [ -x "/usr/share/binit/nautilus/$script" ] ||
        fail "no Nautilus script '$script'"
done
grep -qF '<command>binit --undo --dialog -- %F</command>' \
    /usr/share/binit/thunar/thunar-uca.xml ||
    fail "no Undo the Last Emptying among Thunar's actions"
# Each shell's completion where that shell looks under /usr.
for file in /usr/share/bash-completion/completions/binit \
    /usr/share/zsh/vendor-completions/_binit \
    /usr/share/fish/vendor_completions.d/binit.fish; do
    [ -f "$file" ] || fail "no $file"
done
if [ -f /usr/share/bash-completion/bash_completion ]; then
    bash --norc --noprofile -c '. /usr/share/bash-completion/bash_completion
        __load_completion binit && complete -p binit' >/dev/null ||
        fail "bash-completion does not find the packaged completion"
fi

# Each translation where gettext looks under /usr, found by the packaged
# binit: it asks in German and takes j.
for language in de es fr ja pt_BR; do
    [ -f "/usr/share/locale/$language/LC_MESSAGES/binit.mo" ] ||
        fail "no $language catalogue"
done
if command -v localedef >/dev/null && [ -f /usr/share/i18n/locales/de_DE ]; then
    mkdir -p "$work/locales" "$work/home" "$work/D"
    touch "$work/D/a"
    localedef -i de_DE -f UTF-8 "$work/locales/de_DE.UTF-8" >/dev/null 2>&1
    said=$(echo j | timeout -k 5 60 env -i PATH=/usr/bin:/bin \
        HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
        LOCPATH="$work/locales" LANG=de_DE.UTF-8 binit "$work/D" 2>&1) ||
        fail "the packaged binit did not take j in German: $said"
    case $said in
    *"in den Papierkorb verschieben? [j/N]"*) ;;
    *) fail "the packaged binit did not ask in German: $said" ;;
    esac
    rm -rf "$work/home/data"
fi

mkdir -p "$work/home" "$work/T/sub"
touch "$work/T/a" "$work/T/sub/b"
HOME=$work/home XDG_DATA_HOME=$work/home/data binit -y "$work/T" ||
    fail "the packaged binit exited with $?"
[ -z "$(ls -A "$work/T")" ] || fail "the packaged binit left entries"
# Each entry directly inside the folder is one trash entry: a and sub.
[ "$(ls "$work/home/data/Trash/info" | wc -l)" = 2 ] || fail "not all trashed"

dpkg -r binit >/dev/null
[ ! -e /usr/bin/binit ] || fail "dpkg -r left /usr/bin/binit"
[ ! -e /usr/share/man/man1/binit.1.gz ] || fail "dpkg -r left the manual page"
[ ! -e /usr/share/locale/de/LC_MESSAGES/binit.mo ] ||
    fail "dpkg -r left the German catalogue"
[ ! -e /usr/share/bash-completion/completions/binit ] ||
    fail "dpkg -r left the bash completion"
[ ! -e "/usr/share/binit/nautilus/Undo the Last Emptying" ] ||
    fail "dpkg -r left the Nautilus undo script"
echo "1 passed, 0 failed"
