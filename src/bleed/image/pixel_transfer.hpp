#pragma once
// Reading and writing single pixels as 8-bit RGBA whatever the layout, as the
// composition does.

#include <cstdint>

#include "bleed/image/pixel_layout.hpp"

namespace orlavo::bleed {

struct Rgba8Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  bool operator==(const Rgba8Color&) const = default;
};

// `pixel` points at one pixel of the given layout.
Rgba8Color read_rgba8(const std::uint8_t* pixel, PixelLayout layout);
void write_rgba8(std::uint8_t* pixel, PixelLayout layout, Rgba8Color color);

// 16-bit and float samples to 8 bits: (s + 128) / 257, and clamp × 255 rounded.
constexpr std::uint8_t narrow_u16(std::uint16_t s) { return static_cast<std::uint8_t>((s + 128u) / 257u); }
std::uint8_t narrow_f32(float s);

}  // namespace orlavo::bleed
