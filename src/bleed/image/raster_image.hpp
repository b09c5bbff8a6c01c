#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/pixel_layout.hpp"
#include "bleed/image/sample_buffer.hpp"

namespace orlavo::bleed {

// No image the engine makes may hold more than this many bytes of samples.
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{2} << 30;

// What decoding a source may cost. A caller that fuzzes the decoders passes a
// smaller limit, so that an input claiming a large image costs milliseconds.
struct DecodeLimits {
  // Reading one source may hold at most this many bytes of its pixels: the
  // whole image for a source decoded whole, the rows a banded reader keeps
  // for one that streams.
  std::uint64_t max_source_bytes = std::uint64_t{512} << 20;
  // A source may have at most this many pixels (width × height); none unless
  // a caller asks for one (e.g. a server taking files from the public).
  std::uint64_t max_pixels = UINT64_MAX;
  // A drawing (SVG, PDF) is rendered a band at a time, so it holds little
  // whatever its size; this bounds the pixels it may be rendered at (the
  // time it takes): 2^30, a 109 × 109 in print at 300 dpi.
  std::uint64_t max_rendered_pixels = std::uint64_t{1} << 30;
};

// width × height × bytes per pixel, or nothing when that overflows 64 bits.
std::optional<std::uint64_t> image_byte_size(std::uint32_t width, std::uint32_t height, PixelLayout layout);

// A decoded image: rows top to bottom, pixels left to right, channels
// interleaved, no row padding. Move-only; copies are explicit (clone()).
// A decoded source may carry the ICC profile its file embedded; images made
// from it (resized, composed) start without one, so whoever makes them passes
// the profile on.
class RasterImage {
 public:
  // Every sample 0. Fails with kind general "Memory limit exceeded" above kMaxImageBytes
  // or when the memory cannot be had.
  static Result<RasterImage> create(std::uint32_t width, std::uint32_t height, PixelLayout layout);

  RasterImage(RasterImage&&) noexcept = default;
  RasterImage& operator=(RasterImage&&) noexcept = default;
  RasterImage(const RasterImage&) = delete;
  RasterImage& operator=(const RasterImage&) = delete;

  // Pixels and profile alike.
  Result<RasterImage> clone() const;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  PixelLayout layout() const { return layout_; }
  std::size_t channels() const { return channel_count(layout_); }
  std::size_t pixel_bytes() const { return bytes_per_pixel(layout_); }
  std::size_t row_bytes() const { return std::size_t{width_} * pixel_bytes(); }
  std::size_t sample_count() const { return std::size_t{width_} * height_ * channels(); }
  bool empty() const { return width_ == 0 || height_ == 0; }

  // The source file's ICC profile, byte for byte; empty when it had none.
  const std::vector<std::uint8_t>& icc_profile() const { return icc_profile_; }
  void set_icc_profile(std::vector<std::uint8_t> profile) { icc_profile_ = std::move(profile); }

  std::span<std::uint8_t> bytes() { return buffer_.bytes(); }
  std::span<const std::uint8_t> bytes() const { return buffer_.bytes(); }
  std::uint8_t* row(std::uint32_t y) { return buffer_.data() + y * row_bytes(); }
  const std::uint8_t* row(std::uint32_t y) const { return buffer_.data() + y * row_bytes(); }

  // Samples as their type; T must match the layout's sample type.
  template <class T>
  std::span<T> samples() {
    return {reinterpret_cast<T*>(buffer_.data()), sample_count()};
  }
  template <class T>
  std::span<const T> samples() const {
    return {reinterpret_cast<const T*>(buffer_.data()), sample_count()};
  }

 private:
  RasterImage(std::uint32_t width, std::uint32_t height, PixelLayout layout, SampleBuffer buffer)
      : width_(width), height_(height), layout_(layout), buffer_(std::move(buffer)) {}

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PixelLayout layout_ = PixelLayout::Rgb8;
  SampleBuffer buffer_;
  std::vector<std::uint8_t> icc_profile_;
};

}  // namespace orlavo::bleed
