/*
 * Loads small OpenEXR fixtures through load_source and checks layout and samples against formulas
 * of x, y and channel. The formulas restate what the fixtures hold, so a regenerated fixture and
 * its formula have to change together. The refusal cases start from the same fixtures, cut or
 * patched in memory, and go to a shared helper with the expected text, or with null where no text
 * is given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "bleed/formats/load_source.hpp"
#include "support/decoder_checks.hpp"

namespace orlavo::bleed {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::load_as;

TEST(DecodeOpenExr, FloatRgbKeepsValuesOutsideZeroToOne) {
  // Data window (10, 20)–(12, 21) inside a 32 × 32 display window: the image is
  // the display window, black around the data window's pixels.
  auto image = load_source(fixture("exr_float_rgb_window.exr"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::RgbF32);
  EXPECT_EQ(image->width(), 32u);
  EXPECT_EQ(image->height(), 32u);
  test::expect_samples(*image, [](std::uint32_t x, std::uint32_t y, std::size_t c) {
    // The window bounds are inclusive, so 3 × 2 pixels are stored. The formula counts from the
    // window's corner: image position (12, 21) is stored pixel (2, 1).
    const bool stored = x >= 10 && x <= 12 && y >= 20 && y <= 21;
    return stored ? test::wide_float_formula(x - 10, y - 20, c) : 0.0;
  });
  // Two literal values, one above 1 and one below 0, that clamping would change; they do not
  // depend on the formula helper.
  EXPECT_EQ(test::sample_at<float>(*image, 12, 21, 0), 8.25f);
  EXPECT_EQ(test::sample_at<float>(*image, 10, 20, 2), -0.25f);
}

TEST(DecodeOpenExr, TiledHalfRgba) {
  auto image = load_source(fixture("exr_half_rgba_tiles.exr"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::RgbaF32);
  EXPECT_EQ(image->width(), 5u);
  EXPECT_EQ(image->height(), 6u);
  // Stored premultiplied: the colour comes back divided by alpha.
  test::expect_samples(
      *image,
      [](std::uint32_t x, std::uint32_t y, std::size_t c) {
        // In this 5 × 6 image alpha is smallest at (4, 5), 1 − 0.5625 = 0.4375, so the division is
        // always defined. Pixel (1, 0) has red 0.25 / 0.9375, about 0.267.
        const double alpha = 1.0 - 0.0625 * (x + y);
        return c == 3 ? alpha : (x * 0.25 + y * 0.5 + static_cast<double>(c) * 0.125) / alpha;
      },
      1e-5);
}

TEST(DecodeOpenExr, LuminanceIsRepeatedIntoRgb) {
  auto image = load_source(fixture("exr_luminance.exr"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::RgbF32);
  // The channel argument is ignored, so all three channels must hold the same value; pixel (1, 2)
  // gives 0.25 × 7 + 2 = 3.75 in each.
  test::expect_samples(*image, [](std::uint32_t x, std::uint32_t y, std::size_t) { return 0.25 * (x + 3 * y) + 2.0; });
}

TEST(DecodeOpenExr, LuminanceChromaBecomesRgb) {
  auto image = load_source(fixture("exr_luminance_chroma.exr"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::RgbF32);
  EXPECT_EQ(image->width(), 4u);
  // Written as (0.25, 0.5, 1.5); luminance/chroma storage is lossy.
  test::expect_samples(*image, [](auto, auto, std::size_t c) { return std::array{0.25, 0.5, 1.5}[c]; }, 0.02);
}

// The fixture with its data window stretched to 40000 × 40000 (19 GB as RgbF32).
std::vector<unsigned char> huge_data_window() {
  auto bytes = fixture_bytes("exr_float_rgb_window.exr");
  // The explicit length keeps the zero bytes in the key: 10 + 1 + 5 + 1 = 17. Built from the
  // literal alone, the view would end after "dataWindow".
  constexpr std::string_view kAttribute{"dataWindow\0box2i\0", 17};
  const auto at = std::search(bytes.begin(), bytes.end(), kAttribute.begin(), kAttribute.end());
  if (at == bytes.end()) {
    ADD_FAILURE() << "no dataWindow attribute";
    return bytes;
  }
  // Attribute size (4 bytes), then x min, y min, x max, y max as 32-bit little-endian.
  unsigned char* box = &*at + kAttribute.size() + 4;
  std::int32_t window[4];
  // Copied out and back with memcpy because the integers may sit at an unaligned address. Using
  // them directly relies on a little-endian host.
  std::memcpy(window, box, sizeof window);
  // Both ends are inclusive, so adding 39999 to the minimum gives 40000 columns: x runs from 10 to
  // 40009.
  window[2] = window[0] + 39999;
  window[3] = window[1] + 39999;
  std::memcpy(box, window, sizeof window);
  return bytes;
}

TEST(DecodeOpenExr, Failures) {
  const auto floats = fixture_bytes("exr_float_rgb_window.exr");
  const auto tiles = fixture_bytes("exr_half_rgba_tiles.exr");
  // The stretched file keeps its 32 × 32 display window, so that refusal can only be due to the
  // data window.
  const test::Refusal cases[] = {
      {"PNG content", test::png_file_bytes(), "The file is not an OpenEXR image"},
      {"empty file", {}, "The file is not an OpenEXR image"},
      {"cut in the header", test::first_bytes(floats, 60), nullptr},
      {"cut in the pixel data", test::first_bytes(floats, floats.size() - 40), nullptr},
      {"cut tiles", test::first_bytes(tiles, tiles.size() / 2 + 100), nullptr},
      {"data window larger than the limit", huge_data_window(), "Memory limit exceeded"},
  };
  test::expect_each_refused(cases, "image.exr");
}

}  // namespace
}  // namespace orlavo::bleed
