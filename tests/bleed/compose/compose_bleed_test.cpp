/*
 * Checks how a picture is set into a larger canvas whose border is filled from it and whose
 * corners carry crop marks. The earlier cases call compose_bleed on small or numbered pictures and
 * compare single pixels with the clamp rule or with worked-out mark positions. The last two take
 * the canvas composed whole as the reference and drive BleedCanvas in steps: compose_rows with a
 * growing row count, then take; or use_fill, then compose_image_rows into a ring. With a ring,
 * final rows have to be copied out before their places are used again, which the room callback
 * sees to.
 */
#include "bleed/compose/compose_bleed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/work_crew.hpp"

#include "support/captured_log.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using test::make_image;
using test::sample_at;

// Opaque, because pixel() reads layouts without alpha as alpha 255; with any other alpha a mark on
// an Rgb8 canvas would never compare equal.
constexpr Rgba8Color kMark{220, 220, 220, 255};

// Takes the horizontal bleed first, although the layout lists the vertical one first.
BleedLayout bleed_of(std::uint32_t hb, std::uint32_t vb) {
  return {.vertical_bleed = vb, .horizontal_bleed = hb, .mark_thickness = 3, .mark_color = kMark};
}

// A pixel value that tells where in the source it came from.
RasterImage numbered_rgb(std::uint32_t w, std::uint32_t h) {
  // Red holds the column and green the row, both modulo 200, so column 250 reads as 50. No sample
  // reaches 220, so is_mark can't mistake a picture pixel for a mark.
  return make_image(w, h, PixelLayout::Rgb8, [](std::uint32_t x, std::uint32_t y, std::size_t c) {
    return c == 0 ? x % 200 : (c == 1 ? y % 200 : 7);
  });
}

// Reads through 8-bit RGBA whatever the layout, so 16-bit and float samples come back rounded; the
// tests that need them exact use sample_at.
Rgba8Color pixel(const RasterImage& image, std::uint32_t x, std::uint32_t y) {
  return read_rgba8(image.row(y) + x * image.pixel_bytes(), image.layout());
}

bool is_mark(const RasterImage& image, std::uint32_t x, std::uint32_t y) { return pixel(image, x, y) == kMark; }

// The value every canvas pixel must have, from the clamp rule, ignoring marks.
Rgba8Color expected_fill(const RasterImage& image, std::int64_t x, std::int64_t y, std::int64_t hb, std::int64_t vb) {
  // Signed 64-bit arithmetic lets x - hb go below zero before the clamp, where unsigned values
  // would wrap. With a 40 pixel wide picture and hb = 75, canvas column 10 gives -65 and so column
  // 0, and column 189 gives 114 and so column 39. The picture must not be empty.
  const auto sx = static_cast<std::uint32_t>(std::clamp<std::int64_t>(x - hb, 0, image.width() - 1));
  const auto sy = static_cast<std::uint32_t>(std::clamp<std::int64_t>(y - vb, 0, image.height() - 1));
  return pixel(image, sx, sy);
}

TEST(ComposeBleed, WithoutBleedTheCanvasIsACopyAndHasNoMarks) {
  test::CapturedLog log;
  const RasterImage image = numbered_rgb(1800, 1200);
  auto canvas = compose_bleed(image, bleed_of(0, 0));
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->width(), 1800u);
  EXPECT_EQ(canvas->height(), 1200u);
  EXPECT_TRUE(std::ranges::equal(canvas->bytes(), image.bytes()));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Final image size is 1800x1200. bh=0 bv=0"});
}

TEST(ComposeBleed, BandsStretchTheOutermostRowsAndColumnsAndCornersTakeTheCornerPixel) {
  test::CapturedLog log;
  const RasterImage image = numbered_rgb(40, 30);
  auto canvas = compose_bleed(image, bleed_of(75, 50));
  ASSERT_TRUE(canvas);
  ASSERT_EQ(canvas->width(), 190u);
  ASSERT_EQ(canvas->height(), 130u);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Final image size is 190x130. bh=150 bv=100"});
  for (std::uint32_t y = 0; y < canvas->height(); ++y) {
    for (std::uint32_t x = 0; x < canvas->width(); ++x) {
      // Marks cover the fill, so the clamp rule says nothing about these pixels. Their positions
      // are checked in the next test.
      if (is_mark(*canvas, x, y)) {
        continue;
      }
      ASSERT_EQ(pixel(*canvas, x, y), expected_fill(image, x, y, 75, 50)) << x << "," << y;
    }
  }
}

TEST(ComposeBleed, CropMarksLieJustOutsideTheTrimInEachCorner) {
  const RasterImage image = numbered_rgb(1800, 1200);
  auto canvas = compose_bleed(image, bleed_of(75, 75));
  ASSERT_TRUE(canvas);
  ASSERT_EQ(canvas->width(), 1950u);
  ASSERT_EQ(canvas->height(), 1350u);
  // R and B are the first column and row past the trim: 1950 - 75 = 1875 and 1350 - 75 = 1275.
  const std::uint32_t W = 1950, H = 1350, R = 1875, B = 1275;
  // Top-left: columns 72-74 of rows 5-74, rows 72-74 of columns 5-74.
  for (std::uint32_t y = 5; y < 75; ++y) {
    for (std::uint32_t x = 72; x < 75; ++x) {
      EXPECT_TRUE(is_mark(*canvas, x, y)) << x << "," << y;
      // With equal bleeds the horizontal bar is the vertical one with x and y swapped, so one loop
      // covers both.
      EXPECT_TRUE(is_mark(*canvas, y, x)) << y << "," << x;
    }
  }
  // Each of these lies one pixel beyond a bar: above its start at row 5, left of column 72, left
  // of column 5, and on the first pixel of the picture itself.
  EXPECT_FALSE(is_mark(*canvas, 73, 4));
  EXPECT_FALSE(is_mark(*canvas, 71, 10));
  EXPECT_FALSE(is_mark(*canvas, 4, 73));
  EXPECT_FALSE(is_mark(*canvas, 75, 75));
  // The other three corners mirror it.
  for (std::uint32_t i = 5; i < 75; ++i) {
    for (std::uint32_t t = 0; t < 3; ++t) {
      EXPECT_TRUE(is_mark(*canvas, R + t, i));          // top-right vertical
      EXPECT_TRUE(is_mark(*canvas, W - 1 - i, 72 + t));  // top-right horizontal
      EXPECT_TRUE(is_mark(*canvas, 72 + t, H - 1 - i));  // bottom-left vertical
      EXPECT_TRUE(is_mark(*canvas, i, B + t));           // bottom-left horizontal
      EXPECT_TRUE(is_mark(*canvas, R + t, H - 1 - i));   // bottom-right vertical
      EXPECT_TRUE(is_mark(*canvas, W - 1 - i, B + t));   // bottom-right horizontal
    }
  }
  EXPECT_FALSE(is_mark(*canvas, R + 3, 10));
  EXPECT_FALSE(is_mark(*canvas, W - 4, 73));
  EXPECT_FALSE(is_mark(*canvas, R + 1, H - 4));
}

TEST(ComposeBleed, BleedOnOneAxisOnlyGivesTwoBandsAndNoMarks) {
  const RasterImage image = numbered_rgb(20, 10);
  for (const auto& [hb, vb] : {std::pair{6u, 0u}, std::pair{0u, 6u}}) {
    auto canvas = compose_bleed(image, bleed_of(hb, vb));
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->width(), 20 + 2 * hb);
    EXPECT_EQ(canvas->height(), 10 + 2 * vb);
    for (std::uint32_t y = 0; y < canvas->height(); ++y) {
      for (std::uint32_t x = 0; x < canvas->width(); ++x) {
        // Marks are not skipped here. As the picture has no pixel in the mark colour, a stray mark
        // would fail the comparison.
        ASSERT_EQ(pixel(*canvas, x, y), expected_fill(image, x, y, hb, vb)) << x << "," << y;
      }
    }
  }
}

TEST(ComposeBleed, OnePixelWideImageFillsEveryBandFromItsOnlyColumn) {
  const RasterImage image = make_image(1, 4, PixelLayout::Rgb8, [](auto, auto y, auto c) { return 10 * y + c; });
  auto canvas = compose_bleed(image, bleed_of(8, 8));
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->width(), 17u);
  EXPECT_EQ(pixel(*canvas, 0, 0), (Rgba8Color{0, 1, 2, 255}));
  EXPECT_EQ(pixel(*canvas, 16, 0), (Rgba8Color{0, 1, 2, 255}));
  // The canvas is 4 + 2 * 8 = 20 rows high, so row 19 clamps to picture row 3, whose samples start
  // at 30. Row 10 below is picture row 10 - 8 = 2.
  EXPECT_EQ(pixel(*canvas, 0, 19), (Rgba8Color{30, 31, 32, 255}));
  EXPECT_EQ(pixel(*canvas, 16, 19), (Rgba8Color{30, 31, 32, 255}));
  EXPECT_EQ(pixel(*canvas, 3, 10), (Rgba8Color{20, 21, 22, 255}));
  EXPECT_EQ(pixel(*canvas, 14, 10), (Rgba8Color{20, 21, 22, 255}));
}

TEST(ComposeBleed, TransparentEdgesGiveATransparentBleedWithOpaqueMarks) {
  const RasterImage image = make_image(10, 10, PixelLayout::Rgba8, [](auto x, auto y, auto c) {
    const bool edge = x == 0 || y == 0 || x == 9 || y == 9;
    return c == 3 ? (edge ? 0 : 255) : 100;
  });
  auto canvas = compose_bleed(image, bleed_of(12, 12));
  ASSERT_TRUE(canvas);
  // Point (2, 2) clamps to the transparent corner pixel and (20, 0) to the top edge, while (15,
  // 15) is picture pixel (3, 3), inside the border. Point (10, 8) falls on the vertical bar in
  // columns 9 to 11.
  EXPECT_EQ(pixel(*canvas, 2, 2).a, 0);
  EXPECT_EQ(pixel(*canvas, 20, 0).a, 0);
  EXPECT_EQ(pixel(*canvas, 15, 15).a, 255);
  EXPECT_EQ(pixel(*canvas, 10, 8), kMark);
}

TEST(ComposeBleed, SixteenBitImagesStaySixteenBitWithEightBitPrecision) {
  const RasterImage image = make_image(9, 7, PixelLayout::Rgb16, [](auto x, auto y, auto c) {
    return 1000.0 * x + 77.0 * y + 13.0 * static_cast<double>(c);
  });
  auto canvas = compose_bleed(image, bleed_of(4, 3));
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->layout(), PixelLayout::Rgb16);
  for (const std::uint16_t s : canvas->samples<std::uint16_t>()) {
    // An 8-bit value v widens to v * 257, so a sample that passed through 8 bits divides by 257.
    // The marks do as well: 220 * 257.
    ASSERT_EQ(s % 257, 0) << s;
  }
  // Inner area too: 1000*2+77*1+13*0 = 2077 → (2077+128)/257 = 8 → 2056.
  EXPECT_EQ(sample_at<std::uint16_t>(*canvas, 6, 4, 0), 2056);
}

TEST(ComposeBleed, GrayAndFloatLayoutsKeepTheirLayoutAndTakeGrayMarks) {
  const RasterImage gray = make_image(5, 5, PixelLayout::Gray8, [](auto, auto, auto) { return 9; });
  auto gray_canvas = compose_bleed(gray, bleed_of(6, 6));
  ASSERT_TRUE(gray_canvas);
  EXPECT_EQ(gray_canvas->layout(), PixelLayout::Gray8);
  EXPECT_EQ(sample_at<std::uint8_t>(*gray_canvas, 5, 5, 0), 220);
  EXPECT_EQ(sample_at<std::uint8_t>(*gray_canvas, 0, 0, 0), 9);

  // Colour samples of 1.7 lie above the range on purpose, to show that the pass through 8 bits
  // clamps them to 1.0.
  const RasterImage rgbf = make_image(5, 5, PixelLayout::RgbaF32, [](auto, auto, auto c) { return c == 3 ? 1.0 : 1.7; });
  auto float_canvas = compose_bleed(rgbf, bleed_of(6, 6));
  ASSERT_TRUE(float_canvas);
  EXPECT_EQ(float_canvas->layout(), PixelLayout::RgbaF32);
  EXPECT_FLOAT_EQ(sample_at<float>(*float_canvas, 8, 8, 0), 1.0f);  // clamped through 8 bits
  EXPECT_FLOAT_EQ(sample_at<float>(*float_canvas, 5, 5, 0), 220.0f / 255.0f);
}

TEST(ComposeBleed, MarkBarsWithBoundsOutOfOrderStartAtTheSmallerBound) {
  // vb = 2 with t = 3: bar 1 covers rows 2-4 (from 5 down to vb), bar 2 rows 0-1 (vb - t saturates at 0).
  const RasterImage image = numbered_rgb(20, 20);
  auto canvas = compose_bleed(image, bleed_of(10, 2));
  ASSERT_TRUE(canvas);
  for (std::uint32_t y : {2u, 3u, 4u}) {
    EXPECT_TRUE(is_mark(*canvas, 8, y)) << y;
  }
  EXPECT_FALSE(is_mark(*canvas, 8, 5));
  EXPECT_TRUE(is_mark(*canvas, 6, 0));
  EXPECT_TRUE(is_mark(*canvas, 6, 1));
  // The horizontal bar starts at column 5, so column 4 keeps the fill.
  EXPECT_FALSE(is_mark(*canvas, 4, 1));
}

TEST(ComposeBleed, FillRectClampsPositionsToTheLastColumnAndRow) {
  auto canvas = RasterImage::create(4, 3, PixelLayout::Rgb8);
  ASSERT_TRUE(canvas);
  // The arguments are x, y, x, y: two opposite corners in either order, with the larger bound left
  // out. Positions past the edge are moved onto the last column or row, not dropped, so columns 2
  // to 9 paint 2 and 3.
  fill_rect(*canvas, 10, 2, 2, 1, kMark);  // columns 2..9 → 2,3; row 1
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(is_mark(*canvas, x, y), y == 1 && x >= 2) << x << "," << y;
    }
  }
  fill_rect(*canvas, 0, 7, 1, 9, kMark);  // rows 7..8 clamp to the last row
  EXPECT_TRUE(is_mark(*canvas, 0, 2));
  fill_rect(*canvas, 3, 0, 3, 3, {1, 2, 3, 4});  // equal bounds write nothing
  // The expected alpha is 255, not the 4 passed in, since an Rgb8 canvas stores none.
  EXPECT_NE(pixel(*canvas, 3, 0), (Rgba8Color{1, 2, 3, 255}));
}

TEST(ComposeBleed, EmptyImageGivesAZeroCanvasWithOnlyTheMarks) {
  auto empty = RasterImage::create(0, 0, PixelLayout::Rgb8);
  ASSERT_TRUE(empty);
  // There is no edge pixel to stretch, so the canvas is bleed alone, 2 * 300 by 2 * 150, and its
  // unmarked pixels stay zero.
  auto canvas = compose_bleed(*empty, bleed_of(300, 150));
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->width(), 600u);
  EXPECT_EQ(canvas->height(), 300u);
  std::size_t marks = 0;
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 600; ++x) {
      const Rgba8Color p = pixel(*canvas, x, y);
      if (p == kMark) {
        ++marks;
      } else {
        ASSERT_EQ(p, (Rgba8Color{0, 0, 0, 255})) << x << "," << y;
      }
    }
  }
  EXPECT_GT(marks, 0u);
}

TEST(ComposeBleed, ImpossibleCanvasesFailWithoutAllocating) {
  const RasterImage image = numbered_rgb(2, 2);
  // The width would be 2 + 2 * 2^31, which doesn't fit in 32 bits and would wrap round to 2.
  auto overflow = compose_bleed(image, bleed_of(0x80000000u, 1));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(),
            general_failure("Could not copy source image into destination: The Image's dimensions are either too "
                            "small or too large"));
  // Here each side fits, at 80002 pixels, but three bytes a pixel come to about 19 billion bytes,
  // so a different error is due.
  auto huge = compose_bleed(image, bleed_of(40000, 40000));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), general_failure("Memory limit exceeded"));
}

TEST(ComposeBleed, ComposedABandOfRowsAtATimeTheCanvasIsTheOneComposedWhole) {
  const struct {
    const char* what;
    std::uint32_t w, h, hb, vb;
    PixelLayout layout;
  } cases[] = {
      {"photo-like", 61, 47, 9, 7, PixelLayout::Rgb8},
      // So short that the lower marks, clamped, reach up into the image's rows.
      {"marks over the image", 4, 6, 2, 2, PixelLayout::Rgb8},
      {"one row", 13, 1, 4, 5, PixelLayout::Rgba8},
      {"bleed on one axis", 20, 9, 0, 3, PixelLayout::Gray8},
      {"no bleed", 8, 5, 0, 0, PixelLayout::Rgb8},
      {"16-bit", 17, 11, 5, 6, PixelLayout::Rgb16},
  };
  for (const auto& c : cases) {
    const RasterImage image = make_image(c.w, c.h, c.layout, [](std::uint32_t x, std::uint32_t y, std::size_t k) {
      return static_cast<double>((x * 31 + y * 17 + k * 5) % 251);
    });
    auto whole = compose_bleed(image, bleed_of(c.hb, c.vb));
    ASSERT_TRUE(whole) << c.what;
    for (const std::uint32_t band : {1u, 2u, 5u, c.h}) {
      auto canvas = BleedCanvas::create(c.w, c.h, c.layout, bleed_of(c.hb, c.vb));
      ASSERT_TRUE(canvas) << c.what;
      std::uint32_t finished = 0;
      // end is the number of picture rows available so far. There is no loop condition because the
      // last pass, with end equal to the height, has to run before the break: 47 rows in bands of
      // 5 go 5, 10, up to 45, then 47.
      for (std::uint32_t end = std::min(band, c.h);; end = std::min(end + band, c.h)) {
        const std::uint32_t now = canvas->compose_rows(image, end);
        // Every row counted as finished is final: it never changes again.
        EXPECT_GE(now, finished) << c.what;
        // Until the last band, the finished rows are the top bleed plus the picture rows given: 7
        // + 5 = 12 after the first band of 5 in the photo-like case. The last band completes the
        // bottom bleed too.
        EXPECT_EQ(now, end == c.h ? whole->height() : (end == 0 ? 0 : c.vb + end)) << c.what << " band " << band;
        finished = now;
        if (end == c.h) {
          break;
        }
      }
      EXPECT_TRUE(canvas->finished());
      const RasterImage banded = std::move(*canvas).take();
      // The lengths must match first, because std::equal below is given no end for the second
      // range.
      ASSERT_EQ(banded.bytes().size(), whole->bytes().size());
      EXPECT_TRUE(std::equal(banded.bytes().begin(), banded.bytes().end(), whole->bytes().begin()))
          << c.what << " in bands of " << band;
    }
  }
}

// Composed a batch of rows at a time on a crew of threads, into a ring of
// rows handed on as they become final: the canvas is the one composed whole,
// on any number of threads, whatever the fill, the cut or the bleed. The
// pictures are wide enough (and the bleed deep enough) for a batch's rows
// and the bleed rows to be worth sharing out.
TEST(ComposeBleed, BatchesComposedOnACrewGiveTheCanvasComposedWhole) {
  // The cut case shows columns 7 to 12044 and rows 9 to 53 of a 12050x70 picture, yet the loop
  // below still passes in all 70 rows.
  const struct {
    const char* what;
    std::uint32_t w, h;
    BleedLayout layout;
  } cases[] = {
      {"stretch with marks", 12000, 47, bleed_of(9, 37)},
      {"narrow, the rows placed on one thread", 61, 40, bleed_of(9, 7)},
      {"mirror, bleed deeper than the picture", 12001, 5, [] {
         BleedLayout l = bleed_of(6, 40);
         l.fill = {.mode = FillMode::Mirror, .colour = std::nullopt};
         return l;
       }()},
      {"colour, uneven bleed", 11000, 33, [] {
         BleedLayout l = bleed_of(3, 34);
         l.fill = {.mode = FillMode::Colour, .colour = Rgba8Color{10, 200, 30, 255}};
         l.right_bleed = 11;
         l.bottom_bleed = 1;
         return l;
       }()},
      {"a cut picture inside a larger trim", 12050, 70, [] {
         BleedLayout l = bleed_of(5, 36);
         l.fill = {.mode = FillMode::Mirror, .colour = std::nullopt};
         l.cut_x = 7;
         l.cut_y = 9;
         l.shown_width = 12038;
         l.shown_height = 45;
         l.trim = Rect{8, 39, 12032, 40};
         return l;
       }()},
      {"edge colour worked out from the picture", 12000, 41, [] {
         BleedLayout l = bleed_of(4, 30);
         l.fill = {.mode = FillMode::Colour, .colour = std::nullopt};
         return l;
       }()},
      {"content fill", 96, 80, [] {
         BleedLayout l = bleed_of(12, 10);
         l.fill = {.mode = FillMode::Content, .colour = std::nullopt};
         return l;
       }()},
  };
  for (const auto& c : cases) {
    const RasterImage image = make_image(c.w, c.h, PixelLayout::Rgb8, [](std::uint32_t x, std::uint32_t y, std::size_t k) {
      return static_cast<double>((x * 31 + y * 17 + k * 5 + (x * y) % 13) % 251);
    });
    auto whole = compose_bleed(image, c.layout);
    ASSERT_TRUE(whole) << c.what;
    const std::uint32_t width = whole->width();
    const std::uint32_t height = whole->height();
    // The fill plan composing whole works out (the same for every run).
    FillPlan plan(c.layout.fill);
    // Some fills depend on the picture as a whole, which a canvas fed in batches doesn't have at
    // the start, so their plan is prepared beforehand. It must see only the shown part: data moves
    // to the first pixel inside the cut, and a shown size of 0 stands for the full picture.
    if (FillPlan::needs_picture(c.layout.fill)) {
      PixelRows shown = PixelRows::of(image);
      shown.data = shown.pixel(c.layout.cut_x, c.layout.cut_y);
      shown.width = c.layout.shown_width != 0 ? c.layout.shown_width : c.w;
      shown.height = c.layout.shown_height != 0 ? c.layout.shown_height : c.h;
      auto prepared = prepare_fill(c.layout.fill, shown, width, height,
                                   {c.layout.horizontal_bleed, c.layout.vertical_bleed, shown.width, shown.height});
      ASSERT_TRUE(prepared) << c.what;
      plan = std::move(*prepared);
    }
    for (const unsigned threads : {1u, 2u, 7u}) {
      WorkCrew crew(threads);
      for (const std::uint32_t batch : {1u, 5u, 32u}) {
        // rows_for_fill is the room needed when rows come singly; a batch brings up to batch - 1
        // more at once, so 32 rows need 31 extra.
        const std::uint32_t ring =
            BleedCanvas::rows_for_fill(c.w, c.h, c.layout, plan) + batch - 1;
        auto canvas = BleedCanvas::create(c.w, c.h, PixelLayout::Rgb8, c.layout, ring);
        ASSERT_TRUE(canvas) << c.what;
        canvas->use_fill(plan);
        auto out = RasterImage::create(width, height, PixelLayout::Rgb8);
        ASSERT_TRUE(out);
        std::uint32_t copied = 0;
        // Copies out rows that are final and not yet copied. copied lives outside the lambda, so
        // each call goes on where the last one ended and every row is copied once, in order.
        const auto hand_on = [&] {
          for (; copied < canvas->final_rows(); ++copied) {
            std::memcpy(out->row(copied), canvas->row(copied), std::size_t{width} * 3);
          }
        };
        // Frees ring places by copying first, then answers whether rows up to end fit. With 10
        // rows copied and a ring of 40, end may reach 50; beyond that, rows not yet copied would
        // be overwritten.
        const BleedCanvas::RoomFor room = [&](std::uint32_t end) {
          hand_on();
          return end <= std::uint64_t{copied} + canvas->memory().height();
        };
        std::vector<const std::uint8_t*> rows;
        for (std::uint32_t first = 0; first < c.h; first += batch) {
          rows.clear();
          // The last batch may be shorter: 47 rows in batches of 32 come as 32 and 15.
          for (std::uint32_t y = first; y < std::min(c.h, first + batch); ++y) {
            rows.push_back(image.row(y));
          }
          ASSERT_TRUE(canvas->compose_image_rows(rows, first, room, &crew))
              << c.what << ": no room in a ring of " << ring << " rows";
        }
        EXPECT_EQ(canvas->final_rows(), height) << c.what;
        // Rows that became final after the last call to room are still in the ring, so they are
        // copied before the comparison.
        hand_on();
        EXPECT_TRUE(std::equal(out->bytes().begin(), out->bytes().end(), whole->bytes().begin()))
            << c.what << ", batches of " << batch << " on " << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace orlavo::bleed
