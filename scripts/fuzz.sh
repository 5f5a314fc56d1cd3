#!/usr/bin/env bash
# Coverage-guided fuzzing of the readers (libFuzzer, clang, AddressSanitizer + UBSan).
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET ...]   campaign: SECONDS per target (default 600),
#                                                   corpus kept in build-fuzz/corpus/, crashes in
#                                                   build-fuzz/findings/
#   bash scripts/fuzz.sh --ci                       every target for FUZZ_CI_SECONDS (default 15)
#                                                   on a throw-away copy of the seed corpus
#
# Builds the targets into build-fuzz/ with clang first. One fuzzing process at a time (the
# machine is shared). Prints executions, executions per second and coverage per target; the
# status is non-zero when any target found a crash, a leak, a timeout or ran out of memory.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

ci=0
seconds=600
if [[ "${1:-}" == "--ci" ]]; then
  ci=1
  seconds="${FUZZ_CI_SECONDS:-15}"
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi

cxx="${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
if [[ -z "$cxx" ]]; then
  echo "fuzz: clang++ not found (apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 1
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build="$root/build-fuzz"
start=$(date +%s)
mkdir -p "$build"
log_build="$build/fuzz-build.log"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    "${launcher[@]}" -DTIDALIS_FUZZ=ON >"$log_build" 2>&1 || { cat "$log_build"; exit 1; }
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
if ! cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-2}" --target "${targets[@]}" >>"$log_build" 2>&1; then
  tail -50 "$log_build"
  exit 1
fi
echo "fuzz: built ${#targets[@]} targets in $(( $(date +%s) - start )) s"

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
  mkdir -p "$corpus"
  [[ -d "fuzz/corpus/$t" ]] && cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  log="$work/$t.log"
  set +e
  env ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    LC_ALL=C TZ=UTC "$build/bin/$t" -max_total_time="$seconds" -print_final_stats=1 \
    -dict=fuzz/tidalis.dict -max_len="${FUZZ_MAX_LEN:-65536}" -timeout="${FUZZ_TIMEOUT:-20}" \
    -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -artifact_prefix="$findings/$t-" "$corpus" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  result=ok
  if [[ $rc -ne 0 ]]; then
    result="FOUND (exit $rc): $(ls "$findings" | grep "^$t-" | head -1)"
    status=1
  fi
  printf '%-24s %12s %10s %8s %8s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$result"
  if [[ $rc -ne 0 ]]; then
    grep -m1 -A25 'ERROR:\|runtime error\|SUMMARY' "$log" | head -40 || tail -40 "$log"
    if [[ $ci -eq 1 ]]; then
      mkdir -p "$build/findings" && cp "$findings"/"$t"-* "$build/findings/" 2>/dev/null || true
    fi
  fi
done
exit $status
