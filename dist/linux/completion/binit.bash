# bash completion for binit: its options, and folders for each FOLDER.
# bash-completion loads it from its completions folder on first use.
_binit() {
    local cur=${COMP_WORDS[COMP_CWORD]} i
    # After "--" every word is a FOLDER, even one that starts with '-'.
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && break
    done
    if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-y --yes -n --dry-run -f --force
            -v --verbose --dialog --undo -h --help --version --' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}
complete -F _binit binit
