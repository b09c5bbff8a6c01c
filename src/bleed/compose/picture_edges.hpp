#pragma once
// What the edge colour and the content fill read of a picture: its outer
// bands, kept as the picture's rows pass.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/failure.hpp"
#include "bleed/compose/fill_choice.hpp"
#include "bleed/compose/pixel_rows.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// The outermost band whose mean is the edge colour, in pixels from each side.
constexpr std::uint32_t kEdgeBand = 4;

// The picture's outer bands, all that the edge colour and the content fill
// read of it: `down` rows at the top and at the bottom over the full width,
// `across` columns on the left and on the right over the full height. A
// picture far larger than its bleed is never held whole for its fill.
class PictureEdges {
 public:
  // How deep the bands of the picture placed at `rect` on a canvas of
  // canvas_width × canvas_height must be for `fill`.
  static PictureEdges plan(const BleedFill& fill, std::uint32_t canvas_width, std::uint32_t canvas_height,
                           const Rect& rect);
  // Makes room for the bands; kind general when memory runs out.
  Result<void> allocate(PixelLayout layout);
  // Keeps what the bands hold of picture row y (width pixels in the layout).
  void take_row(const std::uint8_t* row, std::uint32_t y);
  // The bands of a picture held whole.
  static Result<PictureEdges> of(const BleedFill& fill, const PixelRows& picture, std::uint32_t canvas_width,
                                 std::uint32_t canvas_height, const Rect& rect);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t across() const { return across_; }
  std::uint32_t down() const { return down_; }
  PixelLayout layout() const { return layout_; }
  // Picture pixel (x, y); it must lie in a band.
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t across_ = 0;
  std::uint32_t down_ = 0;
  PixelLayout layout_ = PixelLayout::Rgb8;
  std::size_t pixel_bytes_ = 0;
  // Rows of the top and bottom bands, then the rows of the left and right ones.
  std::vector<std::uint8_t> top_, bottom_, left_, right_;
};

}  // namespace orlavo::bleed
