#!/usr/bin/env bash
# Sets up, builds and runs the batch pipeline on a synthetic demo deployment:
# synthesise -> extract plan files -> file information -> load and summarise -> process ->
# contour and time-series pictures -> export raw and processed data. Outputs go to demo-output/ (or $1).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
out="${1:-$here/demo-output}"
"$here/scripts/setup.sh" "$build"
tidalis="$build/bin/tidalis"

rm -rf "$out"; mkdir -p "$out"
step() { printf '\n=== %s\n' "$*"; }

step "Synthesising a demo deployment"
"$tidalis" synth "$out/demo.kelpa" --scenario demo --seed 1

step "Extracting plan files"
"$tidalis" extract "$out/demo.kelpa" --split yes --reextract yes

plan="$(ls "$out"/*_A0.prf 2>/dev/null | head -n 1 || true)"
[ -n "$plan" ] || plan="$(ls "$out"/*.prf | head -n 1)"

step "File information of $(basename "$plan")"
"$tidalis" info "$plan"

if "$tidalis" series --help >/dev/null 2>&1; then
  step "Loading $(basename "$plan") (first rows of the time series; statistics)"
  "$tidalis" series "$plan" --series 1,30 --cell 0 --stats | head -n 6
fi

if "$tidalis" process --help >/dev/null 2>&1; then
  step "Processing $(basename "$plan")"
  "$tidalis" process "$plan"
fi

if [ -x "$build/bin/tidalis-plot" ]; then
  step "Drawing a contour and a time series of $(basename "$plan")"
  "$tidalis" plot "$plan" --graph contour --out "$out/contour.png"
  "$tidalis" plot "$plan" --graph timeseries --bands speed-direction,sensors,attitude --cells 0 \
    --out "$out/timeseries.png"
fi

if "$tidalis" export-raw --help >/dev/null 2>&1; then
  step "Exporting raw data"
  mkdir -p "$out/export-raw"
  "$tidalis" export-raw "$plan" --dest "$out/export-raw" --files hdr,v,a,c,sen,dat,csv,nmea
fi

wpb="${plan%.prf}.wpb"
if [ -f "$wpb" ] && "$tidalis" export-processed --help >/dev/null 2>&1; then
  step "Exporting processed data"
  mkdir -p "$out/export-processed"
  "$tidalis" export-processed "$wpb" --dest "$out/export-processed" --files hdr,v,a,c,sen,dat,csv,nmea
fi

if "$tidalis" workspace --help >/dev/null 2>&1; then
  step "Writing a workspace for the data set"
  "$tidalis" workspace --new "$plan" --out "$out/demo.qpw"
  "$tidalis" workspace "$out/demo.qpw" | head -n 5
fi

workspace="$out/demo.qpw"
if "$tidalis" workspace --help >/dev/null 2>&1; then
  step "Workspace of the demo data set"
  "$tidalis" workspace --new "$plan" --out "$workspace"
fi

step "Outputs"
find "$out" -type f | sort | sed "s|^$here/||"

viewer="$build/bin/tidalis-viewer"
if [ -x "$viewer" ] && [ -f "$workspace" ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    step "Opening the desktop program on $(basename "$workspace")"
    nohup "$viewer" "$workspace" >/dev/null 2>&1 &
    echo "tidalis-viewer is running (pid $!)."
  else
    step "The desktop program"
    echo "No display here. On a desktop, open the demo data set with:"
    echo "  $viewer $workspace"
    echo "or, without a desktop, in a virtual one:"
    echo "  Xvfb :99 & DISPLAY=:99 $viewer $workspace"
  fi
fi
