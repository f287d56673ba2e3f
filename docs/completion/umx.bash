# bash completion of umx.  Installed as
# share/bash-completion/completions/umx, where bash-completion loads it on
# first use; it also works on its own: source it from ~/.bashrc.

_umx_names_tabs="0 1 2 4 8"
_umx_names_jobs="0 1 2 4 8 16"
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

# Sets _umx_values to the words umx takes for KIND (mode, naming, nul,
# source), as umx lists them itself, so that what is offered is what its
# parser takes.  Asked once a shell; a blank where umx cannot be asked (the
# option still takes a value, there is just nothing to offer).
_umx_words() {
    local cache=_umx_words_$1
    if [[ -z ${!cache} ]]; then
        printf -v "$cache" '%s' "$(command umx --list-words "$1" 2>/dev/null)"
    fi
    _umx_values=${!cache:- }
}

# Sets _umx_values to the values an option takes, empty when it takes none.
_umx_values_of() {
    _umx_values=
    case $1 in
        -m | --mode) _umx_words mode ;;
        -o | --naming) _umx_words naming ;;
        --nul) _umx_words nul ;;
        --from) _umx_words source ;;
        -t | --tabs) _umx_values=$_umx_names_tabs ;;
        -j | --jobs) _umx_values=$_umx_names_jobs ;;
        --addon | --html) _umx_values="<file>" ;;
        -O | --output-dir) _umx_values="<folder>" ;;
    esac
}

_umx() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    local i=1 word _umx_values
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
            _umx_values_of "$word"
            [[ -n $_umx_values ]] && ((i++))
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

    _umx_values_of "$prev"
    local values=$_umx_values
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
