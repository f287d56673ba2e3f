# bash completion of umx.  Installed as
# share/bash-completion/completions/umx, where bash-completion loads it on
# first use; it also works on its own: source it from ~/.bashrc.

_umx_names_mode="import html 7bit latex tos mac upper pc ansi win addnl dec hex"
_umx_names_naming="backup beside inplace"
_umx_names_nul="drop blank keep"
_umx_names_tabs="0 1 2 4 8"
_umx_names_jobs="0 1 2 4 8 16"
_umx_names_source="native tos pc mac ansi latex win utf-16le utf-16be utf8-twice latin9 cp850 din66003"
_umx_options="-m --mode -o --naming -O --output-dir --force -k --keep-date --nul -t --tabs --no-stamp --strict -q --quiet -v --verbose --no-progress --only-converted --leave-utf8 -j --jobs
-r --recursive --restore --from --detect --why --json --survey --html --dry-run --addon --gui
-h --help -V --version --"

# Puts the words of $1 that start with $2 into COMPREPLY.
_umx_reply_words() {
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -W "$1" -- "$2"))
}

_umx_reply_files() {
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$1"))
    fi
}

# The values an option takes, or nothing when it takes none.
_umx_values_of() {
    case $1 in
        -m | --mode) printf '%s' "$_umx_names_mode" ;;
        -o | --naming) printf '%s' "$_umx_names_naming" ;;
        --nul) printf '%s' "$_umx_names_nul" ;;
        -t | --tabs) printf '%s' "$_umx_names_tabs" ;;
        -j | --jobs) printf '%s' "$_umx_names_jobs" ;;
        --from) printf '%s' "$_umx_names_source" ;;
        --addon | --html) printf '%s' "<file>" ;;
        -O | --output-dir) printf '%s' "<folder>" ;;
    esac
}

_umx() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    local i=1 word
    COMPREPLY=()

    # Options end at "--" only; umx takes them before and after FILEs.  bash
    # splits "--mode=html" at "=", so "=" joins an option to its value.
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        if [[ ${COMP_WORDS[i + 1]} == "=" ]]; then
            ((i += 3))
        elif [[ $word == -- ]]; then
            _umx_reply_files "$cur"
            return
        elif [[ $word == -?* ]]; then
            [[ -n $(_umx_values_of "$word") ]] && ((i++))
            ((i++))
        else
            ((i++))
        fi
    done

    if ((COMP_CWORD >= 1)); then prev=${COMP_WORDS[COMP_CWORD - 1]}; fi
    if [[ $cur == "=" ]]; then
        cur=
    elif [[ $prev == "=" ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local values
    values=$(_umx_values_of "$prev")
    if [[ $values == "<file>" ]]; then
        _umx_reply_files "$cur"
    elif [[ $values == "<folder>" ]]; then
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -d -- "$cur"))
    elif [[ -n $values ]]; then
        _umx_reply_words "$values" "$cur"
    elif [[ $cur == -* ]]; then
        _umx_reply_words "$_umx_options" "$cur"
    else
        _umx_reply_files "$cur"
    fi
}

complete -F _umx umx
