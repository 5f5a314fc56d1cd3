#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
# The benchmark programs are built too, so that a change that breaks them fails here.
"$here/scripts/setup.sh" "$build" -DTIDALIS_BUILD_BENCH=ON
cd "$build"
LC_ALL=C TZ=UTC ctest --output-on-failure -j2 --timeout 600
