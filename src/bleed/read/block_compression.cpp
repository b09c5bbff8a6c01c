/*
 * Decodes one 4×4 block by building a small palette from two stored endpoints and letting each
 * pixel's index bits pick an entry. decode_color() serves all three formats and writes all 64
 * output bytes, so the BC2 and BC3 decoders call it first and then replace every fourth byte with
 * their own alpha. Block sizes are not checked here; the caller must supply 8 or 16 readable
 * bytes.
 */
#include "bleed/read/block_compression.hpp"

#include "bleed/image/byte_order.hpp"

namespace orlavo::bleed {

namespace {

struct Color {
  std::uint32_t r = 0;
  std::uint32_t g = 0;
  std::uint32_t b = 0;
  std::uint32_t a = 255;
};

// 5:6:5 to 8 bits per channel by repeating the high bits, so 31 and 63 map to 255.
Color expand_565(std::uint16_t packed) {
  // For example, a 5-bit 16 becomes 128 | 4 = 132, and a 6-bit 32 becomes 128 | 2 = 130.
  const std::uint32_t r = (packed >> 11) & 0x1f;
  const std::uint32_t g = (packed >> 5) & 0x3f;
  const std::uint32_t b = packed & 0x1f;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255};
}

// (weight0·a + weight1·b) / (weight0 + weight1), rounded to nearest.
constexpr std::uint32_t mix(std::uint32_t a, std::uint32_t weight0, std::uint32_t b, std::uint32_t weight1) {
  const std::uint32_t total = weight0 + weight1;
  return (a * weight0 + b * weight1 + total / 2) / total;
}

Color mix(const Color& a, std::uint32_t weight0, const Color& b, std::uint32_t weight1) {
  return {mix(a.r, weight0, b.r, weight1), mix(a.g, weight0, b.g, weight1), mix(a.b, weight0, b.b, weight1), 255};
}

void decode_color(const std::uint8_t* block, bool allow_three_color, RgbaBlock& out) {
  const std::uint16_t packed0 = load_le16(block);
  const std::uint16_t packed1 = load_le16(block + 2);
  const std::uint32_t indices = load_le32(block + 4);
  std::array<Color, 4> palette;
  palette[0] = expand_565(packed0);
  palette[1] = expand_565(packed1);
  // Compares the packed values, not the expanded colours. Equal endpoints take the three-colour
  // branch, unless the caller rules it out.
  if (packed0 > packed1 || !allow_three_color) {
    palette[2] = mix(palette[0], 2, palette[1], 1);
    palette[3] = mix(palette[0], 1, palette[1], 2);
  } else {
    palette[2] = mix(palette[0], 1, palette[1], 1);
    palette[3] = {0, 0, 0, 0};
  }
  for (std::size_t i = 0; i < 16; ++i) {
    // Two bits per pixel, first pixel lowest: pixel 5 uses bits 10 and 11.
    const Color& c = palette[(indices >> (2 * i)) & 3];
    out[4 * i + 0] = static_cast<std::uint8_t>(c.r);
    out[4 * i + 1] = static_cast<std::uint8_t>(c.g);
    out[4 * i + 2] = static_cast<std::uint8_t>(c.b);
    out[4 * i + 3] = static_cast<std::uint8_t>(c.a);
  }
}

std::uint64_t load_le64(const std::uint8_t* p) {
  return std::uint64_t{load_le32(p)} | (std::uint64_t{load_le32(p + 4)} << 32);
}

}  // namespace

RgbaBlock decode_bc1_block(const std::uint8_t* block) {
  RgbaBlock out{};
  decode_color(block, true, out);
  return out;
}

RgbaBlock decode_bc2_block(const std::uint8_t* block) {
  RgbaBlock out{};
  decode_color(block + 8, false, out);
  const std::uint64_t alphas = load_le64(block);
  for (std::size_t i = 0; i < 16; ++i) {
    // Times 17 spreads 0 to 15 over 0 to 255: 8 gives 136.
    out[4 * i + 3] = static_cast<std::uint8_t>(((alphas >> (4 * i)) & 0xf) * 17);
  }
  return out;
}

RgbaBlock decode_bc3_block(const std::uint8_t* block) {
  RgbaBlock out{};
  decode_color(block + 8, false, out);
  const std::uint32_t a0 = block[0];
  const std::uint32_t a1 = block[1];
  std::array<std::uint32_t, 8> palette{a0, a1};
  if (a0 > a1) {
    for (std::uint32_t i = 1; i <= 6; ++i) {
      // With a0 = 200 and a1 = 60, entry 2 is (1200 + 60 + 3) / 7 = 180 and entry 7 is 80.
      palette[i + 1] = mix(a0, 7 - i, a1, i);
    }
  } else {
    for (std::uint32_t i = 1; i <= 4; ++i) {
      // Only four steps between the endpoints here, which leaves entries 6 and 7 for exactly 0 and
      // 255.
      palette[i + 1] = mix(a0, 5 - i, a1, i);
    }
    palette[6] = 0;
    palette[7] = 255;
  }
  // 16 indices of 3 bits in the 48 bits after the endpoints, first pixel lowest.
  std::uint64_t indices = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    indices |= std::uint64_t{block[2 + i]} << (8 * i);
  }
  for (std::size_t i = 0; i < 16; ++i) {
    out[4 * i + 3] = static_cast<std::uint8_t>(palette[(indices >> (3 * i)) & 7]);
  }
  return out;
}

}  // namespace orlavo::bleed
