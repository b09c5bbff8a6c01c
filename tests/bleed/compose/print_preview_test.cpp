// The screen-sized print: its plan scaled edge by edge, its pixels against
// the file's own downscaled, the kept reduced decode, a request given up.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "bleed/compose/print_preview.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/resample/resample.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

// The bleed carries its own unit, while width and height are bare numbers, so a request made here
// goes with PrintMode::size. The final pixel size stays at its default.
PrintRequest inches(double width, double height, double bleed, Fit fit, bool marks = true) {
  PrintRequest request;
  request.width = width;
  request.height = height;
  request.bleed = {bleed, LengthUnit::inches};
  request.fit = fit;
  request.marks = marks;
  return request;
}

// The counterpart for PrintMode::pixels: the size goes into final_width and final_height, and only
// the bleed is still a length in inches. Marks keep the request's default.
PrintRequest pixels(std::uint32_t width, std::uint32_t height, double bleed, Fit fit) {
  PrintRequest request;
  request.final_width = width;
  request.final_height = height;
  request.bleed = {bleed, LengthUnit::inches};
  request.fit = fit;
  return request;
}

// Writes through the program's own save path. PreparedImage takes its image by move, so a clone is
// handed over and the caller can save the same picture again under another name. A failed ASSERT
// here returns from this helper only; the calling test carries on.
void save(const RasterImage& image, const std::string& path) {
  auto copy = image.clone();
  ASSERT_TRUE(copy);
  auto saved = save_prepared_image("", path, PreparedImage{.image = std::move(*copy), .record = {.dpi = 72}});
  ASSERT_TRUE(saved) << saved.error().message;
}

// Mean absolute difference of two images of one size and layout, in levels.
double mean_difference(const RasterImage& a, const RasterImage& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  EXPECT_EQ(a.layout(), b.layout());
  const auto x = a.bytes();
  const auto y = b.bytes();
  // The EXPECTs above do not stop the function, so this keeps the loop inside both buffers and the
  // division away from zero. 255 is the largest mean possible for bytes, so a mismatch also fails
  // the caller's limit.
  if (x.size() != y.size() || x.empty()) {
    return 255;
  }
  double sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Each byte counts as one 8-bit sample: bytes 10, 20 against 13, 20 differ by 3 and 0, a mean
    // of 1.5.
    sum += std::abs(static_cast<int>(x[i]) - static_cast<int>(y[i]));
  }
  return sum / static_cast<double>(x.size());
}

// The mode and the request have to agree, since each helper above fills in only the size fields of
// its own mode.
struct PlanCase {
  const char* name;
  PrintMode mode;
  PrintRequest request;
};

// Shared by the plan, preview and region tests, whose sources are 3:2 (1500x1000 and 900x600). 6x4
// and 1800x1200 have that shape and can use keep; 5x5, 8x4 and 1200x900 do not, so they need a
// crop or an extension.
const PlanCase kPlans[] = {
    {"keep 6x4, 0.25 in", PrintMode::size, inches(6, 4, 0.25, Fit::keep)},
    {"crop 5x5, 0.125 in", PrintMode::size, inches(5, 5, 0.125, Fit::crop)},
    {"extend 8x4, 0.2 in, no marks", PrintMode::size, inches(8, 4, 0.2, Fit::extend, false)},
    {"pixels crop 1200x900", PrintMode::pixels, pixels(1200, 900, 0.1, Fit::crop)},
    {"pixels keep 1800x1200", PrintMode::pixels, pixels(1800, 1200, 0.125, Fit::keep)},
};

TEST(ScalePrintPlan, EveryEdgeScalesIntoTheCanvasAndTheOwnSizeIsTheIdentity) {
  for (const auto& c : kPlans) {
    const auto plan = plan_print(1500, 1000, c.mode, c.request);
    ASSERT_TRUE(plan) << c.name;
    // Scaling to the plan's own size must change nothing, so a preview as large as the print has
    // the same geometry as the file.
    const auto same = scale_print_plan(*plan, {plan->output_width, plan->output_height});
    EXPECT_EQ(same.trim, plan->trim) << c.name;
    EXPECT_EQ(same.picture, plan->picture) << c.name;
    EXPECT_EQ(same.image_width, plan->image_width) << c.name;
    EXPECT_EQ(same.cut_x, plan->cut_x) << c.name;
    // From a canvas so small that a bleed can round to less than a pixel, up to an ordinary screen
    // size. 333 and 7 make edges fall between whole pixels.
    for (const std::uint32_t width : {7u, 100u, 333u, 640u}) {
      const double s = static_cast<double>(width) / plan->output_width;
      // Rounded to whole pixels, so the vertical ratio can differ slightly from s. For a 1000x700
      // print at width 333, 233.1 becomes 233 and the ratio is 0.33286 instead of 0.333; the check
      // of the bottom edge therefore uses height / output_height.
      const auto height = static_cast<std::uint32_t>(std::lround(plan->output_height * s));
      const auto scaled = scale_print_plan(*plan, {width, height});
      SCOPED_TRACE(testing::Message() << c.name << " at " << width << "x" << height);
      EXPECT_EQ(scaled.output_width, width);
      EXPECT_EQ(scaled.output_height, height);
      // However small the canvas, neither rectangle may vanish or reach past it: code that draws
      // into them relies on at least one pixel each way.
      for (const Rect& r : {scaled.trim, scaled.picture}) {
        EXPECT_GE(r.width, 1u);
        EXPECT_GE(r.height, 1u);
        EXPECT_LE(r.x + r.width, width);
        EXPECT_LE(r.y + r.height, height);
      }
      // The cut picture lies inside the resampled one.
      EXPECT_LE(scaled.cut_x + scaled.picture.width, scaled.image_width);
      EXPECT_LE(scaled.cut_y + scaled.picture.height, scaled.image_height);
      // Each edge of the trim within a pixel of its place.
      EXPECT_NEAR(scaled.trim.x, plan->trim.x * s, 1.0);
      EXPECT_NEAR(scaled.trim.x + scaled.trim.width, (plan->trim.x + plan->trim.width) * s, 1.0);
      EXPECT_NEAR(scaled.trim.y + scaled.trim.height,
                  (plan->trim.y + plan->trim.height) * static_cast<double>(height) / plan->output_height, 1.0);
    }
    // Asked larger than the print: the print's own size.
    const auto larger = scale_print_plan(*plan, {plan->output_width * 2, plan->output_height * 2});
    EXPECT_EQ(larger.output_width, plan->output_width) << c.name;
  }
}

// The kept decodes outlive a single preview call, so they are dropped before and after each test;
// otherwise a result could depend on which test ran earlier. TearDown runs before dir_ is
// destroyed, so the decodes are let go while their files still exist.
class PrintPreview : public ::testing::Test {
 protected:
  void SetUp() override { forget_preview_sources(); }
  void TearDown() override { forget_preview_sources(); }
  test::TempDir dir_;
};

// Builds the full print, shrinks it to 400 pixels wide, and compares that with a preview built
// directly at the same size. The kept sources are not cleared between plans, so a later plan also
// runs with whatever an earlier one left for that source.
TEST_F(PrintPreview, IsTheFileDownscaledForJpegAndPngSourcesInEveryMode) {
  // Smooth shapes: a layout off by a pixel or a bleed filled wrongly shows,
  // the resampling's own fine differences do not.
  const RasterImage photo = test::make_image(1500, 1000, PixelLayout::Rgb8, [](auto x, auto y, auto c) {
    // Red grows from left to right, green from top to bottom and blue follows a curved wave, so a
    // shift in either direction changes the samples.
    const double u = x / 1500.0;
    const double v = y / 1000.0;
    return c == 0 ? 255 * u : c == 1 ? 255 * v : 127.5 + 127.5 * std::sin(9 * u + 7 * v * v);
  });
  const std::string jpeg = dir_.file("photo.jpg");
  const std::string png = dir_.file("photo.png");
  save(photo, jpeg);
  save(photo, png);
  for (const std::string& source : {jpeg, png}) {
    for (const auto& c : kPlans) {
      SCOPED_TRACE(testing::Message() << source << ", " << c.name);
      auto file = build_print_image(source, c.mode, c.request);
      ASSERT_TRUE(file) << file.error().message;
      const std::uint32_t width = 400;
      // The height follows the finished file's shape, because the bleed and any marks make the
      // canvas differ from the size requested.
      const auto height =
          static_cast<std::uint32_t>(std::lround(file->image.height() * 400.0 / file->image.width()));
      auto preview = build_print_preview(source, c.mode, c.request, {width, height});
      ASSERT_TRUE(preview) << preview.error().message;
      ASSERT_EQ(preview->image.width(), width);
      ASSERT_EQ(preview->image.height(), height);
      // The reference starts from the finished canvas, so it includes the bleed and marks and not
      // just the picture.
      auto expected = exact_resize(file->image, width, height);
      ASSERT_TRUE(expected);
      // A reduced decode and one resampling against a whole decode and two:
      // a level or two apart, not a picture out of place.
      EXPECT_LT(mean_difference(preview->image, *expected), 1.5);
    }
  }
}

// The reduced sizes of 1601x1000 are an eighth, a quarter and a half, rounded up: 201x125, 401x250
// and 801x500. The odd width makes the rounding visible, as 1601 / 8 is 200.125.
TEST_F(PrintPreview, AJpegIsDecodedAtTheSmallestScaleThePictureNeeds) {
  const std::string jpeg = dir_.file("photo.jpg");
  save(test::make_photo(1601, 1000), jpeg);
  struct Case {
    std::uint32_t least_width, least_height, width, height;
  };
  // Both least sides must be met. 201x126 fits an eighth in width but not in height (125), so a
  // quarter is used; 900x10 is wider than the half's 801, so the whole size is decoded. With 0x0
  // nothing is required and the smallest scale is enough.
  for (const Case c : {Case{100, 100, 201, 125}, Case{201, 126, 401, 250}, Case{500, 200, 801, 500},
                       Case{900, 10, 1601, 1000}, Case{0, 0, 201, 125}}) {
    // The callback is given the full size from the file and answers with the least width and
    // height it can use, which decides the scale.
    auto rows = open_reduced_source_rows(jpeg, [&](std::uint32_t w, std::uint32_t h) {
      EXPECT_EQ(w, 1601u);
      EXPECT_EQ(h, 1000u);
      return std::pair{c.least_width, c.least_height};
    });
    ASSERT_TRUE(rows) << rows.error().message;
    // The source size stays that of the whole picture even when the rows are reduced, so a plan
    // can still be made from the true dimensions.
    EXPECT_EQ(rows->source_width, 1601u);
    EXPECT_EQ(rows->source_height, 1000u);
    EXPECT_EQ(rows->rows->width(), c.width) << c.least_width << "x" << c.least_height;
    EXPECT_EQ(rows->rows->height(), c.height) << c.least_width << "x" << c.least_height;
  }
}

TEST_F(PrintPreview, AFileChangedSinceItsLastPreviewIsDecodedAgain) {
  const std::string path = dir_.file("changing.png");
  // One flat colour per picture, so resampling cannot alter the samples and they can be compared
  // exactly.
  const auto plain = [](std::uint8_t red, std::uint8_t blue, std::uint32_t width) {
    return test::make_image(width, 400, PixelLayout::Rgb8, [=](auto, auto, auto c) {
      return c == 0 ? red : c == 2 ? blue : 0.0;
    });
  };
  const auto request = inches(3, 2, 0.1, Fit::crop);
  save(plain(250, 0, 600), path);
  auto red = build_print_preview(path, PrintMode::size, request, {150, 105});
  ASSERT_TRUE(red) << red.error().message;
  // Pixel 75 of row 50 is near the middle of the 150x105 canvas, well inside the picture; times 3
  // because Rgb8 has three bytes a pixel.
  EXPECT_EQ(red->image.row(50)[75 * 3], 250);
  // Another picture under the same name (the clock may not have moved: the size has).
  save(plain(0, 240, 660), path);
  // Moves the time clearly forward, since two quick saves can share one timestamp on a file system
  // with coarse times.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  auto blue = build_print_preview(path, PrintMode::size, request, {150, 105});
  ASSERT_TRUE(blue) << blue.error().message;
  // A stale decode would still give red 250 and blue 0 here.
  EXPECT_EQ(blue->image.row(50)[75 * 3], 0);
  EXPECT_EQ(blue->image.row(50)[75 * 3 + 2], 240);
}

TEST_F(PrintPreview, FailsAsTheFileWouldAndGivesUpWhenNoLongerWanted) {
  const std::string png = test::write_photo_png(dir_.file("photo.png"), 600, 400);
  const auto request = inches(6, 4, 0.25, Fit::keep);
  // The last argument is asked whether the preview is still wanted. Answering false from the first
  // call must end in the Superseded failure, not in an image or a general error.
  const auto given_up = build_print_preview(png, PrintMode::size, request, {200, 140}, [] { return false; });
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error(), (Failure{FailureKind::Superseded, std::string(kPreviewSuperseded)}));

  const std::string missing = dir_.file("missing.png");
  const auto file = build_print_image(missing, PrintMode::size, request);
  const auto preview = build_print_preview(missing, PrintMode::size, request, {200, 140});
  ASSERT_FALSE(file);
  ASSERT_FALSE(preview);
  // The preview must report the same words as the real save would, so the user is told the same
  // thing in both places.
  EXPECT_EQ(preview.error().message, file.error().message);

  // A size the plan refuses: the file's refusal.
  const auto refused = inches(-1, 4, 0.25, Fit::keep);
  const auto file_refusal = build_print_image(png, PrintMode::size, refused);
  const auto preview_refusal = build_print_preview(png, PrintMode::size, refused, {200, 140});
  ASSERT_FALSE(file_refusal);
  ASSERT_FALSE(preview_refusal);
  EXPECT_EQ(preview_refusal.error().message, file_refusal.error().message);
}

// A region at the print's own resolution is the file's pixels there, byte for
// byte: every fill, uneven plans, a region in the bleed, across the trim, at
// the bottom edge, and one reaching past the canvas (clamped).
TEST_F(PrintPreview, ARegionIsTheFilesOwnPixelsThereForEveryFill) {
  const std::string png = dir_.file("photo.png");
  save(test::make_photo(900, 600), png);
  const BleedFill fills[] = {{FillMode::Stretch, {}}, {FillMode::Mirror, {}}, {FillMode::Colour, Rgba8Color{10, 200, 30, 255}},
                             {FillMode::Content, {}}};
  for (const auto& c : kPlans) {
    for (const BleedFill& fill : fills) {
      PrintRequest request = c.request;
      request.fill = fill;
      SCOPED_TRACE(testing::Message() << c.name << ", fill " << bleed_fill_name(fill));
      auto file = build_print_image(png, c.mode, request);
      ASSERT_TRUE(file) << file.error().message;
      const RasterImage& whole = file->image;
      const std::uint32_t w = whole.width();
      const std::uint32_t h = whole.height();
      // The last region starts 20 columns and 30 rows before the far corner but asks for 400x300,
      // so only 20x30 pixels can come back. The others lie within the canvas.
      for (const Rect region : {Rect{0, 0, 40, 30}, Rect{w / 3, h / 2 - 20, 301, 57}, Rect{w - 50, h - 9, 50, 9},
                                Rect{w - 20, h - 30, 400, 300}}) {
        SCOPED_TRACE(testing::Message() << "region " << region.x << "," << region.y << " " << region.width << "x"
                                        << region.height);
        // The empty callback means the region is wanted to the end; the text after it is the
        // message for a request that is given up.
        auto part = build_print_region(png, c.mode, request, region, {}, kPreviewSuperseded);
        ASSERT_TRUE(part) << part.error().message;
        const std::uint32_t rw = std::min(region.width, w - region.x);
        const std::uint32_t rh = std::min(region.height, h - region.y);
        ASSERT_EQ(part->image.width(), rw);
        ASSERT_EQ(part->image.height(), rh);
        ASSERT_EQ(part->image.layout(), whole.layout());
        const std::size_t pixel = bytes_per_pixel(whole.layout());
        std::size_t differing_rows = 0;
        for (std::uint32_t y = 0; y < rh; ++y) {
          const std::uint8_t* want = whole.row(region.y + y) + region.x * pixel;
          // Counting rows gives one short failure for a region instead of one for each byte. Only
          // rw pixels are compared, so nothing past a row's visible part matters.
          differing_rows += !std::equal(want, want + rw * pixel, part->image.row(y));
        }
        EXPECT_EQ(differing_rows, 0u);
      }
    }
  }
}

// The fill worked out for one region serves the next only while the file is
// the same: a picture changed under the same name fills its bleed anew.
TEST_F(PrintPreview, ARegionsFillIsWorkedOutAgainForAFileChangedSince) {
  const std::string path = dir_.file("changing.png");
  const auto plain = [](std::uint8_t red, std::uint8_t blue, std::uint32_t width) {
    return test::make_image(width, 400, PixelLayout::Rgb8, [=](auto, auto, auto c) {
      return c == 0 ? red : c == 2 ? blue : 0.0;
    });
  };
  PrintRequest request = inches(3, 2, 0.25, Fit::crop);
  request.fill = *parse_bleed_fill("edge");
  // The top left corner: all bleed, the edge's mean colour.
  const Rect corner{0, 0, 8, 8};
  save(plain(250, 0, 600), path);
  auto red = build_print_region(path, PrintMode::size, request, corner, {}, kPreviewSuperseded);
  ASSERT_TRUE(red) << red.error().message;
  // Pixel 4 of row 4 lies in the middle of the 8x8 corner. The picture is flat, so the mean of its
  // edge is exactly 250.
  EXPECT_EQ(red->image.row(4)[4 * 3], 250);
  save(plain(0, 240, 600), path);  // the same print: only the file tells them apart
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  auto blue = build_print_region(path, PrintMode::size, request, corner, {}, kPreviewSuperseded);
  ASSERT_TRUE(blue) << blue.error().message;
  EXPECT_EQ(blue->image.row(4)[4 * 3], 0);
  EXPECT_EQ(blue->image.row(4)[4 * 3 + 2], 240);
}

// Covers the three ways a region ends without an image: nothing of it on the canvas, the caller no
// longer wanting it, and a source that cannot be read.
TEST_F(PrintPreview, ARegionOutsideThePrintIsRefusedAndOneNoLongerWantedGivesUp) {
  const std::string png = test::write_photo_png(dir_.file("photo.png"), 600, 400);
  const auto request = inches(6, 4, 0.25, Fit::keep);
  const auto plan = plan_print_file(png, PrintMode::size, request);
  ASSERT_TRUE(plan);
  // Columns run from 0 to output_width - 1, so this region starts just past the last one and has
  // nothing left to clamp to. That is an ordinary failure, unlike a region that merely overhangs.
  const auto outside = build_print_region(png, PrintMode::size, request, {plan->output_width, 0, 10, 10}, {},
                                          kPreviewSuperseded);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, FailureKind::General);
  const auto given_up =
      build_print_region(png, PrintMode::size, request, {0, 0, 100, 100}, [] { return false; }, kPreviewSuperseded);
  ASSERT_FALSE(given_up);
  EXPECT_EQ(given_up.error(), (Failure{FailureKind::Superseded, std::string(kPreviewSuperseded)}));
  const auto missing = build_print_region(dir_.file("missing.png"), PrintMode::size, request, {0, 0, 10, 10}, {},
                                          kPreviewSuperseded);
  const auto file = build_print_image(dir_.file("missing.png"), PrintMode::size, request);
  ASSERT_FALSE(missing);
  ASSERT_FALSE(file);
  EXPECT_EQ(missing.error().message, file.error().message);
}

}  // namespace
}  // namespace orlavo::bleed
