#!/usr/bin/env bash
# Configures the project without zlib and checks that the configuration says
# that gzip input is then lost, instead of staying silent until a .gz input
# fails at run time. Usage: check_zlib_message.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake="$1" source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-nozlib-XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$cmake" -S "$source" -B "$work" -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DVELK_BUILD_TESTS=OFF \
  -DVELK_BUILD_BENCH=OFF >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
message="$(tr -s ' \n' '  ' <"$work/log")"
for piece in "CMake Warning" "zlib not found" "without gzip input" "a .gz input file stops the run with an error"; do
  case "$message" in
    *"$piece"*) ;;
    *) echo "configuring without zlib does not say \"$piece\":"; cat "$work/log"; exit 1 ;;
  esac
done
# With zlib the configuration says nothing of it.
if grep -q "zlib not found" <("$cmake" -S "$source" -B "$work/with" -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCH=OFF 2>&1); then
  echo "configuring with zlib warns about zlib"; exit 1
fi
