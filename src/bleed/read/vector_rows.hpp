#pragma once
// Sources that are drawn rather than decoded: an SVG document, a PDF page.
// Each has a physical size; in pixels it counts as that size at
// kDrawingDpi, and it is rendered at whatever size its reader is asked for
// (RowSource::render_at), a band of rows at a time, on white paper.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"

namespace orlavo::bleed {

// The resolution at which a drawing's own size is counted in pixels: the
// print's highest, so a drawing printed at its own size is printed at it.
inline constexpr double kDrawingDpi = 300;
// The widest and tallest a drawing is rendered: cairo's image surfaces go
// no further (109 in at 300 dpi).
inline constexpr std::uint32_t kMaxDrawingSide = 32767;
// A band holds about this many bytes of rendered pixels (4 a pixel while it
// is drawn), at least one row.
inline constexpr std::size_t kDrawingBandBytes = std::size_t{8} << 20;

// A physical size, in inches.
struct PhysicalSize {
  double width = 0;
  double height = 0;
};

// The pixel size of a drawing of `size` at kDrawingDpi (each side rounded
// up, at least 1), or the refusal of a drawing with no size or one beyond
// the limits.
struct DrawingSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Result<DrawingSize> drawing_pixels(PhysicalSize size, const DecodeLimits& limits);

// The refusal of a rendered size beyond kMaxDrawingSide or the limits'
// rendered pixels; nothing when it may be rendered.
std::optional<Failure> drawing_size_refusal(std::uint32_t width, std::uint32_t height, const DecodeLimits& limits);

class VectorRows : public RowSource {
 public:
  VectorRows(DrawingSize size, DecodeLimits limits) : width_(size.width), height_(size.height), limits_(limits) {}

  std::uint32_t width() const final { return width_; }
  std::uint32_t height() const final { return height_; }
  PixelLayout layout() const final { return PixelLayout::Rgb8; }
  bool render_at(std::uint32_t width, std::uint32_t height) final;

 protected:
  // Draws rows [top, top + rows) of the picture rendered at width() ×
  // height() into `pixels`: `rows` rows of `stride` bytes, each pixel one
  // 32-bit 0xAARRGGBB in the machine's byte order (cairo's ARGB32), already
  // painted white.
  virtual Result<void> draw_band(std::uint32_t top, std::uint32_t rows, std::uint8_t* pixels,
                                 std::size_t stride) = 0;

 private:
  Result<void> read_next_rows(std::span<std::uint8_t* const> rows) final;

  std::uint32_t width_;
  std::uint32_t height_;
  DecodeLimits limits_;
  std::vector<std::uint8_t> band_;  // rows [band_top_, band_top_ + band_rows_) as drawn
  std::uint32_t band_top_ = 0;
  std::uint32_t band_rows_ = 0;
  std::uint32_t next_ = 0;
};

// Every row of `rows` into a new image, within the limits' decoded size
// (what a whole decode of a drawing gives).
Result<RasterImage> draw_whole(RowSource& rows, const DecodeLimits& limits);

}  // namespace orlavo::bleed
