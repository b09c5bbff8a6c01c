#include "bleed/resample/lanczos_weights.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orlavo::bleed {

namespace {

constexpr double kLobes = 3.0;

struct AxisGeometry {
  std::uint32_t source_size;
  double source_per_target;  // source samples per output sample
  double stretch;            // kernel widening: 1 when enlarging
  double support;            // kernel radius in source samples

  AxisGeometry(std::uint32_t source, std::uint32_t target)
      : source_size(source),
        source_per_target(static_cast<double>(source) / static_cast<double>(target)),
        stretch(std::max(1.0, source_per_target)),
        support(kLobes * stretch) {}

  double centre(std::uint32_t i) const { return (static_cast<double>(i) + 0.5) * source_per_target - 0.5; }
};

struct FoldedTaps {
  std::uint32_t first;  // source index of weights[0]
  std::uint32_t count;  // nonzero run length, at least 1
};

// Evaluates the kernel for output i over the whole window, folds positions
// outside the image onto the edge samples, normalises, and trims zero weights
// at both ends. `weights` has room for lanczos_tap_bound() values.
FoldedTaps fold_taps(const AxisGeometry& axis, std::uint32_t i, double* weights) {
  const double centre = axis.centre(i);
  // Integers strictly inside (centre − support, centre + support).
  const auto lo = static_cast<std::int64_t>(std::floor(centre - axis.support)) + 1;
  const auto hi = static_cast<std::int64_t>(std::ceil(centre + axis.support)) - 1;
  const std::int64_t last_sample = std::int64_t{axis.source_size} - 1;
  const std::int64_t window_first = std::clamp<std::int64_t>(lo, 0, last_sample);
  const std::int64_t window_last = std::clamp<std::int64_t>(hi, 0, last_sample);
  const auto window = static_cast<std::size_t>(window_last - window_first + 1);

  std::fill(weights, weights + window, 0.0);
  double total = 0.0;
  for (std::int64_t j = lo; j <= hi; ++j) {
    const double w = lanczos3((static_cast<double>(j) - centre) / axis.stretch);
    weights[std::clamp<std::int64_t>(j, 0, last_sample) - window_first] += w;
    total += w;
  }

  std::size_t begin = 0;
  std::size_t end = window;
  while (end - begin > 1 && weights[begin] == 0.0) {
    ++begin;
  }
  while (end - begin > 1 && weights[end - 1] == 0.0) {
    --end;
  }
  for (std::size_t k = begin; k < end; ++k) {
    weights[k - begin] = weights[k] / total;
  }
  return {static_cast<std::uint32_t>(window_first + static_cast<std::int64_t>(begin)),
          static_cast<std::uint32_t>(end - begin)};
}

}  // namespace

double lanczos3(double x) {
  x = std::fabs(x);
  if (x >= kLobes) {
    return 0.0;
  }
  if (x == 0.0) {
    return 1.0;
  }
  if (x == std::floor(x)) {
    return 0.0;  // sin(πk) comes out near 1e-16, not 0
  }
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

std::uint64_t lanczos_tap_bound(std::uint32_t source_size, std::uint32_t target_size) {
  const AxisGeometry axis(source_size, target_size);
  // An open interval of length 2r holds at most floor(2r) + 1 integers.
  const double bound = std::floor(2.0 * axis.support) + 1.0;
  return std::min<std::uint64_t>(source_size, static_cast<std::uint64_t>(bound));
}

std::optional<AxisWeights> lanczos_weights(std::uint32_t source_size, std::uint32_t target_size) {
  const AxisGeometry axis(source_size, target_size);
  auto folded = ScratchArray<double>::allocate(static_cast<std::size_t>(lanczos_tap_bound(source_size, target_size)));
  if (!folded.allocated()) {
    return std::nullopt;
  }

  // Two passes: the first finds the longest run, so every output gets the same
  // tap count; evaluating the kernel twice is cheaper than storing every run.
  std::uint32_t taps = 1;
  for (std::uint32_t i = 0; i < target_size; ++i) {
    taps = std::max(taps, fold_taps(axis, i, folded.data()).count);
  }

  AxisWeights table;
  table.taps = taps;
  table.first = ScratchArray<std::uint32_t>::allocate(target_size);
  table.weights = ScratchArray<float>::allocate(std::size_t{target_size} * taps);
  if (!table.first.allocated() || !table.weights.allocated()) {
    return std::nullopt;
  }
  std::uint32_t first = 0;
  for (std::uint32_t i = 0; i < target_size; ++i) {
    const FoldedTaps run = fold_taps(axis, i, folded.data());
    // Any window of `taps` that covers the run and stays inside the image will
    // do; keep the windows in order, so a pass that caches source rows moves
    // only forward (a run trimmed to one tap would otherwise jump ahead).
    const std::uint32_t lowest = run.first + run.count - std::min(taps, run.first + run.count);
    const std::uint32_t highest = std::min(run.first, source_size - taps);
    first = std::min(std::max(first, lowest), highest);
    float* row = table.weights.data() + std::size_t{i} * taps;
    for (std::uint32_t k = 0; k < run.count; ++k) {
      row[run.first - first + k] = static_cast<float>(folded[k]);
    }
    table.first[i] = first;
  }
  return table;
}

}  // namespace orlavo::bleed
