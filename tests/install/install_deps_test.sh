#!/bin/bash
# tests/install_deps.sh, which the README's two commands run first, on
# machines made up of stand-in commands: what it asks dpkg-query for, what
# it has apt-get install, what it tells a user who is not root, and what
# it says on a system without dpkg-query.  Also that the suite's list
# names every Debian package a test asks for when its tool is missing.
#
# Environment: UMX_SOURCE (the source root).
. "$(dirname "$0")/lib.sh"

scratch
deps=$UMX_SOURCE/tests/install_deps.sh
bin=$SCRATCH/bin
mkdir "$bin"
for tool in bash grep; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
# stub NAME BODY: a stand-in command on the made-up machine's PATH.
stub() {
    printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$bin/$1"
    chmod +x "$bin/$1"
}
# dpkg-query -W -f=... PACKAGE: installed unless named in $SCRATCH/absent.
stub dpkg-query 'p=${!#}; echo "$p" >>"'"$SCRATCH"'/asked"
grep -qx -- "$p" "'"$SCRATCH"'/absent" 2>/dev/null || printf "install ok installed"'
stub apt-get 'echo "$*" >>"'"$SCRATCH"'/apt"'
stub id 'echo "${FAKE_UID:-0}"'
for tool in cmake make g++; do stub "$tool" 'exit 0'; done

# run JOB [VAR=VALUE...]: install_deps.sh JOB on the made-up machine;
# sets status, err (its standard error) and apt (what apt-get was asked).
run() {
    local job=$1
    shift
    rm -f "$SCRATCH/apt" "$SCRATCH/asked"
    env -i PATH="$bin" "$@" "$bin/bash" "$deps" "$job" >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null
    status=$?
    err=$(cat "$SCRATCH/err")
    apt=$(cat "$SCRATCH/apt" 2>/dev/null)
}

# Everything there: nothing said, nothing installed.
: >"$SCRATCH/absent"
run demo
check "all there: status $status ($err)" test "$status" -eq 0
check "all there: says '$err'" test -z "$err"
check "all there: apt-get ran: $apt" test -z "$apt"
for p in cmake g++ make libgtk-4-dev libpng-dev; do
    check "demo: $p is not asked for" grep -qx -- "$p" "$SCRATCH/asked"
done
run tests
check "tests: status $status ($err)" test "$status" -eq 0
# What the tests name when their tool is missing ("need TOOL PACKAGE" in
# the shell tests, need("MODULE", "PACKAGE") in the Python ones, "(Debian
# package NAME)" in the others) is in the list.
mapfile -t wanted < <(
    { grep -rhoE '^need [^ ]+ [^ ]+' "$UMX_SOURCE/tests" | awk '{print $3}'
      grep -rhoE 'need(_tool)?\("[^"]+", "[^"]+"\)' "$UMX_SOURCE/tests" --include='*.py' |
          sed -E 's/.*, "([^"]+)"\)$/\1/'
      grep -rhoE 'Debian package [a-z0-9.+-]+' "$UMX_SOURCE/tests" --include='*.cpp' --include='*.h' |
          awk '{print $3}'; } | sort -u)
check "found no package the tests name" test ${#wanted[@]} -gt 3
for p in cmake g++ make libgtk-4-dev libpng-dev libgtest-dev "${wanted[@]}"; do
    check "tests: $p is not asked for" grep -qx -- "$p" "$SCRATCH/asked"
done

# One package missing, as root: apt-get installs that one alone.
echo libpng-dev >"$SCRATCH/absent"
run demo
check "root, libpng-dev missing: status $status ($err)" test "$status" -eq 0
check "root: apt-get was asked '$apt'" grep -qx -- '-o DPkg::Lock::Timeout=600 install -y --no-install-recommends libpng-dev' "$SCRATCH/apt"
check "root: apt-get update waits for the lock: '$apt'" grep -qx -- '-o DPkg::Lock::Timeout=600 update -qq' "$SCRATCH/apt"

# Not root: the line to run, and a failure; nothing installed.
run demo FAKE_UID=1000
check "not root: status $status" test "$status" -eq 1
check "not root: says '$err'" grep -qF 'as root run: apt-get update && apt-get install -y --no-install-recommends libpng-dev' "$SCRATCH/err"
check "not root: apt-get ran: $apt" test -z "$apt"

# Root, but no apt-get: names what is missing instead of a shell error.
mv "$bin/apt-get" "$SCRATCH/apt-get.away"
run demo
check "no apt-get: status $status" test "$status" -eq 1
check "no apt-get: says '$err'" grep -qE 'no apt-get here.*libpng-dev' "$SCRATCH/err"
mv "$SCRATCH/apt-get.away" "$bin/apt-get"

# No dpkg-query: the packages cannot be checked, and it says so; with the
# build's tools there it goes on, without one it names it and fails.  It
# installs nothing either way.
rm "$bin/dpkg-query"
run demo
check "no dpkg-query, tools there: status $status ($err)" test "$status" -eq 0
check "no dpkg-query: says '$err'" grep -qF 'no dpkg-query here' "$SCRATCH/err"
check "no dpkg-query: apt-get ran: $apt" test -z "$apt"
rm "$bin/cmake"
run tests
check "no dpkg-query, no cmake: status $status" test "$status" -eq 1
check "no dpkg-query, no cmake: says '$err'" grep -qE 'missing: cmake' "$SCRATCH/err"
check "no dpkg-query, no cmake: apt-get ran: $apt" test -z "$apt"

finish
