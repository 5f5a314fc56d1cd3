#!/usr/bin/env bash
# Plan files of several gigabytes (sparse: no disk space needed) through the command line:
# every command either finishes or stops with the memory message, never killed by the
# system. Prints, per command, the exit status, the peak resident size, the time and the
# first line of its messages.
#
#   bash scripts/fault_limits.sh [GIB] [BUILD_DIR]      (defaults: 6, build)
#
# Three files are tried: a whole plan file followed by a hole of GIB GiB (the records at the
# start, zeros to the end), the same with the records repeated after the hole, and the first
# one again under an address-space limit smaller than the file (the map cannot be made).
set -u
GIB=${1:-6}
BUILD=${2:-build}
BIN="$BUILD/bin/tidalis"
[ -x "$BIN" ] || { echo "no $BIN: build the target tidalis first" >&2; exit 2; }
BIN=$(cd "$(dirname "$BIN")" && pwd)/tidalis
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "needs /usr/bin/time (package time)" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tidalis-limits.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

"$BIN" synth two.kelpa --scenario tiny --duration 2d --interval 600 >/dev/null || exit 1
"$BIN" extract two.kelpa >/dev/null || exit 1
plan=two_A0.prf
size=$(stat -c %s "$plan")
echo "plan file: $size bytes of records; holes of $GIB GiB; $(nproc) cores; $(uptime | sed 's/.*load/load/')"
echo "memory: $(awk '/MemTotal|MemAvailable/ {printf "%s %d MiB  ", $1, $2/1024}' /proc/meminfo)"

# tail: hole at the end. middle: the records, the hole, the records again (times repeat).
cp "$plan" tail_A0.prf
truncate -s "+${GIB}G" tail_A0.prf
cp "$plan" middle_A0.prf
truncate -s "+${GIB}G" middle_A0.prf
cat "$plan" >> middle_A0.prf

run() {  # label, prefix (shell), command...
    local label=$1 prefix=$2
    shift 2
    local status
    bash -c "$prefix exec $TIME -f '%e s %M KiB' -o time.txt $*" >out.txt 2>err.txt
    status=$?
    local msg
    msg=$(grep -v '^$' err.txt | head -1)
    printf '%-44s status %-3s %-24s %s\n' "$label" "$status" "$(cat time.txt 2>/dev/null | tail -1)" "${msg:0:70}"
}

for f in tail_A0.prf middle_A0.prf; do
    echo "== $f ($(du -h --apparent-size "$f" | cut -f1) apparent, $(du -h "$f" | cut -f1) on disk)"
    run "info" "" "$BIN" info "$f"
    run "series --stats" "" "$BIN" series "$f" --stats
    run "process" "" "$BIN" process "$f"
    run "export-raw csv" "" "$BIN" export-raw "$f" --dest . --files hdr,csv
    run "export-processed csv" "" "$BIN" export-processed "${f%.prf}.wpb" --dest . --files hdr,csv
    rm -f ./*.csv ./*.hdr ./*.whr
done

limit=$(( (GIB / 2 + 1) * 1024 * 1024 ))
echo "== tail_A0.prf under ulimit -v $limit KiB (smaller than the file)"
run "info" "ulimit -v $limit;" "$BIN" info tail_A0.prf
run "series --stats" "ulimit -v $limit;" "$BIN" series tail_A0.prf --stats
run "process" "ulimit -v $limit;" "$BIN" process tail_A0.prf
run "export-processed csv" "ulimit -v $limit;" "$BIN" export-processed tail_A0.wpb --dest . --files hdr,csv
