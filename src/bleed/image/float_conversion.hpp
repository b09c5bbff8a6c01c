#pragma once
// Float-to-integer conversions that saturate: NaN and negatives give 0, values
// past the type's range give its maximum. The bleed arithmetic relies on them.

#include <cmath>
#include <cstdint>
#include <limits>

namespace orlavo::bleed {

constexpr std::uint32_t saturate_u32(float value) {
  if (!(value > 0.0f)) {
    return 0;
  }
  if (value >= 4294967296.0f) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

constexpr std::int32_t saturate_i32(float value) {
  if (value != value) {
    return 0;
  }
  if (value >= 2147483648.0f) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= -2147483648.0f) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace orlavo::bleed
