#!/bin/sh
# Checks a built installer with msitools' msiinfo: it installs for the current
# user without elevation, writes nothing outside the user's profile and HKCU,
# replaces older versions, carries what Apps shows (name, version,
# publisher, icon, size) and offers no repair, installs the licence beside
# the program, and registers only the folder verb: no Send To shortcut and
# no verb on a folder's background (which the desktop's would show).
# Usage: check_msi.sh MSIINFO MSI x86|x64 VERSION LICENSE
set -eu
msiinfo=$1
msi=$2
arch=$3
version=$4
license=$5
upgrade_code='{3C1CC56C-1D33-4B2D-8FDD-172172C1F1A5}'
status=0

fail() {
    printf 'FAIL: %s: %s\n' "$msi" "$*" >&2
    status=1
}

# The rows of TABLE, tab-separated, without the three header lines.
rows() { "$msiinfo" export "$msi" "$1" | tr -d '\r' | tail -n +4; }

property() { rows Property | awk -F'\t' -v name="$1" '$1 == name { print $2 }'; }

summary=$("$msiinfo" suminfo "$msi")
case $arch in
x86) platform='Intel;1033' ;;
x64) platform='x64;1033' ;;
*) echo "usage: check_msi.sh MSIINFO MSI x86|x64 VERSION LICENSE" >&2; exit 2 ;;
esac
printf '%s\n' "$summary" | grep -qx "Template: $platform" ||
    fail "not a $arch package: $(printf '%s\n' "$summary" | grep '^Template')"
# Word Count: 2 is compressed, 8 is "no elevated privileges needed".
source=$(printf '%s\n' "$summary" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
[ -n "$source" ] && [ $((source & 10)) = 10 ] ||
    fail "the summary asks for elevation or is not compressed: Source $source"

for pair in "ProductName=binit" "ProductVersion=$version" \
    "Manufacturer=binit developers" "ARPPRODUCTICON=binit.ico" \
    "ARPNOMODIFY=1" "ARPNOREPAIR=1" "UpgradeCode=$upgrade_code"; do
    value=$(property "${pair%%=*}")
    [ "$value" = "${pair#*=}" ] || fail "${pair%%=*} is '$value'"
done
# Per-user: no ALLUSERS at all (1 is per-machine, 2 lets an administrator
# make it per-machine); MSIINSTALLPERUSER only means something beside 2.
for name in ALLUSERS MSIINSTALLPERUSER; do
    [ -z "$(property $name)" ] || fail "$name is set to '$(property $name)'"
done
property ProductCode | grep -Eqx '\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}' ||
    fail "ProductCode is '$(property ProductCode)'"
property ARPSIZE | grep -Eqx '[1-9][0-9]*' ||
    fail "ARPSIZE is '$(property ARPSIZE)'"
rows Icon | cut -f1 | grep -qx binit.ico || fail "no icon binit.ico"

# Every key under HKCU (root 1).
machine=$(rows Registry | awk -F'\t' '$2 != 1 { print $3 }')
[ -z "$machine" ] || fail "keys outside HKCU: $machine"

# The program folder is [LocalAppDataFolder]Programs\binit.
path=$(rows Directory | awk -F'\t' '
    { parent[$1] = $2; name[$1] = $3 }
    END {
        d = "INSTALLDIR"; p = ""
        while (d in parent && parent[d] != "TARGETDIR" && parent[d] != "") {
            p = "\\" name[d] p; d = parent[d]
        }
        print d p
    }')
[ "$path" = 'LocalAppDataFolder\Programs\binit' ] ||
    fail "the program goes to $path"

# Each folder it makes in the profile goes again on uninstall, when empty.
# Wine removes them without being told; Windows needs the RemoveFile rows.
for folder in INSTALLDIR UserProgramsFolder; do
    rows RemoveFile | awk -F'\t' -v d=$folder '
        $3 == "" && $4 == d && ($5 == 2 || $5 == 3) { found = 1 }
        END { exit !found }' || fail "$folder is not removed on uninstall"
done

# No shortcut at all: Send To would hand every selected folder to one run.
shortcut=$(rows Shortcut 2>/dev/null | awk -F'\t' '{ print $2 "|" $3 }')
[ -z "$shortcut" ] || fail "shortcuts: $shortcut"
rows Directory | cut -f1 | grep -qx SendToFolder && fail "a SendToFolder directory"

# The verb of folders, and none under a background (Directory\Background
# verbs show on the desktop's background too).
keys=$(rows Registry | awk -F'\t' '{ print $3 }' | sort -u | tr '\n' ' ')
[ "$keys" = 'Software\Classes\Directory\shell\binit Software\Classes\Directory\shell\binit\command Software\binit ' ] ||
    fail "registry keys: $keys"

# The licence, as LICENSE.txt in the program's folder, of the project's
# LICENSE's size (the Wine suite compares the installed bytes).
files=$(rows File | awk -F'\t' '{ print $2 "|" $3 "|" $4 }' | LC_ALL=C sort | tr '\n' ' ')
size=$(wc -c <"$license" | tr -d ' ')
case $files in
*"Program|LICENSE.txt|$size "*) ;;
*) fail "no LICENSE.txt of $size bytes in the program's component: $files" ;;
esac

# A 64-bit package has 64-bit components only, a 32-bit one none.
want=0
[ "$arch" = x64 ] && want=256
bits=$(rows Component | awk -F'\t' -v want=$want '
    int($4 / 256) % 2 * 256 != want { print $1 }')
[ -z "$bits" ] || fail "components of the wrong bitness: $bits"

# Older versions are found and removed before anything is installed.
older=$(rows Upgrade | awk -F'\t' -v code="$upgrade_code" -v v="$version" '
    $1 == code && $2 == "" && $3 == v && int($5 / 2) % 2 == 0 { print $7 }')
[ -n "$older" ] || fail "no upgrade row that removes older versions"
order=$(rows InstallExecuteSequence | sort -t "$(printf '\t')" -k3,3n |
    cut -f1 | grep -x -e InstallValidate -e RemoveExistingProducts \
        -e InstallInitialize | tr '\n' ' ')
[ "$order" = "InstallValidate RemoveExistingProducts InstallInitialize " ] ||
    fail "RemoveExistingProducts is not between InstallValidate and" \
        "InstallInitialize: $order"

[ $status = 0 ] && echo "$msi: per-user $arch package of binit $version" \
    "($(property ProductCode)), Apps properties, no repair, HKCU only," \
    "folder verb only, licence, upgrades older"
exit $status
