#!/bin/bash
# Installs the Debian packages a job needs, when some are missing.  As root
# it installs them with apt-get; otherwise it prints the apt-get line to run
# as root and fails.
#
# install_deps.sh [demo|tests]   (default tests)
#   demo   what building umx and its add-on needs (examples/demo.sh)
#   tests  that and what the whole suite needs (tests/run_all.sh)
set -euo pipefail

demo=(
  cmake g++ make                          # build
  libx11-dev libpng-dev                   # X11 back end, icons
)
# python3 is not among them: it only regenerates the samples
# (examples/make_samples.py) and the reference tables
# (tests/profiles/gen_reference.py), which are checked in.
tests=(
  "${demo[@]}"
  libgtest-dev                            # unit tests
  tmux                                    # terminal tests of the alerts
  util-linux                              # prlimit: memory-bounded runs
  xvfb xdotool                            # X11 tests
  desktop-file-utils                      # file-manager entries
  groff-base man-db dpkg-dev file bash-completion zsh  # manual pages, package, completions
  clang libclang-rt-dev                   # fuzzing (libFuzzer of the default clang)
  xfonts-base xfonts-75dpi                # fonts of the X11 status window
)

case ${1:-tests} in
  demo) packages=("${demo[@]}") ;;
  tests) packages=("${tests[@]}") ;;
  *) echo "usage: $0 [demo|tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages; as root run: apt-get update && ${cmd[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
"${cmd[@]}" </dev/null
