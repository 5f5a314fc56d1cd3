#!/usr/bin/env bash
# Sets up, builds and runs the batch pipeline on a synthetic demo deployment:
# synthesise -> extract plan files -> file information -> load and summarise -> process ->
# contour and time-series pictures -> export raw and processed data, also as NetCDF. Outputs go to
# demo-output/ (or $1).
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
  # Through a file: head closing the pipe early would end the command with SIGPIPE.
  "$tidalis" series "$plan" --series 1,30 --cell 0 --stats > "$out/series.csv"
  head -n 6 "$out/series.csv"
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

if "$tidalis" export-netcdf --help >/dev/null 2>&1; then
  step "Writing the deployment as NetCDF-4 (CF-1.8): demo.nc, demo_processed.nc"
  "$tidalis" export-netcdf "$plan" --out "$out/demo.nc"
  [ -f "$wpb" ] && "$tidalis" export-netcdf "$wpb" --out "$out/demo_processed.nc"
  if command -v ncdump >/dev/null; then ncdump -h "$out/demo.nc" | grep -E '^(dimensions|variables)|^[[:space:]]+(time|beam|cell) = |float (speed|east|velocity_beam)\(|:(Conventions|instrument|time_coverage_start) '; fi
fi

if "$tidalis" workspace --help >/dev/null 2>&1; then
  step "Writing a workspace for the data set"
  "$tidalis" workspace --new "$plan" --out "$out/demo.qpw"
  "$tidalis" workspace "$out/demo.qpw" | head -n 5
fi

step "Outputs"
find "$out" -type f | sort | sed "s|^$here/||"
