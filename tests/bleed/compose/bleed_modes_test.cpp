// Both bleed modes end to end from a real PNG source: sizes, dpi, log lines.
#include <gtest/gtest.h>
#include <fmt/core.h>

#include <map>

#include "bleed/compose/print_job.hpp"
#include "support/captured_log.hpp"
#include "support/photo_sources.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

// Sources are written once per suite and shared by the cases.
class BleedModes : public test::PhotoSourceSuite {};

// One request in inches and the canvas it must give. The resolution is the smaller of w / print_w
// and h / print_h, cut to a whole number and capped at 300. The inner width is print_w times that,
// and the inner height follows the picture's proportions, not print_h: 1000x2000 at 4x6 takes
// min(250, 333.3) = 250, so the inner area is 1000x2000, not 1000x1500.
struct OuterCase {
  std::uint32_t w, h;
  float print_w, print_h, bleed;
  std::string dpi_line;
  std::uint32_t out_w, out_h, dpi;
};

TEST_F(BleedModes, OuterBleedWorkedExamples) {
  // The bleed is cut to whole pixels per side before it is doubled: 0.125 at 300 dpi is 37.5, so
  // 37 a side and 1800 + 74 = 1874. The 1x1 row gets 300 columns, then 300 * 2000 / 3000 = 200
  // rows, plus 150 of bleed each way.
  const OuterCase cases[] = {
      {3000, 2000, 6, 4, 0.25f, "img_dpi=500, ideal_dpi=300", 1950, 1350, 300},
      {3000, 2000, 18, 12, 0.25f, "img_dpi=166.66667, ideal_dpi=166", 3070, 2074, 166},
      {3000, 2000, 6, 4, 0, "img_dpi=500, ideal_dpi=300", 1800, 1200, 300},
      {1920, 1080, 16, 9, 1, "img_dpi=120, ideal_dpi=120", 2160, 1320, 120},
      {2400, 3000, 8, 10, 0.25f, "img_dpi=300, ideal_dpi=300", 2550, 3150, 300},
      {1000, 2000, 4, 6, 0.25f, "img_dpi=250, ideal_dpi=250", 1124, 2124, 250},
      {4000, 3000, 10, 8, 0.5f, "img_dpi=375, ideal_dpi=300", 3300, 2550, 300},
      {3000, 2000, 1, 1, 0.25f, "img_dpi=2000, ideal_dpi=300", 450, 350, 300},
      {1333, 2000, 4, 6, 0.25f, "img_dpi=333.25, ideal_dpi=300", 1350, 1950, 300},
      {3000, 2000, 6, 4, 0.125f, "img_dpi=500, ideal_dpi=300", 1874, 1274, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} at {}x{} bleed {}", c.w, c.h, c.print_w, c.print_h, c.bleed));
    test::CapturedLog log;
    auto prepared =
        build_print_image(source(c.w, c.h), PrintMode::size, outer_mode_request(c.print_w, c.print_h, c.bleed));
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->image.width(), c.out_w);
    EXPECT_EQ(prepared->image.height(), c.out_h);
    EXPECT_EQ(prepared->record.dpi, c.dpi);
    EXPECT_EQ(prepared->image.layout(), PixelLayout::Rgb8);
    const auto lines = log.messages();
    // Asserted, not just expected, because the next line indexes into the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.dpi_line);
  }
}

// 10 pixels over 20 inches is half a dot per inch: planned (and logged) as
// 0 dpi, but no print is made of it, and nothing is written.
TEST_F(BleedModes, APrintUnderOneDpiIsRefused) {
  test::CapturedLog log;
  const std::string path = source(10, 10);
  const auto prepared = build_print_image(path, PrintMode::size, outer_mode_request(20, 20, 0.25f));
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), general_failure(std::string(kTooFewPixelsForThePrint)));
  EXPECT_EQ(log.messages().front(), "img_dpi=0.5, ideal_dpi=0");

  test::TempDir dir;
  // Both requests fall below one dot per inch. The second turns the mode rule off and measures in
  // millimetres without bleed: 500 mm is about 19.7 inches, so 10 pixels give about 0.51 dpi,
  // again cut to 0.
  for (const auto& [mode, request] : {std::pair{PrintMode::size, outer_mode_request(20, 20, 0.25f)},
                                      std::pair{PrintMode::size, [] {
                                                  PrintRequest r = outer_mode_request(500, 500, 0.0f);
                                                  r.mode_rule_only = false;
                                                  r.unit = LengthUnit::millimetres;
                                                  return r;
                                                }()}}) {
    const auto saved = save_print_image(path, dir.file("print.png"), mode, request);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), general_failure(std::string(kTooFewPixelsForThePrint)));
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST_F(BleedModes, OuterBleedCompositionLineCarriesTheBleedInPixels) {
  test::CapturedLog log;
  ASSERT_TRUE(build_print_image(source(3000, 2000), PrintMode::size, outer_mode_request(18, 12, 0.25f)));
  // bh and bv count both sides together: 0.25 * 166 = 41.5 is cut to 41 a side, hence 82.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"img_dpi=166.66667, ideal_dpi=166",
                                                      "Final image size is 3070x2074. bh=82 bv=82"}));
}

TEST_F(BleedModes, OuterBleedLeavesAWholeNumberResolutionUnresampled) {
  // 1920x1080 at 16x9 inches is exactly 120 dpi: the inner area is the source itself.
  const std::string path = source(1920, 1080);
  auto prepared = build_print_image(path, PrintMode::size, outer_mode_request(16, 9, 1));
  ASSERT_TRUE(prepared);
  const RasterImage original = test::make_photo(1920, 1080);
  // Steps of 97 sample twelve rows from top to bottom. One inch of bleed is 120 pixels here, so
  // source row y lies at canvas row 120 + y, and 120 * 3 bytes skip the left bleed of an Rgb8 row.
  for (std::uint32_t y = 0; y < 1080; y += 97) {
    const std::uint8_t* out = prepared->image.row(120 + y) + 120 * 3;
    ASSERT_TRUE(std::equal(out, out + original.row_bytes(), original.row(y))) << y;
  }
}

TEST_F(BleedModes, OuterBleedRefusesSizesThatAreNotPositiveNumbers) {
  test::TempDir dir;
  const std::string path = source(30, 20);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each row spoils one value. NaN needs rows of its own because it compares false with
  // everything, so a plain "not above zero" test would let it pass. A bleed of 0 is legal and
  // appears only beside a bad size.
  const struct {
    float w, h, bleed;
  } cases[] = {{0, 4, 0.25f}, {-6, 4, 0.25f}, {6, 0, 0.25f}, {6, -4, 0},   {nan, 4, 0},
               {6, inf, 0},   {6, 4, -0.25f}, {6, 4, nan},   {6, 4, inf}};
  for (const auto& c : cases) {
    test::CapturedLog log;
    auto result = build_print_image(path, PrintMode::size, outer_mode_request(c.w, c.h, c.bleed));
    ASSERT_FALSE(result) << c.w << " " << c.h << " " << c.bleed;
    EXPECT_EQ(result.error().kind, FailureKind::General);
    EXPECT_FALSE(result.error().message.empty());
    // An empty log shows the request was turned down before any resolution was planned.
    EXPECT_TRUE(log.messages().empty());
  }
}

TEST_F(BleedModes, LoadFailuresPassThroughBothModes) {
  test::TempDir dir;
  auto outer = build_print_image(dir.file("missing.png"), PrintMode::size, outer_mode_request(6, 4, 0.25f));
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error(), io_failure(ENOENT));
  auto inner = build_print_image(dir.file("missing.png"), PrintMode::pixels, inner_mode_request(600, 400, 0.25f));
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error(), io_failure(ENOENT));
}

// One request in final pixels and the split it must give. hb and vb are per side, so resized_w + 2
// * hb = final_w and resized_h + 2 * vb = final_h in each row.
struct InnerCase {
  std::uint32_t w, h, final_w, final_h;
  float bleed;
  std::uint32_t hb, resized_w, resized_h, vb;
};

TEST_F(BleedModes, InnerBleedWorkedExamples) {
  // hb starts at the bleed times 300, cut to a whole number, and grows until the picture's
  // proportions give a whole height. For 2970x1980 with 0.125 it starts at 37; widths 2896 and
  // 2894 give no whole height, but hb = 39 gives 2892x1928, and vb takes the rest: (1980 - 1928) /
  // 2 = 26.
  const InnerCase cases[] = {
      {3000, 2000, 2970, 1980, 0.25f, 75, 2820, 1880, 50},
      {3000, 2000, 3000, 2000, 0.25f, 75, 2850, 1900, 50},
      {3000, 2000, 1800, 1200, 1, 300, 1200, 800, 200},
      {3000, 2000, 2970, 1980, 0.125f, 39, 2892, 1928, 26},
      {1920, 1080, 1440, 810, 0.25f, 80, 1280, 720, 45},
      {4000, 3000, 1200, 900, 0.25f, 76, 1048, 786, 57},
      {800, 600, 1600, 1200, 0.25f, 76, 1448, 1086, 57},
      // A bleed of 0 searches from 0 and still gives the size asked for, without marks.
      {3000, 2000, 2970, 1980, 0, 0, 2970, 1980, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} to {}x{} bleed {}", c.w, c.h, c.final_w, c.final_h, c.bleed));
    test::CapturedLog log;
    auto prepared =
        build_print_image(source(c.w, c.h), PrintMode::pixels, inner_mode_request(c.final_w, c.final_h, c.bleed));
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->image.width(), c.final_w);
    EXPECT_EQ(prepared->image.height(), c.final_h);
    EXPECT_EQ(prepared->record.dpi, 300u);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  fmt::format("Resizing image to {}x{}. hb={} vb={}", c.resized_w, c.resized_h, c.hb, c.vb),
                  fmt::format("Done Preliminary Resizing. image is {}x{}. hb={}, vb={}", c.resized_w, c.resized_h,
                              c.hb, c.vb),
                  fmt::format("Resizing Finalized. image is {}x{}. hb={}, vb={}", c.resized_w, c.resized_h, c.hb,
                              c.vb),
                  fmt::format("Final image size is {}x{}. bh={} bv={}", c.final_w, c.final_h, 2 * c.hb, 2 * c.vb),
              }));
  }
}

TEST_F(BleedModes, InnerBleedOfZeroDrawsNoMarks) {
  auto prepared = build_print_image(source(3000, 2000), PrintMode::pixels, inner_mode_request(2970, 1980, 0));
  ASSERT_TRUE(prepared);
  // Where the marks would be, the picture continues.
  const std::uint8_t* corner = prepared->image.row(5);
  // Only column 0 is compared, so the check relies on the photo not having this gray there.
  EXPECT_NE(std::vector<std::uint8_t>(corner, corner + 3), (std::vector<std::uint8_t>{220, 220, 220}));
}

TEST_F(BleedModes, InnerBleedFailsWhenNoCandidateFits) {
  // For 1000x999 the height is whole only if the width divides by 1000, which no width from 350
  // down to 312 does. In the second row the first candidate is 750x2250 and the last 712x2136,
  // both over 2000 high. In the third, 2 * 300 columns of bleed exceed the 300 asked for.
  const struct {
    std::uint32_t w, h, final_w, final_h;
    float bleed;
  } cases[] = {
      {1000, 999, 500, 500, 0.25f},    // no whole image height among the 20 candidates
      {1000, 3000, 900, 2000, 0.25f},  // would be taller than asked (negative vertical bleed)
      {1000, 1000, 300, 300, 1},       // no columns left for the image
      {30, 20, 600, 400, 1e9f},        // requested bleed beyond any candidate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} to {}x{} bleed {}", c.w, c.h, c.final_w, c.final_h, c.bleed));
    test::CapturedLog log;
    auto result =
        build_print_image(source(c.w, c.h), PrintMode::pixels, inner_mode_request(c.final_w, c.final_h, c.bleed));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), general_failure("Could not calculate appropriate image bleed!"));
    EXPECT_TRUE(log.messages().empty());
  }
}

TEST_F(BleedModes, HugeRequestsFailCleanly) {
  // A final size of billions of pixels asks the resampler for an image it must refuse.
  auto inner = build_print_image(source(30, 20), PrintMode::pixels, inner_mode_request(4000000000u, 3000000000u, 0));
  ASSERT_FALSE(inner);
  // This error, and not the one about the bleed, shows that the search found a fit before the
  // resampler refused.
  EXPECT_EQ(inner.error(), general_failure("Memory limit exceeded"));
  // A bleed of ~2^31 pixels on each side: the canvas is refused before allocation.
  auto outer = build_print_image(source(30, 20), PrintMode::size, outer_mode_request(0.001f, 0.001f, 1e30f));
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error(), general_failure("Memory limit exceeded"));
}

}  // namespace
}  // namespace orlavo::bleed
