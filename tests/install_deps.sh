#!/bin/bash
# Installs the Debian packages the build and the tests need, when some are
# missing.  Needs root (or sudo); otherwise prints the command to run.
set -euo pipefail

# python3 is not among them: it only regenerates the samples
# (examples/make_samples.py) and the reference tables
# (tests/profiles/gen_reference.py), which are checked in.
packages=(
  cmake g++ make libgtest-dev             # build and unit tests
  libx11-dev libpng-dev                   # X11 back end, icons
  tmux                                    # terminal tests of the alerts
  xvfb xdotool                            # X11 tests
  desktop-file-utils                      # file-manager entries
  groff-base man-db dpkg-dev file bash-completion zsh  # manual pages, package, completions
  clang libclang-rt-dev                   # fuzzing (libFuzzer of the default clang)
  xfonts-base xfonts-75dpi                # fonts of the X11 status window
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  "${cmd[@]}" </dev/null
elif command -v sudo >/dev/null; then
  sudo apt-get update -qq || true
  sudo "${cmd[@]}"
else
  echo "Missing packages; as root run: ${cmd[*]}" >&2
  exit 1
fi
