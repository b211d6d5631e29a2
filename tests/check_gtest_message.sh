#!/usr/bin/env bash
# Configures the project without GoogleTest and checks that the configuration
# names the install-deps.sh choice that brings it. Usage:
# check_gtest_message.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake="$1" source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-nogtest-XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$cmake" -S "$source" -B "$work" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DVELK_BUILD_BENCH=OFF >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
grep -q "GoogleTest not found (bash scripts/install-deps.sh test installs it): the tests are not built" "$work/log" ||
  { echo "configuring without GoogleTest does not name the test choice:"; cat "$work/log"; exit 1; }
