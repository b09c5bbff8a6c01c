/*
 * Describes how the samples of a pixel are stored, as constexpr functions over one enum.
 * sample_type and channel_count are the two tables; the byte sizes, has_alpha and is_gray are
 * worked out from them. A new layout therefore needs an entry in both, and in layout_name.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orlavo::bleed {

enum class PixelLayout : std::uint8_t {
  Gray8,
  GrayAlpha8,
  Rgb8,
  Rgba8,
  Gray16,
  GrayAlpha16,
  Rgb16,
  Rgba16,
  RgbF32,
  RgbaF32,
};

enum class SampleType : std::uint8_t { U8, U16, F32 };

constexpr SampleType sample_type(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8:
    case PixelLayout::GrayAlpha8:
    case PixelLayout::Rgb8:
    case PixelLayout::Rgba8: return SampleType::U8;
    case PixelLayout::Gray16:
    case PixelLayout::GrayAlpha16:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgba16: return SampleType::U16;
    case PixelLayout::RgbF32:
    case PixelLayout::RgbaF32: return SampleType::F32;
  }
  // Reached just for a value that is no enumerator. The switch has no default, so compilers can
  // warn when a layout is left out.
  return SampleType::U8;
}

constexpr std::size_t channel_count(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8:
    case PixelLayout::Gray16: return 1;
    case PixelLayout::GrayAlpha8:
    case PixelLayout::GrayAlpha16: return 2;
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
    case PixelLayout::RgbF32: return 3;
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16:
    case PixelLayout::RgbaF32: return 4;
  }
  return 1;
}

constexpr std::size_t bytes_per_sample(PixelLayout layout) {
  switch (sample_type(layout)) {
    case SampleType::U8: return 1;
    case SampleType::U16: return 2;
    case SampleType::F32: return 4;
  }
  return 1;
}

constexpr std::size_t bytes_per_pixel(PixelLayout layout) {
  // GrayAlpha16 gives 2 × 2 = 4 bytes, RgbaF32 4 × 4 = 16.
  return channel_count(layout) * bytes_per_sample(layout);
}

constexpr bool has_alpha(PixelLayout layout) {
  const std::size_t channels = channel_count(layout);
  // Holds while an even channel count means that the last channel is alpha.
  return channels == 2 || channels == 4;
}

constexpr bool is_gray(PixelLayout layout) { return channel_count(layout) <= 2; }

std::string_view layout_name(PixelLayout layout);

}  // namespace orlavo::bleed
