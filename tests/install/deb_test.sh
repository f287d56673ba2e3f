#!/bin/bash
# Builds the Debian package with cpack into a scratch folder, checks its
# control fields and contents, unpacks it with dpkg-deb -x (nothing is
# installed on the machine) and converts a sample with the unpacked umx.
#
# deb_test.sh BUILD_DIR VERSION SUMMARY [SANITIZERS]   (those the build was made with)
# Environment: UMX_SOURCE, the source root.
. "$(dirname "$0")/lib.sh"

build=$1 version=$2 summary=$3 sanitized=${4:-}
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need file file
need readelf binutils
scratch
unset LD_LIBRARY_PATH

if ! "${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$SCRATCH/pkg" \
    >"$SCRATCH/cpack.log" 2>&1; then
    cat "$SCRATCH/cpack.log" >&2
    fail "cpack -G DEB failed"
    finish
fi
debs=("$SCRATCH"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single .deb: ${debs[*]}"; finish; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "umlautix_${version}_$arch.deb" ] || fail "package file named $(basename "$deb")"

# --- Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = umlautix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ $(field Maintainer) == *?' <'*@*'>' ]] || fail "Maintainer: $(field Maintainer)"
description=$(field Description)
[ "$(head -n1 <<<"$description")" = "$summary" ] || fail "Description's synopsis: $(head -n1 <<<"$description")"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no long text"
# Computed by dpkg-shlibdeps: the C and C++ runtimes, each with a version.
depends=$(field Depends)
for lib in libc6 libstdc++6; do
    [[ ", $depends" == *", $lib (>= "[0-9]*")"* ]] || fail "Depends lacks $lib (>= ...): '$depends'"
done
[[ $depends == *umx_platform* ]] && fail "Depends names the private platform library: '$depends'"
# The desktop's window, where the build has it, brings GTK 4 and libadwaita.
if dpkg-deb -c "$deb" | grep -q '/umx-gtk\.so$'; then
    for lib in libgtk-4-1 libadwaita-1-0; do
        [[ ", $depends" == *", $lib (>= "[0-9]*")"* ]] || fail "Depends lacks $lib (>= ...): '$depends'"
    done
fi

# --- Contents, unpacked into a scratch folder.
root=$SCRATCH/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for f in usr/bin/umx usr/share/man/man1/umx.1 usr/share/man/man1/umlautix.1 \
    usr/share/bash-completion/completions/umx usr/share/zsh/vendor-completions/_umx; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
# Debian's zsh looks there for packaged completions.
if command -v zsh >/dev/null 2>&1; then
    zsh -fc 'print -l $fpath' | grep -qx /usr/share/zsh/vendor-completions ||
        fail "zsh's fpath lacks /usr/share/zsh/vendor-completions"
fi
addon=$(cd "$root" && find usr/lib -name umlautix-addon.so)
platform=$(cd "$root" && find usr/lib -name libumx_platform.so)
[[ $addon == usr/lib*/umlautix/umlautix-addon.so ]] || fail "add-on at '/$addon'"
[ "$(dirname "$platform")" = "$(dirname "$addon")" ] || fail "platform library at '/$platform'"
# Nothing of the build tree, and no test programs.
[ -z "$(cd "$root" && find . -name '*_test' -o -name '*.a')" ] || fail "the package holds test programs or archives"
readelf -d "$root/usr/bin/umx" | grep -q "$build" && fail "umx's run path points into the build tree"

work=$SCRATCH/work
mkdir "$work"
cp "$UMX_SOURCE/examples/gruss-ansi.txt" "$work/"
"$root/usr/bin/umx" "$work/gruss-ansi.txt" >"$work/out" 2>"$work/err"
status=$?
check "the unpacked umx exits $status: $(cat "$work/err")" test "$status" -eq 0
check_converted "$work/gruss-ansi.txt" "$UMX_SOURCE/examples/expected/gruss-ansi.txt" gruss-ansi.txt ANSI
[ "$("$root/usr/bin/umx" --version | head -n 1)" = "umx (Umlautix) $version" ] || fail "the unpacked umx --version is not $version"

# The Python module where Debian's python3 takes packaged modules from,
# finding the package's library.  A sanitized build's library needs the
# sanitizers' runtime loaded first, which a plain python3 does not do: the
# module is checked with the plain build.
if [ -x /usr/bin/python3 ] && [ -z "$sanitized" ]; then
    site=$root/usr/lib/python3/dist-packages
    [ -f "$site/umlautix/__init__.py" ] || fail "the package lacks /usr/lib/python3/dist-packages/umlautix"
    found=$(PYTHONPATH=$site /usr/bin/python3 -s -c 'import sys, umlautix
print(umlautix.detect(open(sys.argv[1], "rb").read()).source)' "$UMX_SOURCE/examples/gruss-ansi.txt" 2>&1)
    [ "$found" = ansi ] || fail "the packaged module detects '$found' in gruss-ansi.txt"
fi

finish
