// BMP files, read on the bitmap rows shared with the icon reader (icon_bitmap.hpp).
//
// Headers: OS/2 1.x (12 bytes, palette entries of 3 bytes), OS/2 2.x (16 or
// 64), and Windows' 40-byte header with its longer forms (52, 56, 108, 124).
// Pixels: 1, 2, 4 and 8 bits of palette index, uncompressed or run-length
// coded (RLE8, RLE4); 16, 24 and 32 bits, uncompressed or with bit-field
// masks of any width. Rows are stored bottom row first, or top row first when
// the height is negative.
//
// The result is Rgb8, or Rgba8 when the pixels carry alpha (a 32-bit pixel's
// fourth byte, or an alpha mask) or when a run-length coded file leaves pixels
// unwritten: those stay transparent black. An alpha channel that is 0
// everywhere is taken as absent and reads as opaque. A palette may be shorter
// than the bit depth allows; an index beyond it reads as black. Every size
// check, and the whole walk through run-length codes, comes before the pixel
// buffer is touched.

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"
#include "bleed/read/icon_bitmap.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kFileHeaderSize = 14;

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitfields = 6,
};

Failure not_bmp() { return image_failure("The file is not a BMP image"); }
Failure truncated() { return image_failure("The BMP data is truncated"); }
Failure invalid_header() { return image_failure("The BMP header is invalid or unsupported"); }

bool is_os2_v2(std::uint32_t header_size) { return header_size == 16 || header_size == 64; }

bool known_header_size(std::uint32_t header_size) {
  switch (header_size) {
    case 12:   // OS/2 1.x
    case 16:   // OS/2 2.x, short
    case 40:   // Windows
    case 52:   // with RGB masks
    case 56:   // with RGBA masks
    case 64:   // OS/2 2.x
    case 108:  // V4
    case 124:  // V5
      return true;
    default: return false;
  }
}

struct BmpHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::uint32_t bits = 0;
  std::uint32_t compression = kRgb;
  std::uint64_t pixel_offset = 0;
  std::optional<BitmapRowFormat> format;
};

// The masks of 16-, 24- and 32-bit pixels.
Result<ChannelMasks> read_masks(std::span<const std::uint8_t> bytes, std::uint32_t header_size, std::uint32_t bits,
                                std::uint32_t compression, std::uint64_t& masks_end) {
  if (compression == kRgb) {
    switch (bits) {
      case 16: return ChannelMasks{0x7c00, 0x03e0, 0x001f, 0};
      case 24: return ChannelMasks{0xff0000, 0xff00, 0xff, 0};
      default: return ChannelMasks{0xff0000, 0xff00, 0xff, 0xff000000};  // the fourth byte, when it is used
    }
  }
  const std::size_t at = kFileHeaderSize + 40;
  ChannelMasks masks{};
  std::size_t count = 0;
  if (header_size >= 52) {
    count = header_size >= 56 ? 4 : 3;  // inside the header
  } else {
    count = compression == kAlphaBitfields ? 4 : 3;  // after the 40-byte header
    masks_end = at + 4 * count;
    if (bytes.size() < masks_end) {
      return std::unexpected(truncated());
    }
  }
  for (std::size_t c = 0; c < count; ++c) {
    masks[c] = load_le32(bytes.data() + at + 4 * c);
  }
  return masks;
}

Result<BmpHeader> read_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return std::unexpected(not_bmp());
  }
  if (bytes.size() < kFileHeaderSize + 4) {
    return std::unexpected(truncated());
  }
  const std::uint32_t header_size = load_le32(bytes.data() + kFileHeaderSize);
  if (!known_header_size(header_size)) {
    return std::unexpected(invalid_header());
  }
  if (bytes.size() < kFileHeaderSize + header_size) {
    return std::unexpected(truncated());
  }
  const std::uint8_t* h = bytes.data() + kFileHeaderSize;

  BmpHeader header;
  header.pixel_offset = load_le32(bytes.data() + 10);
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t colours_used = 0;
  if (header_size == 12) {
    width = load_le16(h + 4);
    height = load_le16(h + 6);
    planes = load_le16(h + 8);
    header.bits = load_le16(h + 10);
  } else {
    width = static_cast<std::int32_t>(load_le32(h + 4));
    height = static_cast<std::int32_t>(load_le32(h + 8));
    planes = load_le16(h + 12);
    header.bits = load_le16(h + 14);
    if (header_size >= 40) {
      header.compression = load_le32(h + 16);
      colours_used = load_le32(h + 32);
    }
  }
  if (width <= 0 || height == 0 || planes != 1) {
    return std::unexpected(invalid_header());
  }
  header.top_down = height < 0;
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height < 0 ? -height : height);

  const std::uint32_t bits = header.bits;
  const std::uint32_t compression = header.compression;
  if ((compression == kJpeg || compression == kPng) && !is_os2_v2(header_size)) {
    return std::unexpected(image_failure("BMP files that hold a JPEG or PNG image are not supported"));
  }
  // In OS/2 files 3 and 4 stand for Huffman and 24-bit run-length coding.
  if (compression > kAlphaBitfields || (is_os2_v2(header_size) && compression >= kBitfields)) {
    return std::unexpected(image_failure(fmt::format("The BMP compression {} is not supported", compression)));
  }
  bool bits_fit = false;
  switch (compression) {
    case kRgb: bits_fit = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; break;
    case kRle8: bits_fit = bits == 8; break;
    case kRle4: bits_fit = bits == 4; break;
    default: bits_fit = bits == 16 || bits == 24 || bits == 32; break;
  }
  if (!bits_fit) {
    return std::unexpected(invalid_header());
  }

  std::uint64_t header_end = kFileHeaderSize + header_size;
  if (bits > 8) {
    auto masks = read_masks(bytes, header_size, bits, compression, header_end);
    if (!masks) {
      return std::unexpected(masks.error());
    }
    header.format = BitmapRowFormat::masked(bits, *masks);
    if (!header.format) {
      return std::unexpected(image_failure("The BMP bit-field masks are invalid"));
    }
  }
  if (header.pixel_offset < header_end) {
    return std::unexpected(invalid_header());
  }
  if (bits <= 8) {
    const std::uint32_t entry_bytes = header_size == 12 ? 3 : 4;
    const std::uint64_t most = std::uint64_t{1} << bits;
    const std::uint64_t declared = colours_used == 0 ? most : std::min<std::uint64_t>(colours_used, most);
    // The palette ends where the pixels begin, whatever the header declares.
    const std::uint64_t entries = std::min(declared, (header.pixel_offset - header_end) / entry_bytes);
    if (entries == 0) {
      return std::unexpected(image_failure("The BMP file has no palette"));
    }
    if (bytes.size() < header_end + entries * entry_bytes) {
      return std::unexpected(truncated());
    }
    header.format = BitmapRowFormat::palette(bits, bytes.subspan(header_end, entries * entry_bytes), entry_bytes);
  }
  return header;
}

// Walks the run-length codes of an RLE8 or RLE4 image, calling put(x, y,
// index) for every pixel inside the image, y counting stored rows. Positions
// only move forward, so no pixel is visited twice. False when the data ends
// before the end-of-bitmap code while pixels are still to come.
template <class Put>
bool walk_runs(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height, bool rle4, Put&& put) {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::size_t at = 0;
  const auto index_at = [rle4](const std::uint8_t* codes, std::uint32_t i) -> std::uint32_t {
    return rle4 ? (i % 2 == 0 ? codes[i / 2] >> 4 : codes[i / 2] & 0x0f) : codes[i];
  };
  while (y < height) {
    if (data.size() - at < 2) {
      return y == height - 1 && x == width;  // only the closing codes missing
    }
    const std::uint32_t count = data[at];
    const std::uint32_t value = data[at + 1];
    at += 2;
    if (count > 0) {  // a run of one index, or of two alternating ones in RLE4
      for (std::uint32_t i = 0; i < count && x < width; ++i, ++x) {
        put(x, y, rle4 ? (i % 2 == 0 ? value >> 4 : value & 0x0f) : value);
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return true;
      case 2:  // move right and up
        if (data.size() - at < 2) {
          return false;
        }
        x = std::min(width, x + data[at]);
        y += data[at + 1];
        at += 2;
        break;
      default: {  // `value` indices as they are, padded to a 16-bit boundary
        const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
        if (data.size() - at < bytes) {
          return false;
        }
        for (std::uint32_t i = 0; i < value && x < width; ++i, ++x) {
          put(x, y, index_at(data.data() + at, i));
        }
        at = std::min(data.size(), at + bytes + bytes % 2);
        break;
      }
    }
  }
  return true;
}

Result<RasterImage> decode_runs(std::span<const std::uint8_t> bytes, const BmpHeader& header,
                                const DecodeLimits& limits) {
  const auto data = bytes.subspan(header.pixel_offset);
  const bool rle4 = header.compression == kRle4;
  std::uint64_t written = 0;
  if (!walk_runs(data, header.width, header.height, rle4, [&written](std::uint32_t, std::uint32_t, std::uint32_t) { ++written; })) {
    return std::unexpected(truncated());
  }
  const bool every_pixel = written == std::uint64_t{header.width} * header.height;
  auto image = allocate_source_image(limits, header.width, header.height,
                                     every_pixel ? PixelLayout::Rgb8 : PixelLayout::Rgba8);
  if (!image) {
    return image;
  }
  // The buffer starts zeroed: pixels no code reaches stay transparent black.
  const std::size_t channels = image->channels();
  const BitmapRowFormat& format = *header.format;
  walk_runs(data, header.width, header.height, rle4, [&](std::uint32_t x, std::uint32_t y, std::uint32_t index) {
    const std::uint32_t row = header.top_down ? y : header.height - 1 - y;
    format.palette_colour(index, image->row(row) + std::size_t{x} * channels, channels);
  });
  return image;
}

Result<RasterImage> decode_rows(std::span<const std::uint8_t> bytes, const BmpHeader& header,
                                const DecodeLimits& limits) {
  const BitmapRowFormat& format = *header.format;
  auto image = allocate_source_image(limits, header.width, header.height,
                                     format.has_alpha() ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  if (!image) {
    return image;
  }
  // Every row but the last is padded to 32 bits; the last may end at its pixels.
  const std::uint64_t stride = bitmap_stride(header.width, header.bits);
  const std::uint64_t last_row = (std::uint64_t{header.width} * header.bits + 7) / 8;
  if (bytes.size() < header.pixel_offset || bytes.size() - header.pixel_offset < stride * (header.height - 1) + last_row) {
    return std::unexpected(truncated());
  }
  const std::size_t channels = image->channels();
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < header.height; ++y) {
    const std::uint32_t stored = header.top_down ? y : header.height - 1 - y;
    std::uint8_t* out = image->row(y);
    format.unpack_row(bytes.data() + header.pixel_offset + stored * stride, header.width, out, channels);
    for (std::uint32_t x = 0; channels == 4 && !any_alpha && x < header.width; ++x) {
      any_alpha = out[4 * x + 3] != 0;
    }
  }
  if (channels == 4 && !any_alpha) {
    auto samples = image->bytes();
    for (std::size_t i = 3; i < samples.size(); i += 4) {
      samples[i] = 255;
    }
  }
  return image;
}

}  // namespace

Result<RasterImage> decode_bmp(SourceFile& file) {
  auto bytes = file.read_rest();
  if (!bytes) {
    return std::unexpected(image_failure(bytes.error().message));
  }
  const std::span<const std::uint8_t> data(*bytes);
  auto header = read_header(data);
  if (!header) {
    return std::unexpected(header.error());
  }
  if (header->pixel_offset > data.size()) {
    return std::unexpected(truncated());
  }
  if (header->compression == kRle8 || header->compression == kRle4) {
    return decode_runs(data, *header, file.limits());
  }
  return decode_rows(data, *header, file.limits());
}

}  // namespace orlavo::bleed
