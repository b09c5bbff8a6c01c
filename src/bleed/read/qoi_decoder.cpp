// QOI through qoi.h. The 14-byte header is checked here first, so the
// decoded-size limit applies before the library allocates anything. The
// library fills the pixels of a short chunk stream with the last colour
// without complaint, so the end marker is required and the chunks are counted
// before decoding.

#include <qoi.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kHeaderSize = 14;
constexpr std::array<std::uint8_t, 8> kEndMarker{0, 0, 0, 0, 0, 0, 0, 1};

// How many pixels the chunks between the header and the end marker describe,
// or nothing when the last chunk runs into the marker.
std::optional<std::uint64_t> pixels_in_chunks(std::span<const std::uint8_t> data) {
  constexpr std::uint8_t kOpRgb = 0xfe;
  constexpr std::uint8_t kOpRgba = 0xff;
  const std::size_t end = data.size() - kEndMarker.size();
  std::uint64_t pixels = 0;
  std::size_t at = kHeaderSize;
  while (at < end) {
    const std::uint8_t op = data[at];
    if (op == kOpRgb) {
      at += 4;
    } else if (op == kOpRgba) {
      at += 5;
    } else if (op >> 6 == 2) {  // luma difference
      at += 2;
    } else {
      if (op >> 6 == 3) {  // run of (op & 0x3f) + 1
        pixels += op & 0x3f;
      }
      at += 1;
    }
    pixels += 1;
  }
  if (at > end) {
    return std::nullopt;
  }
  return pixels;
}

struct FreeDeleter {
  void operator()(void* pixels) const { std::free(pixels); }
};

}  // namespace

Result<RasterImage> decode_qoi(SourceFile& file) {
  auto bytes = file.read_rest();
  if (!bytes) {
    return std::unexpected(image_failure(bytes.error().message));
  }
  const FileBytes& data = *bytes;
  if (data.size() < kHeaderSize || std::memcmp(data.data(), "qoif", 4) != 0) {
    return std::unexpected(image_failure("The file is not a QOI image"));
  }
  const std::uint32_t width = load_be32(data.data() + 4);
  const std::uint32_t height = load_be32(data.data() + 8);
  const std::uint8_t channels = data[12];
  const std::uint8_t colour_space = data[13];
  if (width == 0 || height == 0 || (channels != 3 && channels != 4) || colour_space > 1) {
    return std::unexpected(image_failure("The QOI header is invalid"));
  }
  auto image = allocate_source_image(file.limits(), width, height, channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  if (!image) {
    return image;
  }
  if (data.size() < kHeaderSize + kEndMarker.size() ||
      !std::equal(kEndMarker.begin(), kEndMarker.end(), data.end() - static_cast<std::ptrdiff_t>(kEndMarker.size()))) {
    return std::unexpected(image_failure("The QOI data is truncated"));
  }
  const auto described = pixels_in_chunks(data);
  if (!described || *described < std::uint64_t{width} * height) {
    return std::unexpected(image_failure("The QOI data is truncated"));
  }
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(image_failure("The QOI file is too large"));
  }
  qoi_desc description{};
  std::unique_ptr<void, FreeDeleter> decoded(qoi_decode(data.data(), static_cast<int>(data.size()), &description, 0));
  if (!decoded) {
    return std::unexpected(image_failure("The QOI data could not be decoded"));
  }
  std::memcpy(image->bytes().data(), decoded.get(), image->bytes().size());
  return image;
}

Result<HeaderSize> read_qoi_header_size(SourceFile& file) {
  const auto bytes = read_header_bytes(file, 14);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (bytes->size() < 14 || std::memcmp(bytes->data(), "qoif", 4) != 0) {
    return std::unexpected(image_failure("The file is not a QOI image"));
  }
  const std::uint32_t width = load_be32(bytes->data() + 4);
  const std::uint32_t height = load_be32(bytes->data() + 8);
  const std::uint8_t channels = (*bytes)[12];
  if (width == 0 || height == 0 || (channels != 3 && channels != 4) || (*bytes)[13] > 1) {
    return std::unexpected(image_failure("The QOI header is invalid"));
  }
  return exact_header_size(file, width, height, channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
}

}  // namespace orlavo::bleed
