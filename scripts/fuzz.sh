#!/usr/bin/env bash
# Coverage-guided fuzzing of the readers (libFuzzer, clang, AddressSanitizer + UBSan).
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET ...]   one pass: SECONDS per target (default 600),
#                                                   corpus kept in build-fuzz/corpus/, crashes in
#                                                   build-fuzz/findings/
#   bash scripts/fuzz.sh --ci                       every target for FUZZ_CI_SECONDS (default 15)
#                                                   on a throw-away copy of the seed corpus
#   bash scripts/fuzz.sh [OPTIONS] [TARGET ...]     campaign (see below)
#
# Campaign options (any of them selects the campaign; all targets when none is named):
#   --runs N       goal per target: N executions in total
#   --seconds S    goal per target: S seconds of fuzzing in total (with --runs: whichever comes first)
#   --slice S      turns of at most S seconds (default 900): the targets take turns until each has
#                  reached its goal, so all of them advance and the summary stays current
#   --jobs J       fuzzing processes at once: 1 (default, one core) or 2 (both cores); with fewer
#                  targets than jobs, each turn is one libFuzzer run in fork mode with that many
#                  processes, so a single target uses both cores
#   --dir DIR      corpus, logs, findings and summary under DIR (default build-fuzz/); the corpus
#                  and the totals are kept there, so a campaign started again goes on from them
#   --no-build     use the targets already built in build-fuzz/
# The summary (DIR/summary.txt) is rewritten after every turn: executions, executions per second,
# coverage (cov: edges, ft: features), corpus size and the state per target (pending, fuzzing, ok,
# done: goal reached, FOUND: the input is in DIR/findings/). Stop a campaign with kill (TERM) or
# Ctrl-C: the running turns end and are counted.
#
# Fuzzing runs at the lowest priority (nice 19): the machine is shared. Builds the targets into
# build-fuzz/ with clang first. The status is non-zero when any target found a crash, a leak, a
# timeout or ran out of memory.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

ci=0
campaign=0
seconds=600
goal_runs=0
goal_seconds=0
slice=900
jobs=1
dir=""
build_targets=1
targets=()
if [[ "${1:-}" == "--ci" ]]; then
  ci=1
  seconds="${FUZZ_CI_SECONDS:-15}"
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
need_number() {
  [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "fuzz: $1 needs a number" >&2; exit 2; }
}
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) need_number "$1" "${2:-}"; goal_runs="$2"; campaign=1; shift 2 ;;
    --seconds) need_number "$1" "${2:-}"; goal_seconds="$2"; campaign=1; shift 2 ;;
    --slice) need_number "$1" "${2:-}"; slice="$2"; campaign=1; shift 2 ;;
    --jobs) need_number "$1" "${2:-}"; jobs="$2"; campaign=1; shift 2 ;;
    --dir) [[ -n "${2:-}" ]] || { echo "fuzz: --dir needs a folder" >&2; exit 2; }; dir="$2"; campaign=1; shift 2 ;;
    --no-build) build_targets=0; shift ;;
    -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [[ $ci -eq 1 && $campaign -eq 1 ]]; then
  echo "fuzz: --ci takes no campaign options" >&2
  exit 2
fi
if [[ $campaign -eq 1 ]]; then
  [[ $goal_runs -eq 0 && $goal_seconds -eq 0 ]] && goal_seconds="$seconds"
  [[ $jobs -ge 1 && $jobs -le 2 ]] || { echo "fuzz: --jobs is 1 or 2" >&2; exit 2; }
  [[ $slice -ge 10 ]] || { echo "fuzz: --slice is at least 10 s" >&2; exit 2; }
fi

cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
build="$root/build-fuzz"
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
  [[ -f "fuzz/$t.cpp" ]] || { echo "fuzz: no target $t (fuzz/$t.cpp)" >&2; exit 2; }
done
start=$(date +%s)
if [[ $build_targets -eq 1 ]]; then
  if [[ -z "$cxx" ]]; then
    echo "fuzz: clang++ not found (apt-get install clang-14 libclang-rt-14-dev)" >&2
    exit 1
  fi
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  mkdir -p "$build"
  log_build="$build/fuzz-build.log"
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
      "${launcher[@]}" -DTIDALIS_FUZZ=ON >"$log_build" 2>&1 || { cat "$log_build"; exit 1; }
  fi
  if ! nice -n 19 cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-2}" --target "${targets[@]}" >>"$log_build" 2>&1; then
    tail -50 "$log_build"
    exit 1
  fi
  echo "fuzz: built ${#targets[@]} targets in $(( $(date +%s) - start )) s"
fi
for t in "${targets[@]}"; do
  [[ -x "$build/bin/$t" ]] || { echo "fuzz: $build/bin/$t is not built" >&2; exit 1; }
done

# Figures of a libFuzzer log: executions, executions per second, cov, ft.
log_figures() {
  local log="$1" execs rate cov ft
  local last
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -1 || true)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" 2>/dev/null | tail -1 || true)
  # The last status line counts too: a run killed before its final statistics has only that, and
  # in fork mode the final statistics are the coordinating process's own (none, or 0 when stopped).
  last=$( (grep -o '^#[0-9]*' "$log" 2>/dev/null || true) | tail -1 | tr -d '#')
  if [[ -n "$last" && ( -z "$execs" || "$last" -gt "$execs" ) ]]; then
    execs="$last"
    rate=0
  fi
  cov=$( (grep -o 'cov: [0-9]*' "$log" 2>/dev/null || true) | tail -1 | cut -d' ' -f2)
  ft=$( (grep -o 'ft: [0-9]*' "$log" 2>/dev/null || true) | tail -1 | cut -d' ' -f2)
  echo "${execs:-0} ${rate:-0} ${cov:-?} ${ft:-?}"
}

# One libFuzzer process, which replaces the (sub)shell that runs this:
#   run_target TARGET CORPUS LOG FINDINGS SECONDS RUNS TIMEOUT EXTRA...
# Slow units are reported only at the timeout, where they are findings: libFuzzer's own 10-s
# report would count a unit held up by a busy machine (or a stopped process) as one.
run_target() {
  local t="$1" corpus="$2" log="$3" findings="$4" secs="$5" runs="$6" timeout="$7"
  shift 7
  local limits=(-max_total_time="$secs")
  if [[ "$runs" -gt 0 ]]; then limits+=(-runs="$runs"); fi
  exec env ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    LC_ALL=C TZ=UTC nice -n 19 "$build/bin/$t" "${limits[@]}" -print_final_stats=1 \
    -dict=fuzz/tidalis.dict -max_len="${FUZZ_MAX_LEN:-65536}" -timeout="$timeout" -report_slow_units="$timeout" \
    -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -malloc_limit_mb="${FUZZ_MALLOC_MB:-${FUZZ_RSS_MB:-2048}}" \
    "$@" -artifact_prefix="$findings/$t-" "$corpus" >"$log" 2>&1
}

seed_corpus() {
  mkdir -p "$2"
  [[ -d "fuzz/corpus/$1" ]] && cp -n fuzz/corpus/"$1"/* "$2"/ 2>/dev/null || true
}

if [[ $campaign -eq 0 ]]; then
  if [[ $ci -eq 1 ]]; then
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
  else
    work="$build"
  fi
  findings="$work/findings"
  mkdir -p "$findings"
  status=0
  printf '%-24s %12s %10s %8s %8s  %s\n' target executions exec/s cov ft result
  for t in "${targets[@]}"; do
    corpus="$work/corpus/$t"
    seed_corpus "$t" "$corpus"
    log="$work/$t.log"
    set +e
    (run_target "$t" "$corpus" "$log" "$findings" "$seconds" 0 "${FUZZ_TIMEOUT:-20}")
    rc=$?
    set -e
    read -r execs rate cov ft < <(log_figures "$log")
    result=ok
    if [[ $rc -ne 0 ]]; then
      result="FOUND (exit $rc): $(ls "$findings" | grep "^$t-" | head -1)"
      status=1
    fi
    printf '%-24s %12s %10s %8s %8s  %s\n' "$t" "$execs" "$rate" "$cov" "$ft" "$result"
    if [[ $rc -ne 0 ]]; then
      grep -m1 -A25 'ERROR:\|runtime error\|SUMMARY' "$log" | head -40 || tail -40 "$log"
      if [[ $ci -eq 1 ]]; then
        mkdir -p "$build/findings" && cp "$findings"/"$t"-* "$build/findings/" 2>/dev/null || true
      fi
    fi
  done
  exit $status
fi

# ---- Campaign ---------------------------------------------------------------------------------
dir="${dir:-$build}"
mkdir -p "$dir/findings" "$dir/logs" "$dir/state"
dir="$(cd "$dir" && pwd)"
summary="$dir/summary.txt"
timeout="${FUZZ_TIMEOUT:-60}"  # wall clock: generous, the processes run at nice 19 on a busy machine

# Totals per target in DIR/state/TARGET: executions seconds cov ft status turns
state_read() {
  local f="$dir/state/$1"
  if [[ -f "$f" ]]; then cat "$f"; else echo "0 0 ? ? pending 0"; fi
}

write_summary() {
  local tmp="$summary.tmp" t execs secs cov ft st turns rate goal files
  {
    echo "TidalisViewer fuzzing campaign   $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
    echo "goal per target: ${goal_runs} executions (0: none), ${goal_seconds} s (0: none); turns of ${slice} s; ${jobs} job(s) at nice 19"
    echo "folder: $dir   (corpus/TARGET, findings/, logs/TARGET.log = last turn)"
    echo
    printf '%-24s %12s %12s %8s %8s %8s %8s %7s %6s  %s\n' target executions goal exec/s cov ft corpus hours turns result
    for t in "${targets[@]}"; do
      read -r execs secs cov ft st turns < <(state_read "$t")
      rate=0
      if [[ $secs -gt 0 ]]; then rate=$(( execs / secs )); fi
      goal="${goal_runs}"
      if [[ $goal_runs -eq 0 ]]; then goal="-"; fi
      files=$( (find "$dir/corpus/$t" -type f 2>/dev/null || true) | wc -l)
      printf '%-24s %12s %12s %8s %8s %8s %8s %7s %6s  %s\n' "$t" "$execs" "$goal" "$rate" "$cov" "$ft" "$files" \
        "$(awk -v s="$secs" 'BEGIN{printf "%.2f", s/3600}')" "$turns" "$st"
    done
    echo
    echo "exec/s = executions / seconds of fuzzing (all turns); cov = edges covered, ft = features."
  } >"$tmp"
  mv "$tmp" "$summary"
}

# Whether a target still has work: prints the seconds and runs of its next turn, or nothing.
next_turn() {
  local t="$1" execs secs cov ft st turns secs_left runs_left
  read -r execs secs cov ft st turns < <(state_read "$t")
  if [[ "$st" == FOUND* ]]; then return 0; fi
  secs_left=$slice
  if [[ $goal_seconds -gt 0 ]]; then
    if [[ $secs -ge $goal_seconds ]]; then return 0; fi
    if (( goal_seconds - secs < secs_left )); then secs_left=$(( goal_seconds - secs )); fi
  fi
  runs_left=0
  if [[ $goal_runs -gt 0 ]]; then
    if [[ $execs -ge $goal_runs ]]; then return 0; fi
    runs_left=$(( goal_runs - execs ))
  fi
  echo "$secs_left $runs_left"
}

# Inputs a target left in the findings folder (crashes, leaks, timeouts, out-of-memory).
artifacts() {
  (find "$dir/findings" -maxdepth 1 -type f -name "$1-*" ! -name '*.log' 2>/dev/null || true) | wc -l
}

state_write() {
  echo "$2" >"$dir/state/$1.tmp"
  mv "$dir/state/$1.tmp" "$dir/state/$1"
}

# One turn of a target; updates its totals. A turn that ends without a new input in findings/
# (stopped from outside) found nothing.
turn() {
  local t="$1" secs="$2" runs="$3" corpus="$dir/corpus/$t" log="$dir/logs/$t.log" rc t0 t1 before pid
  local execs secs_total cov ft st turns e r c f
  seed_corpus "$t" "$corpus"
  read -r execs secs_total cov ft st turns < <(state_read "$t")
  before=$(artifacts "$t")
  t0=$(date +%s)
  local fork=()
  if [[ $per_turn -gt 1 ]]; then fork=(-fork="$per_turn"); fi
  run_target "$t" "$corpus" "$log" "$dir/findings" "$secs" "$runs" "$timeout" -reload=0 "${fork[@]}" &
  pid=$!
  echo "$pid" >"$dir/state/$t.pid"
  set +e
  wait "$pid"
  rc=$?
  set -e
  rm -f "$dir/state/$t.pid"
  t1=$(date +%s)
  read -r e r c f < <(log_figures "$log")
  execs=$(( execs + e ))
  secs_total=$(( secs_total + t1 - t0 ))
  if [[ "$c" != "?" ]]; then cov="$c"; fi
  if [[ "$f" != "?" ]]; then ft="$f"; fi
  turns=$(( turns + 1 ))
  st=ok
  if [[ $(artifacts "$t") -gt $before ]]; then
    st="FOUND(exit_$rc):$(ls -t "$dir/findings" | grep "^$t-" | grep -v '\.log$' | head -1)"
    cp "$log" "$dir/findings/$t-$(date -u +%Y%m%dT%H%M%S).log"
  elif [[ $rc -ne 0 ]]; then
    st="stopped(exit_$rc)"
  fi
  state_write "$t" "$execs $secs_total $cov $ft $st $turns"
}

# A process and everything it started (fork mode runs its workers through a shell): the tree is
# listed first, then the process is stopped before its workers, so that it does not take their end
# for a crash and none is left running on its own.
descendants() {
  local c
  for c in $(ps -o pid= --ppid "$1" 2>/dev/null); do echo "$c"; descendants "$c"; done
}
kill_tree() {
  local tree
  tree=$(descendants "$1")
  kill "$1" 2>/dev/null || true
  [[ -n "$tree" ]] && kill $tree 2>/dev/null || true
}

# Stopping the campaign (TERM, INT) ends the fuzzing processes of the running turns; their
# executions are counted.
stop_campaign() {
  local p
  for p in "$dir"/state/*.pid; do
    [[ -f "$p" ]] && kill_tree "$(cat "$p")"
  done
  wait || true
  finish_states
  write_summary
  exit 130
}

finish_states() {
  local t execs secs cov ft st turns
  for t in "${targets[@]}"; do
    read -r execs secs cov ft st turns < <(state_read "$t")
    if [[ "$st" != FOUND* && -z "$(next_turn "$t")" ]]; then
      state_write "$t" "$execs $secs $cov $ft done $turns"
    fi
  done
}

# Processes per turn: one, unless there are fewer targets than jobs (then the jobs are shared
# among the targets' turns, in libFuzzer's fork mode).
per_turn=$(( jobs / ${#targets[@]} ))
(( per_turn >= 1 )) || per_turn=1
slots=$(( jobs / per_turn ))
echo "fuzz: campaign in $dir, summary in $summary"
rm -f "$dir"/state/*.pid
trap stop_campaign TERM INT
finish_states
write_summary
# The targets take turns in order; a new turn starts as soon as a job is free. A resumed campaign
# goes on with the target after the last one it started, so that restarts do not favour the first.
declare -A busy=()
next=$(cat "$dir/state/next-target" 2>/dev/null || echo 0)
[[ "$next" =~ ^[0-9]+$ ]] && (( next < ${#targets[@]} )) || next=0
while true; do
  # Start turns while a job is free and some target not running has work left.
  while [[ ${#busy[@]} -lt $slots ]]; do
    started=0
    for (( k = 0; k < ${#targets[@]}; k++ )); do
      t="${targets[$(( (next + k) % ${#targets[@]} ))]}"
      [[ -n "${busy[$t]:-}" ]] && continue
      work="$(next_turn "$t")"
      [[ -z "$work" ]] && continue
      read -r s r <<<"$work"
      read -r execs secs cov ft st turns < <(state_read "$t")
      state_write "$t" "$execs $secs $cov $ft fuzzing $turns"
      turn "$t" "$s" "$r" &
      busy[$t]=$!
      next=$(( (next + k + 1) % ${#targets[@]} ))
      echo "$next" > "$dir/state/next-target"
      started=1
      break
    done
    [[ $started -eq 0 ]] && break
  done
  write_summary
  [[ ${#busy[@]} -eq 0 ]] && break
  wait -n || true
  for t in "${!busy[@]}"; do
    if ! kill -0 "${busy[$t]}" 2>/dev/null; then
      wait "${busy[$t]}" 2>/dev/null || true
      unset "busy[$t]"
    fi
  done
  finish_states
  write_summary
done
write_summary
cat "$summary"
if grep -q 'FOUND' "$summary"; then exit 1; fi
exit 0
