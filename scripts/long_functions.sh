#!/usr/bin/env bash
# Lists the functions of src/ longer than a number of lines (default 100), longest first: lines
# from the signature to the closing brace, the file and line, and the name with its class.
# Lambdas count as part of the function that holds them. Counted with universal-ctags.
# Usage: scripts/long_functions.sh [LINES] [FOLDER...]      (default folder: src)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
limit="${1:-100}"
shift || true
(($#)) || set -- "$here/src"
command -v ctags >/dev/null || { echo "long_functions.sh needs universal-ctags (apt-get install universal-ctags)" >&2; exit 2; }
cd "$here"
ctags --languages=C++ --kinds-C++=f --fields=+neZ --sort=no -R -o - "${@/#$here\//}" |
  awk -F'\t' -v limit="$limit" '{
      line = 0; end = 0; scope = ""
      for (i = 4; i <= NF; i++) {
          if ($i ~ /^line:/) line = substr($i, 6)
          else if ($i ~ /^end:/) end = substr($i, 5)
          else if ($i ~ /^scope:(class|struct):/) { scope = $i; sub(/^scope:[a-z]+:/, "", scope); sub(/.*::/, "", scope) }
      }
      n = end - line + 1
      if (end > 0 && n > limit) printf "%5d  %s:%d  %s%s\n", n, $2, line, (scope == "" || scope ~ /^__anon/) ? "" : scope "::", $1
  }' | sort -k1,1nr -k2,2
