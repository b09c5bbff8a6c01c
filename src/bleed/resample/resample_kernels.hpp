#pragma once
// Row kernels of the Lanczos resampler, vectorised for the best instruction set
// the CPU offers (chosen at run time). All arithmetic is in float.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlavo::bleed {

// Floats a row buffer must hold after its last sample: the horizontal pass
// reads and writes whole 4-float pixels even for 1 to 3 channels.
inline constexpr std::size_t kRowSlack = 4;

// out[i] = Σ weights[k] · rows[k][i] for i < count, k < taps.
void vertical_pass(const std::uint8_t* const* rows, const float* weights, std::size_t taps, std::size_t count,
                   float* out);
void vertical_pass(const std::uint16_t* const* rows, const float* weights, std::size_t taps, std::size_t count,
                   float* out);
void vertical_pass(const float* const* rows, const float* weights, std::size_t taps, std::size_t count, float* out);

// For each output pixel x < count and channel c < channels (1 to 4):
// out[x·channels + c] = Σ weights[x·taps + k] · in[(first[x] + k)·channels + c].
// Both rows need kRowSlack floats of room after their last pixel; the slack of
// `in` must be zero-filled (its values are read but never used).
void horizontal_pass(const float* in, std::size_t channels, const std::uint32_t* first, const float* weights,
                     std::size_t taps, std::size_t count, float* out);

// Integer samples to float.
void widen_row(const std::uint8_t* in, std::size_t count, float* out);
void widen_row(const std::uint16_t* in, std::size_t count, float* out);

// Float to integer samples: clamped to the type's range, rounded half up.
void narrow_row(const float* in, std::size_t count, std::uint8_t* out);
void narrow_row(const float* in, std::size_t count, std::uint16_t* out);

// Name of the instruction set the kernels run with, e.g. "AVX3".
const char* resample_kernel_target();

// For tests and benchmarks: the instruction sets compiled in that this CPU can
// run (Highway target bits, best first), and a way to pin the kernels to one of
// them (0 restores the best). Pinning is process-wide and not thread-safe.
std::vector<std::int64_t> runnable_kernel_targets();
void pin_kernel_target(std::int64_t target);
const char* kernel_target_name(std::int64_t target);

}  // namespace orlavo::bleed
