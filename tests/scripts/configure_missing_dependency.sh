#!/usr/bin/env bash
# Configures the project with one dependency hidden at a time: the configure step must fail and
# name it (the compiler must never be the first to notice).
# Usage: configure_missing_dependency.sh SOURCE-DIR NAME=CONFIG-DIR...
set -euo pipefail
src="$1"; shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for pair in "$@"; do
  name="${pair%%=*}"; dir="${pair#*=}"
  rc=0
  cmake -S "$src" -B "$work/$name" -G Ninja -DCMAKE_IGNORE_PATH="$dir" >"$work/$name.log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "FAIL: configuring without $name ($dir) succeeded"; status=1
  elif ! grep -q "\"$name\"" "$work/$name.log"; then
    echo "FAIL: configuring without $name failed without naming it:"; cat "$work/$name.log"; status=1
  else
    echo "ok: configuring without $name stops and names it"
  fi
done
exit "$status"
