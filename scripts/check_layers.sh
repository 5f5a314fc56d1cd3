#!/usr/bin/env bash
# The layers of src/: which folders each folder may include. Fails, naming the file, the line and
# the include, on an include of a folder that the folder does not build on, on a GUI-toolkit
# header outside the folders allowed to use it, and on a folder that has no line in the table.
# Usage: scripts/check_layers.sh [SRC-DIR]   (run by the tests as "layering")
set -euo pipefail

# One line per folder of src/, bottom-up: the folder, then the folders it builds on, each of them
# on a line above it (so no include can run back up). A folder may include its own headers, those
# of the folders it builds on and whatever those may include. "Qt" allows the GUI toolkit's
# headers (and the chart component's). A new folder is one new line here.
layers=(
    "common"
    "platform"
    "files       common platform"
    "flowqual    common"
    "swellcore"
    "processing  files flowqual swellcore"
    "synth       files"
    "deployment"
    "export      processing deployment"
    "app         export"
    "qartod      app"
    "netcdf      app"
    "tides       app"
    "graphs      app tides qartod"
    "cli         netcdf graphs synth qartod tides"
    "gui         netcdf graphs tides Qt"
)

src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src}"
table="scripts/check_layers.sh"
failed=0
report() {
    echo "$*" >&2
    failed=1
}

declare -A may   # folder -> " dep dep ... " (what it may include besides itself)
for line in "${layers[@]}"; do
    read -r folder deps <<<"$line"
    if [[ -v may[$folder] ]]; then
        report "$table: $folder has two lines"
        continue
    fi
    allowed=" "
    for dep in $deps; do
        if [ "$dep" = Qt ]; then
            allowed+="Qt "
        elif [[ -v may[$dep] ]]; then
            allowed+="$dep ${may[$dep]# } "
        else
            report "$table: $folder builds on $dep, which has no line above it"
        fi
    done
    may[$folder]=" $(printf '%s\n' $allowed | awk '!seen[$0]++' | tr '\n' ' ')"
done

shopt -s nullglob
for dir in "$src"/*/; do
    folder="$(basename "$dir")"
    if ! [[ -v may[$folder] ]]; then
        report "src/$folder has no line in the layer table of $table (add one: the folder and the folders it builds on)"
        continue
    fi
    allowed="${may[$folder]}"
    while IFS= read -r hit; do
        file="${hit%%:*}"
        rest="${hit#*:}"
        number="${rest%%:*}"
        text="${rest#*:}"
        [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+) ]] || continue
        kind="${BASH_REMATCH[1]}"
        path="${BASH_REMATCH[2]}"
        where="src/${file#"$src"/}:$number"
        if [[ "$path" == */* ]]; then
            top="${path%%/*}"
            if [[ -v may[$top] ]] || [ "$kind" = '"' ]; then
                if [ "$top" != "$folder" ] && [[ "$allowed" != *" $top "* ]]; then
                    report "$where: $folder includes $path, but $folder may include only:${allowed% }"
                fi
                continue
            fi
        fi
        if [ "$kind" = '<' ] && [[ "$path" =~ ^(Q[A-Za-z0-9]*(/.*)?|qcustomplot\.h)$ ]] &&
           [[ "$allowed" != *" Qt "* ]]; then
            report "$where: $folder includes the GUI toolkit's <$path>; only folders built on Qt may"
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$dir" \
                 --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.inc' || true)
done

exit "$failed"
