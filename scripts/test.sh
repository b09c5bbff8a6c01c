#!/usr/bin/env bash
# Sets everything up and runs every test suite: the release build (warnings as
# errors) and the AddressSanitizer + UBSan build, each through one ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
status=0
for preset in ci ci-asan; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit "$status"
