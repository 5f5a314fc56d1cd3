#!/usr/bin/env bash
# Runs every benchmark next to its baseline, in one run, on synthetic data.
#   bench/run.sh [data-dir]     (default: bench-data/ in the repository, removed at the end)
# Environment: RAW_MB (size of the raw file, default 1100), KEEP=1 keeps the data.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
data="${1:-$here/bench-data}"
raw_mb="${RAW_MB:-1100}"
"$here/scripts/setup.sh" "$build" -DTIDALIS_BUILD_BENCH=ON
tidalis="$build/bin/tidalis"; bench="$build/bin/bench_tidalis"
rm -rf "$data"; mkdir -p "$data"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$data"' EXIT

mib() { echo "scale=1; $(stat -c %s "$1") / 1048576" | bc; }
# best of three wall times (seconds) of a command
best3() { local best=""; for _ in 1 2 3; do
    local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
    local t; t=$(echo "$e - $s" | bc); if [ -z "$best" ] || (( $(echo "$t < $best" | bc) )); then best=$t; fi
  done; echo "$best"; }
rate() { echo "scale=1; $1 / 1048576 / $2" | bc; }

echo "== data"
"$tidalis" synth "$data/bench.kelpa" --scenario bench --seed 7 --cells 32 --beams 4 --size-mb "$raw_mb" | head -n 3
raw="$data/bench.kelpa"; raw_bytes=$(stat -c %s "$raw")
cat "$raw" > /dev/null   # warm the cache

echo; echo "== raw walk (every checksum) vs cat, warm cache, best of 3"
t_cat=$(best3 sh -c "cat '$raw' > /dev/null")
t_walk=$(best3 "$bench" raw-walk "$raw")
printf 'cat       %6.2f s  %7.1f MiB/s\nraw walk  %6.2f s  %7.1f MiB/s  (%.2fx cat)\n' \
  "$t_cat" "$(rate $raw_bytes $t_cat)" "$t_walk" "$(rate $raw_bytes $t_walk)" "$(echo "$t_walk / $t_cat" | bc -l)"

echo; echo "== extraction vs cp into the same folder"
t_cp=$(best3 sh -c "cp '$raw' '$data/copy.kelpa' && sync '$data/copy.kelpa'"); rm -f "$data/copy.kelpa"
extract_once() { rm -f "$data"/bench*_??.prf; "$tidalis" extract "$raw" --split yes --reextract yes >/dev/null && sync -f "$data"; }
t_ex=$(best3 extract_once)
rss_ex=$(/usr/bin/time -f %M "$tidalis" extract "$raw" --split yes --reextract yes 2>&1 >/dev/null | tail -n 1)
printf 'cp         %6.2f s\nextraction %6.2f s  (%.2fx cp)  peak RSS %.1f MiB\n' \
  "$t_cp" "$t_ex" "$(echo "$t_ex / $t_cp" | bc -l)" "$(echo "$rss_ex / 1024" | bc -l)"
ls -l "$data"/*.prf | awk '{printf "  %-40s %8.1f MiB\n", $9, $5/1048576}'

# A smaller deployment for the per-profile work: the largest plan file of a ~350 MiB raw file.
plan_of() { # cells -> path of the largest plan file
  local dir="$data/c$1"; mkdir -p "$dir"
  "$tidalis" synth "$dir/bench.kelpa" --scenario bench --seed 7 --cells "$1" --beams 4 --size-mb "${PLAN_MB:-350}" >/dev/null
  "$tidalis" extract "$dir/bench.kelpa" --split yes --reextract yes >/dev/null
  rm -f "$dir/bench.kelpa"; ls -S "$dir"/*.prf | head -n 1; }
rm -f "$data"/*.prf
plan=$(plan_of 32); plan_bytes=$(stat -c %s "$plan")
echo; echo "== plan file for loading and export: $(basename "$plan") ($(mib "$plan") MiB)"
"$tidalis" info "$plan" | grep -E 'Beams|Cells|Kind' | head -n 4

echo; echo "== loading (whole span, default view settings) vs bare checksum walk of the mapped file"
t_pw=$(best3 "$bench" plan-walk "$plan")
t_ld=$(best3 "$bench" load "$plan")
"$bench" load "$plan"
printf 'checksum walk %6.2f s  %7.1f MiB/s\nload          %6.2f s  %7.1f MiB/s  (%.2fx walk)\n' \
  "$t_pw" "$(rate $plan_bytes $t_pw)" "$t_ld" "$(rate $plan_bytes $t_ld)" "$(echo "$t_ld / $t_pw" | bc -l)"

echo; echo "== raw export of all file kinds (raw pings) vs cat of the input and a plain write of the same bytes"
mkdir -p "$data/exp"
export_once() { rm -rf "$data/exp"/*; "$tidalis" export-raw "$plan" --dest "$data/exp" --files hdr,v,a,c,sen,dat,csv,nmea --raw-pings >/dev/null; }
t_exp=$(best3 export_once)
out_bytes=$(du -sb "$data/exp" | cut -f1)
t_cat2=$(best3 sh -c "cat '$plan' > /dev/null")
t_wr=$(best3 sh -c "head -c $out_bytes /dev/zero > '$data/plain.out'"); rm -f "$data/plain.out"
printf 'cat input     %6.2f s  %7.1f MiB/s\nplain write   %6.2f s  %7.1f MiB/s (%s MiB)\nexport        %6.2f s  input %7.1f MiB/s  output %7.1f MiB/s\n' \
  "$t_cat2" "$(rate $plan_bytes $t_cat2)" "$t_wr" "$(rate $out_bytes $t_wr)" "$(echo "$out_bytes/1048576" | bc)" \
  "$t_exp" "$(rate $plan_bytes $t_exp)" "$(rate $out_bytes $t_exp)"

echo; echo "== NetCDF export (whole span, default view settings) vs the load alone, same plan file"
t_nc=$(best3 "$tidalis" export-netcdf "$plan" --out "$data/plan.nc")
nc_bytes=$(stat -c %s "$data/plan.nc"); rm -f "$data/plan.nc"
printf 'load (bench)            %6.2f s\ntidalis export-netcdf   %6.2f s  (%.2fx the load; goal <= 1.5x)\n' \
  "$t_ld" "$t_nc" "$(echo "$t_nc / $t_ld" | bc -l)"
printf 'plan file %8.1f MiB   .nc %8.1f MiB  (%.1f%% of the plan file)\n' \
  "$(mib "$plan")" "$(echo "scale=1; $nc_bytes / 1048576" | bc)" "$(echo "100 * $nc_bytes / $plan_bytes" | bc -l)"
echo "deflate levels (load and write timed apart in one process; CPU seconds steadier on a shared machine):"
for level in 0 1 2 4 6; do
  "$bench" export-netcdf "$plan" "$level" | sed -n 's/.*load_seconds=\([^ ]*\) write_seconds=\([^ ]*\) load_cpu=\([^ ]*\) write_cpu=\([^ ]*\) level=\([^ ]*\) points=[^ ]* nc_bytes=\([^ ]*\).*/\5 \1 \2 \3 \4 \6/p' |
    while read -r lv ls ws lc wc nb; do
      printf '  level %s  load %5.2f s  write %5.2f s (%.2fx)  cpu load %5.2f write %5.2f (%.2fx)  %8.1f MiB\n' \
        "$lv" "$ls" "$ws" "$(echo "$ws / $ls" | bc -l)" "$lc" "$wc" "$(echo "$wc / $lc" | bc -l)" "$(echo "scale=1; $nb / 1048576" | bc)"
    done
  rm -f "${plan%.*}_netcdf.nc"
done

echo; echo "== processing (profiles per second), map-to-vertical off and on, vs the raw-export walk"
rm -rf "$data/exp" "$data/c32"; mkdir -p "$data/exp"
plan=$(plan_of 40); plan_bytes=$(stat -c %s "$plan")
echo "plan file: $(basename "$plan") ($(mib "$plan") MiB)"; "$tidalis" info "$plan" | grep -E 'Beams|Cells' | head -n 2
profiles=$("$bench" plan-walk "$plan" | sed -n 's/.*records=\([0-9]*\).*/\1/p')
t_off=$(best3 "$tidalis" process "$plan" --set remove-tilt-effects=0)
t_on=$(best3 "$tidalis" process "$plan" --set remove-tilt-effects=1)
t_rw=$(best3 sh -c "rm -rf '$data/exp'/*; '$tidalis' export-raw '$plan' --dest '$data/exp' --files sen")
printf 'profiles %s\nraw-export walk (sensors)  %6.2f s  %9.0f profiles/s\nprocessing, tilt off       %6.2f s  %9.0f profiles/s\nprocessing, tilt on        %6.2f s  %9.0f profiles/s\n' \
  "$profiles" "$t_rw" "$(echo "$profiles / $t_rw" | bc -l)" "$t_off" "$(echo "$profiles / $t_off" | bc -l)" \
  "$t_on" "$(echo "$profiles / $t_on" | bc -l)"

echo; echo "== chart redraws (offscreen Qt), each next to a plain QImage fill of the same pixels"
# Also runs on its own: $build/bin/bench_chart
if [ -x "$build/bin/bench_chart" ]; then
  QT_QPA_PLATFORM=offscreen "$build/bin/bench_chart" 2>&1 | grep -v '^QStandardPaths'
else
  echo "bench_chart was not built (it needs Qt and QCustomPlot)"
fi
