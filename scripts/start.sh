#!/usr/bin/env bash
# Sets everything up, builds the release configuration and says what it built.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
echo
echo "Built in build/release:"
find build/release -maxdepth 3 -type f -executable -newer CMakeLists.txt \
  \( -name 'orlavo*' -o -name 'bleed_*' -o -name 'bench_*' \) | sort | sed 's/^/  /'
echo "The window arrives with the shell; until then the engine is driven by the tests and bench/."
