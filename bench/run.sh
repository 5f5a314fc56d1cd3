#!/usr/bin/env bash
# Runs every benchmark next to its baseline, in one run, on synthetic data.
#   bench/run.sh [data-dir]     (default: bench-data/ in the repository, removed at the end)
# Environment: RAW_MB (size of the raw file, default 1100), PLAN_MB (raw size behind the plan
# files of the loading and processing sections, default 350), KEEP=1 keeps the data,
# SECTIONS (default "walk extract load export process netcdf qc chart tides"), SKIP_SETUP=1 uses the build as it is,
# REF_TIDALIS (and REF_LD_LIBRARY_PATH): the command line of an earlier build whose processed
# file the current one must equal byte for byte.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
data="${1:-$here/bench-data}"
raw_mb="${RAW_MB:-1100}"
sections="${SECTIONS:-walk extract load export process netcdf qc chart tides}"
[ "${SKIP_SETUP:-0}" = 1 ] || "$here/scripts/setup.sh" "$build" -DTIDALIS_BUILD_BENCH=ON
tidalis="$build/bin/tidalis"; bench="$build/bin/bench_tidalis"
rm -rf "$data"; mkdir -p "$data"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$data"' EXIT

want() { case " $sections " in *" $1 "*) return 0;; esac; return 1; }
mib() { echo "scale=1; $(stat -c %s "$1") / 1048576" | bc; }
# best of three wall times (seconds) of a command
best3() { local best=""; for _ in 1 2 3; do
    local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
    local t; t=$(echo "$e - $s" | bc); if [ -z "$best" ] || (( $(echo "$t < $best" | bc) )); then best=$t; fi
  done; echo "$best"; }
# wall time (seconds) of one run of a command
best1() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc; }
rate() { echo "scale=1; $1 / 1048576 / $2" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
# field NAME FILE: the value of NAME=... on the line of the bench driver in FILE
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" "$2" | head -n 1; }
# best of three runs of the bench driver; the output of the fastest run goes to the file named first
bench_best3() { local outf="$1"; shift; local best="" tmp="$data/.bench.out"
  for _ in 1 2 3; do "$bench" "$@" >"$tmp"; local t; t=$(field seconds "$tmp")
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc) )); then best=$t; cp "$tmp" "$outf"; fi; done; }
# first lines of a command's output (written to a file first: no broken pipe under pipefail)
first_lines() { local n="$1"; shift; local tmp="$data/.lines"; "$@" >"$tmp"; head -n "$n" "$tmp"; }

echo "== machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

raw="$data/bench.kelpa"
if want walk || want extract; then
  echo "== data"
  first_lines 3 "$tidalis" synth "$raw" --scenario bench --seed 7 --cells 32 --beams 4 --size-mb "$raw_mb"
  raw_bytes=$(stat -c %s "$raw")
  cat "$raw" > /dev/null   # warm the cache
  sync "$raw"              # and let its writing end before anything is timed
fi

if want walk; then
  echo; echo "== raw walk (every checksum) vs cat, warm cache, best of 3"
  t_cat=$(best3 sh -c "cat '$raw' > /dev/null")
  t_walk=$(best3 "$bench" raw-walk "$raw")
  printf 'cat       %6.2f s  %7.1f MiB/s\nraw walk  %6.2f s  %7.1f MiB/s  (%.2fx cat)\n' \
    "$t_cat" "$(rate $raw_bytes $t_cat)" "$t_walk" "$(rate $raw_bytes $t_walk)" "$(echo "$t_walk / $t_cat" | bc -l)"
fi

if want extract; then
  echo; echo "== extraction vs cp into the same folder, both with sync, in turns, best of 5"
  # In turns, best of 5 each: the disk's speed drifts from minute to minute, and both must see
  # the same disk.
  # Each side syncs what it wrote (not the whole file system, which may hold other writes).
  extract_once() { rm -f "$data"/bench*_??.prf; "$tidalis" extract "$raw" --split yes --reextract yes >/dev/null && sync "$data"/bench*_??.prf; }
  t_cp=""; t_ex=""
  for _ in 1 2 3 4 5; do
    t=$(best1 sh -c "cp '$raw' '$data/copy.kelpa' && sync '$data/copy.kelpa'"); rm -f "$data/copy.kelpa"
    if [ -z "$t_cp" ] || (( $(echo "$t < $t_cp" | bc) )); then t_cp=$t; fi
    t=$(best1 extract_once)
    if [ -z "$t_ex" ] || (( $(echo "$t < $t_ex" | bc) )); then t_ex=$t; fi
  done
  /usr/bin/time -o "$data/.rss" -f %M "$tidalis" extract "$raw" --split yes --reextract yes >/dev/null
  rss_ex=$(tail -n 1 "$data/.rss")
  printf 'cp         %6.2f s\nextraction %6.2f s  (%.2fx cp)  peak RSS %.1f MiB\n' \
    "$t_cp" "$t_ex" "$(echo "$t_ex / $t_cp" | bc -l)" "$(echo "$rss_ex / 1024" | bc -l)"
  ls -l "$data"/*.prf > "$data/.ls"
  awk '{printf "  %-40s %8.1f MiB\n", $9, $5/1048576}' "$data/.ls"
fi
rm -f "$raw" "$data"/*.prf

# A smaller deployment for the per-profile work: the largest plan file of a ~350 MiB raw file.
plan_of() { # cells -> path of the largest plan file
  local dir="$data/c$1"; mkdir -p "$dir"
  "$tidalis" synth "$dir/bench.kelpa" --scenario bench --seed 7 --cells "$1" --beams 4 --size-mb "${PLAN_MB:-350}" >/dev/null
  "$tidalis" extract "$dir/bench.kelpa" --split yes --reextract yes >/dev/null
  rm -f "$dir/bench.kelpa"; ls -S "$dir"/*.prf > "$dir/.ls"; head -n 1 "$dir/.ls"; }
plan_info() { "$tidalis" info "$1" > "$data/.info"; grep -E 'Beams|Cells|Kind' "$data/.info" | head -n "$2" || true; }

if want load || want export; then
  plan=$(plan_of 32); plan_bytes=$(stat -c %s "$plan")
  echo; echo "== plan file for loading and export: $(basename "$plan") ($(mib "$plan") MiB)"
  plan_info "$plan" 4
fi

if want load; then
  echo; echo "== loading (whole span, default view settings) vs bare checksum walk of the mapped file, best of 3"
  cat "$plan" > /dev/null
  bench_best3 "$data/.pw" plan-walk "$plan"
  bench_best3 "$data/.ld" load "$plan"
  cat "$data/.ld"
  t_pw=$(field seconds "$data/.pw"); t_ld=$(field seconds "$data/.ld")
  c_pw=$(field cpu "$data/.pw"); c_ld=$(field cpu "$data/.ld")
  f_pw=$(field minor_faults "$data/.pw"); f_ld=$(field minor_faults "$data/.ld")
  # cpu: processor time of all threads of the process (the load walks and writes on helpers)
  printf 'checksum walk %6.2f s  %7.1f MiB/s  cpu %6.2f s  page faults %7s\nload          %6.2f s  %7.1f MiB/s  cpu %6.2f s  page faults %7s  (%.2fx walk, target <= 3x)\n' \
    "$t_pw" "$(rate $plan_bytes $t_pw)" "$c_pw" "$f_pw" "$t_ld" "$(rate $plan_bytes $t_ld)" "$c_ld" "$f_ld" "$(ratio $t_ld $t_pw)"
  printf 'memory: peak RSS %s MiB = store %s MiB (%s bytes per point x %s points) + mapped plan file %s MiB + the rest\n' \
    "$(field peak_rss_mib "$data/.ld")" "$(field store_mib "$data/.ld")" "$(field store_bytes_per_point "$data/.ld")" \
    "$(field points "$data/.ld")" "$(mib "$plan")"
fi

if want export; then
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
fi
rm -rf "$data/exp" "$data/c32"

if want process; then
  echo; echo "== processing (profiles per second), map-to-vertical off and on, vs the raw-export walk"
  mkdir -p "$data/exp"
  plan=$(plan_of 40); plan_bytes=$(stat -c %s "$plan")
  echo "plan file: $(basename "$plan") ($(mib "$plan") MiB)"; plan_info "$plan" 2
  "$bench" plan-walk "$plan" > "$data/.pw"; profiles=$(field records "$data/.pw")
  t_off=$(best3 "$tidalis" process "$plan" --set remove-tilt-effects=0)
  t_on=$(best3 "$tidalis" process "$plan" --set remove-tilt-effects=1)
  t_rw=$(best3 sh -c "rm -rf '$data/exp'/*; '$tidalis' export-raw '$plan' --dest '$data/exp' --files sen")
  printf 'profiles %s\nraw-export walk (sensors)  %6.2f s  %9.0f profiles/s\nprocessing, tilt off       %6.2f s  %9.0f profiles/s\nprocessing, tilt on        %6.2f s  %9.0f profiles/s\n' \
    "$profiles" "$t_rw" "$(echo "$profiles / $t_rw" | bc -l)" "$t_off" "$(echo "$profiles / $t_off" | bc -l)" \
    "$t_on" "$(echo "$profiles / $t_on" | bc -l)"
  rm -rf "$data/exp"

  echo; echo "== processing, tilt on: one thread and all cores vs writing and fsyncing the same bytes, best of 3"
  one="$data/one.wpb"; all="$data/all.wpb"
  bench_best3 "$data/.p1" process "$plan" 1 1 "$one"
  bench_best3 "$data/.p0" process "$plan" 1 0 "$all"
  bench_best3 "$data/.q1" qc "$plan" 1
  bench_best3 "$data/.q0" qc "$plan" 0
  out_bytes=$(field out_bytes "$data/.p0")
  bench_best3 "$data/.wf" write-fsync "$data/plain.out" "$out_bytes"; rm -f "$data/plain.out"
  t_p1=$(field seconds "$data/.p1"); t_p0=$(field seconds "$data/.p0"); t_wf=$(field seconds "$data/.wf")
  t_q1=$(field seconds "$data/.q1"); t_q0=$(field seconds "$data/.q0")
  printf 'write+fsync of %s MiB (plain program)  %6.2f s\n' "$(echo "$out_bytes/1048576" | bc)" "$t_wf"
  printf 'processing, one thread                 %6.2f s  %9s profiles/s  (%.2fx write+fsync)\n' \
    "$t_p1" "$(field profiles_per_s "$data/.p1")" "$(ratio $t_p1 $t_wf)"
  printf 'processing, all cores                  %6.2f s  %9s profiles/s  (%.2fx write+fsync, target <= 2x)\n' \
    "$t_p0" "$(field profiles_per_s "$data/.p0")" "$(ratio $t_p0 $t_wf)"
  printf 'screening alone, one thread, tilt on   %6.2f s  %9s profiles/s\n' "$t_q1" "$(field profiles_per_s "$data/.q1")"
  printf 'screening alone, one thread, tilt off  %6.2f s  %9s profiles/s\n' "$t_q0" "$(field profiles_per_s "$data/.q0")"
  printf 'share of the one-thread run: QC %.0f %%, write+fsync %.0f %%\n' \
    "$(echo "100 * $t_q1 / $t_p1" | bc -l)" "$(echo "100 * $t_wf / $t_p1" | bc -l)"
  if cmp -s "$one" "$all"; then echo "byte identity: one thread = all cores ($(sha256sum < "$all" | cut -c1-16))"
  else echo "byte identity: FAILED, one thread and all cores differ"; fi
  if [ -n "${REF_TIDALIS:-}" ]; then
    wpb="${plan%.prf}.wpb"
    LD_LIBRARY_PATH="${REF_LD_LIBRARY_PATH:-}" "$REF_TIDALIS" process "$plan" --set remove-tilt-effects=1 >/dev/null
    mv "$wpb" "$data/ref.wpb"
    "$tidalis" process "$plan" --set remove-tilt-effects=1 >/dev/null
    if cmp -s "$data/ref.wpb" "$wpb"; then echo "byte identity: reference build = this build ($(sha256sum < "$wpb" | cut -c1-16))"
    else echo "byte identity: FAILED, the reference build wrote other bytes"; fi
    rm -f "$data/ref.wpb"
    # Before and after in the same minutes: the whole command of each build, tilt on, best of 3 each.
    t_ref=$(LD_LIBRARY_PATH="${REF_LD_LIBRARY_PATH:-}" best3 "$REF_TIDALIS" process "$plan" --set remove-tilt-effects=1)
    t_new=$(best3 "$tidalis" process "$plan" --set remove-tilt-effects=1)
    printf 'tidalis process, tilt on: reference build %6.2f s, this build %6.2f s (%.2fx)\n' "$t_ref" "$t_new" "$(ratio $t_new $t_ref)"
  fi
  rm -f "$one" "$all"
fi

if want netcdf; then
  plan=$(plan_of 32); plan_bytes=$(stat -c %s "$plan")
  echo; echo "== NetCDF export (whole span, default view settings) vs the load alone, same plan file, best of 3"
  cat "$plan" > /dev/null
  # The load (bench driver) and the whole command (process start, load, export, exit) in turns,
  # so both see the same machine; wall and processor seconds of each.
  # The command builds its chunks while the file loads (no store of the values); peak
  # resident memory of both is reported (the load's includes its store).
  t_ld=""; c_ld=""; t_nc=""; c_nc=""; m_ld=""; m_nc=""
  for _ in 1 2 3; do
    "$bench" load "$plan" > "$data/.ldnc"
    t=$(field seconds "$data/.ldnc"); c=$(field cpu "$data/.ldnc"); m_ld=$(field peak_rss_mib "$data/.ldnc")
    if [ -z "$t_ld" ] || (( $(echo "$t < $t_ld" | bc) )); then t_ld=$t; fi
    if [ -z "$c_ld" ] || (( $(echo "$c < $c_ld" | bc) )); then c_ld=$c; fi
    /usr/bin/time -o "$data/.tnc" -f "%e %U %S %M" "$tidalis" export-netcdf "$plan" --out "$data/plan.nc" >/dev/null
    read -r e u sy m < <(tail -n 1 "$data/.tnc"); c=$(echo "$u + $sy" | bc); m_nc=$(echo "scale=1; $m / 1024" | bc)
    if [ -z "$t_nc" ] || (( $(echo "$e < $t_nc" | bc) )); then t_nc=$e; fi
    if [ -z "$c_nc" ] || (( $(echo "$c < $c_nc" | bc) )); then c_nc=$c; fi
  done
  nc_bytes=$(stat -c %s "$data/plan.nc"); rm -f "$data/plan.nc"
  printf 'load (bench)            %6.2f s  cpu %6.2f s  peak memory %7.1f MiB\ntidalis export-netcdf   %6.2f s  cpu %6.2f s  peak memory %7.1f MiB  (%.2fx the load; goal <= 1.5x)\n' \
    "$t_ld" "$c_ld" "$m_ld" "$t_nc" "$c_nc" "$m_nc" "$(echo "$t_nc / $t_ld" | bc -l)"
  printf 'plan file %8.1f MiB   .nc %8.1f MiB  (%.2f%% of the plan file)\n' \
    "$(mib "$plan")" "$(echo "scale=1; $nc_bytes / 1048576" | bc)" "$(echo "100 * $nc_bytes / $plan_bytes" | bc -l)"
  echo "deflate levels, export of a loaded document as the program's menu does it, best of 3 (load and write timed apart in one process; CPU seconds steadier on a shared machine):"
  for level in 0 1 2 3 4; do
    bench_best3 "$data/.nclv" export-netcdf "$plan" "$level"
    sed -n 's/.*load_seconds=\([^ ]*\) write_seconds=\([^ ]*\) load_cpu=\([^ ]*\) write_cpu=\([^ ]*\) level=\([^ ]*\) points=[^ ]* nc_bytes=\([^ ]*\).*/\5 \1 \2 \3 \4 \6/p' "$data/.nclv" |
      while read -r lv ls ws lc wc nb; do
        printf '  level %s  load %5.2f s  write %5.2f s (%.2fx)  cpu load %5.2f write %5.2f (%.2fx)  %8.2f MiB\n' \
          "$lv" "$ls" "$ws" "$(echo "$ws / $ls" | bc -l)" "$lc" "$wc" "$(echo "$wc / $lc" | bc -l)" "$(echo "scale=2; $nb / 1048576" | bc)"
      done
    rm -f "${plan%.*}_netcdf.nc"
  done
fi

if want qc; then
  plan=$(plan_of 32)
  echo; echo "== QARTOD tests (built-in set) over the loaded plan $(basename "$plan") ($(mib "$plan") MiB) vs its load, one process, best of 3"
  cat "$plan" > /dev/null
  for threads in 1 2; do
    bench_best3 "$data/.qa" qartod "$plan" "$threads"
    printf 'threads %s  load %6.2f s  tests %6.2f s  (%.2fx the load; goal <= 0.5)  cpu load %6.2f tests %6.2f  %s tests, %s points x %s cells\n' \
      "$threads" "$(field load_seconds "$data/.qa")" "$(field qc_seconds "$data/.qa")" \
      "$(ratio "$(field qc_seconds "$data/.qa")" "$(field load_seconds "$data/.qa")")" \
      "$(field load_cpu "$data/.qa")" "$(field qc_cpu "$data/.qa")" "$(field tests "$data/.qa")" \
      "$(field points "$data/.qa")" "$(field cells "$data/.qa")"
  done
fi

if want chart; then
  echo; echo "== chart redraws (offscreen Qt), each next to a plain QImage fill of the same pixels"
  # Also runs on its own: $build/bin/bench_chart
  if [ -x "$build/bin/bench_chart" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bin/bench_chart" 2>&1 | grep -v '^QStandardPaths'
  else
    echo "bench_chart was not built (it needs Qt and QCustomPlot)"
  fi
fi

if want tides; then
  echo; echo "== tidal analysis of a year of 10-minute profiles, 40 cells: all cells in one solve vs cell by cell, best of 3"
  # Also runs on its own: $build/bin/bench_tides CELLS DAYS [MINUTES]
  tides_best() { local best="" line="" out t
    for _ in 1 2 3; do
      out=$("$build/bin/bench_tides" 40 365 10 "$1" | grep "^tides-$1 ")
      t=$(echo "$out" | sed -n 's/.*seconds=\([^ ]*\).*/\1/p')
      if [ -z "$best" ] || (( $(echo "$t < $best" | bc) )); then best=$t; line=$out; fi
    done
    echo "$line" >&2; echo "$best"; }
  t_together=$(tides_best together); t_cells=$(tides_best per-cell)
  printf 'all cells together %6.3f s, cell by cell %6.3f s (%.1fx faster together; goal: well under a second)\n' \
    "$t_together" "$t_cells" "$(echo "$t_cells / $t_together" | bc -l)"
fi
echo; echo "== load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
