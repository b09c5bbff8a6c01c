#include "bleed/read/icon_bitmap.hpp"

#include <fmt/core.h>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

Failure truncated() { return image_failure("ICO: unexpected end of file"); }

// Bytes in one stored row: rows are padded to whole 32-bit words.
std::uint64_t stride(std::uint64_t width, std::uint64_t bits_per_pixel) { return (width * bits_per_pixel + 31) / 32 * 4; }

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

  const std::uint64_t pixels_offset = std::uint64_t{info->header_size} + std::uint64_t{info->palette_size} * 4;
  const std::uint64_t color_stride = stride(info->width, info->bits_per_pixel);
  const std::uint64_t mask_stride = stride(info->width, 1);
  const std::uint64_t mask_offset = pixels_offset + color_stride * info->height;
  const bool has_mask = mask_offset + mask_stride * info->height <= bytes.size();
  if (mask_offset > bytes.size()) {
    return std::unexpected(truncated());
  }

  const std::uint32_t bpp = info->bits_per_pixel;
  const std::uint8_t* palette = bytes.data() + info->header_size;
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < info->height; ++y) {
    const std::uint8_t* in = bytes.data() + pixels_offset + (info->height - 1 - y) * color_stride;
    std::uint8_t* out = image->row(y);
    for (std::uint32_t x = 0; x < info->width; ++x, out += 4) {
      if (bpp <= 8) {
        const std::uint32_t per_byte = 8 / bpp;
        const std::uint32_t shift = 8 - bpp * (x % per_byte + 1);
        const std::uint32_t index = (in[x / per_byte] >> shift) & ((1u << bpp) - 1);
        if (index >= info->palette_size) {
          return std::unexpected(image_failure("ICO: palette index out of range"));
        }
        const std::uint8_t* entry = palette + std::size_t{index} * 4;  // blue, green, red, unused
        out[0] = entry[2];
        out[1] = entry[1];
        out[2] = entry[0];
        out[3] = 255;
      } else {
        const std::uint8_t* pixel = in + std::size_t{x} * (bpp / 8);  // blue, green, red[, alpha]
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
        out[3] = 255;
        if (bpp == 32) {
          out[3] = pixel[3];
          any_alpha = any_alpha || pixel[3] != 0;
        }
      }
    }
  }

  if (bpp == 32 && any_alpha) {
    return image;
  }
  if (!has_mask) {
    return std::unexpected(truncated());
  }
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
