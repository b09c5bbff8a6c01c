#include "bleed/compose/compose_bleed.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/log.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::uint64_t kMaxDimension = std::numeric_limits<std::uint32_t>::max();

// Every sample of a row as the composition transfers it: through 8-bit RGBA and back.
// For 8-bit layouts that round trip is the identity, so the row is copied as it is.
void transfer_row(const std::uint8_t* source, std::uint8_t* target, std::uint32_t width, PixelLayout layout) {
  const std::size_t pixel = bytes_per_pixel(layout);
  if (sample_type(layout) == SampleType::U8) {
    std::memcpy(target, source, std::size_t{width} * pixel);
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x) {
    write_rgba8(target + x * pixel, layout, read_rgba8(source + x * pixel, layout));
  }
}

void repeat_pixel(std::uint8_t* target, const std::uint8_t* pixel, std::size_t pixel_bytes, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::memcpy(target + i * pixel_bytes, pixel, pixel_bytes);
  }
}

// Saturating arithmetic for the crop-mark bounds: below 0 gives 0.
std::uint32_t bound(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, static_cast<std::int64_t>(kMaxDimension)));
}

// Columns [min(x0,x1), max(x0,x1)) and rows [min(y0,y1), max(y0,y1)), each
// position clamped to the canvas's last column and row, within rows [from, to).
void fill_rect_rows(const CanvasRows& canvas, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                    Rgba8Color color, std::uint32_t from, std::uint32_t to) {
  if (canvas.width == 0 || canvas.height == 0 || x0 == x1 || y0 == y1) {
    return;
  }
  const PixelLayout layout = canvas.layout;
  const std::size_t pixel_bytes = bytes_per_pixel(layout);
  std::array<std::uint8_t, 16> pixel{};
  write_rgba8(pixel.data(), layout, color);

  // Clamping each position to the last column/row turns the half-open range
  // [lo, hi) into the closed range [min(lo, last), min(hi - 1, last)].
  const std::uint32_t last_x = canvas.width - 1;
  const std::uint32_t last_y = canvas.height - 1;
  const std::uint32_t first_col = std::min(std::min(x0, x1), last_x);
  const std::uint32_t last_col = std::min(std::max(x0, x1) - 1, last_x);
  const std::uint32_t first_row = std::max(std::min(std::min(y0, y1), last_y), from);
  const std::uint32_t end_row = std::min(std::min(std::max(y0, y1) - 1, last_y) + 1, to);
  for (std::uint32_t y = first_row; y < end_row; ++y) {
    repeat_pixel(canvas.row(y) + first_col * pixel_bytes, pixel.data(), pixel_bytes,
                 std::uint64_t{last_col} - first_col + 1);
  }
}

// The crop marks' parts within canvas rows [from, to).
void draw_crop_marks(const CanvasRows& canvas, std::uint32_t w, std::uint32_t h, const BleedLayout& layout,
                     std::uint32_t from, std::uint32_t to) {
  const std::int64_t hb = layout.horizontal_bleed;
  const std::int64_t vb = layout.vertical_bleed;
  const std::int64_t t = layout.mark_thickness;
  const std::int64_t W = canvas.width;
  const std::int64_t H = canvas.height;
  const std::int64_t R = hb + w;
  const std::int64_t B = vb + h;
  struct Bar {
    std::int64_t x0, x1, y0, y1;
  };
  const std::array<Bar, 8> bars{{
      {hb - t, hb, 5, vb},         // top-left, vertical
      {5, hb, vb - t, vb},         // top-left, horizontal
      {R, R + t, 5, vb},           // top-right, vertical
      {W - hb, W - 5, vb - t, vb}, // top-right, horizontal
      {hb - t, hb, B, H - 5},      // bottom-left, vertical
      {5, hb, B, B + t},           // bottom-left, horizontal
      {R + t, R, H - 5, B},        // bottom-right, vertical
      {W - 5, W - hb, B + t, B},   // bottom-right, horizontal
  }};
  for (const Bar& bar : bars) {
    fill_rect_rows(canvas, bound(bar.x0), bound(bar.y0), bound(bar.x1), bound(bar.y1), layout.mark_color, from, to);
  }
}

}  // namespace

void fill_rect(RasterImage& canvas, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               Rgba8Color color) {
  fill_rect_rows(CanvasRows::of(canvas), x0, y0, x1, y1, color, 0, canvas.height());
}

Result<BleedCanvas> BleedCanvas::create(std::uint32_t image_width, std::uint32_t image_height, PixelLayout layout,
                                        const BleedLayout& bleed) {
  const std::uint64_t canvas_width = image_width + 2 * std::uint64_t{bleed.horizontal_bleed};
  const std::uint64_t canvas_height = image_height + 2 * std::uint64_t{bleed.vertical_bleed};
  if (canvas_width > kMaxDimension || canvas_height > kMaxDimension) {
    return std::unexpected(general_failure(kCanvasTooLarge));
  }
  auto canvas = RasterImage::create(static_cast<std::uint32_t>(canvas_width),
                                    static_cast<std::uint32_t>(canvas_height), layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  const CanvasRows rows = CanvasRows::of(*canvas);
  return BleedCanvas(std::move(*canvas), rows, image_width, image_height, bleed);
}

void BleedCanvas::log_size() const {
  log_info(kEngineLogTarget,
           fmt::format("Final image size is {}x{}. bh={} bv={}", rows_.width, rows_.height,
                       2 * std::uint64_t{bleed_.horizontal_bleed}, 2 * std::uint64_t{bleed_.vertical_bleed}));
}

std::uint32_t BleedCanvas::compose_rows(const RasterImage& image, std::uint32_t end) {
  const std::uint32_t first = image_rows_;
  if (end <= first && !(end == image_height_ && !finished())) {
    return finished_rows();
  }
  const std::uint32_t w = image_width_;
  const std::uint32_t h = image_height_;
  const std::uint32_t hb = bleed_.horizontal_bleed;
  const std::uint32_t vb = bleed_.vertical_bleed;
  if (w > 0 && h > 0) {
    const std::size_t pixel_bytes = bytes_per_pixel(rows_.layout);
    const std::size_t band_bytes = std::size_t{hb} * pixel_bytes;
    const std::size_t image_row_bytes = std::size_t{w} * pixel_bytes;
    // Rows of the image: left band, the image's row, right band.
    for (std::uint32_t y = first; y < end; ++y) {
      std::uint8_t* out = rows_.row(vb + y);
      transfer_row(image.row(y), out + band_bytes, w, image.layout());
      repeat_pixel(out, out + band_bytes, pixel_bytes, hb);
      repeat_pixel(out + band_bytes + image_row_bytes, out + band_bytes + image_row_bytes - pixel_bytes, pixel_bytes,
                   hb);
    }
    // Top and bottom bands repeat the first and last full rows, corners included.
    const std::size_t row_bytes = rows_.row_bytes;
    if (first == 0 && end > 0) {
      for (std::uint32_t y = 0; y < vb; ++y) {
        std::memcpy(rows_.row(y), rows_.row(vb), row_bytes);
      }
    }
    if (end == h) {
      for (std::uint32_t y = 0; y < vb; ++y) {
        std::memcpy(rows_.row(vb + h + y), rows_.row(vb + h - 1), row_bytes);
      }
    }
  }
  const std::uint32_t from = finished_rows();
  image_rows_ = end;
  done_ = end == h;
  if (hb > 0 && vb > 0) {
    draw_crop_marks(rows_, w, h, bleed_, from, finished_rows());
  }
  return finished_rows();
}

std::uint32_t BleedCanvas::finished_rows() const {
  if (done_) {
    return rows_.height;
  }
  return image_rows_ == 0 ? 0 : bleed_.vertical_bleed + image_rows_;
}

std::uint32_t picture_row_of(std::uint32_t canvas_y, std::uint32_t image_height, const BleedLayout& bleed) {
  const std::uint32_t vb = bleed.vertical_bleed;
  if (canvas_y < vb || image_height == 0) {
    return 0;
  }
  return std::min(canvas_y - vb, image_height - 1);
}

void compose_canvas_row(std::uint8_t* out, std::uint32_t canvas_y, const std::uint8_t* picture_row,
                        std::uint32_t image_width, std::uint32_t image_height, PixelLayout layout,
                        const BleedLayout& bleed) {
  const std::uint32_t hb = bleed.horizontal_bleed;
  const std::uint32_t vb = bleed.vertical_bleed;
  const std::size_t pixel_bytes = bytes_per_pixel(layout);
  const std::size_t band_bytes = std::size_t{hb} * pixel_bytes;
  const std::size_t image_row_bytes = std::size_t{image_width} * pixel_bytes;
  transfer_row(picture_row, out + band_bytes, image_width, layout);
  repeat_pixel(out, out + band_bytes, pixel_bytes, hb);
  repeat_pixel(out + band_bytes + image_row_bytes, out + band_bytes + image_row_bytes - pixel_bytes, pixel_bytes, hb);
  if (hb > 0 && vb > 0) {
    const CanvasRows row{.data = out,
                         .row_bytes = image_row_bytes + 2 * band_bytes,
                         .width = image_width + 2 * hb,
                         .height = image_height + 2 * vb,
                         .layout = layout,
                         .slots = 1};
    draw_crop_marks(row, image_width, image_height, bleed, canvas_y, canvas_y + 1);
  }
}

Result<RasterImage> compose_bleed(const RasterImage& image, const BleedLayout& layout) {
  auto canvas = BleedCanvas::create(image.width(), image.height(), image.layout(), layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  canvas->log_size();
  canvas->compose_rows(image, image.height());
  return std::move(*canvas).take();
}

}  // namespace orlavo::bleed
