// farbfeld: the magic "farbfeld", big-endian 32-bit width and height, then
// big-endian 16-bit RGBA samples, rows top to bottom. Decodes to Rgba16.

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <fmt/core.h>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
// 8 bytes of magic, then 4 of width and 4 of height.
constexpr std::size_t kHeaderSize = 16;

// Fills `out` completely or fails: a short read is a truncated file.
Result<void> read_fully(SourceFile& file, std::span<std::uint8_t> out) {
  auto n = file.read(out);
  if (!n) {
    return std::unexpected(image_failure(fmt::format("farbfeld: read error: {}", n.error().message)));
  }
  if (*n != out.size()) {
    return std::unexpected(image_failure("farbfeld: unexpected end of file"));
  }
  return {};
}

}  // namespace

Result<RasterImage> decode_farbfeld(SourceFile& file) {
  std::array<std::uint8_t, kHeaderSize> header{};
  auto n = file.read(header);
  if (!n) {
    return std::unexpected(image_failure(fmt::format("farbfeld: read error: {}", n.error().message)));
  }
  // Only the bytes that arrived are compared, so a file cut inside the magic, such as "farb", or
  // an empty one passes here and is reported as an unexpected end below. Wrong bytes are reported
  // as bad magic even when the file is short.
  if (std::memcmp(header.data(), kMagic.data(), std::min(*n, kMagic.size())) != 0) {
    return std::unexpected(image_failure("farbfeld: not a farbfeld file (bad magic)"));
  }
  if (*n < kHeaderSize) {
    return std::unexpected(image_failure("farbfeld: unexpected end of file"));
  }
  // Both loads rely on the length check above: width fills bytes 8 to 11, height bytes 12 to 15.
  const std::uint32_t width = load_be32(header.data() + 8);
  const std::uint32_t height = load_be32(header.data() + 12);
  if (width == 0) {
    return std::unexpected(image_failure("farbfeld: invalid width"));
  }
  if (height == 0) {
    return std::unexpected(image_failure("farbfeld: invalid height"));
  }

  auto image = allocate_source_image(file.limits(), width, height, PixelLayout::Rgba16);
  if (!image) {
    return image;
  }
  // The file's samples have the image's size, so they go straight into it.
  if (auto read = read_fully(file, image->bytes()); !read) {
    return std::unexpected(read.error());
  }
  // Swapping works in place on the whole buffer, so it must run once, after every sample has been
  // read.
  big_endian_to_native_u16(image->bytes());
  return image;
}

// Makes the same checks in the same order and with the same texts as decode_farbfeld, so a change
// to one belongs in both. No samples are read: a file cut after its header passes here and fails
// only when decoded.
Result<HeaderSize> read_farbfeld_header_size(SourceFile& file) {
  // Hides the array of the same name above; its size is 8, without a terminating zero.
  static constexpr std::string_view kMagic = "farbfeld";
  const auto bytes = read_header_bytes(file, 16);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (std::memcmp(bytes->data(), kMagic.data(), std::min(bytes->size(), kMagic.size())) != 0) {
    return std::unexpected(image_failure("farbfeld: not a farbfeld file (bad magic)"));
  }
  if (bytes->size() < 16) {
    return std::unexpected(image_failure("farbfeld: unexpected end of file"));
  }
  const std::uint32_t width = load_be32(bytes->data() + 8);
  const std::uint32_t height = load_be32(bytes->data() + 12);
  if (width == 0) {
    return std::unexpected(image_failure("farbfeld: invalid width"));
  }
  if (height == 0) {
    return std::unexpected(image_failure("farbfeld: invalid height"));
  }
  // Four 16-bit samples make 8 bytes a pixel, so a 3 × 2 image takes 48 bytes.
  return exact_header_size(file, width, height, PixelLayout::Rgba16);
}

}  // namespace orlavo::bleed
