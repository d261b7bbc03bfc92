#!/bin/bash
# Shell completion as each shell loads it: installed by cmake --install
# into a prefix of its own, found there the way bash-completion, zsh and
# fish look for completions, and asked to complete binit's options and
# its FOLDER operands. The options expected are those `binit --help`
# lists. zsh and fish are asked only where they are installed.
# Usage: completion.sh BUILD_DIR BINIT
set -u
build=$1
binit=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/binit-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config
mkdir -p "$HOME" "$work/bin"
ln -s "$binit" "$work/bin/binit"
export PATH=$work/bin:$PATH
passed=0 failed=0
check() {  # check NAME EXPECTED GOT
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1)) && echo "ok: $1"
    else
        failed=$((failed + 1))
        printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"
    fi
}
sorted() { tr ' ' '\n' | grep . | LC_ALL=C sort -u | tr '\n' ' '; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    echo "FAILED: cmake --install"
    exit 1
}
# Every option of the usage: "  -y, --yes", "      --version".
usage=$("$binit" --help | grep -E '^ +-' | grep -oE -- '--?[a-z][a-z-]*' |
    sorted)
long=$(echo "$usage" | tr ' ' '\n' | grep -- '^--' | sorted)
# --undo comes with the command line that takes it: until `binit --help`
# lists it, the comparisons with the usage leave the completions' --undo
# out, and it is checked on its own.
case " $usage " in
*" --undo "*) undo_listed=1 ;;
*)
    undo_listed=0
    echo "note: binit --help does not list --undo yet; the comparisons" \
        "with the usage leave it out until it does"
    ;;
esac
as_usage() {  # the completions of the usage's options, sorted
    if [ "$undo_listed" = 1 ]; then
        sorted
    else
        tr ' ' '\n' | grep -vx -- --undo | sorted
    fi
}
# A fixture to complete folders in: two folders that start with A, one
# with a space, a file that starts with A, and a folder named -x.
mkdir -p "$work/here/Ab" "$work/here/Al pha" "$work/here/-x"
touch "$work/here/Afile"
cd "$work/here" || exit 1

# --- bash, through bash-completion's loader where it is installed
loader=/usr/share/bash-completion/bash_completion
bash_complete() {  # bash_complete WORD...: one match a line
    XDG_DATA_DIRS=$prefix/share bash --norc --noprofile -c '
        if [ -f "$1" ]; then
            . "$1"
            __load_completion binit || exit 3
        else
            . "$2/share/bash-completion/completions/binit"
        fi
        shift 2
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        # The function bash would call, as it would call it.
        function=$(complete -p binit | sed -n "s/.*-F \([^ ]*\).*/\1/p")
        "${function:-false}" binit "${COMP_WORDS[COMP_CWORD]}" \
            "${COMP_WORDS[COMP_CWORD - 1]}" || exit 3
        printf "%s\n" "${COMPREPLY[@]}"' bash "$loader" "$prefix" "$@"
}
[ -f "$loader" ] || echo "note: bash-completion is not installed; the" \
    "completion is sourced from its installed place"
check "bash: every option and -- for '-'" "$(echo "$usage --" | sorted)" \
    "$(bash_complete binit - | as_usage)"
check "bash: the long options and -- for '--'" "$(echo "$long --" | sorted)" \
    "$(bash_complete binit -- | as_usage)"
check "bash: --undo for '--u'" "--undo" "$(bash_complete binit --u)"
check "bash: after --undo, folders" "Ab|Al pha|" \
    "$(bash_complete binit --undo A | LC_ALL=C sort | tr '\n' '|')"
check "bash: folders only, a space kept" "Ab|Al pha|" \
    "$(bash_complete binit A | LC_ALL=C sort | tr '\n' '|')"
check "bash: after --, a folder that starts with '-'" "-x" \
    "$(bash_complete binit -- -)"
check "bash: after an option, folders" "-x|Ab|Al pha|" \
    "$(bash_complete binit -y '' | LC_ALL=C sort | tr '\n' '|')"

# --- zsh: compinit from an fpath with the installed folder, a line typed
# with a Tab in an interactive zsh on a pseudo-terminal, every match that
# reaches compadd written down
zsh_complete() {  # zsh_complete LINE: the matches, one a line
    local out=$work/zsh.out
    rm -f "$out"
    timeout 30 zsh -f -c '
        zmodload zsh/zpty
        zpty z zsh -f -i
        zpty -w z "fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
        zpty -w z "compadd() { local -a hits; builtin compadd -O hits \"\$@\";
            print -rl -- \$hits >>$2; builtin compadd \"\$@\"; }"
        zpty -w -n z "$3"$'"'"'\t'"'"'
        # The matches are written as the Tab is handled: wait for them, at
        # most 10 seconds.
        for i in {1..100}; do [[ -s $2 ]] && break; sleep 0.1; done
        sleep 0.3
        zpty -d z' zsh "$prefix/share/zsh/site-functions" "$out" "$1"
    [ -f "$out" ] && grep . "$out" | LC_ALL=C sort -u
}
if command -v zsh >/dev/null; then
    check "zsh: the long options for '--'" "$long" \
        "$(zsh_complete 'binit --' | as_usage)"
    check "zsh: --undo for '--u'" "--undo" "$(zsh_complete 'binit --u')"
    check "zsh: after --undo, folders" "Ab Al pha Al\\ pha " \
        "$(zsh_complete 'binit --undo A' | tr '\n' ' ')"
    check "zsh: folders only" "Ab Al pha Al\\ pha " \
        "$(zsh_complete 'binit A' | tr '\n' ' ')"
    check "zsh: after --, a folder that starts with '-'" "-x" \
        "$(zsh_complete 'binit -- -')"
else
    echo "skipped: zsh is not installed"
fi

# --- fish: its completion path includes share/fish/vendor_completions.d
# of each XDG_DATA_DIRS folder
fish_complete() {  # fish_complete LINE: the matches, one a line
    XDG_DATA_DIRS=$prefix/share timeout 30 fish -c 'complete -C $argv[1]' \
        "$1" | cut -f 1
}
if command -v fish >/dev/null; then
    check "fish: the long options for '--'" "$long" \
        "$(fish_complete 'binit --' | as_usage)"
    check "fish: --undo for '--u'" "--undo" "$(fish_complete 'binit --u')"
    check "fish: after --undo, folders" "Ab/|Al pha/|" \
        "$(fish_complete 'binit --undo A' | LC_ALL=C sort | tr '\n' '|')"
    check "fish: folders only" "Ab/|Al pha/|" \
        "$(fish_complete 'binit A' | LC_ALL=C sort | tr '\n' '|')"
    check "fish: after --, a folder that starts with '-'" "-x/" \
        "$(fish_complete 'binit -- -')"
else
    echo "skipped: fish is not installed"
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
