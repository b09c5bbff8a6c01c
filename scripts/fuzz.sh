#!/usr/bin/env bash
# Builds the fuzz targets (clang 16 + libFuzzer, with ASan and UBSan) and runs
# each for a while, starting from its seeds and its committed corpus.
#
#   scripts/fuzz.sh [--seconds N] [--jobs J] [--merge | --merge-only] [target ...]
#
# --seconds  how long each target runs (default 600)
# --jobs     how many targets run at once (default 1)
# --merge    afterwards, fold what was found into tests/fuzz/corpus/<target>
#            (the corpus CI replays), keeping only inputs that add coverage;
#            --merge-only does just that, from the last runs' work folders
# Findings: build/fuzz/findings/<target>/ (crash-*, timeout-*, oom-*);
# each run's log and final statistics: build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=600
jobs=1
merge=0
run=1
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    --merge-only) merge=1; run=0; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
all_targets=(command_arguments_fuzzer asset_path_fuzzer pnm_reader_fuzzer farbfeld_reader_fuzzer
             ico_reader_fuzzer dds_reader_fuzzer load_source_fuzzer banded_png_fuzzer banded_jpeg_fuzzer
             banded_tiff_fuzzer bmp_reader_fuzzer heif_reader_fuzzer jxl_reader_fuzzer banded_jxl_fuzzer
             banded_svg_fuzzer banded_pdf_fuzzer)
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")
targets_to_run=("${targets[@]}")

missing=()
for package in clang-16 libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

cmake --preset fuzz >/dev/null
# Only the targets asked for (all of them by default).
cmake --build --preset fuzz -j2 --target "${targets[@]}"

build=$root/build/fuzz
mkdir -p "$build/logs"

run_target() {
  local target=$1
  local work=$build/work/$target findings=$build/findings/$target
  mkdir -p "$work" "$findings"
  local started=$build/logs/$target.started
  touch "$started"
  local sources=("$root/tests/fuzz/seeds/$target")
  [[ -d $root/tests/fuzz/corpus/$target ]] && sources+=("$root/tests/fuzz/corpus/$target")
  [[ -d $root/tests/fuzz/regressions/$target ]] && sources+=("$root/tests/fuzz/regressions/$target")
  # The loaders may take up to 512 MiB for one source, and the sanitizers more.
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$work" "${sources[@]}" \
    >"$build/logs/$target.log" 2>&1 || true
  local executions
  executions=$(grep -E '^stat::number_of_executed_units' "$build/logs/$target.log" | awk '{print $2}')
  # Slow units are only noted; crashes, hangs, running out of memory and leaks are findings.
  local found
  found=$(find "$findings" -newer "$started" \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
          -o -name 'leak-*' \) | wc -l)
  echo "$target: ${executions:-?} executions in ${seconds} s, $found findings"
}

running=0
[[ $run -eq 1 ]] || targets_to_run=()
for target in "${targets_to_run[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [[ $running -ge $jobs ]]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

if [[ $merge -eq 1 ]]; then
  for target in "${targets[@]}"; do
    corpus=$root/tests/fuzz/corpus/$target
    mkdir -p "$corpus"
    "$build/tests/fuzz/$target" -merge=1 -timeout=20 -rss_limit_mb=4096 "$corpus" "$build/work/$target" \
      >"$build/logs/$target.merge.log" 2>&1
    echo "$target: corpus of $(ls "$corpus" | wc -l) inputs"
  done
fi
