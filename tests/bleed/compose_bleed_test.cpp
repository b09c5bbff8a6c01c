/*
 * Checks one small composition from end to end: the canvas size, the log line it leaves and how
 * floats are printed.
 */
#include "bleed/compose_bleed.hpp"

#include <gtest/gtest.h>

#include "support/captured_log.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

TEST(ComposeBleed, Smoke) {
  test::CapturedLog log;
  auto image = test::make_image(4, 3, PixelLayout::Rgb8, [](auto x, auto y, auto c) { return x * 10 + y + c; });
  auto canvas = compose_bleed(image, {.vertical_bleed = 1, .horizontal_bleed = 2});
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->width(), 8u);
  EXPECT_EQ(canvas->height(), 5u);
  // The logged bh and bv are totals over both sides: 4 + 2·2 = 8 and 3 + 2·1 = 5.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Final image size is 8x5. bh=4 bv=2"});
  EXPECT_EQ(format_float(1880.0f), "1880");
  EXPECT_EQ(format_float(166.66667f), "166.66667");
}

}  // namespace
}  // namespace orlavo::bleed
