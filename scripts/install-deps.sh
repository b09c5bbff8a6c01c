#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Idempotent: only missing packages are installed. Run as root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # engine codecs and helpers
  libturbojpeg0-dev libpng-dev libwebp-dev libgif-dev libtiff-dev libopenexr-dev
  libqoi-dev libstb-dev libhwy-dev libdeflate-dev libfmt-dev
  # bridge, shell
  nlohmann-json3-dev libspdlog-dev libbrotli-dev
  # tests
  libgtest-dev libgmock-dev
  # benchmarks and their peers
  libbenchmark-dev imagemagick libvips-tools python3-pil python3-numpy hyperfine time
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "All build, test and benchmark packages are present."
fi
