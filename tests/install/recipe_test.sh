#!/bin/bash
# The recipe of docs/Recipes/archive-into-new-folder.md, run as it stands
# with the built umx on a small archive: it must succeed, leave the
# archive as it was, and succeed again on a second run.
#
# Environment: UMX_BIN (umx), UMX_SOURCE (the source root).
. "$(dirname "$0")/lib.sh"

scratch
recipe=$UMX_SOURCE/docs/Recipes/archive-into-new-folder.md
script=$SCRATCH/recipe.sh
sed -n '/<!-- recipe: archive-into-new-folder -->/,/^```$/p' "$recipe" | sed '1,2d;$d' >"$script"
[ -s "$script" ] || fail "no recipe script in $recipe"

archive=$SCRATCH/archive
mkdir -p "$archive/letters/old"
printf 'Gr\x94\xe1e aus M\x81nchen\r\n' >"$archive/brief.txt"
printf 'Gr\x94\x9ee\r\n' >"$archive/letters/atari.txt"
printf 'plain\n' >"$archive/letters/old/plain.txt"
printf '\x89PNG\r\n\x1a\n rest' >"$archive/logo.png"
chmod -R a-w "$archive"
before=$(cd "$archive" && find . -printf '%p %m %s\n' | sort; cat $(find . -type f | sort) | md5sum)

run_recipe() {
    (cd "$SCRATCH" && PATH=$UMX_BIN:$PATH ARCHIVE=$archive OUT=$SCRATCH/converted bash "$script") \
        >"$SCRATCH/out" 2>&1
}
check "the recipe fails: $(cat "$SCRATCH/out" 2>/dev/null)" run_recipe
[ -f "$SCRATCH/converted/letters/old/plain.txt" ] || fail "the tree is not mirrored"
check "the recipe fails on a second run: $(cat "$SCRATCH/out" 2>/dev/null)" run_recipe
after=$(cd "$archive" && find . -printf '%p %m %s\n' | sort; cat $(find . -type f | sort) | md5sum)
[ "$before" = "$after" ] || fail "the archive changed"
chmod -R u+w "$archive"
finish
