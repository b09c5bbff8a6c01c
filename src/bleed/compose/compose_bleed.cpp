/*
 * Lays the rows of a picture on a larger canvas, fills the bleed around them and draws the crop
 * marks, counting the canvas rows that are final from the top. Rows go through one order: copy,
 * fill the sides, fill above once enough picture rows are there, fill below after the last one.
 * The single-row and batch routes work on a ring, ask for room before they write and keep their
 * count in final_rows_; compose_rows derives its count from image_rows_ and leaves final_rows_
 * alone, so one canvas must stay with one of the two ways. compose_bleed does a whole image in one
 * go, and compose_canvas_row needs no canvas object.
 */
#include "bleed/compose/compose_bleed.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/log.hpp"

namespace orlavo::bleed {

namespace {

// Held in 64 bits so that 64-bit sums of sizes can be compared with it before they are narrowed.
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

// The pixel must lie outside the run being written, as memcpy does not allow overlap. A count of 0
// writes nothing, which is what a bleed of width 0 needs.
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
void fill_rect_rows(const PixelRows& canvas, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                    Rgba8Color color, std::uint32_t from, std::uint32_t to) {
  if (canvas.width == 0 || canvas.height == 0 || x0 == x1 || y0 == y1) {
    return;
  }
  const PixelLayout layout = canvas.layout;
  const std::size_t pixel_bytes = bytes_per_pixel(layout);
  // The colour is converted once and then copied as bytes; 16 bytes hold four samples of up to 32
  // bits each.
  std::array<std::uint8_t, 16> pixel{};
  write_rgba8(pixel.data(), layout, color);

  // Clamping each position to the last column/row turns the half-open range
  // [lo, hi) into the closed range [min(lo, last), min(hi - 1, last)].
  const std::uint32_t last_x = canvas.width - 1;
  const std::uint32_t last_y = canvas.height - 1;
  // On a canvas 100 wide, x 90 to 120 gives columns 90 to 99. The subtraction of 1 from the larger
  // position cannot wrap, because equal positions have already returned and the larger one is
  // therefore at least 1.
  const std::uint32_t first_col = std::min(std::min(x0, x1), last_x);
  const std::uint32_t last_col = std::min(std::max(x0, x1) - 1, last_x);
  // For a rectangle that has no row in [from, to), first_row ends up at or past end_row and the
  // loop does not run.
  const std::uint32_t first_row = std::max(std::min(std::min(y0, y1), last_y), from);
  const std::uint32_t end_row = std::min(std::min(std::max(y0, y1) - 1, last_y) + 1, to);
  for (std::uint32_t y = first_row; y < end_row; ++y) {
    repeat_pixel(canvas.row(y) + first_col * pixel_bytes, pixel.data(), pixel_bytes,
                 std::uint64_t{last_col} - first_col + 1);
  }
}

// The crop marks' parts within canvas rows [from, to): two bars at each corner
// of the trim, continuing its edges outward through the bleed.
void draw_crop_marks(const PixelRows& canvas, const Rect& trim, const BleedLayout& layout, std::uint32_t from,
                     std::uint32_t to) {
  // Signed 64-bit positions let L - t or H - 5 fall below 0 without wrapping; bound() then brings
  // them to 0.
  const std::int64_t L = trim.x;
  const std::int64_t T = trim.y;
  const std::int64_t t = layout.mark_thickness;
  const std::int64_t W = canvas.width;
  const std::int64_t H = canvas.height;
  const std::int64_t R = L + trim.width;
  const std::int64_t B = T + trim.height;
  struct Bar {
    std::int64_t x0, x1, y0, y1;
  };
  // With a trim at x 30 and y 30 and marks 2 thick, the first bar covers columns 28 and 29 of rows
  // 5 to 29: it stops at the trim and starts 5 pixels in from the canvas's edge. Some bars list
  // the larger position first, which fill_rect_rows puts in order.
  const std::array<Bar, 8> bars{{
      {L - t, L, 5, T},          // top-left, vertical
      {5, L, T - t, T},          // top-left, horizontal
      {R, R + t, 5, T},          // top-right, vertical
      {R, W - 5, T - t, T},      // top-right, horizontal
      {L - t, L, B, H - 5},      // bottom-left, vertical
      {5, L, B, B + t},          // bottom-left, horizontal
      {R + t, R, H - 5, B},      // bottom-right, vertical
      {W - 5, R, B + t, B},      // bottom-right, horizontal
  }};
  for (const Bar& bar : bars) {
    fill_rect_rows(canvas, bound(bar.x0), bound(bar.y0), bound(bar.x1), bound(bar.y1), layout.mark_color, from, to);
  }
}

}  // namespace

void fill_rect(RasterImage& canvas, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               Rgba8Color color) {
  fill_rect_rows(PixelRows::of(canvas), x0, y0, x1, y1, color, 0, canvas.height());
}

std::optional<BleedCanvas::Size> BleedCanvas::size_of(std::uint32_t image_width, std::uint32_t image_height,
                                                      const BleedLayout& bleed) {
  // A shown size of 0 stands for the image's full size. The sums are made in 64 bits so that the
  // limit is tested on the true size: 1000 shown with 30 on each side gives 1060.
  const std::uint64_t shown_width = bleed.shown_width != 0 ? bleed.shown_width : image_width;
  const std::uint64_t shown_height = bleed.shown_height != 0 ? bleed.shown_height : image_height;
  const std::uint64_t canvas_width = shown_width + std::uint64_t{bleed.horizontal_bleed} + bleed.right();
  const std::uint64_t canvas_height = shown_height + std::uint64_t{bleed.vertical_bleed} + bleed.bottom();
  if (canvas_width > kMaxDimension || canvas_height > kMaxDimension) {
    return std::nullopt;
  }
  return Size{static_cast<std::uint32_t>(canvas_width), static_cast<std::uint32_t>(canvas_height)};
}

Result<BleedCanvas> BleedCanvas::create(std::uint32_t image_width, std::uint32_t image_height, PixelLayout layout,
                                        const BleedLayout& bleed, std::uint32_t ring_rows) {
  const auto size = size_of(image_width, image_height, bleed);
  if (!size) {
    return std::unexpected(general_failure(kCanvasTooLarge));
  }
  // A ring as tall as the canvas or taller would save nothing, so the whole canvas is kept then,
  // as it is for 0.
  const bool ring = ring_rows != 0 && ring_rows < size->height;
  auto canvas = RasterImage::create(size->width, ring ? ring_rows : size->height, layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  // The view is taken before the canvas moves into the new object, so moving a RasterImage has to
  // leave its pixels where they are. Its height becomes the full canvas height even for a ring:
  // callers address rows by canvas position, and `slots` tells how many are really held.
  PixelRows rows = PixelRows::of(*canvas);
  rows.height = size->height;
  rows.slots = ring ? ring_rows : 0;
  return BleedCanvas(std::move(*canvas), rows, image_width, image_height, bleed);
}

namespace {

// The picture's last rows that the fill below reads.
std::uint32_t rows_read_below(const FillPlan& fill, std::uint32_t shown_height, std::uint32_t bottom) {
  if (fill.fill().mode == FillMode::Mirror) {
    return std::max<std::uint32_t>(1, std::min(shown_height, bottom));
  }
  return 1;
}

}  // namespace

// The ring has to be tall enough for two moments: the fill above, when the top bleed and the
// picture rows it reads must be there together, and the fill below, when the bottom bleed and the
// rows it reads must be. With 30 rows of bleed and 30 rows read at either end, both come to 60 and
// the answer is 61. Rows are counted as arriving one at a time; a batch needs more.
std::uint32_t BleedCanvas::rows_for_fill(std::uint32_t image_width, std::uint32_t image_height,
                                         const BleedLayout& bleed, const FillPlan& fill) {
  const std::uint32_t w = bleed.shown_width != 0 ? bleed.shown_width : image_width;
  const std::uint32_t h = bleed.shown_height != 0 ? bleed.shown_height : image_height;
  const Rect picture{bleed.horizontal_bleed, bleed.vertical_bleed, w, h};
  const std::uint64_t above = std::uint64_t{bleed.vertical_bleed} + std::min(h, fill.rows_needed(picture));
  const std::uint64_t below = std::uint64_t{bleed.bottom()} + rows_read_below(fill, h, bleed.bottom());
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxDimension, std::max(above, below) + 1));
}

// Takes the image's rows in rising order and returns how many canvas rows are final, or nothing
// when `room` refuses. Rows outside the shown part change only image_rows_.
std::optional<std::uint32_t> BleedCanvas::compose_image_row(const std::uint8_t* image_row, std::uint32_t y,
                                                            const RoomFor& room) {
  const std::uint32_t w = shown_width();
  const std::uint32_t h = shown_height();
  const std::uint32_t cut_y = bleed_.cut_y;
  image_rows_ = y + 1;
  // Testing y < cut_y first keeps y - cut_y from wrapping.
  if (y < cut_y || y - cut_y >= h || w == 0) {
    return final_rows_;  // a row left out by the cut
  }
  const std::uint32_t hb = bleed_.horizontal_bleed;
  const std::uint32_t vb = bleed_.vertical_bleed;
  const PixelRows& canvas = rows_;
  const Rect picture{hb, vb, w, h};
  const std::uint32_t i = y - cut_y;
  const std::uint32_t canvas_row = vb + i;
  // In a ring, writing this row takes the slot of an older one, so room is asked for before the
  // first byte is written.
  if (!room(canvas_row + 1)) {
    return std::nullopt;
  }
  const std::size_t pixel_bytes = bytes_per_pixel(rows_.layout);
  transfer_row(image_row + std::size_t{bleed_.cut_x} * pixel_bytes, rows_.row(canvas_row) + hb * pixel_bytes, w,
               rows_.layout);
  // The sides are filled after the copy because they may be worked out from the picture pixels of
  // this row.
  fill_.fill_sides(canvas, picture, canvas_row);
  // The limit of h lets a picture shorter than the fill asks for still get its top bleed, at its
  // last row.
  if (!top_done_ && i + 1 >= std::min(h, fill_.rows_needed(picture))) {
    fill_.fill_above(canvas, picture);  // rows the room above covered: the ring holds them all
    top_done_ = true;
  }
  // Rows up to `to` final: the crop marks drawn on them.
  const Rect trim = bleed_.trim.value_or(Rect{hb, vb, w, h});
  // Marks need bleed on all four sides of the trim; if it touches any edge of the canvas, none are
  // drawn.
  const bool marked = bleed_.marks && trim.x > 0 && trim.y > 0 &&
                      std::uint64_t{trim.x} + trim.width < rows_.width && std::uint64_t{trim.y} + trim.height < rows_.height;
  // Each row gets its marks once, at the moment it becomes final, since only rows from final_rows_
  // up to `to` are drawn on. A lower `to` does nothing, so the count never goes back.
  const auto settle = [&](std::uint32_t to) {
    if (to > final_rows_) {
      if (marked) {
        draw_crop_marks(rows_, trim, bleed_, final_rows_, to);
      }
      final_rows_ = to;
    }
  };
  if (top_done_) {
    // The rows that the fill below will read are kept from becoming final, so they stay in the
    // ring, without marks, until the end. With 800 picture rows, 30 of bleed above and 30 read
    // below, canvas rows from 800 on wait for the last picture row.
    const std::uint32_t read_below = rows_read_below(fill_, h, bleed_.bottom());
    const std::uint32_t held_from = vb + (h > read_below ? h - read_below : 0);
    settle(std::min(canvas_row + 1, held_from));
  }
  if (i + 1 == h) {
    // The rows final so far may have to leave the ring to make room for the bleed below.
    if (!room(rows_.height)) {
      return std::nullopt;
    }
    fill_.fill_below(canvas, picture);
    settle(rows_.height);
    done_ = true;
  }
  return final_rows_;
}

namespace {

// Below this many bytes of canvas rows, waking the crew costs more than
// sharing out the copying saves.
constexpr std::uint64_t kBytesWorthACrew = std::uint64_t{1} << 20;

// work(from, to) over canvas rows [from, to) of `row_bytes` each, in bands
// shared out on `crew` when there is enough of them.
template <class Work>
void over_rows(WorkCrew* crew, std::size_t row_bytes, std::uint32_t from, std::uint32_t to, const Work& work) {
  if (to <= from) {
    return;
  }
  const std::uint32_t count = to - from;
  const bool worth = std::uint64_t{count} * row_bytes >= kBytesWorthACrew;
  const unsigned parts = crew == nullptr || !worth ? 1 : std::min(crew->size(), count);
  if (parts <= 1) {
    work(from, to);
    return;
  }
  crew->run(parts, [&](unsigned part) {
    work(from + band_start(count, parts, part), from + band_start(count, parts, part + 1));
  });
}

}  // namespace

// Does for a batch what compose_image_row does for one row, with the same order of steps; each
// over_rows call ends before the next starts, so the fills above and below find the picture rows
// complete. rows[0] is image row `first`, and batches must follow one another without gaps.
std::optional<std::uint32_t> BleedCanvas::compose_image_rows(std::span<const std::uint8_t* const> rows,
                                                             std::uint32_t first, const RoomFor& room,
                                                             WorkCrew* crew) {
  const std::uint32_t w = shown_width();
  const std::uint32_t h = shown_height();
  const std::uint32_t cut_y = bleed_.cut_y;
  const auto end = static_cast<std::uint32_t>(first + rows.size());
  image_rows_ = end;
  // The picture's rows [i0, i1) among them; the others are left out by the cut.
  const std::uint32_t i0 = std::max(first, cut_y) - cut_y;
  const std::uint32_t i1 = end <= cut_y ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(end - cut_y, h));
  if (w == 0 || i1 <= i0) {
    return final_rows_;
  }
  const std::uint32_t hb = bleed_.horizontal_bleed;
  const std::uint32_t vb = bleed_.vertical_bleed;
  const PixelRows& canvas = rows_;
  const Rect picture{hb, vb, w, h};
  // Room is asked for once for the whole batch, before any thread writes. Until the fill above has
  // run no row is final, so the ring must hold canvas rows 0 to vb + i1 together.
  if (!room(vb + i1)) {
    return std::nullopt;
  }
  const std::size_t pixel_bytes = bytes_per_pixel(rows_.layout);
  const std::size_t cut_bytes = std::size_t{bleed_.cut_x} * pixel_bytes;
  over_rows(crew, rows_.row_bytes, vb + i0, vb + i1, [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t y = from; y < to; ++y) {
      transfer_row(rows[y - vb + cut_y - first] + cut_bytes, rows_.row(y) + hb * pixel_bytes, w, rows_.layout);
      fill_.fill_sides(canvas, picture, y);
    }
  });
  if (!top_done_ && i1 >= std::min(h, fill_.rows_needed(picture))) {
    over_rows(crew, rows_.row_bytes, 0, vb, [&](std::uint32_t from, std::uint32_t to) {
      fill_.fill_above(canvas, picture, {from, to});
    });
    top_done_ = true;
  }
  const Rect trim = bleed_.trim.value_or(Rect{hb, vb, w, h});
  const bool marked = bleed_.marks && trim.x > 0 && trim.y > 0 &&
                      std::uint64_t{trim.x} + trim.width < rows_.width && std::uint64_t{trim.y} + trim.height < rows_.height;
  const auto settle = [&](std::uint32_t to) {
    if (to > final_rows_) {
      if (marked) {
        over_rows(crew, rows_.row_bytes, final_rows_, to, [&](std::uint32_t from, std::uint32_t until) {
          draw_crop_marks(rows_, trim, bleed_, from, until);
        });
      }
      final_rows_ = to;
    }
  };
  if (top_done_) {
    const std::uint32_t read_below = rows_read_below(fill_, h, bleed_.bottom());
    const std::uint32_t held_from = vb + (h > read_below ? h - read_below : 0);
    settle(std::min(vb + i1, held_from));
  }
  // Reached once: later rows lie past the shown part, so i1 <= i0 and the call has already
  // returned.
  if (i1 == h) {
    if (!room(rows_.height)) {
      return std::nullopt;
    }
    over_rows(crew, rows_.row_bytes, vb + h, rows_.height, [&](std::uint32_t from, std::uint32_t to) {
      fill_.fill_below(canvas, picture, {from, to});
    });
    settle(rows_.height);
    done_ = true;
  }
  return final_rows_;
}

void BleedCanvas::log_size() const {
  log_info(kEngineLogTarget,
           fmt::format("Final image size is {}x{}. bh={} bv={}", rows_.width, rows_.height,
                       std::uint64_t{bleed_.horizontal_bleed} + bleed_.right(),
                       std::uint64_t{bleed_.vertical_bleed} + bleed_.bottom()));
}

// Here the image is held whole and its rows before `end` are ready; each call continues from where
// the last one stopped. It asks for no room, so the canvas rows it writes and reads must all be
// held.
std::uint32_t BleedCanvas::compose_rows(const RasterImage& image, std::uint32_t end) {
  const std::uint32_t first = image_rows_;
  // Read before the state changes, so that the marks below are drawn only on rows this call
  // finishes.
  const std::uint32_t from = finished_rows();
  // A call without new rows has nothing to do, except for an image of height 0: `first` and `end`
  // are both 0 there, yet the canvas still has to be marked as done.
  if (end <= first && !(end == image_height_ && !finished())) {
    return finished_rows();
  }
  // The picture: the image's rows cut_y .. cut_y + h, columns cut_x .. cut_x + w.
  const std::uint32_t w = shown_width();
  const std::uint32_t h = shown_height();
  const std::uint32_t cut_x = bleed_.cut_x;
  const std::uint32_t cut_y = bleed_.cut_y;
  const std::uint32_t hb = bleed_.horizontal_bleed;
  const std::uint32_t vb = bleed_.vertical_bleed;
  if (w > 0 && h > 0) {
    const PixelRows& canvas = rows_;
    const Rect picture{hb, vb, w, h};
    const std::size_t cut_bytes = std::size_t{cut_x} * bytes_per_pixel(image.layout());
    // Rows of the picture with the bleed left and right of them.
    const std::uint32_t from_row = std::max(first, cut_y);
    const auto to_row = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, std::uint64_t{cut_y} + h));
    for (std::uint32_t y = from_row; y < to_row; ++y) {
      const std::uint32_t canvas_row = vb + (y - cut_y);
      transfer_row(image.row(y) + cut_bytes, rows_.row(canvas_row) + std::size_t{hb} * bytes_per_pixel(rows_.layout),
                   w, image.layout());
      fill_.fill_sides(canvas, picture, canvas_row);
    }
    // The bleed above once the rows it needs are there, and below at the end.
    const std::uint32_t shown = end <= cut_y ? 0 : std::min(end - cut_y, h);
    if (!top_done_ && shown >= std::min(h, fill_.rows_needed(picture))) {
      fill_.fill_above(canvas, picture);
      top_done_ = true;
    }
    // The second test keeps the fill below to one call when rows cut off at the bottom arrive
    // later. With a cut of 10 and 80 rows shown, a call starting at row 90 or after skips it.
    if (shown == h && first < std::uint64_t{cut_y} + h) {
      fill_.fill_below(canvas, picture);
    }
  } else {
    // With no picture there is nothing to fill from, so the top counts as done and cannot hold
    // back the count of finished rows.
    top_done_ = true;
  }
  image_rows_ = end;
  done_ = end == image_height_;
  const Rect trim = bleed_.trim.value_or(Rect{hb, vb, w, h});
  const bool marked = bleed_.marks && trim.x > 0 && trim.y > 0 &&
                      std::uint64_t{trim.x} + trim.width < rows_.width && std::uint64_t{trim.y} + trim.height < rows_.height;
  if (marked) {
    draw_crop_marks(rows_, trim, bleed_, from, finished_rows());
  }
  return finished_rows();
}

// Nothing counts as finished before the bleed above is filled, because row 0 comes first. After
// that, with 30 rows of bleed, a cut of 10 and 50 image rows taken, 40 are shown and 70 canvas
// rows are finished. The bleed below counts only once the last image row has been taken.
std::uint32_t BleedCanvas::finished_rows() const {
  if (done_) {
    return rows_.height;
  }
  const std::uint32_t shown = image_rows_ <= bleed_.cut_y ? 0 : std::min(image_rows_ - bleed_.cut_y, shown_height());
  return shown == 0 || !top_done_ ? 0 : bleed_.vertical_bleed + shown;
}

// Rows in the bleed use the nearest edge row of the picture: with 30 rows of bleed and 800 of
// picture, canvas row 10 gives 0, row 130 gives 100 and row 845 gives 799. A height of 0 returns
// early, as height - 1 would wrap.
std::uint32_t picture_row_of(std::uint32_t canvas_y, std::uint32_t image_height, const BleedLayout& bleed) {
  const std::uint32_t vb = bleed.vertical_bleed;
  if (canvas_y < vb || image_height == 0) {
    return 0;
  }
  return std::min(canvas_y - vb, image_height - 1);
}

// Builds one canvas row on its own by repeating the edge pixels, with the same bleed left and
// right and no cut. `out` must hold image_width + 2 * hb pixels, and the width must be at least 1,
// since the edge pixels are read back from the copied row.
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
  const Rect trim{hb, vb, image_width, image_height};
  if (bleed.marks && hb > 0 && vb > 0) {
    // The view has the full canvas's size so that the marks land where they would on the whole
    // canvas, while the single slot makes row canvas_y resolve to `out`.
    const PixelRows row{.data = out,
                         .row_bytes = image_row_bytes + 2 * band_bytes,
                         .width = image_width + 2 * hb,
                         .height = image_height + 2 * vb,
                         .layout = layout,
                         .slots = 1};
    draw_crop_marks(row, trim, bleed, canvas_y, canvas_y + 1);
  }
}

Result<RasterImage> compose_bleed(const RasterImage& image, const BleedLayout& layout) {
  auto canvas = BleedCanvas::create(image.width(), image.height(), image.layout(), layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  // Such a fill is worked out from the whole picture, so it has to be ready and handed to the
  // canvas before the first row is composed.
  if (FillPlan::needs_picture(layout.fill)) {
    // The picture as shown: the image less its cut.
    PixelRows shown = PixelRows::of(image);
    // An image without pixels has none at the cut to point to, so its pointer stays as it is.
    // Otherwise only the start and the size change; the row stride remains the full image's, which
    // steps over the columns cut away.
    shown.data = image.width() == 0 || image.height() == 0 ? shown.data : shown.pixel(layout.cut_x, layout.cut_y);
    shown.width = layout.shown_width != 0 ? layout.shown_width : image.width();
    shown.height = layout.shown_height != 0 ? layout.shown_height : image.height();
    const std::uint32_t canvas_width = canvas->width();
    auto plan = prepare_fill(layout.fill, shown, canvas_width, canvas->height(),
                             {layout.horizontal_bleed, layout.vertical_bleed, shown.width, shown.height});
    if (!plan) {
      return std::unexpected(plan.error());
    }
    canvas->use_fill(std::move(*plan));
  }
  canvas->log_size();
  canvas->compose_rows(image, image.height());
  return std::move(*canvas).take();
}

}  // namespace orlavo::bleed
