#pragma once
// The BC1, BC2 and BC3 texture blocks (DXT1, DXT3, DXT5): each 4×4 pixels,
// decoded to 8-bit RGBA.
//
// Interpolated colours and alphas are rounded to nearest: a third of the way
// from c0 to c1 is (2·c0 + c1 + 1) / 3 on the 8-bit expanded endpoints.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orlavo::bleed {

inline constexpr std::size_t kBc1BlockBytes = 8;
inline constexpr std::size_t kBc2BlockBytes = 16;
inline constexpr std::size_t kBc3BlockBytes = 16;

// 16 pixels, row by row, 4 bytes each.
using RgbaBlock = std::array<std::uint8_t, 64>;

// Colour endpoints in the order they are stored decide the mode: c0 > c1 gives
// four opaque colours, otherwise three and transparent black.
RgbaBlock decode_bc1_block(const std::uint8_t* block);
// 4-bit explicit alpha, then a colour block that always has four colours.
RgbaBlock decode_bc2_block(const std::uint8_t* block);
// Two alpha endpoints with 3-bit indices, then a four-colour block.
RgbaBlock decode_bc3_block(const std::uint8_t* block);

}  // namespace orlavo::bleed
