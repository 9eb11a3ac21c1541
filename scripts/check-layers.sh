#!/bin/bash
# Lists every #include that points up the layering of src/ (lowest first):
#   table  text  expr  view  output  commands  cli
# A folder may include headers of its own layer and of layers below it only.
# Prints one line per upward include and exits 1 when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
        table) echo 1 ;; text) echo 2 ;; expr) echo 3 ;; view) echo 4 ;;
        output) echo 5 ;; commands) echo 6 ;; cli) echo 7 ;; *) echo 0 ;;
    esac
}

found=0
while IFS=: read -r file _ line; do
    from=${file#src/}
    from=${from%%/*}
    to=$(sed -n 's/^#include "\([^/"]*\)\/.*/\1/p' <<<"$line")
    [ -n "$to" ] || continue
    rf=$(rank "$from")
    rt=$(rank "$to")
    if [ "$rf" -eq 0 ] || [ "$rt" -eq 0 ]; then
        echo "$file: unknown layer in: $line"
        found=$((found + 1))
    elif [ "$rt" -gt "$rf" ]; then
        echo "$file: $from includes $to: $line"
        found=$((found + 1))
    fi
done < <(grep -rn '^#include "' src --include='*.h' --include='*.cpp' | sort)

if [ "$found" -gt 0 ]; then
    echo "$found upward include(s)"
    exit 1
fi
echo "no upward includes"
