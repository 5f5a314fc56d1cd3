#!/usr/bin/env bash
# Sets up, builds and runs the batch pipeline on a synthetic demo deployment:
# synthesise -> extract plan files -> file information -> load and summarise -> process -> QARTOD summary ->
# contour and time-series pictures -> export raw and processed data, also as NetCDF ->
# workspace; with a display it then opens the desktop program on that workspace. Outputs go
# to demo-output/ (or $1).
# TIDALIS_SKIP_SETUP=1 uses the tree already built in $BUILD_DIR (default build/).
#
# Every step runs one command whose output goes to the terminal or to a file; long outputs are
# written to a file and shown with `head` on that file. (A `cmd | head` pipeline would stop
# the script under pipefail whenever head exits before cmd has written everything.)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
out="${1:-$here/demo-output}"
if [ "${TIDALIS_SKIP_SETUP:-0}" != 1 ]; then
  "$here/scripts/setup.sh" "$build"
fi
tidalis="$build/bin/tidalis"
[ -x "$tidalis" ] || { echo "No $tidalis: run scripts/setup.sh first." >&2; exit 1; }

rm -rf "$out"; mkdir -p "$out"
step() { printf '\n=== %s\n' "$*"; }

step "Synthesising a demo deployment"
"$tidalis" synth "$out/demo.kelpa" --scenario demo --seed 1

step "Extracting plan files"
"$tidalis" extract "$out/demo.kelpa" --split yes --reextract yes

step "Recording the deployment: a fictional bottom-mounted mooring (demo.deployment.json)"
"$tidalis" deployment "$out/demo.kelpa" --no-defaults \
  --set station_id=KB01 --set station_name="Kerbrat Bank mooring KB01" \
  --set latitude="48 12.500 N" --set longitude="4 29.166 W" \
  --set water_depth=42 --set height_above_bottom=0.8 --set magnetic_declination=-1.2 \
  --set platform=bottom_mount --set platform_name="Kerbrat Bank bottom frame KB01" \
  --set creator_name="Moorings team, Example Ocean Observatory" --set creator_institution="Example Ocean Observatory" \
  --set creator_email=moorings@example.org --set creator_url=https://www.example.org \
  --set creator_country=France --set creator_sector=academic \
  --set publisher_name="Example Marine Data Centre" --set publisher_institution="Example Marine Data Centre" \
  --set publisher_email=data@example.org --set publisher_url=https://data.example.org --set publisher_country=France \
  --set license=CC-BY-4.0 --set naming_authority=org.example --set id=kerbrat-bank-kb01-demo \
  --set infoUrl=https://data.example.org/moorings/kb01 --set project="Example coastal currents (demo)" \
  --set keywords="ocean currents, current profiler, mooring" \
  --set comment="Synthetic demo deployment; every name, address and position here is invented."

# The averaged profiles of the first segment's main plan.
plan="$out/demo_A0.prf"
[ -f "$plan" ] || { echo "Extraction wrote no $plan." >&2; exit 1; }

step "File information of $(basename "$plan")"
"$tidalis" info "$plan"

step "Loading $(basename "$plan") (first rows of the time series in series.csv; statistics)"
"$tidalis" series "$plan" --series 1,30 --cell 0 --stats >"$out/series.csv"
head -n 6 "$out/series.csv"

step "Processing $(basename "$plan")"
"$tidalis" process "$plan"

step "QARTOD quality control of $(basename "$plan") (the manual's example thresholds): points per test and flag"
"$tidalis" qc "$plan" --summary

step "Drawing a contour and a time series of $(basename "$plan")"
"$tidalis" plot "$plan" --graph contour --out "$out/contour.png"
"$tidalis" plot "$plan" --graph timeseries --bands speed-direction,sensors,attitude --cells 0 \
  --out "$out/timeseries.png"

step "Exporting raw data"
mkdir -p "$out/export-raw"
"$tidalis" export-raw "$plan" --dest "$out/export-raw" --files hdr,v,a,c,sen,dat,csv,nmea

wpb="${plan%.prf}.wpb"
step "Exporting processed data"
mkdir -p "$out/export-processed"
"$tidalis" export-processed "$wpb" --dest "$out/export-processed" --files hdr,v,a,c,sen,dat,csv,nmea

step "Writing the deployment as NetCDF-4 (CF-1.8): demo.nc, demo_processed.nc"
"$tidalis" export-netcdf "$plan" --out "$out/demo.nc"
"$tidalis" export-netcdf "$wpb" --out "$out/demo_processed.nc"
if command -v ncdump >/dev/null; then
  ncdump -h "$out/demo.nc" >"$out/demo.nc.cdl"
  echo "Header of demo.nc in demo.nc.cdl; its first global attributes:"
  awk '/global attributes/ { shown = 1 } shown && n++ < 14' "$out/demo.nc.cdl"
fi

step "Writing the deployment as NetCDF-4 with the QARTOD flags of the built-in thresholds: demo_qc.nc"
"$tidalis" export-netcdf "$plan" --out "$out/demo_qc.nc" --qc

step "Tidal analysis of $(basename "$plan"): tides.csv, tides.json, tide.csv, residual.csv, depth_average.csv"
"$tidalis" tides "$plan" --format json >"$out/tides.json"
"$tidalis" tides "$plan" --predict "$out/tide.csv" --residual "$out/residual.csv" >"$out/tides.csv"
grep -E '^(cell|10,.*,M2,|pressure,.*,M2,)' "$out/tides.csv"
"$tidalis" series "$plan" --depth-average >"$out/depth_average.csv"

step "Writing a workspace for the data set"
"$tidalis" workspace --new "$plan" --out "$out/demo.qpw"
"$tidalis" workspace "$out/demo.qpw" >"$out/workspace.txt"
head -n 5 "$out/workspace.txt"

step "Outputs"
find "$out" -type f -printf '%P\n' | sort

# The desktop program on the demo workspace.
workspace="$out/demo.qpw"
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
