#!/bin/bash
# The installed libumlautix as a C program meets it: built against the
# installed header, shared and static, a program that defines globals of
# the conversion's names links and gets UMX_ERROR_ARGUMENT for a naming
# and a mode the header does not name, its file untouched; the static
# library defines no global symbol but the header's calls.
#
# library_test.sh BUILD_DIR LIBDIR [SANITIZERS]
. "$(dirname "$0")/lib.sh"

build=$1 libdir=$2 sanitize=${3:+-fsanitize=$3}
need pkg-config pkg-config
need cc gcc
need nm binutils
scratch
unset LD_LIBRARY_PATH
install_into_scratch "$build"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
caller=$(dirname "$0")/library_caller.c
printf 'Gr\x81\xE1e aus M\x81nchen\r\n' >"$SCRATCH/original"
want=$'naming 7: -1\nmode 1000: -1\nown globals: 10'

# shellcheck disable=SC2086 # the flags are words
shared() { cc -Wall -Werror $sanitize "$caller" $(pkg-config --cflags --libs umlautix) \
    -Wl,-rpath,"$prefix/$libdir" -o "$1"; }
# shellcheck disable=SC2086
static() { cc -Wall -Werror $sanitize "$caller" $(pkg-config --cflags umlautix) \
    "$prefix/$libdir/libumlautix.a" $(pkg-config --static --libs-only-other --libs-only-l umlautix |
    sed 's/-lumlautix//') -o "$1"; }
for kind in shared static; do
    if ! "$kind" "$SCRATCH/caller-$kind" 2>"$SCRATCH/cc.err"; then
        fail "a caller with globals of its own does not link against the $kind library:" \
            "$(cat "$SCRATCH/cc.err")"
        continue
    fi
    file=$SCRATCH/brief-$kind.txt
    cp "$SCRATCH/original" "$file"
    got=$("$SCRATCH/caller-$kind" "$file")
    [ "$got" = "$want" ] || fail "the $kind caller printed '$got'"
    cmp -s "$file" "$SCRATCH/original" || fail "the $kind caller's file was changed"
    [ "$(ls "$SCRATCH" | grep -c "^brief-$kind")" -eq 1 ] || fail "the $kind caller made a file"
done

# Defined and global in the static library: the header's calls alone.
others=$(nm -g --defined-only "$prefix/$libdir/libumlautix.a" | awk 'NF == 3 && $3 !~ /^umx_/')
[ -z "$others" ] || fail "libumlautix.a defines global symbols outside umx_: $(echo "$others" | head)"
nm -g --defined-only "$prefix/$libdir/libumlautix.a" | grep -q ' T umx_convert_file$' ||
    fail "libumlautix.a does not define umx_convert_file"
finish
