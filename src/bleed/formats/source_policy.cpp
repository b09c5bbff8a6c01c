/*
 * Keeps the process-wide reading policy in three atomics: two limits and a mask of allowed
 * formats. Setters overwrite them whole, and getters load them afresh on each call.
 */
#include "bleed/formats/source_policy.hpp"

#include <atomic>
#include <cstdint>

namespace orlavo::bleed {

namespace {

const DecodeLimits kBuiltIn{};
std::atomic<std::uint64_t> g_max_source_bytes{kBuiltIn.max_source_bytes};
std::atomic<std::uint64_t> g_max_pixels{kBuiltIn.max_pixels};
// One bit a format, by its place in ImageFormat; all set: every reader runs.
std::atomic<std::uint64_t> g_allowed{~std::uint64_t{0}};

// The shift is defined only for format values below 64.
std::uint64_t bit_of(ImageFormat format) { return std::uint64_t{1} << static_cast<unsigned>(format); }

}  // namespace

void set_default_source_limits(const DecodeLimits& limits) {
  // Two separate stores: a concurrent reader can pair the new byte limit with the old pixel limit.
  g_max_source_bytes.store(limits.max_source_bytes);
  g_max_pixels.store(limits.max_pixels);
}

DecodeLimits default_source_limits() {
  return DecodeLimits{.max_source_bytes = g_max_source_bytes.load(), .max_pixels = g_max_pixels.load()};
}

void allow_only_source_formats(std::span<const ImageFormat> formats) {
  // Formats of values 0 and 2 give 1 | 4 = 5; duplicates change nothing.
  std::uint64_t allowed = formats.empty() ? ~std::uint64_t{0} : 0;
  for (const ImageFormat format : formats) {
    allowed |= bit_of(format);
  }
  g_allowed.store(allowed);
}

bool source_format_allowed(ImageFormat format) { return (g_allowed.load() & bit_of(format)) != 0; }

}  // namespace orlavo::bleed
