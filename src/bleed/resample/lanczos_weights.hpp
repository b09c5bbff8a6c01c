#pragma once
// Lanczos3 filter taps for one axis of a resize: which source samples feed each
// output sample, and with what weight.

#include <cstdint>
#include <optional>

#include "bleed/image/scratch_array.hpp"

namespace orlavo::bleed {

// sinc(x)·sinc(x/3) for |x| < 3, 0 elsewhere; exactly 0 at whole nonzero x.
double lanczos3(double x);

// Every output index reads `taps` consecutive source indices starting at
// first[i], with weights[i·taps + k] summing to 1. Source positions outside the
// image take the nearest edge sample (the image is continued by its border).
struct AxisWeights {
  std::uint32_t taps = 0;
  ScratchArray<std::uint32_t> first;
  ScratchArray<float> weights;
};

// An upper bound of AxisWeights::taps, known without evaluating the kernel, so
// callers can check the memory a table needs before building it.
std::uint64_t lanczos_tap_bound(std::uint32_t source_size, std::uint32_t target_size);

// Weights for resizing source_size samples to target_size (both at least 1).
// Output sample i is centred on source position (i + 0.5) · source/target − 0.5;
// when shrinking, the kernel is stretched by source/target. Nothing when the
// table cannot be allocated.
std::optional<AxisWeights> lanczos_weights(std::uint32_t source_size, std::uint32_t target_size);

}  // namespace orlavo::bleed
