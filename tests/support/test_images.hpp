#pragma once
// Small images made in code, and a plain libpng writer so tests can put a real
// PNG source on disk without going through the code under test.

#include <cstdint>
#include <functional>
#include <string>

#include "bleed/image/raster_image.hpp"

namespace orlavo::test {

// Each sample from fn(x, y, channel), cast to the layout's sample type.
bleed::RasterImage make_image(std::uint32_t width, std::uint32_t height, bleed::PixelLayout layout,
                              const std::function<double(std::uint32_t, std::uint32_t, std::size_t)>& fn);

// A deterministic textured RGB image (gradients plus a pattern), like a photo.
bleed::RasterImage make_photo(std::uint32_t width, std::uint32_t height);

// 8- or 16-bit gray/gray-alpha/RGB/RGBA only.
void write_png(const std::string& path, const bleed::RasterImage& image);

// Convenience: write make_photo(width, height) as an 8-bit RGB PNG.
std::string write_photo_png(const std::string& path, std::uint32_t width, std::uint32_t height);

template <class T>
T sample_at(const bleed::RasterImage& image, std::uint32_t x, std::uint32_t y, std::size_t channel) {
  return image.samples<T>()[(std::size_t{y} * image.width() + x) * image.channels() + channel];
}

}  // namespace orlavo::test
