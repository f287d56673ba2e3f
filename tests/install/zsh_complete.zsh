# zsh_complete.zsh FOLDER WORKDIR LINE: starts an interactive zsh in a
# pseudo-terminal with the completion functions of FOLDER, in WORKDIR,
# types LINE and a TAB, and prints what the terminal showed.
zmodload zsh/zpty || exit 2
folder=$1 workdir=$2 line=$3

zpty z "cd ${(q)workdir} && env -i HOME=${(q)workdir} TERM=dumb PATH=${(q)PATH} zsh -f -i"
zpty -w z "PS1='>%% '; unset zle_bracketed_paste; fpath=(${(q)folder} \$fpath); autoload -U compinit; compinit -u -D; LISTMAX=1000; unsetopt beep; print RE''ADY"
# Up to the prompt after the marker: a line typed before zle reads the
# terminal is echoed as it stands, and its TAB lists nothing.
zpty -r -m z out '*READY*>%*' || exit 2
# The TAB, then a new line: Ctrl-U empties it, and the marker command's
# output shows when all before it has been drawn.
zpty -n -w z "$line"$'\t'$'\C-u'"print EN''D"$'\r'
zpty -r -m z out '*END*' || exit 2
print -r -- "$out"
zpty -d z
