#pragma once
// Fixed-order integers read from unaligned bytes, for the format readers.
// Callers check bounds before calling.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace orlavo::bleed {

constexpr std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

constexpr std::uint16_t load_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Turns big-endian 16-bit samples, as stored in a file, into native ones in place.
inline void big_endian_to_native_u16(std::span<std::uint8_t> bytes) {
  if constexpr (std::endian::native == std::endian::big) {
    return;
  }
  const std::size_t count = bytes.size() / 2;
  std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t value = load_be16(p + 2 * i);
    std::memcpy(p + 2 * i, &value, 2);
  }
}

}  // namespace orlavo::bleed
