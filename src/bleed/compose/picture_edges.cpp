/*
 * Keeps copies of a picture's outer bands so that a fill can look up edge pixels without the whole
 * picture. plan sets the depths, allocate sizes the buffers for a layout, take_row copies each
 * row's share, and pixel reads it back; they must run in that order. The top and bottom bands hold
 * full rows, the left and right ones a short piece of every row, so the corners are stored twice.
 */
#include "bleed/compose/picture_edges.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "bleed/compose/content_fill.hpp"

namespace orlavo::bleed {

PictureEdges PictureEdges::plan(const BleedFill& fill, std::uint32_t canvas_width, std::uint32_t canvas_height,
                                const Rect& rect) {
  PictureEdges edges;
  edges.width_ = rect.width;
  edges.height_ = rect.height;
  if (fill.mode == FillMode::Colour && !fill.colour) {
    edges.across_ = std::min(kEdgeBand, edges.width_);
    edges.down_ = std::min(kEdgeBand, edges.height_);
  } else if (fill.mode == FillMode::Content) {
    // The wider of the left and right bleeds: a canvas of 1100 with the rectangle from 40 to 1040
    // leaves 40 and 60, so 60. The min gives 0 where the rectangle reaches past the canvas.
    const std::uint32_t sides = std::max(rect.x, canvas_width - std::min(canvas_width, rect.x_end()));
    const std::uint32_t ends = std::max(rect.y, canvas_height - std::min(canvas_height, rect.y_end()));
    edges.across_ = content_known_depth(sides, edges.width_);
    edges.down_ = content_known_depth(ends, edges.height_);
  }
  return edges;
}

Result<void> PictureEdges::allocate(PixelLayout layout) try {
  layout_ = layout;
  pixel_bytes_ = bytes_per_pixel(layout);
  const std::size_t full = std::size_t{width_} * pixel_bytes_;
  const std::size_t side = std::size_t{across_} * pixel_bytes_;
  top_.assign(full * down_, 0);
  bottom_.assign(full * down_, 0);
  left_.assign(side * height_, 0);
  right_.assign(side * height_, 0);
  return {};
} catch (const std::bad_alloc&) {
  return std::unexpected(general_failure("Memory limit exceeded"));
}

void PictureEdges::take_row(const std::uint8_t* row, std::uint32_t y) {
  const std::size_t full = std::size_t{width_} * pixel_bytes_;
  const std::size_t side = std::size_t{across_} * pixel_bytes_;
  if (y < down_) {
    std::memcpy(top_.data() + y * full, row, full);
  }
  // Not an else: in a picture 10 high with bands of 6, rows 4 and 5 belong to both. Adding down_
  // instead of subtracting it from height_ avoids an unsigned wrap.
  if (y + down_ >= height_) {
    std::memcpy(bottom_.data() + (y + down_ - height_) * full, row, full);
  }
  if (side > 0) {
    std::memcpy(left_.data() + y * side, row, side);
    std::memcpy(right_.data() + y * side, row + full - side, side);
  }
}

Result<PictureEdges> PictureEdges::of(const BleedFill& fill, const PixelRows& picture, std::uint32_t canvas_width,
                                      std::uint32_t canvas_height, const Rect& rect) {
  PictureEdges edges = plan(fill, canvas_width, canvas_height, rect);
  // The buffers and their indexing follow the picture's own size, while the band depths stay as
  // planned from the rectangle.
  edges.width_ = picture.width;
  edges.height_ = picture.height;
  if (auto made = edges.allocate(picture.layout); !made) {
    return std::unexpected(made.error());
  }
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    edges.take_row(picture.row(y), y);
  }
  return edges;
}

const std::uint8_t* PictureEdges::pixel(std::uint32_t x, std::uint32_t y) const {
  const std::size_t full = std::size_t{width_} * pixel_bytes_;
  if (y < down_) {
    return top_.data() + y * full + x * pixel_bytes_;
  }
  if (y + down_ >= height_) {
    return bottom_.data() + (y + down_ - height_) * full + x * pixel_bytes_;
  }
  const std::size_t side = std::size_t{across_} * pixel_bytes_;
  if (x < across_) {
    return left_.data() + y * side + x * pixel_bytes_;
  }
  // Whatever is left is taken to lie in the right band, so callers must not ask for a pixel of the
  // middle. With a width of 1000 and bands of 50, x 970 is the band's pixel 20.
  return right_.data() + y * side + (x + across_ - width_) * pixel_bytes_;
}

}  // namespace orlavo::bleed
