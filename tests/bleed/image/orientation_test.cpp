// Turning a source upright, checked against the orientations as the Exif
// standard words them: a left-to-right mirror and quarter turns clockwise,
// done step by step on a plain copy of the pixels. Sizes cross the blocks the
// turn works in, for every pixel size.
#include "bleed/image/orientation.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orlavo::bleed {
namespace {

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t pixel_bytes = 0;
  std::vector<std::uint8_t> bytes;

  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return bytes.data() + (std::size_t{y} * width + x) * pixel_bytes;
  }
};

Pixels mirrored(const Pixels& in) {
  Pixels out{in.width, in.height, in.pixel_bytes, std::vector<std::uint8_t>(in.bytes.size())};
  for (std::uint32_t y = 0; y < in.height; ++y) {
    for (std::uint32_t x = 0; x < in.width; ++x) {
      std::memcpy(out.bytes.data() + (std::size_t{y} * out.width + x) * out.pixel_bytes, in.at(in.width - 1 - x, y),
                  in.pixel_bytes);
    }
  }
  return out;
}

// A quarter turn clockwise: the stored pixel (x, y) lands at (height - 1 - y, x).
Pixels turned_clockwise(const Pixels& in) {
  Pixels out{in.height, in.width, in.pixel_bytes, std::vector<std::uint8_t>(in.bytes.size())};
  for (std::uint32_t y = 0; y < in.height; ++y) {
    for (std::uint32_t x = 0; x < in.width; ++x) {
      const std::uint32_t to_x = in.height - 1 - y;
      const std::uint32_t to_y = x;
      std::memcpy(out.bytes.data() + (std::size_t{to_y} * out.width + to_x) * out.pixel_bytes, in.at(x, y),
                  in.pixel_bytes);
    }
  }
  return out;
}

// 1 as stored, 2 mirrored, 3 turned twice, 4 mirrored and turned twice,
// 5 mirrored and turned three times, 6 turned once, 7 mirrored and turned
// once, 8 turned three times.
Pixels expected_upright(Pixels pixels, int orientation) {
  constexpr bool kMirror[9] = {false, false, true, false, true, true, false, true, false};
  constexpr int kQuarterTurns[9] = {0, 0, 0, 2, 2, 3, 1, 1, 3};
  if (kMirror[orientation]) {
    pixels = mirrored(pixels);
  }
  for (int i = 0; i < kQuarterTurns[orientation]; ++i) {
    pixels = turned_clockwise(pixels);
  }
  return pixels;
}

RasterImage noise_image(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  RasterImage image = *RasterImage::create(width, height, layout);
  std::uint32_t state = 12345;
  for (std::uint8_t& b : image.bytes()) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

constexpr PixelLayout kLayouts[] = {PixelLayout::Gray8,  PixelLayout::GrayAlpha8, PixelLayout::Rgb8,
                                    PixelLayout::Rgba8,  PixelLayout::Gray16,     PixelLayout::GrayAlpha16,
                                    PixelLayout::Rgb16,  PixelLayout::Rgba16,     PixelLayout::RgbF32,
                                    PixelLayout::RgbaF32};

TEST(OrientUpright, EveryOrientationOfEveryLayoutMatchesTheMirrorAndQuarterTurns) {
  struct Size {
    std::uint32_t width, height;
  };
  // One pixel, one row, one column, and sizes past one and two blocks with ragged ends.
  constexpr Size kSizes[] = {{1, 1}, {9, 1}, {1, 7}, {130, 67}, {33, 300}};
  for (const PixelLayout layout : kLayouts) {
    for (const Size size : kSizes) {
      for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(std::string(layout_name(layout)) + " " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + " orientation " + std::to_string(orientation));
        RasterImage image = noise_image(size.width, size.height, layout);
        const Pixels stored{size.width, size.height, image.pixel_bytes(),
                            std::vector<std::uint8_t>(image.bytes().begin(), image.bytes().end())};
        const Pixels expected = expected_upright(stored, orientation);

        auto upright = orient_upright(std::move(image), static_cast<std::uint16_t>(orientation));
        ASSERT_TRUE(upright) << upright.error().message;
        EXPECT_EQ(upright->layout(), layout);
        ASSERT_EQ(upright->width(), expected.width);
        ASSERT_EQ(upright->height(), expected.height);
        ASSERT_TRUE(std::equal(upright->bytes().begin(), upright->bytes().end(), expected.bytes.begin(),
                               expected.bytes.end()));
      }
    }
  }
}

TEST(OrientUpright, TheProfileGoesAlongAndValuesOutsideOneToEightChangeNothing) {
  const std::vector<std::uint8_t> profile{1, 2, 3, 4, 5};
  for (const int orientation : {0, 1, 3, 6, 9, 0xFFFF}) {
    SCOPED_TRACE(orientation);
    RasterImage image = noise_image(5, 3, PixelLayout::Rgb8);
    image.set_icc_profile(profile);
    const std::vector<std::uint8_t> stored(image.bytes().begin(), image.bytes().end());
    auto upright = orient_upright(std::move(image), static_cast<std::uint16_t>(orientation));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->icc_profile(), profile);
    const bool unchanged = orientation == 0 || orientation == 1 || orientation > 8;
    EXPECT_EQ(std::vector<std::uint8_t>(upright->bytes().begin(), upright->bytes().end()) == stored, unchanged);
  }
}

}  // namespace
}  // namespace orlavo::bleed
