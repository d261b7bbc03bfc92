# The installer's case of the Wine suite, sourced by wine_suite.sh: the MSI
# installed, used, upgraded and removed as a user does it through Apps, in a
# prefix of its own so that "nothing is left" can be judged against the
# prefix as it was before. Reads from the environment:
#   BINIT_MSI          the release installer
#   BINIT_MSI_NEWER    the same program packaged one version newer
#   BINIT_MSI_REBUILD  the newer one built again: same version, new product
#   MSIINFO            msitools' msiinfo, to read each installer's product code
# and from the suite: fail, windows_path, make_tree, recycles_all,
# wine_make_prefix, $exe, $dist, $dir, $state, $trash.

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall'
label='Empty into the Recycle Bin'
icon_source=$dist/binit.ico

# Runs `wine msiexec ARGS... /qn` with a verbose log named LOG in the case
# folder; sets msi_rc to msiexec's exit code.
msiexec_quiet() {
    local log=$1
    shift
    wine msiexec "$@" /qn /l*v "$(windows_path "$dir/$log.log")" \
        </dev/null >/dev/null 2>&1
    msi_rc=$?
}

# The data of value NAME of KEY ("" for the default value), or nothing.
reg_value() {
    local key=$1 name=$2 view=${3:-/reg:64}
    local query=(/v "$name")
    [ -z "$name" ] && query=(/ve) && name='(Default)'
    wine reg query "$key" "${query[@]}" "$view" </dev/null 2>/dev/null |
        tr -d '\r' | awk -v name="$name" '
            BEGIN { head = "    " name "    REG_" }
            index($0, head) == 1 {
                rest = substr($0, length(head) + 1)
                sub(/^[A-Z_]*    /, "", rest)
                print rest
            }'
}

# The product code of every uninstall entry named binit, in either registry
# view of HKLM and HKCU, once each. Wine's msi writes even a per-user
# product's entry under HKLM, in the package's own view.
binit_entries() {
    local root view
    for root in HKLM HKCU; do
        for view in /reg:32 /reg:64; do
            wine reg query "$root\\$uninstall_key" /s "$view" </dev/null \
                2>/dev/null | tr -d '\r' | awk '
                /^HKEY/ { n = split($0, part, "\\"); code = part[n] }
                $0 == "    DisplayName    REG_SZ    binit" { print code }'
        done
    done | sort -u
}

# Where an uninstall entry lives: "KEY VIEW" of the entry for CODE.
entry_key() {
    local code=$1 root view
    for root in HKLM HKCU; do
        for view in /reg:32 /reg:64; do
            if wine reg query "$root\\$uninstall_key\\$code" "$view" \
                </dev/null >/dev/null 2>&1; then
                echo "$root\\$uninstall_key\\$code $view"
                return
            fi
        done
    done
}

# Windows Installer's packed form of a product code: each of the first
# three groups reversed, each byte of the last two with its nibbles swapped.
packed_code() {
    local g=${1//[\{\}]/}
    local IFS=-
    set -- $g
    printf '%s%s%s%s\n' "$(echo "$1" | rev)" "$(echo "$2" | rev)" \
        "$(echo "$3" | rev)" "$(echo "$4$5" | sed 's/\(.\)\(.\)/\2\1/g')"
}

msi_property() {
    "$MSIINFO" export "$1" Property | tr -d '\r' |
        awk -F'\t' -v name="$2" '$1 == name { print $2 }'
}

unix_path() { winepath -u "$1" </dev/null 2>/dev/null; }

# The HKCU hive as text, without Wine's own settings and without the empty
# keys that are Windows Installer's, not the product's.
hkcu_text() {
    wine reg export HKCU "$(windows_path "$dir/hkcu.reg")" /y \
        </dev/null >/dev/null 2>&1 || fail "reg export HKCU failed"
    iconv -f UTF-16 -t UTF-8 "$dir/hkcu.reg" | tr -d '\r' | awk '
        BEGIN { RS = ""; ORS = "\n\n" }
        /^\[HKEY_CURRENT_USER\\Software\\Wine[]\\]/ { next }
        /^\[HKEY_CURRENT_USER\\Software\\Microsoft\\Installer(\\(Features|Products|UpgradeCodes))?\]$/ { next }
        { print }'
}

# Every file and folder of the user's profile, but the empty folder that is
# Windows Installer's per-user cache.
profile_files() {
    (cd "$WINEPREFIX/drive_c/users" && find . | LC_ALL=C sort) |
        grep -vx './[^/]*/AppData/Roaming/Microsoft/Installer'
}

# Checks what an installed VERSION of CODE has put in place.
expect_installed() {
    local version=$1 code=$2
    [ "$(binit_entries)" = "$code" ] ||
        fail "uninstall entries: '$(binit_entries)', not just $code"

    local files
    files=$(find "$program_dir" -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
    [ "$files" = "$program_dir/LICENSE.txt $program_dir/binit.exe " ] ||
        fail "in the program folder: ${files:-nothing}"
    cmp -s "$program_dir/binit.exe" "$exe" ||
        fail "the installed binit.exe is not the built one"
    cmp -s "$program_dir/LICENSE.txt" "$dist/../../LICENSE" ||
        fail "the installed LICENSE.txt is not the project's LICENSE"

    # The folder verb only: a background verb would show on the desktop's.
    wine reg query 'HKCU\Software\Classes\Directory\Background\shell\binit' \
        </dev/null >/dev/null 2>&1 && fail "a verb on the folder background"
    local verb suffix argument
    for verb in shell:%1; do
        suffix=${verb%%:*}
        argument=${verb#*:}
        local key="HKCU\\Software\\Classes\\Directory\\$suffix\\binit"
        [ "$(reg_value "$key" '')" = "$label" ] ||
            fail "$key is labelled '$(reg_value "$key" '')'"
        [ "$(reg_value "$key" Icon)" = "\"$installed\",0" ] ||
            fail "$key has the icon '$(reg_value "$key" Icon)'"
        [ "$(reg_value "$key\\command" '')" = "\"$installed\" \"$argument\"" ] ||
            fail "$key runs '$(reg_value "$key\\command" '')'"
        local others
        others=$(wine reg query "HKCU\\Software\\Classes\\Directory\\$suffix" \
            /s </dev/null 2>/dev/null | tr -d '\r' | grep -c 'binit\.exe" "')
        [ "$others" = 1 ] || fail "$others commands run binit under $suffix"
    done

    # No Send To shortcut: Send To hands every selected folder to one run.
    local links
    links=$(find "$sendto" -iname '*.lnk' | LC_ALL=C sort)
    [ -z "$links" ] || fail "Send To holds '$links'"
    local icon

    local where key view
    where=$(entry_key "$code")
    key=${where% *}
    view=${where##* }
    [ "$(reg_value "$key" DisplayVersion "$view")" = "$version" ] ||
        fail "Apps shows version '$(reg_value "$key" DisplayVersion "$view")'"
    [ "$(reg_value "$key" Publisher "$view")" = "binit developers" ] ||
        fail "Apps shows publisher '$(reg_value "$key" Publisher "$view")'"
    [ "$(reg_value "$key" InstallLocation "$view")" = "$program_win\\" ] ||
        fail "Apps shows the location" \
            "'$(reg_value "$key" InstallLocation "$view")'"
    local kilobytes
    kilobytes=$((($(stat -c %s "$exe") + 1023) / 1024))
    [ "$(reg_value "$key" Size "$view")" = "$kilobytes" ] ||
        fail "Apps shows the size '$(reg_value "$key" Size "$view")'," \
            "not $kilobytes KB"
    local uninstall
    uninstall=$(reg_value "$key" UninstallString "$view")
    [ "${uninstall,,}" = "msiexec.exe /x${code,,}" ] ||
        fail "the uninstall command is '$uninstall'"
    # Apps takes the icon from the installer's registration.
    local products="HKCU\\Software\\Microsoft\\Installer\\Products"
    icon=$(unix_path "$(reg_value "$products\\$(packed_code "$code")" \
        ProductIcon)")
    [ -n "$icon" ] && cmp -s "$icon" "$icon_source" ||
        fail "the product's icon is not binit.ico"
}

msi_case() {
    [ -f "${BINIT_MSI:-}" ] && [ -f "${BINIT_MSI_NEWER:-}" ] &&
        [ -f "${BINIT_MSI_REBUILD:-}" ] || fail "the installers are not built"
    suite_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    local release newer
    release=$(msi_property "$BINIT_MSI" ProductVersion)
    newer=$(msi_property "$BINIT_MSI_NEWER" ProductVersion)
    [ "$(msi_property "$BINIT_MSI_REBUILD" ProductVersion)" = "$newer" ] ||
        fail "the rebuild is not version $newer"

    # The installers from the scratch drive, the only one the prefix has.
    mkdir -p "$dir/msi/release" "$dir/msi/newer" "$dir/msi/rebuild"
    cp "$BINIT_MSI" "$dir/msi/release/" &&
        cp "$BINIT_MSI_NEWER" "$dir/msi/newer/" &&
        cp "$BINIT_MSI_REBUILD" "$dir/msi/rebuild/" ||
        fail "cannot copy the installers"
    BINIT_MSI=$dir/msi/release/$(basename "$BINIT_MSI")
    BINIT_MSI_NEWER=$dir/msi/newer/$(basename "$BINIT_MSI_NEWER")
    BINIT_MSI_REBUILD=$dir/msi/rebuild/$(basename "$BINIT_MSI_REBUILD")

    # A prefix as a new user has it, but for Z:, which it never has.
    export WINEPREFIX=$dir/prefix
    trap 'wineserver -k >/dev/null 2>&1' EXIT
    wine_make_prefix "$WINEPREFIX" "$state"
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        </dev/null >/dev/null 2>&1
    local localappdata appdata
    localappdata=$(wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null |
        tr -d '\r')
    appdata=$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
    program_win="$localappdata\\Programs\\binit"
    installed="$program_win\\binit.exe"
    program_dir=$(unix_path "$program_win")
    sendto=$(unix_path "$appdata\\Microsoft\\Windows\\SendTo")
    [ -n "$program_dir" ] && [ -d "$sendto" ] ||
        fail "no profile folders in the new prefix"
    local files_before hkcu_before
    files_before=$(profile_files)
    hkcu_before=$(hkcu_text)

    # Install, and empty a folder with the folder verb's command line.
    msiexec_quiet install /i "$(windows_path "$BINIT_MSI")"
    [ "$msi_rc" = 0 ] || fail "msiexec /i exit code $msi_rc"
    expect_installed "$release" "$(msi_property "$BINIT_MSI" ProductCode)"
    t=$dir/T
    make_tree "$t"
    recycles_all Return "$installed" "$(windows_path "$t")"

    # A newer version replaces it: one entry, the new version, and the
    # folder verb's command line works.
    msiexec_quiet upgrade /i "$(windows_path "$BINIT_MSI_NEWER")"
    [ "$msi_rc" = 0 ] || fail "upgrade: msiexec /i exit code $msi_rc"
    expect_installed "$newer" "$(msi_property "$BINIT_MSI_NEWER" ProductCode)"
    rm -rf "$trash"
    t=$dir/B
    make_tree "$t"
    recycles_all Return "$installed" "$(windows_path "$t")"

    # The same version built again replaces itself.
    msiexec_quiet rebuild /i "$(windows_path "$BINIT_MSI_REBUILD")"
    [ "$msi_rc" = 0 ] || fail "rebuild: msiexec /i exit code $msi_rc"
    local code
    code=$(msi_property "$BINIT_MSI_REBUILD" ProductCode)
    expect_installed "$newer" "$code"

    # An older version is refused and changes nothing.
    msiexec_quiet downgrade /i "$(windows_path "$BINIT_MSI")"
    [ "$msi_rc" != 0 ] || fail "the older version installed over the newer"
    expect_installed "$newer" "$code"

    # Uninstall as Apps does, and nothing of it is left.
    msiexec_quiet uninstall /x "$code"
    [ "$msi_rc" = 0 ] || fail "msiexec /x exit code $msi_rc"
    [ -z "$(binit_entries)" ] || fail "uninstall entries left: $(binit_entries)"
    [ "$(profile_files)" = "$files_before" ] || fail "files left or gone:" \
        "$(diff <(echo "$files_before") <(profile_files))"
    [ "$(hkcu_text)" = "$hkcu_before" ] || fail "HKCU differs:" \
        "$(diff <(echo "$hkcu_before") <(hkcu_text))"
    # Neither any product code, plain or packed, nor the name anywhere.
    local patterns=(-e binit) c
    for c in "$code" "$(msi_property "$BINIT_MSI" ProductCode)" \
        "$(msi_property "$BINIT_MSI_NEWER" ProductCode)"; do
        patterns+=(-e "${c//[\{\}]/}" -e "$(packed_code "$c")")
    done
    local hive view trace
    for hive in HKCU HKLM; do
        for view in /reg:32 /reg:64; do
            wine reg export "$hive" "$(windows_path "$dir/hive.reg")" "$view" \
                /y </dev/null >/dev/null 2>&1 || fail "reg export $hive failed"
            trace=$(iconv -f UTF-16 -t UTF-8 "$dir/hive.reg" |
                grep -i -w -F "${patterns[@]}")
            [ -z "$trace" ] || fail "left in $hive $view: $trace"
        done
    done
}
