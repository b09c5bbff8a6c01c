// Transparent corners filled from the picture's edges, and bleed kept on
// chosen sides only.
#include <gtest/gtest.h>

#include <array>

#include "bleed/compose/corner_fill.hpp"
#include "bleed/compose/print_job.hpp"

namespace orlavo::bleed {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

RasterImage rgba(std::uint32_t w, std::uint32_t h, const std::vector<Pixel>& pixels) {
  auto image = RasterImage::create(w, h, PixelLayout::Rgba8);
  EXPECT_TRUE(image.has_value());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::copy(pixels[i].begin(), pixels[i].end(), image->bytes().data() + 4 * i);
  }
  return std::move(*image);
}

Pixel at(const RasterImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

TEST(CornerFill, TransparentCornersTakeTheNearestOpaquePixelOfTheirRow) {
  constexpr Pixel clear{0, 0, 0, 0};
  constexpr Pixel red{200, 0, 0, 255};
  constexpr Pixel blue{0, 0, 200, 255};
  constexpr Pixel half{0, 200, 0, 128};  // the soft edge of a rounded corner
  // Row 0 has no opaque pixel at all; row 1 a soft pixel before red; row 2 a
  // gap between red and blue; row 3 transparent at both ends.
  RasterImage image = rgba(5, 4, {clear, clear, clear, clear, clear,  //
                                  clear, half, red, red, clear,       //
                                  red, clear, clear, clear, blue,     //
                                  clear, red, red, blue, clear});
  fill_transparent_corners(image);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(at(image, x, y)[3], 255) << x << "," << y;
    }
  }
  // The soft pixel's colour over the red beside it: (200 * 128 + 0) / 255, red (200 * 127) / 255.
  EXPECT_EQ(at(image, 1, 1), (Pixel{100, 100, 0, 255}));
  EXPECT_EQ(at(image, 0, 1), red);
  EXPECT_EQ(at(image, 4, 1), red);
  // In a gap, the nearer side; the middle goes to the left.
  EXPECT_EQ(at(image, 1, 2), red);
  EXPECT_EQ(at(image, 2, 2), red);
  EXPECT_EQ(at(image, 3, 2), blue);
  EXPECT_EQ(at(image, 0, 3), red);
  EXPECT_EQ(at(image, 4, 3), blue);
  // The row without an opaque pixel is the first filled row below it.
  for (std::uint32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(at(image, x, 0), at(image, x, 1));
  }
}

TEST(CornerFill, LeavesPicturesWithoutAnOpaquePixelOrAlphaAlone) {
  RasterImage clear = rgba(2, 2, {Pixel{9, 9, 9, 0}, Pixel{9, 9, 9, 0}, Pixel{9, 9, 9, 0}, Pixel{9, 9, 9, 0}});
  fill_transparent_corners(clear);
  EXPECT_EQ(at(clear, 1, 1), (Pixel{9, 9, 9, 0}));
  auto rgb = RasterImage::create(2, 1, PixelLayout::Rgb8);
  ASSERT_TRUE(rgb.has_value());
  fill_transparent_corners(*rgb);
  EXPECT_EQ(rgb->bytes()[0], 0);
}

TEST(BleedSides, NamedSidesKeepTheirBleed) {
  PrintRequest request;
  request.width = 63;
  request.height = 88;
  request.unit = LengthUnit::millimetres;
  request.bleed = {3, LengthUnit::millimetres};
  request.fit = Fit::crop;
  const auto all = plan_print(744, 1039, PrintMode::size, request);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->trim, (Rect{35, 35, 744, 1039}));
  struct Case {
    const char* sides;
    std::uint32_t left, top, right, bottom;
  };
  for (const Case& c : {Case{"left,top", 35, 35, 0, 0}, Case{"right", 0, 0, 35, 0}, Case{"bottom,top", 0, 35, 0, 35},
                        Case{"none", 0, 0, 0, 0}, Case{"all", 35, 35, 35, 35}}) {
    SCOPED_TRACE(c.sides);
    request.side_bleeds = *parse_bleed_sides(c.sides);
    const auto plan = plan_print(744, 1039, PrintMode::size, request);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->bleed_left(), c.left);
    EXPECT_EQ(plan->bleed_top(), c.top);
    EXPECT_EQ(plan->bleed_right(), c.right);
    EXPECT_EQ(plan->bleed_bottom(), c.bottom);
    EXPECT_EQ(plan->trim.width, 744u);
    EXPECT_EQ(plan->trim.height, 1039u);
    // The picture covers the trim still, and the marks need all four sides.
    EXPECT_EQ(plan->picture, plan->trim);
    EXPECT_EQ(plan->marks, c.left > 0 && c.top > 0 && c.right > 0 && c.bottom > 0);
  }
  // A side's own bleed: 5 mm is 59 pixels at 300 dpi, 0.1 in 30; the picture still covers the trim.
  request.side_bleeds = *parse_bleed_sides("left=5mm,top,bottom=0.1in");
  const auto own = plan_print(744, 1039, PrintMode::size, request);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->trim, (Rect{59, 35, 744, 1039}));
  EXPECT_EQ(own->output_width, 59u + 744u);
  EXPECT_EQ(own->output_height, 35u + 1039u + 30u);
  EXPECT_EQ(own->picture, own->trim);
  for (const char* bad : {"", "left,", "left,left", "up", "all,left", "left=", "left=-1mm", "left=3cm"}) {
    EXPECT_FALSE(parse_bleed_sides(bad).has_value()) << bad;
  }
}

TEST(BleedSides, APictureWithItsOwnBleedIsCutWhereTheBleedGoes) {
  // The picture is the whole canvas: taking the left bleed off cuts its first columns.
  PrintPlan plan;
  plan.output_width = 100;
  plan.output_height = 80;
  plan.trim = {10, 10, 80, 60};
  plan.picture = {0, 0, 100, 80};
  plan.image_width = 100;
  plan.image_height = 80;
  const PrintPlan cut = keep_bleed_on(plan, {.sides = kBleedRight | kBleedBottom, .lengths = {}});
  EXPECT_EQ(cut.output_width, 90u);
  EXPECT_EQ(cut.output_height, 70u);
  EXPECT_EQ(cut.trim, (Rect{0, 0, 80, 60}));
  EXPECT_EQ(cut.picture, (Rect{0, 0, 90, 70}));
  EXPECT_EQ(cut.cut_x, 10u);
  EXPECT_EQ(cut.cut_y, 10u);
  const PrintPlan right_off = keep_bleed_on(plan, {.sides = kBleedLeft | kBleedTop | kBleedBottom, .lengths = {}});
  EXPECT_EQ(right_off.output_width, 90u);
  EXPECT_EQ(right_off.picture, (Rect{0, 0, 90, 80}));
  EXPECT_EQ(right_off.cut_x, 0u);
}

}  // namespace
}  // namespace orlavo::bleed
