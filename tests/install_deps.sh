#!/bin/bash
# Installs the Debian packages a job needs, when some are missing.  As root
# it installs them with apt-get; otherwise it prints the apt-get line to run
# as root and fails.  On a system without dpkg-query (not Debian-like) it
# cannot ask for packages: it says so, and goes on when the build's own
# tools (cmake, a C++ compiler, make) are there, else names the missing ones
# and fails.
#
# install_deps.sh [demo|tests]   (default tests)
#   demo   what building umx and its add-on needs (examples/demo.sh)
#   tests  that and what the whole suite needs (tests/run_all.sh)
set -euo pipefail

demo=(
  cmake g++ make                          # build
  libgtk-4-dev libadwaita-1-dev libpng-dev  # the desktop's window (GTK 4), icons
)
# python3 is not among them: the Python module is built and installed
# when Debian's python3 is there; the suite tests it with the packages below.
tests=(
  "${demo[@]}"
  libgtest-dev                            # unit tests
  tmux                                    # terminal tests of the alerts
  util-linux                              # prlimit: memory-bounded runs
  xvfb xdotool weston                     # the window on X11 and on Wayland
  dbus-daemon python3-dbus python3-gi     # a private session bus, a stand-in notification server
  at-spi2-core python3-pyatspi            # the window as a screen reader reads it
  chromium                                # renders the survey's page
  desktop-file-utils                      # file-manager entries
  groff-base man-db dpkg dpkg-dev file binutils  # manual pages, package
  pkg-config gcc                          # a C program built against libumlautix
  abigail-tools                           # abidiff: the library against the last release
  bash-completion zsh                     # completions
  clang libclang-rt-dev                   # fuzzing (libFuzzer of the default clang)
  fonts-dejavu-core                       # a font for the window and the page
  python3 python3-pytest                  # the Python module and tests
  python3-distributed python3-dask        # the Dask example on a local cluster
  parallel                                # the recipe for many hosts
  strace                                  # the system calls of a short Python decode
  bindfs                                  # a FUSE file system without RENAME_NOREPLACE
)

case ${1:-tests} in
  demo) packages=("${demo[@]}") ;;
  tests) packages=("${tests[@]}") ;;
  *) echo "usage: $0 [demo|tests]" >&2; exit 2 ;;
esac

say() { echo "install_deps.sh: $*" >&2; }

if ! command -v dpkg-query >/dev/null 2>&1; then
  say "no dpkg-query here, so the Debian packages this needs cannot be checked: ${packages[*]}"
  absent=()
  for tool in cmake make; do
    command -v "$tool" >/dev/null 2>&1 || absent+=("$tool")
  done
  command -v g++ >/dev/null 2>&1 || command -v c++ >/dev/null 2>&1 || absent+=("g++")
  if [ ${#absent[@]} -ne 0 ]; then
    say "missing: ${absent[*]}; install them (CMake 3.25 or later, g++ 12 or later, make) with this system's package manager"
    exit 1
  fi
  say "cmake, a C++ compiler and make are here; going on with what is installed"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -ne 0 ]; then
  say "missing Debian packages; as root run: apt-get update && ${cmd[*]}"
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  say "missing Debian packages, and no apt-get here to install them: ${missing[*]}"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt-get (an unattended upgrade, a second job) may hold the
# package lock for a while: wait for it instead of failing at once.
wait_lock=(-o DPkg::Lock::Timeout=600)
apt-get "${wait_lock[@]}" update -qq || true
apt-get "${wait_lock[@]}" "${cmd[@]:1}" </dev/null
