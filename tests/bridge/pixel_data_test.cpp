/*
 * Checks the conversion of pictures in different sample layouts into packed 8-bit RGBA and RGB
 * bytes. Small images with hand-worked results pin the rounding, clamping, channel order and
 * composing over white. The row-source form is then held against the whole-image form, first
 * returning its bytes and then writing them into a block that tracks the order of writes and can
 * refuse one.
 */
#include "bridge/pixel_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/test_images.hpp"

namespace orlavo::bridge {
namespace {

using bleed::PixelLayout;
using Bytes = std::vector<std::uint8_t>;

// One row of the given samples, `channels` to a pixel.
bleed::RasterImage row_of(PixelLayout layout, const std::vector<double>& samples) {
  // Samples are interleaved, so channel c of pixel x sits at x * channels + c; samples that do not
  // fill a last pixel are dropped.
  const auto width = static_cast<std::uint32_t>(samples.size() / bleed::channel_count(layout));
  return test::make_image(width, 1, layout,
                          [&](auto x, auto, auto c) { return samples[x * bleed::channel_count(layout) + c]; });
}

TEST(PixelData, SixteenBitSamplesRoundToTheNearestEightBitLevel) {
  // One 8-bit level is 257 sixteen-bit steps: 128 / 257 is 0.498 and gives 0, 129 / 257 is 0.502
  // and gives 1, 65406 / 257 is 254.498 and gives 254. Keeping just the high byte would turn 129
  // into 0.
  const auto image = row_of(PixelLayout::Gray16, {0, 128, 129, 32896, 65406, 65535});
  EXPECT_EQ(rgba_pixel_data(image), (Bytes{0, 0, 0, 255, 0, 0, 0, 255, 1, 1, 1, 255, 128, 128, 128, 255,
                                           254, 254, 254, 255, 255, 255, 255, 255}));
  EXPECT_EQ(rgb_pixel_data(image), (Bytes{0, 0, 0, 0, 0, 0, 1, 1, 1, 128, 128, 128, 254, 254, 254, 255, 255, 255}));
}

TEST(PixelData, FloatSamplesAreClampedScaledAndRounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto image = row_of(PixelLayout::RgbaF32, {-0.5, 0.0, 0.5, 1.5,        // clamp below and above
                                                   1.0 / 255 * 0.49, 1.0 / 255 * 0.51, 0.25, nan,
                                                   std::numeric_limits<double>::infinity(), 0.999, 0.002, 1.0});
  // 0.5 * 255 is 127.5 and rounds up to 128, 0.25 gives 63.75 and so 64, 0.002 gives 0.51 and so
  // 1. Infinity clamps to 255, while NaN becomes 0.
  EXPECT_EQ(rgba_pixel_data(image), (Bytes{0, 0, 128, 255, 0, 1, 64, 0, 255, 255, 1, 255}));
  // The screen's RGB is the file's: alpha composed over white (NaN alpha counts as 0).
  EXPECT_EQ(rgb_pixel_data(image), (Bytes{0, 0, 128, 255, 255, 255, 255, 255, 1}));
}

TEST(PixelData, EveryLayoutInBothForms) {
  struct Case {
    PixelLayout layout;
    std::vector<double> samples;  // two pixels
    Bytes rgba;
    Bytes rgb;  // as the writers compose it: over white where there is alpha
  };
  // Composing is value * a + 255 * (1 - a): gray 200 at alpha 99 is 77.6 + 156 = 233.6, hence 234.
  // Alpha 0 gives white whatever the colour, and a 16-bit alpha of 771 is level 3, which leaves
  // 252.
  const Case cases[] = {
      {PixelLayout::Gray8, {7, 200}, {7, 7, 7, 255, 200, 200, 200, 255}, {7, 7, 7, 200, 200, 200}},
      {PixelLayout::GrayAlpha8, {7, 0, 200, 99}, {7, 7, 7, 0, 200, 200, 200, 99}, {255, 255, 255, 234, 234, 234}},
      {PixelLayout::Rgb8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, {1, 2, 3, 4, 5, 6}},
      {PixelLayout::Rgba8, {1, 2, 3, 0, 4, 5, 6, 7}, {1, 2, 3, 0, 4, 5, 6, 7}, {255, 255, 255, 248, 248, 248}},
      {PixelLayout::GrayAlpha16, {257, 0, 65535, 32896}, {1, 1, 1, 0, 255, 255, 255, 128}, {255, 255, 255, 255, 255, 255}},
      {PixelLayout::Rgb16, {0, 257, 514, 65535, 128, 129}, {0, 1, 2, 255, 255, 0, 1, 255}, {0, 1, 2, 255, 0, 1}},
      {PixelLayout::Rgba16,
       {0, 257, 514, 771, 65535, 128, 129, 0},
       {0, 1, 2, 3, 255, 0, 1, 0},
       {252, 252, 252, 255, 255, 255}},
      {PixelLayout::RgbF32, {0, 0.5, 1, 1, 0.5, 0}, {0, 128, 255, 255, 255, 128, 0, 255}, {0, 128, 255, 255, 128, 0}},
  };
  for (const auto& c : cases) {
    const auto image = row_of(c.layout, c.samples);
    EXPECT_EQ(rgba_pixel_data(image), c.rgba) << bleed::layout_name(c.layout);
    EXPECT_EQ(rgb_pixel_data(image), c.rgb) << bleed::layout_name(c.layout);
  }
}

TEST(PixelData, RowsRunTopToBottomWithoutPaddingOrHeader) {
  // 3 × 2 so a row of 3-sample data (9 bytes) is not a multiple of 4.
  const auto image = test::make_image(3, 2, PixelLayout::Rgb8, [](auto x, auto y, auto c) { return y * 100 + x * 10 + c; });
  const auto rgba = rgba_pixel_data(image);
  const auto rgb = rgb_pixel_data(image);
  ASSERT_EQ(rgba.size(), 3u * 2u * 4u);
  ASSERT_EQ(rgb.size(), 3u * 2u * 3u);
  EXPECT_EQ(rgb, (Bytes{0, 1, 2, 10, 11, 12, 20, 21, 22, 100, 101, 102, 110, 111, 112, 120, 121, 122}));
  // Three pixels of four bytes fill the first row, so byte 12 must start the second row's first
  // pixel.
  EXPECT_EQ((Bytes{rgba.begin() + 12, rgba.begin() + 16}), (Bytes{100, 101, 102, 255}));
}

}  // namespace
}  // namespace orlavo::bridge

namespace orlavo::bridge {
namespace {

TEST(PixelData, ARowSourceGivesTheBytesOfItsWholeImageInEveryLayout) {
  for (const PixelLayout layout :
       {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8, PixelLayout::Gray16,
        PixelLayout::GrayAlpha16, PixelLayout::Rgb16, PixelLayout::Rgba16, PixelLayout::RgbF32, PixelLayout::RgbaF32}) {
    // 70 rows: two whole bands and a short one.
    const auto image = test::make_image(13, 70, layout, [](auto x, auto y, auto c) {
      // Multiples of 13 modulo 97 do not repeat within 70 rows, so in the 8-bit layouts no two
      // rows are alike and a band repeated or out of place shows.
      return static_cast<double>((x * 7 + y * 13 + c * 29) % 97) / 96.0 * 255.0;
    });
    auto rows = bleed::rows_of(std::move(*image.clone()));
    auto streamed = rgba_pixel_data(*rows);
    ASSERT_TRUE(streamed) << static_cast<int>(layout);
    EXPECT_EQ(*streamed, rgba_pixel_data(image)) << static_cast<int>(layout);
  }
}

// A block that only takes writes, in order, and can be told to refuse one.
class WriteOnlyBlock final : public ByteBlock {
 public:
  // The 0xEE fill lets bytes that no write reached show up in the comparison.
  WriteOnlyBlock(std::size_t size, std::size_t refuse_at) : memory_(size, 0xEE), refuse_at_(refuse_at) {}
  std::span<std::uint8_t> bytes() override {
    ADD_FAILURE() << "the pixels are to be written, not mapped";
    return memory_;
  }
  bool write(std::size_t offset, std::span<const std::uint8_t> data) override {
    EXPECT_EQ(offset, written_) << "writes follow each other";
    // The second condition looks at the bytes accepted so far, not at where this write ends: with
    // refuse_at_ at 1820, a write from 1700 to 1900 passes and the next is refused. A refused
    // write copies nothing and leaves written_ alone.
    if (offset + data.size() > memory_.size() || written_ >= refuse_at_) {
      return false;
    }
    std::copy(data.begin(), data.end(), memory_.begin() + static_cast<std::ptrdiff_t>(offset));
    written_ = offset + data.size();
    return true;
  }
  const Bytes& memory() const { return memory_; }
  std::size_t written() const { return written_; }

 private:
  Bytes memory_;
  std::size_t refuse_at_;
  // End of the last accepted write, and so the offset the next one must start at.
  std::size_t written_ = 0;
};

TEST(PixelData, ARowSourceIsWrittenIntoABlockBandByBandOrFailsWhenTheBlockRefuses) {
  for (const PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::GrayAlpha16, PixelLayout::RgbaF32}) {
    const auto image = test::make_image(13, 70, layout, [](auto x, auto y, auto c) {
      return static_cast<double>((x * 5 + y * 11 + c * 31) % 89) / 88.0 * 255.0;
    });
    const Bytes expected = rgba_pixel_data(image);
    WriteOnlyBlock block(expected.size(), expected.size());
    auto rows = bleed::rows_of(std::move(*image.clone()));
    ASSERT_TRUE(rgba_pixel_data(*rows, block));
    EXPECT_EQ(block.written(), expected.size());
    EXPECT_EQ(block.memory(), expected) << static_cast<int>(layout);

    // The picture takes 13 * 70 * 4 = 3640 bytes, so this block refuses once 1820 are in: the call
    // must report the failure even though part of the picture is already written.
    WriteOnlyBlock full(expected.size(), expected.size() / 2);
    auto again = bleed::rows_of(std::move(*image.clone()));
    const auto refused = rgba_pixel_data(*again, full);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), general_failure("Memory limit exceeded"));
  }
}

}  // namespace
}  // namespace orlavo::bridge
