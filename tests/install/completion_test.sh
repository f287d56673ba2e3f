#!/bin/bash
# Shell completion of umx.  bash: the completion function is called as
# bash calls it (COMP_WORDS, COMP_CWORD) and COMPREPLY is checked, once on
# its own and once with bash-completion loaded where that is installed.
# zsh: an interactive zsh in a pseudo-terminal gets the line and a TAB,
# and the listing is checked.  The options and value names come from
# umx --help, so every option it lists is checked.  The completions ask umx
# on PATH for the words of the values (umx --list-words KIND): the umx under
# test is put first there.
#
# Environment: UMX_BIN (umx), UMX_SOURCE (the source root).
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

scratch
bash_script=$UMX_SOURCE/docs/completion/umx.bash
mkdir "$SCRATCH/files"
cd "$SCRATCH/files" || exit 1
touch -- alpha.txt beta.txt -x.txt "with blank.txt"
mkdir folder

read_help_options
PATH=$UMX_BIN:$PATH
export PATH
# The value names of OPTION, sorted, each followed by a blank.
names() { help_value_names "$1" | cut -d= -f1 | sort | tr '\n' ' '; }

# bash_complete PRELUDE WORD...: the sorted COMPREPLY for the command line
# WORD... whose last word is the one being completed.
bash_complete() {
    local prelude=$1
    shift
    bash --norc --noprofile -c '
        prelude=$1 script=$2; shift 2
        [ -n "$prelude" ] && . "$prelude"
        . "$script"
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _umx umx "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' _ "$prelude" "$bash_script" "$@" 2>/dev/null
}

# expect_bash PRELUDE "EXPECTED" WORD...
expect_bash() {
    local prelude=$1 expected=$2
    shift 2
    local got
    got=$(bash_complete "$prelude" "$@")
    [ "$got" = "$expected" ] || fail "bash${prelude:+ with bash-completion}: '$*<TAB>' gave '$got', not '$expected'"
}

bash_cases() {
    local p=$1
    local option
    for option in "${HELP_VALUED[@]}"; do
        expect_bash "$p" "$(names "$option")" umx "$option" ""
    done
    expect_bash "$p" "hex html " umx -m h
    expect_bash "$p" "beside " umx --naming = bes
    expect_bash "$p" "$(names --nul)" umx --nul = ""
    expect_bash "$p" "$(names --nul)" umx --detect --nul ""
    expect_bash "$p" "0 1 2 4 8 " umx --tabs ""
    expect_bash "$p" "--detect " umx --de
    expect_bash "$p" "--naming --no-progress --no-stamp --nul " umx -m html --n
    expect_bash "$p" "alpha.txt " umx -o beside al
    expect_bash "$p" "with blank.txt " umx wi
    expect_bash "$p" "alpha.txt " umx --addon al
    # A folder, not a file, for the output folder.
    expect_bash "$p" "folder " umx -O ""
    # Options end only at "--"; umx takes them after FILEs too.
    expect_bash "$p" "--mode " umx alpha.txt --m
    expect_bash "$p" "-x.txt " umx -- -
    # Every option of the help is offered.
    local got
    got=$(bash_complete "$p" umx -)
    for option in "${HELP_OPTIONS[@]}"; do
        [[ " $got" == *" $option "* ]] || fail "bash${p:+ with bash-completion}: '-' does not offer $option"
    done
}

# umx --list-words: for each kind, the option that takes its words.  The
# words are the help's, and each is one the option takes (--help after it:
# umx stops once the line is read, with 2 for a value it does not take).
while read -r kind option; do
    words=$(umx --list-words "$kind")
    [ -n "$words" ] || fail "umx --list-words $kind lists nothing"
    [ "$(sort <<<"$words" | tr '\n' ' ')" = "$(names "$option")" ] ||
        fail "umx --list-words $kind: '$words' is not what --help names for $option"
    for word in $words; do
        umx "$option" "$word" --help >/dev/null 2>&1 || fail "umx $option does not take '$word', which --list-words $kind lists"
    done
done <<'KINDS'
mode --mode
naming --naming
nul --nul
source --from
KINDS
umx --list-words style >/dev/null 2>&1
[ $? -eq 2 ] || fail "umx --list-words style (no such kind) does not end with 2"

bash_cases ""
bash_completion=/usr/share/bash-completion/bash_completion
if [ -r "$bash_completion" ]; then
    bash_cases "$bash_completion"
else
    echo "note: bash-completion (Debian package bash-completion) is not installed; checked bash on its own"
fi

# The words of the values come from umx: an umx first on PATH that lists
# other words gets them offered.
mkdir "$SCRATCH/other"
cat >"$SCRATCH/other/umx" <<'OTHER'
#!/bin/sh
[ "$1" = --list-words ] && echo "other-$2"
OTHER
chmod +x "$SCRATCH/other/umx"
for option in --mode --naming --nul --from; do
    kind=${option#--}
    [ "$kind" = from ] && kind=source
    got=$(PATH=$SCRATCH/other:$PATH bash_complete "" umx "$option" "")
    [ "$got" = "other-$kind " ] || fail "bash: '$option<TAB>' gave '$got', not the words umx lists ('other-$kind ')"
done

# --- zsh.
need zsh zsh
zsh_script=$UMX_SOURCE/docs/completion/_umx
check "zsh -n finds errors in _umx" zsh -n "$zsh_script"

zsh_listing() {
    timeout 30 zsh -f "$here/zsh_complete.zsh" "$UMX_SOURCE/docs/completion" \
        "$SCRATCH/files" "$1" | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g'
}

# expect_zsh LINE WORD...: each WORD is listed (as "WORD  -- description"
# or completed into the line).
expect_zsh() {
    local line=$1
    shift
    local out
    out=$(zsh_listing "$line")
    for word in "$@"; do
        grep -Eq "(^|[ %])$word( |$)" <<<"$out" || fail "zsh: '$line<TAB>' does not show $word:
$out"
    done
}

for option in "${HELP_VALUED[@]}"; do
    expect_zsh "umx $option " $(names "$option")
done
expect_zsh "umx --nul=" $(names --nul)
expect_zsh "umx -" "${HELP_OPTIONS[@]}"
expect_zsh "umx --de" "umx --detect"
expect_zsh "umx al" "umx alpha.txt"
out=$(PATH=$SCRATCH/other:$PATH zsh_listing "umx --from ")
grep -Eq "(^|[ %])other-source( |$)" <<<"$out" || fail "zsh: '--from<TAB>' does not offer the words umx lists:
$out"
out=$(zsh_listing "umx alpha.txt --m")
grep -q -- "--mode" <<<"$out" || fail "zsh does not offer options after a FILE"

finish
