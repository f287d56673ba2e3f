#!/bin/bash
# Installs the build into a fresh prefix, checks the layout and the run
# paths, moves the prefix elsewhere and converts a sample with the moved
# umx (the build tree out of its reach), then uninstalls with the install
# manifest and checks that nothing is left.
#
# install_test.sh BUILD_DIR LIBDIR [SANITIZERS]
# SANITIZERS: those the build was made with (UMX_SANITIZE); a sanitized
# library needs their runtime in the example program too.
# Environment: UMX_SOURCE, the source root.
. "$(dirname "$0")/lib.sh"

build=$1 libdir=$2 sanitize=${3:+-fsanitize=$3}
executables="umx umlautix umx-resources"
need readelf binutils
need pkg-config pkg-config
need cc gcc
scratch
unset LD_LIBRARY_PATH
install_into_scratch "$build"
# cpack writes its own manifest into the build folder; keep ours.
cp "$build/install_manifest.txt" "$SCRATCH/manifest"

# --- The layout: these files at least (other parts may add their own), and
# nothing of the build's own: no tests, archives or headers.
{
    echo bin/umx
    echo bin/umlautix
    echo bin/umx-resources
    echo "$libdir/umlautix/umlautix-addon.so"
    echo "$libdir/umlautix/libumx_platform.so"
    # The desktop's side, where the build has GTK.
    if [ -f "$build/bin/umx-gtk.so" ]; then
        echo "$libdir/umlautix/umx-gtk.so"
        echo "$libdir/umlautix/umx-notify"
    fi
    echo share/man/man1/umx.1
    echo share/man/man1/umlautix.1
    echo share/man/man1/umx-resources.1
    echo share/bash-completion/completions/umx
    echo share/zsh/site-functions/_umx
    echo share/doc/umlautix/README.md
    echo share/doc/umlautix/DESIGN.md
    echo share/doc/umlautix/HACKING.md
    echo "$libdir/libumlautix.so.1"
    echo "$libdir/libumlautix.so"
    echo "$libdir/libumlautix.a"
    echo "$libdir/pkgconfig/umlautix.pc"
    echo include/umlautix.h
} | sort >"$SCRATCH/expected"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$SCRATCH/installed"
missing=$(comm -23 "$SCRATCH/expected" "$SCRATCH/installed")
[ -z "$missing" ] || fail "not installed: $missing"
stray=$(grep -E '_test$|\.a$|\.h$|/CMakeFiles/' "$SCRATCH/installed" |
    grep -vx -e "$libdir/libumlautix.a" -e include/umlautix.h || true)
[ -z "$stray" ] || fail "installed, but part of the build only: $stray"
for exe in $executables; do
    check "bin/$exe is not executable" test -x "$prefix/bin/$exe"
done
check "the installed bash completion is not docs/completion/umx.bash" \
    cmp -s "$prefix/share/bash-completion/completions/umx" "$UMX_SOURCE/docs/completion/umx.bash"

# --- Run paths: relative to the file itself, never into the build tree.
runpath() { readelf -d "$1" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p'; }
for exe in $executables; do
    rp=$(runpath "$prefix/bin/$exe")
    [ "$rp" = "\$ORIGIN:\$ORIGIN/../$libdir/umlautix" ] || fail "bin/$exe has the run path '$rp'"
done
rp=$(runpath "$prefix/$libdir/umlautix/umlautix-addon.so")
[ "$rp" = "\$ORIGIN" ] || fail "the add-on has the run path '$rp'"

# --- Moved elsewhere, the installed umx converts with its own add-on.
mkdir -p "$SCRATCH/somewhere/else"
moved=$SCRATCH/somewhere/else/umlautix
mv "$prefix" "$moved"
work=$SCRATCH/work
mkdir "$work"
cp "$UMX_SOURCE/examples/brief-dos.txt" "$UMX_SOURCE/examples/notiz-atari.txt" "$work/"

LD_DEBUG=libs "$moved/bin/umx" "$work/brief-dos.txt" "$work/notiz-atari.txt" \
    >"$work/out" 2>"$work/err"
status=$?
check "moved umx exits $status: $(grep -v '^ *[0-9]*:' "$work/err")" test "$status" -eq 0
grep -q '^umx: 2 converted, 0 skipped, 0 failed$' "$work/err" ||
    fail "moved umx did not report two files converted"
# What the dynamic loader actually loaded: ours, from the moved prefix.
# umx converts by itself; the add-on image is loaded for a run with the
# status window (without a display, on the terminal).
loaded=$(sed -n 's/.*calling init: \(.*\(umx\|umlautix\).*\)/\1/p' "$work/err" | sort -u)
echo "$loaded" | grep -qx "$moved/bin/../$libdir/umlautix/libumx_platform.so" ||
    fail "libumx_platform.so was not loaded from the moved prefix; loaded: $loaded"
echo "$loaded" | grep -q "umlautix-addon.so" && fail "a plain run loaded the add-on: $loaded"
echo "$loaded" | grep -q "$build" && fail "something was loaded from the build tree: $loaded"
cp "$UMX_SOURCE/examples/rezept-mac.txt" "$work/gui.txt"
DISPLAY= LD_DEBUG=libs "$moved/bin/umx" --gui "$work/gui.txt" >"$work/out" 2>"$work/err-gui"
loaded=$(sed -n 's/.*calling init: \(.*\(umx\|umlautix\).*\)/\1/p' "$work/err-gui" | sort -u)
echo "$loaded" | grep -qx "$moved/bin/../$libdir/umlautix/umlautix-addon.so" ||
    fail "umlautix-addon.so was not loaded from the moved prefix for --gui; loaded: $loaded"
grep -q '^umx: 1 converted, 0 skipped, 0 failed$' "$work/err-gui" ||
    fail "moved umx --gui did not report the file converted: $(grep -v '^ *[0-9]*:' "$work/err-gui")"

check_converted "$work/brief-dos.txt" "$UMX_SOURCE/examples/expected/brief-dos.txt" brief-dos.txt PC
check_converted "$work/notiz-atari.txt" "$UMX_SOURCE/examples/expected/notiz-atari.txt" notiz-atari.txt TOS
check "brief-dos.txt-BAK is not the original" \
    cmp -s "$work/brief-dos.txt-BAK" "$UMX_SOURCE/examples/brief-dos.txt"

detected=$("$moved/bin/umx" --detect "$UMX_SOURCE/examples/rezept-mac.txt")
[ "$detected" = "$UMX_SOURCE/examples/rezept-mac.txt"$'\tmac\t2' ] ||
    fail "moved umx --detect printed '$detected'"

"$moved/bin/umlautix" "$work/brief-dos.txt" </dev/null >"$work/app.out" 2>"$work/app.err"
status=$?
check "moved umlautix exits $status" test "$status" -eq 0
grep -q 'Umlautix-AddOn V0.75' "$work/app.err" || fail "moved umlautix showed no alert"
grep -q "name \"brief-dos.txt\"" "$work/app.out" || fail "moved umlautix listed no file"
"$moved/bin/umx-resources" "$moved/bin/umlautix" | grep -q "^'ICON'" ||
    fail "moved umx-resources lists no icon"

# The example program, built against the moved library with pkg-config,
# detects and converts a code page 437 text; built against the static
# library too, it needs nothing of the prefix to run.
export PKG_CONFIG_PATH="$moved/$libdir/pkgconfig"
flags=$(pkg-config --cflags --libs umlautix) || fail "pkg-config knows no umlautix"
want=$'detected pc\nGr\xC3\xBC\xC3\x9Fe aus M\xC3\xBCnchen'
# shellcheck disable=SC2086 # the flags are words
if cc -Wall -Werror $sanitize "$UMX_SOURCE/examples/convert_cp437.c" $flags -Wl,-rpath,"$moved/$libdir" \
    -o "$work/example" 2>"$work/cc.err"; then
    [ "$("$work/example")" = "$want" ] || fail "the example printed '$("$work/example")'"
else
    fail "the example does not build against the installed library: $(cat "$work/cc.err")"
fi
if cc $sanitize "$UMX_SOURCE/examples/convert_cp437.c" $(pkg-config --cflags umlautix) \
    "$moved/$libdir/libumlautix.a" $(pkg-config --static --libs-only-other --libs-only-l umlautix |
    sed 's/-lumlautix//') -o "$work/example-static" 2>"$work/cc.err"; then
    mv "$moved" "$moved.away"
    [ "$("$work/example-static")" = "$want" ] || fail "the static example printed something else"
    mv "$moved.away" "$moved"
else
    fail "the example does not build against the static library: $(cat "$work/cc.err")"
fi
unset PKG_CONFIG_PATH

# INSTALL.md's own commands for the library, as they stand, with the
# moved prefix for ~/.local: the program they build runs without
# LD_LIBRARY_PATH.
block=$(sed -n '/^## The library/,/^## /p' "$UMX_SOURCE/INSTALL.md" | sed -n '/^```sh$/,/^```$/p' |
    sed '1d;$d' | sed "s|~/.local|$moved|g")
[ -n "$block" ] || fail "INSTALL.md has no commands for the library"
mkdir -p "$work/as-written/examples"
cp "$UMX_SOURCE/examples/convert_cp437.c" "$work/as-written/examples/"
if [ -n "$sanitize" ]; then
    :  # a sanitized library needs the sanitizer's runtime, which the commands do not name
elif (cd "$work/as-written" && bash -euc "$block" >"$work/as-written.out" 2>&1); then
    [ "$(cat "$work/as-written.out")" = "$want" ] ||
        fail "INSTALL.md's example printed '$(cat "$work/as-written.out")'"
else
    fail "INSTALL.md's example fails as written: $(cat "$work/as-written.out")"
fi

# A prefix Python does not look in: the install says what to set, and
# that is enough to import the module.
if [ -x /usr/bin/python3 ] && grep -q 'set PYTHONPATH=' "$SCRATCH/install.log"; then
    site=$(sed -n 's/.*set PYTHONPATH=\([^ ]*\) to import umlautix.*/\1/p' "$SCRATCH/install.log")
    site=${site/#$prefix/$moved}
    # A sanitized library cannot be loaded without its runtime first: the
    # module must then be found there, not run.
    probe='import umlautix; umlautix.decode(b"x")'
    [ -z "$sanitize" ] ||
        probe='import importlib.util, sys; sys.exit(importlib.util.find_spec("umlautix") is None)'
    PYTHONPATH=$site /usr/bin/python3 -c "$probe" 2>"$work/py.err" ||
        fail "PYTHONPATH=$site as the install said, and still: $(cat "$work/py.err")"
elif [ -x /usr/bin/python3 ]; then
    fail "the install into $prefix does not say where Python finds the module: $(cat "$SCRATCH/install.log")"
fi

# man finds the pages under the prefix (man-db, where it is installed).
if command -v man >/dev/null 2>&1; then
    for page in umx umlautix; do
        found=$(MANPATH="$moved/share/man" man -w "$page" 2>/dev/null)
        [ "$found" = "$moved/share/man/man1/$page.1" ] ||
            fail "man -w $page found '$found'"
    done
    MANPATH="$moved/share/man" MANWIDTH=80 man umx-resources 2>&1 | grep -q '^ *umx-resources EXECUTABLE' ||
        fail "man umx-resources does not show the umlautix page"
fi

# --- Uninstall: the manifest names every installed file.
mv "$moved" "$prefix"
xargs -d '\n' rm -f <"$SCRATCH/manifest"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "left after uninstalling with install_manifest.txt: $left"
grep -v "^$prefix/" "$SCRATCH/manifest" && fail "the manifest names files outside the prefix"

finish
