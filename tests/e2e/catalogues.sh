#!/bin/sh
# The message catalogues: po/binit.pot holds every message of the sources
# as xgettext finds them now (none missing, none stale), and each
# translation compiles with msgfmt --check, has every one of them
# translated, and none fuzzy.
# Usage: catalogues.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-po-XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
pass() { passed=$((passed + 1)) && echo "ok: $1"; }
fail() { failed=$((failed + 1)) && echo "FAILED: $1"; }

# The sources and keywords are po/CMakeLists.txt's, as its binit_pot
# target gives them to xgettext.
sources=$(sed -n '/^set(binit_message_sources/,/)/p' \
    "$source/po/CMakeLists.txt" | grep -o 'unix/[^ )]*')
# shellcheck disable=SC2086  # one word a source
(cd "$source" && xgettext --language=C++ --from-code=UTF-8 --keyword=_ \
    --keyword=N_ --keyword=ngettext:1,2 --keyword=Counted:1,2 \
    -o "$work/fresh.pot" $sources) || {
    echo "FAILED: xgettext over the sources"
    exit 1
}
msgcmp --use-untranslated "$source/po/binit.pot" "$work/fresh.pot" \
    >"$work/log" 2>&1 &&
    msgcmp --use-untranslated "$work/fresh.pot" "$source/po/binit.pot" \
        >>"$work/log" 2>&1 &&
    pass "po/binit.pot holds the sources' messages, and only those" ||
    fail "po/binit.pot is not the sources' (cmake --build --preset" \
        "native --target binit_pot): $(head -5 "$work/log")"

for language in de fr es pt_BR ja; do
    po=$source/po/$language.po
    if ! msgfmt --check --statistics -o "$work/$language.mo" "$po" \
        >"$work/log" 2>&1; then
        fail "$language.po does not compile: $(head -5 "$work/log")"
    elif grep -q 'fuzzy\|untranslated' "$work/log"; then
        fail "$language.po: $(cat "$work/log")"
    elif ! msgcmp "$po" "$work/fresh.pot" >"$work/log" 2>&1; then
        fail "$language.po lacks messages: $(head -5 "$work/log")"
    else
        pass "$language.po translates every message"
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
