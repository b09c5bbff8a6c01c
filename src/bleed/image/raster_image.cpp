/*
 * Creates and copies images and names their layouts. create computes the size in 64 bits, checks
 * it against kMaxImageBytes and only then allocates zeroed storage; clone goes through create, so
 * it fails in the same ways.
 */
#include "bleed/image/raster_image.hpp"

#include <cstring>

namespace orlavo::bleed {

std::string_view layout_name(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8: return "Gray8";
    case PixelLayout::GrayAlpha8: return "GrayAlpha8";
    case PixelLayout::Rgb8: return "Rgb8";
    case PixelLayout::Rgba8: return "Rgba8";
    case PixelLayout::Gray16: return "Gray16";
    case PixelLayout::GrayAlpha16: return "GrayAlpha16";
    case PixelLayout::Rgb16: return "Rgb16";
    case PixelLayout::Rgba16: return "Rgba16";
    case PixelLayout::RgbF32: return "RgbF32";
    case PixelLayout::RgbaF32: return "RgbaF32";
  }
  return "?";
}

std::optional<std::uint64_t> image_byte_size(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  std::uint64_t pixels = std::uint64_t{width} * height;  // cannot overflow: both below 2^32
  std::uint64_t size = 0;
  // Possible because pixels can come close to 2^64 before the factor of up to 16.
  if (__builtin_mul_overflow(pixels, std::uint64_t{bytes_per_pixel(layout)}, &size)) {
    return std::nullopt;
  }
  return size;
}

Result<RasterImage> RasterImage::create(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  const auto size = image_byte_size(width, height, layout);
  // Checked before the cast to size_t and the allocation. 30000 × 20000 Rgb8 is 1.8 billion bytes
  // and passes; as Rgba8 it is 2.4 billion and fails.
  if (!size || *size > kMaxImageBytes) {
    return std::unexpected(general_failure(kMemoryLimitExceeded));
  }
  SampleBuffer buffer = SampleBuffer::allocate_zeroed(static_cast<std::size_t>(*size));
  // A null pointer means failure only when bytes were asked for; an image of zero width or height
  // is valid.
  if (*size != 0 && buffer.data() == nullptr) {
    return std::unexpected(general_failure(kMemoryLimitExceeded));
  }
  return RasterImage(width, height, layout, std::move(buffer));
}

Result<RasterImage> RasterImage::clone() const {
  auto copy = create(width_, height_, layout_);
  if (copy && !bytes().empty()) {
    std::memcpy(copy->bytes().data(), bytes().data(), bytes().size());
  }
  if (copy) {
    copy->icc_profile_ = icc_profile_;
  }
  return copy;
}

}  // namespace orlavo::bleed
