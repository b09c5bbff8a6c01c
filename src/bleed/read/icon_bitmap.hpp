#pragma once
// Device-independent bitmaps: the pixel rows that BMP files hold, and the
// bitmap form of one image inside an ICO or CUR file.
//
// BitmapRowFormat turns one stored row into 8-bit RGB or RGBA; the BMP reader
// and the icon reader share it. An icon's bitmap is a BITMAPINFOHEADER whose
// height counts two images, the colour (XOR) rows and below them a 1-bit AND
// mask where 1 means transparent. Both are stored bottom row first.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// Bytes in one stored row: rows are padded to whole 32-bit words.
constexpr std::uint64_t bitmap_stride(std::uint64_t width, std::uint64_t bits_per_pixel) {
  return (width * bits_per_pixel + 31) / 32 * 4;
}

// Red, green, blue and alpha masks of 16-, 24- and 32-bit pixels.
using ChannelMasks = std::array<std::uint32_t, 4>;

class BitmapRowFormat {
 public:
  // 1, 2, 4 or 8 bits of palette index. Each entry of `entries` is
  // `entry_bytes` long (3, or 4 with an unused byte): blue, green, red. Up to
  // 2^bits entries are used; fewer are allowed.
  static BitmapRowFormat palette(std::uint32_t bits_per_pixel, std::span<const std::uint8_t> entries,
                                 std::uint32_t entry_bytes);
  // 16, 24 or 32 bits, a little-endian value per pixel from which each channel
  // is taken where its mask says, and scaled exactly to 8 bits (a 5-bit value v
  // becomes round(v × 255 / 31)). A channel with no mask reads as 0, alpha as
  // 255. Nothing when a mask's bits are not contiguous or lie beyond the pixel.
  static std::optional<BitmapRowFormat> masked(std::uint32_t bits_per_pixel, const ChannelMasks& masks);

  std::uint32_t bits_per_pixel() const { return bits_; }
  bool has_alpha() const { return !palette_based_ && channels_[3].mask != 0; }

  // Writes `width` pixels of the stored row `in` to `out`, 3 bytes (RGB) or 4
  // (RGBA) a pixel. False when a palette index lies beyond the palette: such
  // pixels read as opaque black.
  bool unpack_row(const std::uint8_t* in, std::uint32_t width, std::uint8_t* out, std::size_t out_channels) const;

  // The colour of one palette index as RGBA; false (and opaque black) beyond the palette.
  bool palette_colour(std::uint32_t index, std::uint8_t* out, std::size_t out_channels) const;

 private:
  struct Channel {
    std::uint32_t mask = 0;
    std::uint32_t shift = 0;
    std::uint64_t max = 0;  // the largest value of the channel's bits
  };

  std::uint32_t bits_ = 0;
  bool palette_based_ = false;
  std::uint32_t palette_size_ = 0;
  std::array<std::array<std::uint8_t, 4>, 256> palette_{};
  std::array<Channel, 4> channels_{};
};

// 1-, 4- and 8-bit palette, 24-bit and 32-bit pixels, uncompressed, to Rgba8.
// 32-bit pixels carry their own alpha; when every alpha is 0 the AND mask
// decides instead, as it does for the other depths.
Result<RasterImage> decode_icon_bitmap(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

}  // namespace orlavo::bleed
