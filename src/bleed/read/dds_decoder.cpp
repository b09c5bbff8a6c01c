// DDS textures: the first mip level of the first face (or array element or
// depth slice), which every DDS layout stores first, read a row at a time.
// Decodes
//  - uncompressed pixels described by channel masks (8 to 32 bits a pixel):
//    RGB to Rgb8, RGB with alpha to Rgba8, luminance to Gray8 or GrayAlpha8;
//  - DXT1, DXT3 and DXT5 (BC1 to BC3) to Rgba8;
//  - behind a DX10 header: BC1 to BC3 and R8G8B8A8 in their plain, typeless and
//    sRGB variants (the sRGB tag changes no bytes).
// The header's pitch and linear-size fields are ignored: rows are packed and
// their size follows from width and format, as readers commonly assume.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bleed/read/block_compression.hpp"
#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kHeaderSize = 124;
constexpr std::size_t kDx10HeaderSize = 20;

// Offsets inside the 124-byte header (after the magic).
constexpr std::size_t kHeightOffset = 8;
constexpr std::size_t kWidthOffset = 12;
constexpr std::size_t kFormatFlagsOffset = 76;
constexpr std::size_t kFourCcOffset = 80;
constexpr std::size_t kBitCountOffset = 84;
constexpr std::size_t kMasksOffset = 88;  // red, green, blue, alpha

constexpr std::uint32_t kFlagAlphaPixels = 0x1;
constexpr std::uint32_t kFlagAlpha = 0x2;
constexpr std::uint32_t kFlagFourCc = 0x4;
constexpr std::uint32_t kFlagRgb = 0x40;
constexpr std::uint32_t kFlagLuminance = 0x20000;

constexpr std::uint32_t fourcc(const char (&text)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(text[0])} | (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 8) |
         (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(text[3])} << 24);
}

enum class Encoding { Bc1, Bc2, Bc3, Masked };

// One channel of a masked pixel: its bits and the value that means full.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;
  // Every value scaled to 8 bits, for channels of up to 16 bits.
  std::vector<std::uint8_t> to_8bit;

  std::uint8_t scale(std::uint32_t pixel) const {
    const std::uint32_t v = (pixel & mask) >> shift;
    if (!to_8bit.empty()) {
      return to_8bit[v];
    }
    return static_cast<std::uint8_t>((v * std::uint64_t{255} + max / 2) / max);
  }
};

struct DdsFormat {
  Encoding encoding = Encoding::Masked;
  PixelLayout layout = PixelLayout::Rgba8;
  std::uint32_t bit_count = 0;  // masked only
  std::array<Channel, 4> channels{};  // in the layout's channel order, masked only
};

Failure dds_failure(std::string text) { return image_failure(std::move(text)); }

std::string fourcc_text(std::uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xff);
    if (c < 0x20 || c >= 0x7f) {
      return std::to_string(code);
    }
    text.push_back(c);
  }
  return "'" + text + "'";
}

std::optional<Channel> channel_from_mask(std::uint32_t mask) {
  if (mask == 0) {
    return std::nullopt;
  }
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  if (shift + bits < 32 && (mask >> (shift + bits)) != 0) {
    return std::nullopt;  // not one run of bits
  }
  Channel channel{mask, shift, (std::uint64_t{1} << bits) - 1, {}};
  if (bits <= 16) {
    channel.to_8bit.resize(channel.max + 1);
    for (std::uint64_t v = 0; v <= channel.max; ++v) {
      channel.to_8bit[v] = static_cast<std::uint8_t>((v * 255 + channel.max / 2) / channel.max);
    }
  }
  return channel;
}

Result<DdsFormat> masked_format(std::uint32_t bit_count, std::initializer_list<std::uint32_t> masks,
                                PixelLayout layout) {
  if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32) {
    return std::unexpected(dds_failure(fmt::format("DDS: unsupported bit count {}", bit_count)));
  }
  DdsFormat format;
  format.encoding = Encoding::Masked;
  format.layout = layout;
  format.bit_count = bit_count;
  std::size_t i = 0;
  for (std::uint32_t mask : masks) {
    const auto channel = channel_from_mask(mask);
    if (!channel || (bit_count < 32 && (mask >> bit_count) != 0)) {
      return std::unexpected(dds_failure(fmt::format("DDS: unsupported channel mask {:#x}", mask)));
    }
    format.channels[i++] = *channel;
  }
  return format;
}

Result<DdsFormat> dx10_format(std::uint32_t dxgi_format) {
  switch (dxgi_format) {
    case 70:  // BC1_TYPELESS
    case 71:  // BC1_UNORM
    case 72:  // BC1_UNORM_SRGB
      return DdsFormat{Encoding::Bc1};
    case 73:
    case 74:
    case 75:  // BC2
      return DdsFormat{Encoding::Bc2};
    case 76:
    case 77:
    case 78:  // BC3
      return DdsFormat{Encoding::Bc3};
    case 27:  // R8G8B8A8_TYPELESS
    case 28:  // R8G8B8A8_UNORM
    case 29:  // R8G8B8A8_UNORM_SRGB
      return masked_format(32, {0xff, 0xff00, 0xff0000, 0xff000000}, PixelLayout::Rgba8);
    default: break;
  }
  return std::unexpected(dds_failure(fmt::format("DDS: unsupported DXGI format {}", dxgi_format)));
}

// The pixel format block of the header; `dxgi_format` comes from the DX10
// header when the FourCC announces one.
Result<DdsFormat> read_format(const std::uint8_t* header, std::optional<std::uint32_t> dxgi_format) {
  const std::uint32_t flags = load_le32(header + kFormatFlagsOffset);
  const std::uint32_t code = load_le32(header + kFourCcOffset);
  const std::uint32_t bit_count = load_le32(header + kBitCountOffset);
  const std::uint32_t red = load_le32(header + kMasksOffset);
  const std::uint32_t green = load_le32(header + kMasksOffset + 4);
  const std::uint32_t blue = load_le32(header + kMasksOffset + 8);
  const std::uint32_t alpha = load_le32(header + kMasksOffset + 12);
  const bool has_alpha_mask = (flags & kFlagAlphaPixels) != 0 && alpha != 0;

  if (dxgi_format) {
    return dx10_format(*dxgi_format);
  }
  if (flags & kFlagFourCc) {
    if (code == fourcc("DXT1")) return DdsFormat{Encoding::Bc1};
    if (code == fourcc("DXT3")) return DdsFormat{Encoding::Bc2};
    if (code == fourcc("DXT5")) return DdsFormat{Encoding::Bc3};
    return std::unexpected(dds_failure(fmt::format("DDS: unsupported pixel format FourCC {}", fourcc_text(code))));
  }
  if (flags & kFlagRgb) {
    if (has_alpha_mask) {
      return masked_format(bit_count, {red, green, blue, alpha}, PixelLayout::Rgba8);
    }
    return masked_format(bit_count, {red, green, blue}, PixelLayout::Rgb8);
  }
  if (flags & kFlagLuminance) {
    if (has_alpha_mask) {
      return masked_format(bit_count, {red, alpha}, PixelLayout::GrayAlpha8);
    }
    return masked_format(bit_count, {red}, PixelLayout::Gray8);
  }
  if (flags & kFlagAlpha) {
    return std::unexpected(dds_failure("DDS: unsupported pixel format (alpha only)"));
  }
  return std::unexpected(dds_failure(fmt::format("DDS: unsupported pixel format (flags {:#x})", flags)));
}

Failure truncated() { return dds_failure("DDS: unexpected end of file"); }

// Fills `out` completely or fails: a short read is a truncated file.
Result<void> read_fully(SourceFile& file, std::span<std::uint8_t> out) {
  auto n = file.read(out);
  if (!n) {
    return std::unexpected(dds_failure(fmt::format("DDS: read error: {}", n.error().message)));
  }
  if (*n != out.size()) {
    return std::unexpected(truncated());
  }
  return {};
}

std::size_t block_bytes(Encoding encoding) {
  return encoding == Encoding::Bc1 ? kBc1BlockBytes : encoding == Encoding::Bc2 ? kBc2BlockBytes : kBc3BlockBytes;
}

// One row of blocks at a time; the image already passed the memory limit, so
// a row of blocks fits easily.
Result<void> decode_blocks(const DdsFormat& format, SourceFile& file, RasterImage& image) {
  const std::size_t size = block_bytes(format.encoding);
  const std::uint32_t blocks_across = (image.width() + 3) / 4;
  const std::uint32_t blocks_down = (image.height() + 3) / 4;
  std::vector<std::uint8_t> blocks(std::size_t{blocks_across} * size);
  for (std::uint32_t by = 0; by < blocks_down; ++by) {
    if (auto read = read_fully(file, blocks); !read) {
      return read;
    }
    const std::uint32_t rows = std::min<std::uint32_t>(4, image.height() - by * 4);
    for (std::uint32_t bx = 0; bx < blocks_across; ++bx) {
      const std::uint8_t* block = blocks.data() + std::size_t{bx} * size;
      const RgbaBlock pixels = format.encoding == Encoding::Bc1   ? decode_bc1_block(block)
                               : format.encoding == Encoding::Bc2 ? decode_bc2_block(block)
                                                                  : decode_bc3_block(block);
      // Blocks on the right and bottom edges may stick out of the image.
      const std::uint32_t columns = std::min<std::uint32_t>(4, image.width() - bx * 4);
      for (std::uint32_t y = 0; y < rows; ++y) {
        std::memcpy(image.row(by * 4 + y) + std::size_t{bx} * 16, pixels.data() + y * 16, columns * 4);
      }
    }
  }
  return {};
}

// Rows are packed: width × bytes per pixel, no padding.
Result<void> decode_masked(const DdsFormat& format, SourceFile& file, RasterImage& image) {
  const std::size_t in_bytes = format.bit_count / 8;
  const std::size_t channels = image.channels();
  std::vector<std::uint8_t> row(std::size_t{image.width()} * in_bytes);
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    if (auto read = read_fully(file, row); !read) {
      return read;
    }
    const std::uint8_t* in = row.data();
    std::uint8_t* out = image.row(y);
    for (std::uint32_t x = 0; x < image.width(); ++x, in += in_bytes) {
      std::uint32_t value = 0;
      for (std::size_t b = 0; b < in_bytes; ++b) {
        value |= std::uint32_t{in[b]} << (8 * b);
      }
      for (std::size_t c = 0; c < channels; ++c) {
        *out++ = format.channels[c].scale(value);
      }
    }
  }
  return {};
}

}  // namespace

Result<RasterImage> decode_dds(SourceFile& file) {
  std::array<std::uint8_t, kMagicSize + kHeaderSize> head{};
  auto got = file.read(head);
  if (!got) {
    return std::unexpected(dds_failure(fmt::format("DDS: read error: {}", got.error().message)));
  }
  if (std::memcmp(head.data(), "DDS ", std::min(*got, kMagicSize)) != 0) {
    return std::unexpected(dds_failure("DDS: not a DDS file (bad magic)"));
  }
  if (*got < head.size()) {
    return std::unexpected(truncated());
  }
  const std::uint8_t* header = head.data() + kMagicSize;
  if (load_le32(header) != kHeaderSize) {
    return std::unexpected(dds_failure("DDS header: invalid header size"));
  }
  const std::uint32_t height = load_le32(header + kHeightOffset);
  const std::uint32_t width = load_le32(header + kWidthOffset);
  if (width == 0) {
    return std::unexpected(dds_failure("DDS header: invalid width"));
  }
  if (height == 0) {
    return std::unexpected(dds_failure("DDS header: invalid height"));
  }
  std::optional<std::uint32_t> dxgi_format;
  if ((load_le32(header + kFormatFlagsOffset) & kFlagFourCc) && load_le32(header + kFourCcOffset) == fourcc("DX10")) {
    std::array<std::uint8_t, kDx10HeaderSize> dx10{};
    if (auto read = read_fully(file, dx10); !read) {
      return std::unexpected(read.error());
    }
    dxgi_format = load_le32(dx10.data());
  }
  auto format = read_format(header, dxgi_format);
  if (!format) {
    return std::unexpected(format.error());
  }

  auto image = allocate_source_image(file.limits(), width, height, format->layout);
  if (!image) {
    return image;
  }
  auto decoded = format->encoding == Encoding::Masked ? decode_masked(*format, file, *image)
                                                      : decode_blocks(*format, file, *image);
  if (!decoded) {
    return std::unexpected(decoded.error());
  }
  return image;
}

}  // namespace orlavo::bleed
