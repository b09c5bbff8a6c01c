/*
 * Unpacks stored bitmap rows into 8-bit pixels and decodes the bitmap form of one icon image. A
 * row format is built once, from a palette or from channel masks, and then applied to row after
 * row without changing. The icon decoder checks the header first, allocates the image within the
 * limits, and works out where the colour rows and the mask lie before it reads either.
 * Transparency is settled last, since it depends on whether the colour rows held any alpha.
 */
#include "bleed/read/icon_bitmap.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

BitmapRowFormat BitmapRowFormat::palette(std::uint32_t bits_per_pixel, std::span<const std::uint8_t> entries,
                                         std::uint32_t entry_bytes) {
  BitmapRowFormat format;
  format.bits_ = bits_per_pixel;
  format.palette_based_ = true;
  // The table has 256 entries, so the shift is capped at 8. A partial entry at the end is dropped
  // by the division: 40 bytes of 3-byte entries at 4 bits give min(16, 13) = 13 colours.
  const std::size_t most = std::size_t{1} << std::min<std::uint32_t>(bits_per_pixel, 8);
  format.palette_size_ = static_cast<std::uint32_t>(std::min(most, entries.size() / entry_bytes));
  // Filling the whole table first lets unpack_row look up an index beyond the palette without a
  // branch and still get opaque black.
  for (auto& colour : format.palette_) {
    colour = {0, 0, 0, 255};
  }
  for (std::uint32_t i = 0; i < format.palette_size_; ++i) {
    const std::uint8_t* entry = entries.data() + std::size_t{i} * entry_bytes;  // blue, green, red[, unused]
    format.palette_[i] = {entry[2], entry[1], entry[0], 255};
  }
  return format;
}

std::optional<BitmapRowFormat> BitmapRowFormat::masked(std::uint32_t bits_per_pixel, const ChannelMasks& masks) {
  BitmapRowFormat format;
  format.bits_ = bits_per_pixel;
  const std::uint64_t pixel_bits = bits_per_pixel >= 32 ? 0xffffffffu : (std::uint64_t{1} << bits_per_pixel) - 1;
  for (std::size_t c = 0; c < 4; ++c) {
    const std::uint32_t mask = masks[c];
    if (mask == 0) {
      continue;
    }
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    const std::uint32_t bits = mask >> shift;
    // A contiguous run shifted down to bit 0 is one less than a power of two, so it shares no bit
    // with its successor: 0xf800 gives 31, and 31 & 32 is 0, while 0x5 gives 5 & 6 = 4 and is
    // refused.
    if ((bits & (bits + 1)) != 0 || (mask & ~pixel_bits) != 0) {
      return std::nullopt;  // bits with gaps between them, or beyond the pixel
    }
    format.channels_[c] = {mask, shift, bits};
  }
  return format;
}

bool BitmapRowFormat::palette_colour(std::uint32_t index, std::uint8_t* out, std::size_t out_channels) const {
  const auto& colour = palette_[index & 0xff];
  std::copy_n(colour.begin(), out_channels, out);
  return index < palette_size_;
}

bool BitmapRowFormat::unpack_row(const std::uint8_t* in, std::uint32_t width, std::uint8_t* out,
                                 std::size_t out_channels) const {
  if (palette_based_) {
    std::uint32_t largest = 0;
    const std::uint32_t per_byte = 8 / bits_;
    const std::uint32_t index_mask = (1u << bits_) - 1;
    for (std::uint32_t x = 0; x < width; ++x, out += out_channels) {
      // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
      const std::uint32_t shift = 8 - bits_ * (x % per_byte + 1);
      const std::uint32_t index = (in[x / per_byte] >> shift) & index_mask;
      largest = std::max(largest, index);
      std::copy_n(palette_[index].begin(), out_channels, out);
    }
    // The range is checked once a row through the largest index. An empty row passes even with an
    // empty palette, where 0 < 0 would fail.
    return width == 0 || largest < palette_size_;
  }

  const std::uint32_t pixel_bytes = bits_ / 8;
  for (std::uint32_t x = 0; x < width; ++x, in += pixel_bytes, out += out_channels) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < pixel_bytes; ++i) {
      value |= std::uint32_t{in[i]} << (8 * i);
    }
    for (std::size_t c = 0; c < out_channels; ++c) {
      const Channel& channel = channels_[c];
      if (channel.mask == 0) {
        out[c] = c == 3 ? 255 : 0;
      } else if (channel.max == 255) {
        out[c] = static_cast<std::uint8_t>((value & channel.mask) >> channel.shift);
      } else {
        // Adding half the maximum rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The
        // product needs 64 bits because a mask may be up to 32 bits wide.
        const std::uint64_t v = (value & channel.mask) >> channel.shift;
        out[c] = static_cast<std::uint8_t>((v * 255 + channel.max / 2) / channel.max);
      }
    }
  }
  return true;
}

namespace {

constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

Failure truncated() { return image_failure("ICO: unexpected end of file"); }

struct BitmapInfo {
  std::uint32_t header_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // of the colour image: half the stored height
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t palette_size = 0;
};

Result<BitmapInfo> read_info(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) {
    return std::unexpected(truncated());
  }
  BitmapInfo info;
  info.header_size = load_le32(bytes.data());
  if (info.header_size < kInfoHeaderSize) {
    return std::unexpected(image_failure(fmt::format("ICO: unsupported bitmap header size {}", info.header_size)));
  }
  if (bytes.size() < kInfoHeaderSize) {
    return std::unexpected(truncated());
  }
  const auto width = static_cast<std::int32_t>(load_le32(bytes.data() + 4));
  const auto stored_height = static_cast<std::int32_t>(load_le32(bytes.data() + 8));
  info.bits_per_pixel = load_le16(bytes.data() + 14);
  const std::uint32_t compression = load_le32(bytes.data() + 16);
  const std::uint32_t colors_used = load_le32(bytes.data() + 32);
  if (width <= 0) {
    return std::unexpected(image_failure("ICO: invalid bitmap width"));
  }
  // Refuses negative heights, and also 0 and 1, which would halve to an image without rows.
  if (stored_height < 2) {
    return std::unexpected(image_failure("ICO: invalid bitmap height"));
  }
  info.width = static_cast<std::uint32_t>(width);
  info.height = static_cast<std::uint32_t>(stored_height / 2);
  if (compression != kUncompressed) {
    return std::unexpected(image_failure(fmt::format("ICO: unsupported bitmap compression {}", compression)));
  }
  switch (info.bits_per_pixel) {
    case 1:
    case 4:
    case 8: {
      const std::uint32_t most = 1u << info.bits_per_pixel;
      if (colors_used > most) {
        return std::unexpected(image_failure(fmt::format("ICO: invalid palette size {}", colors_used)));
      }
      info.palette_size = colors_used == 0 ? most : colors_used;
      break;
    }
    case 24:
    case 32: info.palette_size = colors_used; break;  // an optional table, skipped
    default:
      return std::unexpected(image_failure(fmt::format("ICO: unsupported bit depth {}", info.bits_per_pixel)));
  }
  return info;
}

}  // namespace

Result<RasterImage> decode_icon_bitmap(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  auto info = read_info(bytes);
  if (!info) {
    return std::unexpected(info.error());
  }
  auto image = allocate_source_image(limits, info->width, info->height, PixelLayout::Rgba8);
  if (!image) {
    return image;
  }

  // A 32 × 32 image at 4 bits with a 40-byte header and 16 colours has its pixels at 104, rows of
  // 16 bytes, and its mask at 104 + 512 = 616.
  const std::uint64_t pixels_offset = std::uint64_t{info->header_size} + std::uint64_t{info->palette_size} * 4;
  const std::uint64_t color_stride = bitmap_stride(info->width, info->bits_per_pixel);
  const std::uint64_t mask_stride = bitmap_stride(info->width, 1);
  const std::uint64_t mask_offset = pixels_offset + color_stride * info->height;
  // A missing mask is not yet an error, because 32-bit pixels with alpha of their own never need
  // it.
  const bool has_mask = mask_offset + mask_stride * info->height <= bytes.size();
  // Must come before the palette is sliced and the rows are read: it proves that header, palette
  // and colour rows all lie inside the data.
  if (mask_offset > bytes.size()) {
    return std::unexpected(truncated());
  }

  const std::uint32_t bpp = info->bits_per_pixel;
  const auto format =
      bpp <= 8 ? BitmapRowFormat::palette(bpp, bytes.subspan(info->header_size, std::size_t{info->palette_size} * 4), 4)
               : *BitmapRowFormat::masked(bpp, {0xff0000, 0xff00, 0xff, bpp == 32 ? 0xff000000 : 0});
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < info->height; ++y) {
    const std::uint8_t* in = bytes.data() + pixels_offset + (info->height - 1 - y) * color_stride;
    std::uint8_t* out = image->row(y);
    if (!format.unpack_row(in, info->width, out, 4)) {
      return std::unexpected(image_failure("ICO: palette index out of range"));
    }
    // Stops looking at the first non-zero alpha, which is enough to decide for the whole image.
    for (std::uint32_t x = 0; bpp == 32 && !any_alpha && x < info->width; ++x) {
      any_alpha = out[4 * x + 3] != 0;
    }
  }

  if (bpp == 32 && any_alpha) {
    return image;
  }
  if (!has_mask) {
    return std::unexpected(truncated());
  }
  // Replaces the alpha of every pixel and leaves the colours as they are, even under transparent
  // pixels.
  for (std::uint32_t y = 0; y < info->height; ++y) {
    const std::uint8_t* mask = bytes.data() + mask_offset + (info->height - 1 - y) * mask_stride;
    std::uint8_t* out = image->row(y);
    for (std::uint32_t x = 0; x < info->width; ++x) {
      const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
      out[4 * x + 3] = transparent ? 0 : 255;
    }
  }
  return image;
}

}  // namespace orlavo::bleed
