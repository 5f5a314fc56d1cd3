#!/usr/bin/env bash
# Regenerates the seed corpora in fuzz/corpus/ from the synthesiser (every scenario but the
# benchmark one, small sizes) through the command line: raw files, their plan files, processed
# files, a workspace, configuration texts and quality-control inputs.
#   bash scripts/fuzz_seeds.sh [BUILD_DIR]    (default build/; needs bin/tidalis)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build}/bin/tidalis"
out=fuzz/corpus
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C TZ=UTC
# Inputs that once crashed a target (regression-*, crash-*) and seeds written by hand (seed-*:
# deployment records, quality-control configurations) are not made by the synthesiser: they
# survive the remake.
kept="$tmp/kept"
shopt -s nullglob
for f in "$out"/*/regression-* "$out"/*/crash-* "$out"/*/seed-*; do
  t="$(basename "$(dirname "$f")")"
  mkdir -p "$kept/$t"; cp -p "$f" "$kept/$t/"
done
shopt -u nullglob
rm -rf "$out"
for t in fuzz_extract fuzz_config_text fuzz_plan_load fuzz_processed_load fuzz_raw_export fuzz_processed_export \
         fuzz_workspace fuzz_flowqual fuzz_process fuzz_deployment fuzz_qc_config fuzz_tides; do
  mkdir -p "$out/$t"
done
for s in tiny multisegment damaged vertical threebeam demo; do
  mkdir -p "$tmp/$s"
  raw="$tmp/$s/$s.kelpa"
  "$bin" synth "$raw" --scenario "$s" --duration 20m --cells 4 --interval 300 >/dev/null
  head -c 49152 "$raw" >"$out/fuzz_extract/$s.kelpa"
  "$bin" extract "$raw" --split yes --reextract yes >/dev/null
  for p in "$tmp/$s"/*.prf; do
    n="$(basename "$p")"
    head -c 32768 "$p" >"$out/fuzz_plan_load/$n"
    head -c 32768 "$p" >"$out/fuzz_raw_export/$n"
    # The configuration text as the plan file carries it after its header.
    strings -n 8 "$p" | grep -m1 -A400 'GETHW\|ID,' | head -c 8192 >"$out/fuzz_config_text/$n.txt" || true
    if "$bin" process "$p" >/dev/null 2>&1; then
      w="${p%.prf}.wpb"
      if [[ -f "$w" ]]; then
        head -c 32768 "$w" >"$out/fuzz_processed_load/$(basename "$w")"
        head -c 32768 "$w" >"$out/fuzz_processed_export/$(basename "$w")"
        "$bin" workspace --new "$w" --out "$tmp/$s/$(basename "$w" .wpb).qpw" >/dev/null 2>&1 || true
      fi
    fi
    "$bin" workspace --new "$p" --out "$tmp/$s/$(basename "$p" .prf).qpw" >/dev/null 2>&1 || true
  done
  for q in "$tmp/$s"/*.qpw; do [[ -f "$q" ]] && cp "$q" "$out/fuzz_workspace/"; done
done
find "$out/fuzz_config_text" -size 0 -delete
# Processing inputs: the plan-file seeds cut after their last whole record within 4095 bytes, and a
# last byte (odd: checksums made right) that chooses the span and the screening settings in turn.
python3 - "$out/fuzz_plan_load" "$out/fuzz_process" <<'PY'
import os, struct, sys
controls = [0x01, 0x03, 0x05, 0x07, 0x09, 0x11, 0x21, 0x41, 0x81]
for i, name in enumerate(sorted(os.listdir(sys.argv[1]))):
    if not name.endswith('.prf'):
        continue
    data = open(os.path.join(sys.argv[1], name), 'rb').read()
    end = 784 + 10 + struct.unpack_from('<H', data, 788)[0] if len(data) >= 790 else len(data)
    while end + 4 <= len(data) and data[end] == 0xA5:
        size = 2 * struct.unpack_from('<H', data, end + 2)[0]
        if size < 4 or end + size > min(len(data), 4095):
            break
        end += size
    open(os.path.join(sys.argv[2], name), 'wb').write(data[:end] + bytes([controls[i % len(controls)]]))
PY
# One processing input with more profiles than a screening batch holds (the campaigns' 4096-byte
# inputs cannot have them; the CI step's can).
mkdir -p "$tmp/many"
"$bin" synth "$tmp/many/many.kelpa" --scenario tiny --duration 6h --interval 60 --cells 1 >/dev/null
"$bin" extract "$tmp/many/many.kelpa" --split yes --reextract yes >/dev/null
{ cat "$tmp/many/many_A0.prf"; printf '\x01'; } >"$out/fuzz_process/many_A0.prf"
# Tidal-analysis inputs: two days every half hour, long enough to separate the main constituents;
# the last two bytes choose the view settings and the analysis options.
for s in tiny demo; do
  mkdir -p "$tmp/tides-$s"
  "$bin" synth "$tmp/tides-$s/$s.kelpa" --scenario "$s" --duration 2d --interval 1800 --cells 3 >/dev/null
  "$bin" extract "$tmp/tides-$s/$s.kelpa" --split yes --reextract yes >/dev/null
  for p in "$tmp/tides-$s"/*.prf; do
    [[ $(stat -c %s "$p") -le 16384 ]] && cp "$p" "$out/fuzz_tides/$(basename "$p")"
  done
done
# Quality-control inputs: a description (cells, beams), settings with every test on, a record.
python3 - "$out/fuzz_flowqual" <<'PY'
import struct, sys, random
random.seed(7)
for i, (cells, beams, coord) in enumerate([(20, 4, 0), (4, 3, 2), (256, 4, 1), (1, 4, 0)]):
    info = struct.pack('<iifii16hfff', cells, beams, 1e6, 16, coord,
                       *([4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096]), 25.0, 0.5, 1.0)
    settings = struct.pack('<fiffffBfBBiBBBBBB', 3.0, i & 1, 0.9, 0.9, 10.0, 3.0, 50, 12.5, 1, 0, 0, 1, 1, 1, 1, 1, 1)
    rec = struct.pack('<ifffffff', 0, 0, 13.8, 1500, 45.0, 1.5, -0.8, 11.0) + bytes(4) + bytes([i == 3])
    rec += b''.join(struct.pack('<h', random.randint(-800, 800)) for _ in range(1024))
    rec += bytes(random.randint(30, 200) for _ in range(1024))
    rec += bytes(random.randint(40, 100) for _ in range(1024))
    rec += struct.pack('<f', 20.0)
    assert len(info) == 64 and len(settings) == 41 and len(rec) == 4137
    open(f"{sys.argv[1]}/seed{i}", 'wb').write(info + settings + rec)
PY
shopt -s nullglob
for d in "$kept"/*/; do cp -p "$d"* "$out/$(basename "$d")/"; done
shopt -u nullglob
du -sh "$out"; for d in "$out"/*; do echo "$(basename "$d"): $(ls "$d" | wc -l) seeds"; done
