#!/usr/bin/env bash
# Makes the CMYK output profiles Orlavo ships (packaging/output-conditions/*.icc)
# from the characterisation data in Debian's icc-profiles-free with ArgyllCMS's
# colprof (Debian argyll). Run by hand when a condition changes; the profiles
# are committed, so building never needs ArgyllCMS and every build carries the
# same bytes (colprof stamps each profile with the moment it was made, and its
# gamut mapping takes minutes a profile).
#
#   scripts/make-output-conditions.sh [OUT_DIR]
set -euo pipefail

data=/usr/share/color/icc
out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/packaging/output-conditions"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# name, characterisation data, total ink %, black ink %, description
conditions=(
  "fogra39 FOGRA39L 330 95 FOGRA39 (ISO 12647-2 coated), from FOGRA39L.ti3"
  "gracol TR006 320 95 CGATS TR 006 (GRACoL 2006 coated 1), from TR006.ti3"
  "swop TR003 300 95 CGATS TR 003 (SWOP grade 3 web coated), from TR003.ti3"
)

for row in "${conditions[@]}"; do
  read -r name data_name total black description <<<"$row"
  cp "$data/$data_name.ti3" "$work/$name.ti3"
  # -qm medium quality; -nc leaves the measurements out of the profile;
  # -S gamut-maps the perceptual and saturation tables from sRGB;
  # -cmt/-dpp: viewed from a typical monitor onto a practical print.
  colprof -qm -nc -S "$data/sRGB.icc" -cmt -dpp -l"$total" -L"$black" \
    -A "Orlavo" -D "$description, ink $total %, black $black %" \
    -C "Made by Orlavo from $data_name.ti3 (icc-profiles-free, Zlib licence; data by the characterisation's originator named there)" \
    "$work/$name" >"$work/$name.log"
  cp "$work/$name.icc" "$out/$name.icc"
  echo "$out/$name.icc: $(stat -c %s "$out/$name.icc") bytes"
done
