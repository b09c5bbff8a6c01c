/*
 * Gives a drawing its pixel size and turns what a subclass draws into RGB rows. drawing_pixels
 * makes the starting size from inches, and render_at may replace it until the first row is read.
 * From then on read_next_rows calls draw_band whenever the current band is used up and copies rows
 * out of it, so the band and the row position carry over from one call to the next.
 */
#include "bleed/read/vector_rows.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

// What is left of a pixel below this is the arithmetic's, not the size's.
constexpr double kPixelNoise = 1e-6;

// Rounded up, as rsvg-convert and pdftoppm size a page: the drawing allows
// at least kDrawingDpi at its own size, never a dot less.
std::uint32_t pixels_at_drawing_dpi(double inches) {
  // A product of 2550.0000000001 stays 2550 here, while 2550.2 becomes 2551.
  const double pixels = std::ceil(inches * kDrawingDpi - kPixelNoise);
  // Bounded while still a double, since casting a value beyond the integer's range is undefined.
  return pixels < 1 ? 1 : pixels > double{UINT32_MAX} ? UINT32_MAX : static_cast<std::uint32_t>(pixels);
}

}  // namespace

std::optional<Failure> drawing_size_refusal(std::uint32_t width, std::uint32_t height, const DecodeLimits& limits) {
  if (width > kMaxDrawingSide || height > kMaxDrawingSide) {
    return image_failure(fmt::format("The drawing would be rendered at {}x{} pixels; a drawing is rendered at most "
                                     "{} pixels a side",
                                     width, height, kMaxDrawingSide));
  }
  if (std::uint64_t{width} * height > limits.max_rendered_pixels) {
    return image_failure(fmt::format("The drawing would be rendered at {}x{} pixels, more than the limit of {} "
                                     "pixels",
                                     width, height, limits.max_rendered_pixels));
  }
  return std::nullopt;
}

Result<DrawingSize> drawing_pixels(PhysicalSize size, const DecodeLimits& limits) {
  // Written as negated comparisons so that NaN is refused too.
  if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
    return std::unexpected(image_failure("The drawing has no size"));
  }
  const DrawingSize pixels{pixels_at_drawing_dpi(size.width), pixels_at_drawing_dpi(size.height)};
  if (auto refusal = drawing_size_refusal(pixels.width, pixels.height, limits)) {
    return std::unexpected(*refusal);
  }
  return pixels;
}

bool VectorRows::render_at(std::uint32_t width, std::uint32_t height) {
  // Once rows are read, band_ holds pixels laid out for the old width. A refused size leaves the
  // current one in place.
  if (rows_read() != 0 || width == 0 || height == 0 || drawing_size_refusal(width, height, limits_)) {
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

Result<void> VectorRows::read_next_rows(std::span<std::uint8_t* const> rows) {
  const std::size_t stride = std::size_t{width_} * 4;
  for (std::uint8_t* row : rows) {
    // band_rows_ starts at 0, so the first row asked for also draws a band.
    if (next_ >= band_top_ + band_rows_) {
      band_top_ = next_;
      // At 2550 pixels wide a row takes 10200 bytes, so a band is 822 rows; the last one is cut to
      // the rows left. At least one row must remain, or clamp's bounds would cross.
      band_rows_ = static_cast<std::uint32_t>(
          std::clamp<std::size_t>(kDrawingBandBytes / stride, 1, height_ - band_top_));
      // Repainted for each band, or the previous band would show through.
      band_.assign(stride * band_rows_, 0xff);
      if (auto drawn = draw_band(band_top_, band_rows_, band_.data(), stride); !drawn) {
        return drawn;
      }
    }
    // Opaque on white paper: the colour is the drawn one whatever the
    // premultiplication.
    const std::uint8_t* in = band_.data() + (next_ - band_top_) * stride;
    for (std::uint32_t x = 0; x < width_; ++x, in += 4) {
      std::uint32_t pixel = 0;  // 0xAARRGGBB in the machine's order
      // Read as a whole integer, so the shifts find red, green and blue in either byte order:
      // 0xFF112233 gives 11, 22, 33.
      std::memcpy(&pixel, in, 4);
      row[3 * x] = static_cast<std::uint8_t>(pixel >> 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(pixel);
    }
    ++next_;
  }
  return {};
}

Result<RasterImage> draw_whole(RowSource& rows, const DecodeLimits& limits) {
  // Allocated first, so an image that can't be had fails before any drawing.
  auto image = allocate_source_image(limits, rows.width(), rows.height(), rows.layout());
  if (!image) {
    return std::unexpected(image.error());
  }
  if (auto read = read_all_rows(rows, *image); !read) {
    return std::unexpected(read.error());
  }
  return image;
}

}  // namespace orlavo::bleed
