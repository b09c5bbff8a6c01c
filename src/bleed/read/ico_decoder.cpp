// ICO and CUR files: a directory of images, of which the largest is decoded
// (most pixels, then most bits per pixel, then the first listed). Each image is
// either a whole PNG file or a bitmap (see icon_bitmap.hpp).

#include <array>
#include <cstring>

#include <fmt/core.h>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"
#include "bleed/read/icon_bitmap.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kTypeIcon = 1;
constexpr std::uint16_t kTypeCursor = 2;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

Failure truncated() { return image_failure("ICO: unexpected end of file"); }

struct Entry {
  std::uint64_t pixels = 0;
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

Entry read_entry(const std::uint8_t* p, std::uint16_t type) {
  // A stored width or height of 0 means 256.
  const std::uint64_t width = p[0] == 0 ? 256 : p[0];
  const std::uint64_t height = p[1] == 0 ? 256 : p[1];
  Entry entry;
  entry.pixels = width * height;
  // In a cursor this field holds the hotspot instead.
  entry.bits_per_pixel = type == kTypeIcon ? load_le16(p + 6) : 0;
  entry.size = load_le32(p + 8);
  entry.offset = load_le32(p + 12);
  return entry;
}

}  // namespace

Result<RasterImage> decode_ico(SourceFile& file) {
  auto bytes = file.read_rest();
  if (!bytes) {
    return std::unexpected(image_failure(fmt::format("ICO: read error: {}", bytes.error().message)));
  }
  const std::span<const std::uint8_t> data(*bytes);
  if (data.size() < kDirectoryHeaderSize) {
    return std::unexpected(truncated());
  }
  const std::uint16_t reserved = load_le16(data.data());
  const std::uint16_t type = load_le16(data.data() + 2);
  const std::uint16_t count = load_le16(data.data() + 4);
  if (reserved != 0 || (type != kTypeIcon && type != kTypeCursor)) {
    return std::unexpected(image_failure("ICO: not an icon file (bad header)"));
  }
  if (count == 0) {
    return std::unexpected(image_failure("ICO: the file holds no images"));
  }
  if (data.size() < kDirectoryHeaderSize + std::size_t{count} * kEntrySize) {
    return std::unexpected(truncated());
  }

  Entry best;
  for (std::size_t i = 0; i < count; ++i) {
    const Entry entry = read_entry(data.data() + kDirectoryHeaderSize + i * kEntrySize, type);
    if (i == 0 || entry.pixels > best.pixels ||
        (entry.pixels == best.pixels && entry.bits_per_pixel > best.bits_per_pixel)) {
      best = entry;
    }
  }
  if (std::uint64_t{best.offset} + best.size > data.size()) {
    return std::unexpected(truncated());
  }
  const auto payload = data.subspan(best.offset, best.size);
  if (payload.size() >= kPngSignature.size() &&
      std::memcmp(payload.data(), kPngSignature.data(), kPngSignature.size()) == 0) {
    return decode_png_bytes(payload, file.limits());
  }
  return decode_icon_bitmap(payload, file.limits());
}

}  // namespace orlavo::bleed
