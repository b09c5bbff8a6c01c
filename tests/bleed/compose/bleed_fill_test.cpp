// The four ways of filling the canvas around a picture: exact pixels for the
// stretch, the mirror and a colour on small pictures placed anywhere on their
// canvas; for the content fill, the same bytes on every run and thread count,
// the picture untouched, every made value within the picture's own range and
// an object crossing the edge not copied outward.
#include "bleed/compose/bleed_fill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/print_job.hpp"
#include "bleed/formats/load_source.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using test::make_image;

// A Gray8 picture of w × h numbered 1, 2, 3 … row by row.
RasterImage numbered(std::uint32_t w, std::uint32_t h) {
  return make_image(w, h, PixelLayout::Gray8,
                    [w](std::uint32_t x, std::uint32_t y, std::size_t) { return 1 + x + y * w; });
}

// The picture placed at `rect` on a canvas of canvas_w × canvas_h (every other
// sample 0), then filled.
RasterImage filled(const RasterImage& picture, std::uint32_t canvas_w, std::uint32_t canvas_h, Rect rect,
                   const BleedFill& fill, unsigned threads = 0) {
  auto canvas = RasterImage::create(canvas_w, canvas_h, picture.layout());
  EXPECT_TRUE(canvas);
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    std::memcpy(canvas->row(rect.y + y) + rect.x * picture.pixel_bytes(), picture.row(y), picture.row_bytes());
  }
  auto plan = prepare_fill(fill, PixelRows::of(picture), canvas_w, canvas_h, rect, threads);
  EXPECT_TRUE(plan);
  plan->fill_around(PixelRows::of(*canvas), rect);
  return std::move(*canvas);
}

std::vector<std::vector<int>> gray_rows(const RasterImage& image) {
  std::vector<std::vector<int>> rows(image.height());
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    rows[y].assign(image.row(y), image.row(y) + image.width());
  }
  return rows;
}

TEST(BleedFill, FillTextsAreReadAndWrittenBack) {
  const struct {
    const char* text;
    FillMode mode;
    std::optional<Rgba8Color> colour;
    const char* name;
  } good[] = {
      {"stretch", FillMode::Stretch, std::nullopt, "stretch"},
      {"mirror", FillMode::Mirror, std::nullopt, "mirror"},
      {"edge", FillMode::Colour, std::nullopt, "edge"},
      {"content", FillMode::Content, std::nullopt, "content"},
      {"#FF8000", FillMode::Colour, Rgba8Color{255, 128, 0, 255}, "#ff8000"},
      {"#0a0B0c", FillMode::Colour, Rgba8Color{10, 11, 12, 255}, "#0a0b0c"},
  };
  for (const auto& g : good) {
    const auto fill = parse_bleed_fill(g.text);
    ASSERT_TRUE(fill) << g.text;
    EXPECT_EQ(fill->mode, g.mode) << g.text;
    EXPECT_EQ(fill->colour, g.colour) << g.text;
    EXPECT_EQ(bleed_fill_name(*fill), g.name);
  }
  for (const char* bad : {"", "Stretch", "mirror ", "colour", "#FF800", "#FF80000", "FF8000", "#GG8000", "#ff 800"}) {
    EXPECT_FALSE(parse_bleed_fill(bad)) << '"' << bad << '"';
  }
  EXPECT_EQ(bad_fill_message("x"), "Unknown bleed fill \"x\": use stretch, mirror, edge, #RRGGBB or content");
}

TEST(BleedFill, StretchRepeatsTheOutermostPixelsOnUnevenSides) {
  // A 3 × 2 picture at columns 2-4, row 1 of a 7 × 5 canvas: 2 left, 2 right, 1 above, 2 below.
  const auto canvas = filled(numbered(3, 2), 7, 5, {2, 1, 3, 2}, BleedFill{});
  const std::vector<std::vector<int>> expected{
      {1, 1, 1, 2, 3, 3, 3}, {1, 1, 1, 2, 3, 3, 3}, {4, 4, 4, 5, 6, 6, 6},
      {4, 4, 4, 5, 6, 6, 6}, {4, 4, 4, 5, 6, 6, 6},
  };
  EXPECT_EQ(gray_rows(canvas), expected);
}

TEST(BleedFill, MirrorReflectsAcrossEachTrimLineAndRepeatsBeyondThePicture) {
  const BleedFill mirror{.mode = FillMode::Mirror, .colour = std::nullopt};
  // The edge pixel repeats at the trim line; corners are reflected both ways.
  const auto canvas = filled(numbered(3, 2), 7, 5, {2, 1, 3, 2}, mirror);
  const std::vector<std::vector<int>> expected{
      {2, 1, 1, 2, 3, 3, 2}, {2, 1, 1, 2, 3, 3, 2}, {5, 4, 4, 5, 6, 6, 5},
      {5, 4, 4, 5, 6, 6, 5}, {2, 1, 1, 2, 3, 3, 2},
  };
  EXPECT_EQ(gray_rows(canvas), expected);

  // A 2 × 1 picture with 5 columns a side: the reflection repeats, period 4.
  const auto wide = filled(numbered(2, 1), 12, 3, {5, 1, 2, 1}, mirror);
  const std::vector<int> row{1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2};
  EXPECT_EQ(gray_rows(wide), (std::vector<std::vector<int>>{row, row, row}));
}

TEST(BleedFill, ColourFillsEverythingOutsideThePictureInTheCanvasLayout) {
  const BleedFill colour = *parse_bleed_fill("#102030");
  const RasterImage rgb = make_image(2, 2, PixelLayout::Rgb8, [](auto x, auto y, auto c) { return 100 + x + 2 * y + c; });
  const auto canvas = filled(rgb, 4, 3, {1, 0, 2, 2}, colour);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      const Rgba8Color got = read_rgba8(canvas.row(y) + 3 * x, PixelLayout::Rgb8);
      const bool inside = x >= 1 && x < 3 && y < 2;
      const Rgba8Color want = inside ? read_rgba8(rgb.row(y) + 3 * (x - 1), PixelLayout::Rgb8)
                                     : Rgba8Color{0x10, 0x20, 0x30, 255};
      EXPECT_EQ(got, want) << x << "," << y;
    }
  }
  // Gray takes the colour's luma, as the composition writes every colour:
  // (2126 × 16 + 7152 × 32 + 722 × 48) / 10000 = 29.
  const auto gray = filled(numbered(2, 2), 4, 4, {1, 1, 2, 2}, colour);
  EXPECT_EQ(gray_rows(gray), (std::vector<std::vector<int>>{
                                 {29, 29, 29, 29}, {29, 1, 2, 29}, {29, 3, 4, 29}, {29, 29, 29, 29}}));
}

TEST(BleedFill, EdgeColourIsTheMeanOfThePicturesOutermostBand) {
  const BleedFill edge{.mode = FillMode::Colour, .colour = std::nullopt};
  // 10 × 10: the outer 4 pixels of each side are every pixel but the 2 × 2
  // middle, which holds 200s; the band holds 10s except one pixel of 106.
  RasterImage picture = make_image(10, 10, PixelLayout::Gray8, [](std::uint32_t x, std::uint32_t y, std::size_t) {
    if (x >= 4 && x < 6 && y >= 4 && y < 6) {
      return 200;
    }
    return x == 0 && y == 0 ? 106 : 10;
  });
  // Mean over 96 pixels: (95 × 10 + 106) / 96 = 11.
  const auto canvas = filled(picture, 12, 10, {1, 0, 10, 10}, edge);
  EXPECT_EQ(canvas.row(0)[0], 11);
  EXPECT_EQ(canvas.row(9)[11], 11);
  // A picture narrower than the band: every pixel counts.
  const auto small = filled(numbered(2, 1), 4, 1, {1, 0, 2, 1}, edge);
  EXPECT_EQ(gray_rows(small), (std::vector<std::vector<int>>{{2, 1, 2, 2}}));
}

// The canvas composed a few image rows at a time must be what the whole
// composition gives, for every fill (the mirror above needs the picture's
// first rows before the top band can be written).
TEST(BleedFill, CanvasComposedInBandsIsTheWholeCanvas) {
  const RasterImage photo = test::make_photo(37, 23);
  for (const char* text : {"stretch", "mirror", "#808000", "edge", "content"}) {
    const BleedLayout layout{.vertical_bleed = 30, .horizontal_bleed = 9, .fill = *parse_bleed_fill(text)};
    auto whole = compose_bleed(photo, layout);
    ASSERT_TRUE(whole) << text;
    auto banded = BleedCanvas::create(photo.width(), photo.height(), photo.layout(), layout);
    ASSERT_TRUE(banded);
    if (FillPlan::needs_picture(layout.fill)) {
      auto plan = prepare_fill(layout.fill, PixelRows::of(photo), whole->width(), whole->height(),
                               {9, 30, photo.width(), photo.height()});
      ASSERT_TRUE(plan);
      banded->use_fill(std::move(*plan));
    }
    std::uint32_t published = 0;
    for (std::uint32_t end = 1; end <= photo.height(); end += 4) {
      const std::uint32_t finished = banded->compose_rows(photo, std::min(end, photo.height()));
      EXPECT_GE(finished, published) << text;
      // Nothing is published before the top band is written.
      EXPECT_TRUE(finished == 0 || finished > layout.vertical_bleed) << text;
      published = finished;
    }
    banded->compose_rows(photo, photo.height());
    EXPECT_TRUE(banded->finished());
    const RasterImage canvas = std::move(*banded).take();
    const auto diff = std::ranges::mismatch(canvas.bytes(), whole->bytes());
    EXPECT_EQ(diff.in1 - canvas.bytes().begin(), canvas.bytes().end() - canvas.bytes().begin())
        << text << ": the first byte that differs";
  }
}

TEST(BleedFill, StretchThroughTheLayoutIsTheClampRuleUnchanged) {
  const RasterImage photo = test::make_photo(61, 41);
  auto canvas = compose_bleed(photo, {.vertical_bleed = 7, .horizontal_bleed = 11, .mark_thickness = 0});
  ASSERT_TRUE(canvas);
  for (std::uint32_t y = 0; y < canvas->height(); ++y) {
    for (std::uint32_t x = 0; x < canvas->width(); ++x) {
      const auto sx = static_cast<std::uint32_t>(std::clamp<int>(static_cast<int>(x) - 11, 0, 60));
      const auto sy = static_cast<std::uint32_t>(std::clamp<int>(static_cast<int>(y) - 7, 0, 40));
      ASSERT_EQ(std::memcmp(canvas->row(y) + 3 * x, photo.row(sy) + 3 * sx, 3), 0) << x << "," << y;
    }
  }
}

const BleedFill kContent{.mode = FillMode::Content, .colour = std::nullopt};

// The fills that need the picture keep only its outer bands; every pixel
// kept reads back as the picture's own, on each side and in the corners.
TEST(PictureEdges, KeepTheOuterBandsOfAPicture) {
  const RasterImage photo = test::make_photo(230, 170);
  const Rect rect{5, 6, 230, 170};
  for (const BleedFill& fill : {kContent, *parse_bleed_fill("edge")}) {
    auto edges = PictureEdges::of(fill, PixelRows::of(photo), 242, 183, rect);
    ASSERT_TRUE(edges);
    // Far less than the picture: the middle is not held.
    ASSERT_LT(2 * edges->across(), photo.width());
    ASSERT_LT(2 * edges->down(), photo.height());
    for (std::uint32_t y = 0; y < photo.height(); ++y) {
      const bool outer_row = y < edges->down() || y >= photo.height() - edges->down();
      for (std::uint32_t x = 0; x < photo.width(); ++x) {
        if (outer_row || x < edges->across() || x >= photo.width() - edges->across()) {
          ASSERT_EQ(std::memcmp(edges->pixel(x, y), photo.row(y) + 3 * x, 3), 0) << x << "," << y;
        }
      }
    }
  }
}

TEST(ContentFill, SameBytesOnEveryRunAndThreadCount) {
  const RasterImage photo = test::make_photo(160, 110);
  const Rect rect{13, 9, 160, 110};  // uneven: 13 left, 8 right, 9 above, 12 below
  const RasterImage one = filled(photo, 181, 131, rect, kContent, 1);
  const RasterImage two = filled(photo, 181, 131, rect, kContent, 2);
  const RasterImage again = filled(photo, 181, 131, rect, kContent, 2);
  EXPECT_TRUE(std::ranges::equal(one.bytes(), two.bytes()));
  EXPECT_TRUE(std::ranges::equal(two.bytes(), again.bytes()));
}

// Every channel of every made pixel lies within that channel's range over the
// picture, and the picture's own pixels are as they were.
void expect_within_picture(const RasterImage& picture, const RasterImage& canvas, const Rect& rect,
                           const std::string& what) {
  const std::size_t c = picture.channels();
  const auto value = [](const RasterImage& image, std::uint32_t x, std::uint32_t y, std::size_t ch) -> double {
    switch (sample_type(image.layout())) {
      case SampleType::U8: return test::sample_at<std::uint8_t>(image, x, y, ch);
      case SampleType::U16: return test::sample_at<std::uint16_t>(image, x, y, ch);
      case SampleType::F32: return test::sample_at<float>(image, x, y, ch);
    }
    return 0;
  };
  std::vector<double> lo(c, 1e30), hi(c, -1e30);
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      for (std::size_t ch = 0; ch < c; ++ch) {
        lo[ch] = std::min(lo[ch], value(picture, x, y, ch));
        hi[ch] = std::max(hi[ch], value(picture, x, y, ch));
      }
    }
  }
  for (std::uint32_t y = 0; y < canvas.height(); ++y) {
    for (std::uint32_t x = 0; x < canvas.width(); ++x) {
      const bool inside = x >= rect.x && x < rect.x_end() && y >= rect.y && y < rect.y_end();
      for (std::size_t ch = 0; ch < c; ++ch) {
        const double v = value(canvas, x, y, ch);
        if (inside) {
          ASSERT_EQ(v, value(picture, x - rect.x, y - rect.y, ch)) << what << " " << x << "," << y;
        } else {
          ASSERT_GE(v, lo[ch]) << what << " " << x << "," << y << " channel " << ch;
          ASSERT_LE(v, hi[ch]) << what << " " << x << "," << y << " channel " << ch;
        }
      }
    }
  }
}

TEST(ContentFill, PictureUntouchedAndEveryMadeValueWithinThePicturesRange) {
  // Each layout kind, its samples on the grid the composition keeps (8-bit
  // steps) so the picture passes the canvas unchanged.
  const auto photo = test::make_photo(90, 70);
  const auto pattern = [&](std::uint32_t x, std::uint32_t y, std::size_t ch) -> int {
    return 40 + (photo.row(y)[3 * x + ch % 3] * 150) / 255 + (ch == 3 ? 0 : 0);
  };
  const struct {
    PixelLayout layout;
    double scale;
  } layouts[] = {{PixelLayout::Rgb8, 1},          {PixelLayout::Gray8, 1},         {PixelLayout::GrayAlpha8, 1},
                 {PixelLayout::Rgba8, 1},         {PixelLayout::Rgb16, 257},       {PixelLayout::Rgba16, 257},
                 {PixelLayout::RgbF32, 1 / 255.0}, {PixelLayout::RgbaF32, 1 / 255.0}};
  for (const auto& l : layouts) {
    const RasterImage picture =
        make_image(90, 70, l.layout, [&](std::uint32_t x, std::uint32_t y, std::size_t ch) {
          return pattern(x, y, ch) * l.scale;
        });
    const Rect rect{20, 6, 90, 70};
    const RasterImage canvas = filled(picture, 127, 90, rect, kContent);
    expect_within_picture(picture, canvas, rect, std::string(layout_name(l.layout)));
    if (sample_type(l.layout) == SampleType::U16) {
      for (std::uint16_t s : canvas.samples<std::uint16_t>()) {
        ASSERT_EQ(s % 257, 0) << "16-bit keeps the composition's 8-bit steps";
      }
    }
  }
}

// Mean gradient (|dx| + |dy| over the channels) over the pixels of `image`
// for which `take` holds.
template <class Take>
double mean_gradient(const RasterImage& image, Take take) {
  double sum = 0;
  std::size_t count = 0;
  for (std::uint32_t y = 0; y + 1 < image.height(); ++y) {
    for (std::uint32_t x = 0; x + 1 < image.width(); ++x) {
      if (!take(x, y)) {
        continue;
      }
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const int v = image.row(y)[3 * x + ch];
        sum += std::abs(image.row(y)[3 * (x + 1) + ch] - v) + std::abs(image.row(y + 1)[3 * x + ch] - v);
      }
      ++count;
    }
  }
  return sum / static_cast<double>(count);
}

// A picture with fine texture over slow shading, and flat spots: the made band carries both,
// as textured as the picture's own outer band (not smoothed out, not
// streaked) and as light as it, on every side.
TEST(ContentFill, MadeBandKeepsThePicturesTextureAndShading) {
  std::uint32_t state = 12345;
  const auto noise = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 27) - 16;  // -16 .. 15
  };
  const RasterImage picture = make_image(150, 110, PixelLayout::Rgb8, [&](std::uint32_t x, std::uint32_t y, std::size_t ch) {
    // Flat spots among the texture, which a search for the closest patch
    // would rather copy than the texture.
    const bool flat = (x / 6 + y / 6) % 3 == 0;
    const double grain = flat ? 0.0 : 40.0 * std::sin(0.9 * x + 0.4 * y) * std::cos(0.5 * y);
    const int base = static_cast<int>(60 + 0.8 * x + 0.3 * y + 20.0 * static_cast<double>(ch) + grain);
    return std::clamp<int>(flat ? base : base + noise(), 0, 255);
  });
  const std::uint32_t b = 12;
  const Rect rect{b, b, 150, 110};
  const RasterImage canvas = filled(picture, 150 + 2 * b, 110 + 2 * b, rect, kContent);
  // The sides' bands outside the picture, corners left out, beside the
  // picture's own outer band as deep.
  const auto made_band = [&](std::uint32_t x, std::uint32_t y) {
    const bool beside = y >= rect.y && y < rect.y_end() && (x < rect.x || x >= rect.x_end());
    const bool above_below = x >= rect.x && x < rect.x_end() && (y < rect.y || y >= rect.y_end());
    return beside || above_below;
  };
  const auto picture_band = [&](std::uint32_t x, std::uint32_t y) {
    return x < b || y < b || x >= picture.width() - b - 1 || y >= picture.height() - b - 1;
  };
  const double ratio = mean_gradient(canvas, made_band) / mean_gradient(picture, picture_band);
  EXPECT_GT(ratio, 0.75);
  EXPECT_LT(ratio, 1.33);
  // Each side's mean brightness follows the picture's outermost rows there.
  const auto mean_over = [](const RasterImage& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                            std::uint32_t y1) {
    double sum = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) {
        sum += image.row(y)[3 * x] + image.row(y)[3 * x + 1] + image.row(y)[3 * x + 2];
      }
    }
    return sum / (3.0 * (x1 - x0) * (y1 - y0));
  };
  const std::uint32_t w = canvas.width(), h = canvas.height();
  const struct {
    const char* side;
    double made, edge;
  } sides[] = {
      {"left", mean_over(canvas, 0, b, b, h - b), mean_over(canvas, b, b, 2 * b, h - b)},
      {"right", mean_over(canvas, w - b, b, w, h - b), mean_over(canvas, w - 2 * b, b, w - b, h - b)},
      {"top", mean_over(canvas, b, 0, w - b, b), mean_over(canvas, b, b, w - b, 2 * b)},
      {"bottom", mean_over(canvas, b, h - b, w - b, h), mean_over(canvas, b, h - 2 * b, w - b, h - b)},
  };
  for (const auto& side : sides) {
    EXPECT_NEAR(side.made, side.edge, 8.0) << side.side;
  }
}

// Bright discs on a grainy ground, each crossing a side of the picture: the
// made bands carry the picture's shading outward as the stretch does (each
// disc's edge colour fading into the ground), not a copy of a disc stacked
// right outside it. Compared blurred (a 9 × 9 mean within the band), the made
// band stays close to the stretched one everywhere.
TEST(ContentFill, ObjectsCrossingTheEdgeAreNotCopiedOutward) {
  std::uint32_t state = 777;
  const auto noise = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 27) - 16;  // -16 .. 15
  };
  const struct {
    double x, y;
  } discs[] = {{60, 6}, {150, 100}, {4, 40}, {196, 70}};
  const auto value = [&](std::uint32_t x, std::uint32_t y, std::size_t) {
    for (const auto& d : discs) {
      if (std::hypot(x - d.x, y - d.y) < 15) {
        return 225;
      }
    }
    return 70 + noise();
  };
  const RasterImage picture = make_image(200, 110, PixelLayout::Rgb8, value);
  const std::uint32_t b = 14;
  const Rect rect{b, b, 200, 110};
  const std::uint32_t w = 200 + 2 * b, h = 110 + 2 * b;
  const RasterImage content = filled(picture, w, h, rect, kContent);
  const RasterImage stretch = filled(picture, w, h, rect, BleedFill{});
  const auto beside = [&](std::int64_t x, std::int64_t y) {
    return y >= rect.y && y < rect.y_end() && (x < rect.x || x >= rect.x_end());
  };
  const auto above_below = [&](std::int64_t x, std::int64_t y) {
    return x >= rect.x && x < rect.x_end() && (y < rect.y || y >= rect.y_end());
  };
  const auto blurred = [&](const RasterImage& image, std::int64_t x, std::int64_t y, bool side) {
    double sum = 0;
    int count = 0;
    for (std::int64_t v = y - 4; v <= y + 4; ++v) {
      for (std::int64_t u = x - 4; u <= x + 4; ++u) {
        if (u < 0 || v < 0 || u >= w || v >= h || (side ? !beside(u, v) : !above_below(u, v))) {
          continue;
        }
        const std::uint8_t* p = image.row(static_cast<std::uint32_t>(v)) + 3 * u;
        sum += p[0] + p[1] + p[2];
        count += 3;
      }
    }
    return sum / count;
  };
  double worst = 0;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const bool side = beside(x, y);
      if (side || above_below(x, y)) {
        worst = std::max(worst, std::abs(blurred(content, x, y, side) - blurred(stretch, x, y, side)));
      }
    }
  }
  EXPECT_LT(worst, 60.0);  // a disc copied outward: some 130
}

TEST(ContentFill, TooSmallAPictureIsMirroredAndAnEmptyOneLeavesTheCanvas) {
  const BleedFill mirror{.mode = FillMode::Mirror, .colour = std::nullopt};
  const RasterImage tiny = numbered(5, 4);
  EXPECT_TRUE(std::ranges::equal(filled(tiny, 9, 10, {2, 3, 5, 4}, kContent).bytes(),
                                 filled(tiny, 9, 10, {2, 3, 5, 4}, mirror).bytes()));
  auto empty = RasterImage::create(0, 0, PixelLayout::Rgb8);
  ASSERT_TRUE(empty);
  auto canvas = compose_bleed(*empty, {.vertical_bleed = 4, .horizontal_bleed = 6, .fill = kContent});
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->width(), 12u);
}

// The streamed save reads the source a second time to work the fill out
// before composing; the file must hold what the whole composition builds.
TEST(ContentFill, SavedFileIsTheBuiltImage) {
  test::TempDir dir;
  const std::string source = test::write_photo_png(dir.file("photo.png"), 900, 600);
  // A narrow bleed keeps bands far shallower than the picture; a smaller
  // print resizes the source, its middle rows only at their ends.
  const struct {
    float width, height, bleed;
  } prints[] = {{3, 2, 0.25f}, {3, 2, 0.05f}, {2, 4.0f / 3, 0.05f}};
  for (const auto& print : prints) {
    for (const char* text : {"content", "edge", "mirror"}) {
      const BleedFill fill = *parse_bleed_fill(text);
      auto built =
          build_print_image(source, PrintMode::size, outer_mode_request(print.width, print.height, print.bleed, fill));
      ASSERT_TRUE(built) << text;
      const std::string out = dir.file(std::string(text) + ".png");
      auto saved = save_print_image(source, out, PrintMode::size,
                                    outer_mode_request(print.width, print.height, print.bleed, fill));
      ASSERT_TRUE(saved) << text << ": " << saved.error().message;
      auto read = load_source(out);
      ASSERT_TRUE(read);
      EXPECT_TRUE(std::ranges::equal(read->bytes(), built->image.bytes()))
          << text << " " << print.width << " in, bleed " << print.bleed;
    }
  }
  // A source that cannot be read fails with its own text, as with the stretch.
  test::write_file_bytes(dir.file("broken.png"), {0x89, 'P', 'N', 'G'});
  auto stretch =
      save_print_image(dir.file("broken.png"), dir.file("a.png"), PrintMode::size, outer_mode_request(3, 2, 0.25f));
  auto content = save_print_image(dir.file("broken.png"), dir.file("b.png"), PrintMode::size,
                                  outer_mode_request(3, 2, 0.25f, kContent));
  ASSERT_FALSE(stretch);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().message, stretch.error().message);
}

}  // namespace
}  // namespace orlavo::bleed
