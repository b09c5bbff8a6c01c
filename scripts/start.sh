#!/usr/bin/env bash
# Sets everything up, builds the release configuration and starts the window.
# Without a display (DISPLAY and WAYLAND_DISPLAY unset, as on a bare server) the
# window starts inside a virtual X server instead, where nobody sees it; its log
# lines still show that it runs. Stop it with Ctrl+C or by closing the window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

program=build/release/bin/orlavo
echo
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting $program"
  exec "$program"
fi
echo "No display: DISPLAY is not set, so $program starts inside a virtual X server"
echo "(xvfb-run), where its window is not visible. To see the window, run this on a"
echo "desktop or with DISPLAY set (for example DISPLAY=:0). Stop it with Ctrl+C."
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program"
