#!/usr/bin/env bash
# Installs what the build needs (Debian 12) and builds the project. Prints one line per step;
# the package manager's and the compiler's output go to the log file (build-dir/setup.log).
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"; shift || true
mkdir -p "$build"
log="$build/setup.log"
: >"$log"

# step TEXT COMMAND...: prints TEXT, runs the command with its output in the log; on failure
# shows the end of the log and stops.
step() {
  local text="$1"; shift
  printf '%s ... ' "$text"
  local rc=0
  "$@" >>"$log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "done"
  else
    echo "failed (status $rc); the end of $log:"
    tail -n 40 "$log"
    exit "$rc"
  fi
}

packages=(build-essential g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libcli11-dev nlohmann-json3-dev libbenchmark-dev libnetcdf-dev libhdf5-dev libisal-dev libyaml-cpp-dev libfftw3-dev bc time
          qt6-base-dev qt6-svg-dev libqcustomplot-dev libgl-dev fonts-dejavu-core xvfb xdotool x11-apps ccache universal-ctags)
# ncdump: the demo shows the header of its NetCDF file.
packages+=(netcdf-bin)
missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = "install ok installed" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Missing packages: ${missing[*]}; run this as root or install sudo." >&2; exit 1; }
    SUDO=(sudo)
  fi
  echo "Installing ${#missing[@]} packages with apt-get: ${missing[*]}"
  echo "(package manager output: $log)"
  step "  updating the package lists" "${SUDO[@]}" apt-get update
  step "  installing" "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
step "Configuring the build in $build" \
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
step "Building (a few minutes the first time; compiler output: $log)" cmake --build "$build" -j2
