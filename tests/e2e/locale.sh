#!/bin/bash
# binit in the user's language, installed by cmake --install under a
# prefix of its own: for each row of a table, the locale, the answer typed
# and the exact question on standard error, the exit status and whether
# the entries went. The locales are made by localedef into a folder of the
# test's own (LOCPATH), so no locale of the machine is needed. In the C
# locale every message is the English one, byte for byte, LANGUAGE or not.
# Skipped (77) where localedef or the locales' definitions are missing.
# Usage: locale.sh BUILD_DIR
set -u
build=$1
definitions=/usr/share/i18n/locales
command -v localedef >/dev/null && [ -f "$definitions/de_DE" ] || {
    echo "skipped: localedef and the locales' definitions (Debian's" \
        "locales package) are needed"
    exit 77
}
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-locale-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    echo "FAILED: cmake --install"
    exit 1
}
binit=$prefix/bin/binit
mkdir -p "$work/locales" "$work/home" "$work/no-programs"
for locale in de_DE fr_FR es_ES pt_BR ja_JP az_AZ; do
    localedef -i "$locale" -f UTF-8 "$work/locales/$locale.UTF-8" \
        >"$work/localedef-$locale.log" 2>&1 &
done
wait
for locale in de_DE fr_FR es_ES pt_BR ja_JP az_AZ; do
    [ -d "$work/locales/$locale.UTF-8" ] || {
        cat "$work/localedef-$locale.log"
        echo "FAILED: localedef could not make $locale.UTF-8"
        exit 1
    }
done

passed=0 failed=0
pass() { passed=$((passed + 1)) && echo "ok: $1"; }
fail() { failed=$((failed + 1)) && echo "FAILED: $1"; }
timeout=$(command -v timeout)
# Runs the installed binit (or `$program` when set) in a bare environment
# with the locale settings given as NAME=VALUE before the arguments, a
# time limit, and a PATH where no dialog program is found.
in_locale() {
    local settings=()
    while [ $# -gt 0 ] && [[ $1 == *=* ]]; do
        settings+=("$1")
        shift
    done
    "$timeout" -k 5 60 env -i PATH="$work/no-programs" HOME="$work/home" \
        XDG_DATA_HOME="$work/home/data" LOCPATH="$work/locales" \
        "${settings[@]}" "${program:-$binit}" "$@"
}

T=$work/T
reset() {
    rm -rf "$T" "$work/home/data"
    mkdir -p "$T/d"
    touch "$T/a" "$T/d/b"
}
de="binit: die 2 Einträge von „$T“ (1 Ordner, 1 Datei) in den Papierkorb verschieben? [j/N] "
fr="binit: mettre les 2 entrées de « $T » (1 dossier, 1 fichier) à la Corbeille ? [o/N] "
es="binit: ¿mover las 2 entradas de «$T» (1 carpeta, 1 archivo) a la Papelera? [s/N] "
pt="binit: mover as 2 entradas de \"$T\" (1 pasta, 1 arquivo) para a Lixeira? [s/N] "
ja="binit: '$T' の 2 個の項目 (フォルダー 1 個、ファイル 1 個) をゴミ箱へ移動しますか? [y/N] "
en="binit: move the 2 entries of '$T' (1 folder, 1 file) to the Trash? [y/N] "
# locale settings | answer | question | exit status | entries left in T
cases=(
    "LANG=de_DE.UTF-8|j|$de|0|0"
    "LANG=de_DE.UTF-8|J|$de|0|0"
    "LANG=de_DE.UTF-8|  ja|$de|0|0"
    "LANG=de_DE.UTF-8|y|$de|0|0"
    "LANG=de_DE.UTF-8|n|$de|1|2"
    "LANG=de_DE.UTF-8|nein|$de|1|2"
    "LANG=de_DE.UTF-8||$de|1|2"
    "LANG=de_DE.UTF-8|x|$de|1|2"
    "LC_ALL=de_DE.UTF-8 LANG=C|j|$de|0|0"
    "LANG=fr_FR.UTF-8|o|$fr|0|0"
    "LANG=fr_FR.UTF-8|n|$fr|1|2"
    "LANG=es_ES.UTF-8|s|$es|0|0"
    "LANG=es_ES.UTF-8|n|$es|1|2"
    "LANG=pt_BR.UTF-8|s|$pt|0|0"
    "LANG=pt_BR.UTF-8|n|$pt|1|2"
    "LANG=ja_JP.UTF-8|はい|$ja|0|0"
    "LANG=ja_JP.UTF-8|y|$ja|0|0"
    "LANG=ja_JP.UTF-8|n|$ja|1|2"
    "LANG=ja_JP.UTF-8|いいえ|$ja|1|2"
    # y is yes even where the locale's yes has no y (Azerbaijani's is b or
    # h); binit has no Azerbaijani catalogue, so it asks in English.
    "LANG=az_AZ.UTF-8|y|$en|0|0"
    "LANG=az_AZ.UTF-8|b|$en|0|0"
    "LANG=az_AZ.UTF-8|n|$en|1|2"
    # Another language's yes is no; the C locale takes only y.
    "LANG=fr_FR.UTF-8|j|$fr|1|2"
    "LANG=C|y|$en|0|0"
    "LANG=C|j|$en|1|2"
    "LANG=C LANGUAGE=de|j|$en|1|2"
    "LANG=C LANGUAGE=de|y|$en|0|0"
    "|j|$en|1|2"
)
for row in "${cases[@]}"; do
    IFS='|' read -r settings answer question status left <<<"$row"
    name="${settings:-no locale} answers '$answer'"
    reset
    # shellcheck disable=SC2086  # the settings are words
    printf '%s\n' "$answer" | in_locale $settings "$T" >"$work/out" \
        2>"$work/err"
    got=$?
    expected=$(printf '%s\n.' "$question")
    said=$(cat "$work/err" && printf .)
    have=$(find "$T" -mindepth 1 -maxdepth 1 | wc -l)
    if [ "$said" != "$expected" ]; then
        fail "$name: asked '$(cat "$work/err")', not '$question'"
    elif [ "$got" != "$status" ] || [ "$have" != "$left" ]; then
        fail "$name: exit $got with $have entries left, not $status and $left"
    elif [ -s "$work/out" ]; then
        fail "$name: wrote on standard output"
    else
        pass "$name"
    fi
done

# Counts grouped as the locale groups them: "1.000" in German, where
# "1,000" reads as one; the C locale keeps the comma.
M=$work/M
mkdir -p "$M"
(cd "$M" && seq 1000 | xargs touch)
for row in \
    "LANG=de_DE.UTF-8|binit: die 1.000 Einträge von „$M“ (1.000 Dateien) in den Papierkorb verschieben? [j/N] " \
    "LANG=C|binit: move the 1,000 entries of '$M' (1,000 files) to the Trash? [y/N] "; do
    IFS='|' read -r settings question <<<"$row"
    echo n | in_locale "$settings" "$M" >"$work/out" 2>"$work/err"
    [ "$(cat "$work/err")" = "$question" ] &&
        pass "$settings groups the count as the locale does" ||
        fail "$settings asked '$(cat "$work/err")', not '$question'"
done

# The dialog's question and buttons, as a zenity standing in for the real
# one records them; it answers Keep (exit 1). No X server is needed: the
# display named is no display at all (not a number another server may
# hold), so Shift is read as up.
mkdir -p "$work/programs"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\nexit 1\n' "$work/zenity.args" \
    >"$work/programs/zenity"
chmod +x "$work/programs/zenity"
reset
"$timeout" -k 5 60 env -i PATH="$work/programs" HOME="$work/home" \
    XDG_DATA_HOME="$work/home/data" LOCPATH="$work/locales" \
    LANG=de_DE.UTF-8 DISPLAY=:binit-none "$binit" --dialog "$T" >/dev/null 2>&1
got=$?
for argument in "--ok-label=In den Papierkorb verschieben" \
    "--cancel-label=Behalten" \
    "--text=Möchten Sie die 2 Einträge von „$T“ (1 Ordner, 1 Datei) in den Papierkorb verschieben?"; do
    grep -qxF -- "$argument" "$work/zenity.args" 2>/dev/null &&
        pass "the German dialog has $argument" ||
        fail "the German dialog lacks $argument: $(cat "$work/zenity.args")"
done
[ "$got" = 1 ] && [ "$(find "$T" -mindepth 1 -maxdepth 1 | wc -l)" = 2 ] &&
    pass "Behalten keeps everything" || fail "Behalten: exit $got"

# Messages beyond the question: a folder that is not there, and the help.
reset
in_locale LANG=de_DE.UTF-8 "$work/missing" >"$work/out" 2>"$work/err"
got=$?
case $(cat "$work/err") in
"binit: „$work/missing“ kann nicht geleert werden: "?*)
    [ "$got" = 1 ] && pass "a missing folder is said in German" ||
        fail "a missing folder exits $got in German, not 1" ;;
*) fail "a missing folder in German said: $(cat "$work/err")" ;;
esac
in_locale LANG=de_DE.UTF-8 --help >"$work/out" 2>&1
[ "$(head -1 "$work/out")" = "Aufruf: binit [OPTION]... ORDNER..." ] &&
    pass "the help is German" ||
    fail "the German help begins: $(head -1 "$work/out")"
# The C locale, with LANGUAGE set too, says what the program built without
# any catalogue to find says: the English messages as written.
for arguments in --help --bogus -z "$work/missing" --version; do
    in_locale LANG=C LANGUAGE=de:fr "$arguments" >"$work/installed" 2>&1
    program=$build/binit in_locale "$arguments" >"$work/bare" 2>&1
    cmp -s "$work/installed" "$work/bare" &&
        pass "binit $arguments in the C locale is the English text" ||
        fail "binit $arguments in the C locale: $(diff "$work/bare" \
            "$work/installed" | head -5)"
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
