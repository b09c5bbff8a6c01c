#include <gtest/gtest.h>

#include "bleed/formats/load_source.hpp"
#include "support/decoder_checks.hpp"

namespace orlavo::bleed {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::load_as;

// gif_rows*.gif: row y is (29y, 71y + 40, 255 - 23y) modulo 256, opaque, but (3, 0) is transparent.
double rows_formula(std::uint32_t x, std::uint32_t y, std::size_t c) {
  if (x == 3 && y == 0) {
    return 0;
  }
  const std::uint32_t colour[4] = {29 * y % 256, (71 * y + 40) % 256, 255 - 23 * y, 255};
  return colour[c];
}

class GifRows : public ::testing::TestWithParam<const char*> {};

// Nine rows take all four interlace passes, so rows put in the wrong place show.
TEST_P(GifRows, DecodesEveryRowInPlaceWithTransparency) {
  auto image = load_source(fixture(GetParam()));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::Rgba8);
  EXPECT_EQ(image->width(), 4u);
  EXPECT_EQ(image->height(), 9u);
  test::expect_samples(*image, rows_formula);
}

INSTANTIATE_TEST_SUITE_P(PlainAndInterlaced, GifRows, ::testing::Values("gif_rows.gif", "gif_rows_interlaced.gif"));

TEST(DecodeGif, AnimationGivesItsFirstFrame) {
  auto image = load_source(fixture("gif_animated.gif"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width(), 4u);
  EXPECT_EQ(image->height(), 4u);
  test::expect_samples(*image, [](auto, auto, std::size_t c) { return c == 0 || c == 3 ? 255 : 0; });
}

// A 2×2 green frame at (3, 2) on a 6×5 screen: the rest of the screen is transparent.
double offset_frame_formula(std::uint32_t x, std::uint32_t y, std::size_t c) {
  const bool inside = x >= 3 && x < 5 && y >= 2 && y < 4;
  return inside && (c == 1 || c == 3) ? 255 : 0;
}

TEST(DecodeGif, FramePlacedOnTheLogicalScreen) {
  auto image = load_source(fixture("gif_offset_frame.gif"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width(), 6u);
  EXPECT_EQ(image->height(), 5u);
  test::expect_samples(*image, offset_frame_formula);
}

TEST(DecodeGif, ScreenGrowsToHoldAFrameThatSticksOut) {
  auto bytes = fixture_bytes("gif_offset_frame.gif");
  bytes[6] = 2;  // logical screen 2 × 2
  bytes[8] = 2;
  auto image = load_as(bytes, "frame.gif");
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width(), 5u);
  EXPECT_EQ(image->height(), 4u);
  test::expect_samples(*image, offset_frame_formula);
}

TEST(DecodeGif, Failures) {
  const auto rows = fixture_bytes("gif_rows.gif");
  auto huge = rows;
  huge[6] = huge[8] = 0x40;  // logical screen 40000 × 40000: 6.4 GB as Rgba8
  huge[7] = huge[9] = 0x9c;
  // Header and global colour table, then the trailer: no image at all.
  ASSERT_TRUE(rows[10] & 0x80) << "the fixture should have a global colour table";
  auto no_image = test::first_bytes(rows, 13 + 3 * (std::size_t{2} << (rows[10] & 7)));
  no_image.push_back(';');

  const test::Refusal cases[] = {
      {"PNG content", test::png_file_bytes(), "Data is not in GIF format"},
      {"empty file", {}, nullptr},
      {"header only", test::first_bytes(rows, 10), nullptr},
      {"cut in the pixel data", test::first_bytes(rows, rows.size() - 12), nullptr},
      {"screen larger than the limit", huge, "Memory limit exceeded"},
      {"no image", no_image, "The GIF file holds no image"},
  };
  test::expect_each_refused(cases, "image.gif");
}

}  // namespace
}  // namespace orlavo::bleed
