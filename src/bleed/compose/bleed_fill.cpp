/*
 * Lays pixels into the canvas area outside a picture. prepare_fill first works out what a mode
 * needs from the whole picture, a mean edge colour or synthesized bands, and stores it in the
 * plan, which the fill methods then only read. fill_sides completes one picture row to the left
 * and right. fill_above and fill_below then go through fill_ends, where stretch and mirror copy
 * whole canvas rows, so the sides of those source rows must be filled first or the corners come
 * out wrong.
 */
#include "bleed/compose/bleed_fill.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bleed/compose/content_fill.hpp"

namespace orlavo::bleed {

namespace {

// Reflection across the trim line, the edge pixel repeated: -1 gives 0, -2
// gives 1, n gives n - 1; a reach beyond the picture repeats the reflection.
std::uint32_t reflect(std::int64_t i, std::uint32_t n) {
  // Computed in 64 bits because twice a 32-bit size may not fit in 32. n must not be zero; the
  // fill methods return on an empty picture before they get here.
  const std::int64_t period = 2 * std::int64_t{n};
  std::int64_t m = i % period;
  // The remainder keeps the sign of i, so it is moved into [0, period). With n = 3, i = -5 becomes
  // 1 and gives pixel 1, while i = -4 becomes 2 and gives pixel 2.
  if (m < 0) {
    m += period;
  }
  return static_cast<std::uint32_t>(m < n ? m : period - 1 - m);
}

void repeat_pixel(std::uint8_t* target, const std::uint8_t* pixel, std::size_t pixel_bytes, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::memcpy(target + i * pixel_bytes, pixel, pixel_bytes);
  }
}

// Averages each channel on its own over a frame up to kEdgeBand pixels deep, counting each pixel
// once.
Rgba8Color edge_colour(const PictureEdges& picture) {
  std::array<std::uint64_t, 4> sum{};
  std::uint64_t count = 0;
  const std::uint32_t width = picture.width();
  const std::uint32_t height = picture.height();
  const std::uint32_t band_x = std::min(kEdgeBand, width);
  const std::uint32_t band_y = std::min(kEdgeBand, height);
  const auto add = [&](std::uint32_t x, std::uint32_t y) {
    const Rgba8Color c = read_rgba8(picture.pixel(x, y), picture.layout());
    sum[0] += c.r;
    sum[1] += c.g;
    sum[2] += c.b;
    sum[3] += c.a;
    ++count;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    const bool outer_row = y < band_y || y >= height - band_y;
    if (outer_row) {
      for (std::uint32_t x = 0; x < width; ++x) {
        add(x, y);
      }
      continue;
    }
    for (std::uint32_t x = 0; x < band_x; ++x) {
      add(x, y);
    }
    // Starting no earlier than band_x keeps the two side bands from overlapping in a narrow
    // picture: with a band of 4 and a width of 5, the left takes columns 0 to 3 and the right only
    // column 4.
    for (std::uint32_t x = std::max(band_x, width - band_x); x < width; ++x) {
      add(x, y);
    }
  }
  // An empty picture adds no pixels, and the mean below would divide by zero.
  if (count == 0) {
    return {};
  }
  // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3.
  const auto mean = [&](std::uint64_t s) { return static_cast<std::uint8_t>((s + count / 2) / count); };
  return {mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
}

}  // namespace

std::uint32_t FillPlan::rows_needed(const Rect& picture) const {
  if (fill_.mode == FillMode::Mirror) {
    // The mirror reaches as deep as the space above, but never past the picture's height, where
    // the reflection turns back. With 30 rows above, a picture of 1000 rows needs 30 and one of 10
    // rows needs 10.
    return std::max<std::uint32_t>(1, std::min(picture.height, picture.y));
  }
  return 1;
}

void FillPlan::fill_sides(const PixelRows& canvas, const Rect& picture, std::uint32_t y) const {
  if (picture.empty()) {
    return;
  }
  const std::size_t pixel_bytes = bytes_per_pixel(canvas.layout);
  std::uint8_t* row = canvas.row(y);
  const std::uint32_t x0 = picture.x;
  const std::uint32_t x1 = picture.x_end();
  // The picture must lie inside the canvas, or this unsigned subtraction wraps.
  const std::uint32_t right = canvas.width - x1;
  switch (fill_.mode) {
    case FillMode::Stretch:
      repeat_pixel(row, row + x0 * pixel_bytes, pixel_bytes, x0);
      repeat_pixel(row + x1 * pixel_bytes, row + (x1 - 1) * pixel_bytes, pixel_bytes, right);
      return;
    case FillMode::Mirror: {
      const std::uint32_t w = picture.width;
      for (std::uint32_t x = 0; x < x0; ++x) {
        // Widened to signed so that columns left of the picture come out negative. With x0 = 3,
        // column 2 is -1 and copies column 3.
        const std::uint32_t from = x0 + reflect(std::int64_t{x} - x0, w);
        std::memcpy(row + x * pixel_bytes, row + from * pixel_bytes, pixel_bytes);
      }
      for (std::uint32_t x = x1; x < canvas.width; ++x) {
        const std::uint32_t from = x0 + reflect(std::int64_t{x} - x0, w);
        std::memcpy(row + x * pixel_bytes, row + from * pixel_bytes, pixel_bytes);
      }
      return;
    }
    case FillMode::Colour: {
      std::array<std::uint8_t, 16> pixel{};
      write_rgba8(pixel.data(), canvas.layout, fill_.colour ? *fill_.colour : colour_);
      repeat_pixel(row, pixel.data(), pixel_bytes, x0);
      repeat_pixel(row + x1 * pixel_bytes, pixel.data(), pixel_bytes, right);
      return;
    }
    case FillMode::Content:
      if (content_) {
        const std::uint32_t band_row = y - picture.y;
        // A side without bleed is skipped before its band is touched.
        if (x0 > 0) {
          std::memcpy(row, content_->left.row(band_row), std::size_t{x0} * pixel_bytes);
        }
        if (right > 0) {
          std::memcpy(row + x1 * pixel_bytes, content_->right.row(band_row), std::size_t{right} * pixel_bytes);
        }
      }
      return;
  }
}

void FillPlan::fill_ends(const PixelRows& canvas, const Rect& picture, std::uint32_t from, std::uint32_t to,
                         std::uint32_t edge, const RasterImage* band, RowSpan rows) const {
  const std::size_t pixel_bytes = bytes_per_pixel(canvas.layout);
  const std::size_t row_bytes = std::size_t{canvas.width} * pixel_bytes;
  // Clipping to the span lets callers split the work, since no row made here is read for another.
  for (std::uint32_t y = std::max(from, rows.from); y < std::min(to, rows.to); ++y) {
    switch (fill_.mode) {
      case FillMode::Stretch: std::memcpy(canvas.row(y), canvas.row(edge), row_bytes); break;
      case FillMode::Mirror:
        // For a picture of 100 rows at y = 10, canvas row 8 copies row 11 and row 110 copies row
        // 109.
        std::memcpy(canvas.row(y),
                    canvas.row(picture.y + reflect(std::int64_t{y} - picture.y, picture.height)), row_bytes);
        break;
      case FillMode::Colour: {
        std::array<std::uint8_t, 16> pixel{};
        write_rgba8(pixel.data(), canvas.layout, fill_.colour ? *fill_.colour : colour_);
        repeat_pixel(canvas.row(y), pixel.data(), pixel_bytes, canvas.width);
        break;
      }
      case FillMode::Content:
        if (band != nullptr) {
          // Counted from `from`, not from the span's start, so a partial span still takes the
          // matching band rows.
          std::memcpy(canvas.row(y), band->row(y - from), row_bytes);
        }
        break;
    }
  }
}

void FillPlan::fill_above(const PixelRows& canvas, const Rect& picture, RowSpan rows) const {
  if (picture.empty()) {
    return;
  }
  fill_ends(canvas, picture, 0, picture.y, picture.y, content_ ? &content_->top : nullptr, rows);
}

void FillPlan::fill_below(const PixelRows& canvas, const Rect& picture, RowSpan rows) const {
  if (picture.empty()) {
    return;
  }
  fill_ends(canvas, picture, picture.y_end(), canvas.height, picture.y_end() - 1,
            content_ ? &content_->bottom : nullptr, rows);
}

void FillPlan::fill_around(const PixelRows& canvas, const Rect& picture) const {
  for (std::uint32_t y = picture.y; y < picture.y_end(); ++y) {
    fill_sides(canvas, picture, y);
  }
  fill_above(canvas, picture);
  fill_below(canvas, picture);
}

Result<FillPlan> prepare_fill(const BleedFill& fill, const PictureEdges& edges, std::uint32_t canvas_width,
                              std::uint32_t canvas_height, const Rect& rect, unsigned threads, std::stop_token stop,
                              const FillShare& done) {
  FillPlan plan(fill);
  if (fill.mode == FillMode::Colour && !fill.colour) {
    plan.colour_ = edge_colour(edges);
  } else if (fill.mode == FillMode::Content && !rect.empty()) {
    if (!content_fill_possible(edges.width(), edges.height())) {
      // Too small a picture to take patches from: its mirror image instead.
      plan.fill_.mode = FillMode::Mirror;
      // The plan's own mode has changed, so rows_needed and fill() now answer for the mirror, not
      // for the mode the caller asked for.
      return plan;
    }
    auto bands = synthesize_content_bands(edges, canvas_width, canvas_height, rect, threads, std::move(stop), done);
    if (!bands) {
      return std::unexpected(bands.error());
    }
    // Held as shared and const, so copies of the plan use the same bands instead of duplicating
    // their pixels.
    plan.content_ = std::make_shared<const ContentBands>(std::move(*bands));
  }
  return plan;
}

Result<FillPlan> prepare_fill(const BleedFill& fill, const PixelRows& picture, std::uint32_t canvas_width,
                              std::uint32_t canvas_height, const Rect& rect, unsigned threads) {
  if (!FillPlan::needs_picture(fill)) {
    return FillPlan(fill);
  }
  auto edges = PictureEdges::of(fill, picture, canvas_width, canvas_height, rect);
  if (!edges) {
    return std::unexpected(edges.error());
  }
  return prepare_fill(fill, *edges, canvas_width, canvas_height, rect, threads);
}

}  // namespace orlavo::bleed
