#!/usr/bin/env bash
# Every include points down the stage layers: core; sequence; stats,
# traceback; extend, post, output; seed; driver. A stage may include its own
# folder and any lower layer, never a higher or sibling one.
set -u
cd "$(dirname "$0")/../src" || exit 2
declare -A level=([core]=0 [sequence]=1 [stats]=2 [traceback]=2 [extend]=3 [post]=3 [output]=3 [seed]=4 [driver]=5)
status=0
for dir in "${!level[@]}"; do
  for file in "$dir"/*.h "$dir"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r target; do
      [ "$target" = "$dir" ] && continue
      if [ -z "${level[$target]+x}" ] || [ "${level[$target]}" -ge "${level[$dir]}" ]; then
        echo "layering: $file includes $target/"
        status=1
      fi
    done < <(sed -n 's|^#include "\([a-z]*\)/.*|\1|p' "$file")
  done
done
exit $status
