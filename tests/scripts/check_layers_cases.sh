#!/usr/bin/env bash
# The layering check on small trees: what it must refuse (an include back up, the GUI toolkit in
# the core, a folder without a line, an unknown folder) and what it must let through.
# Usage: check_layers_cases.sh CHECK-SCRIPT
set -euo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# expect NAME ok|fails [TEXT]: runs the check on $work/NAME/src; "fails" must name TEXT.
expect() {
  local name="$1" want="$2" text="${3:-}" rc=0
  bash "$check" "$work/$name/src" >"$work/$name.log" 2>&1 || rc=$?
  if [ "$want" = ok ] && [ "$rc" -ne 0 ]; then
    echo "FAIL: $name refused:"; cat "$work/$name.log"; status=1
  elif [ "$want" = fails ] && [ "$rc" -eq 0 ]; then
    echo "FAIL: $name passed"; status=1
  elif [ "$want" = fails ] && ! grep -qF "$text" "$work/$name.log"; then
    echo "FAIL: $name did not say \"$text\":"; cat "$work/$name.log"; status=1
  else
    echo "ok: $name"
  fi
}
# put NAME FILE LINE...: writes the lines into $work/NAME/src/FILE.
put() {
  local name="$1" file="$2"; shift 2
  mkdir -p "$(dirname "$work/$name/src/$file")"
  printf '%s\n' "$@" >"$work/$name/src/$file"
}

put good app/doc.cpp '#include "app/doc.h"' '#include "export/a.h"' '#include "files/b.h"' '#include <vector>'
put good gui/frame/w.cpp '  #  include "netcdf/n.h"' '#include <QWidget>' '#include <qcustomplot.h>' '#include "common/m.h"'
put good files/f.cpp '// #include "app/doc.h" in a comment is no include' '#include "files/f.h"'
expect good ok

put back files/f.cpp '#include <string>' '#include "app/doc.h"'
expect back fails 'src/files/f.cpp:2: files includes app/doc.h'

put sideways graphs/g.cpp '#include "netcdf/n.h"'
expect sideways fails 'graphs includes netcdf/n.h'

put toolkit export/e.h '#include <QtCore/QString>'
expect toolkit fails "src/export/e.h:1: export includes the GUI toolkit's <QtCore/QString>"

put newfolder moorings/t.cpp '#include "app/doc.h"'
expect newfolder fails 'src/moorings has no line in the layer table'

put unknown app/a.cpp '#include "nowhere/x.h"'
expect unknown fails 'app includes nowhere/x.h'

exit "$status"
