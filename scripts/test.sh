#!/usr/bin/env bash
# Sets everything up and runs every test suite: the release build (warnings as
# errors) and the AddressSanitizer + UBSan build, each through one ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Compiled objects are shared through ccache between runs and between clones
# of the repository (paths are taken relative to the clone), so a second run of
# the same sources rebuilds almost nothing.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi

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
