#pragma once
// How the canvas around a picture is filled: the outermost rows and columns
// stretched outward, the picture mirrored across each trim line, one colour,
// or the picture's own content continued outward. The fills work on any
// picture rectangle inside any canvas, in the canvas's own pixel layout.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/pixel_transfer.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

enum class FillMode : std::uint8_t { Stretch, Mirror, Colour, Content };

struct BleedFill {
  FillMode mode = FillMode::Stretch;
  // Colour only: the colour given (sRGB, opaque), or none for the mean colour
  // of the picture's outermost band.
  std::optional<Rgba8Color> colour;

  bool operator==(const BleedFill&) const = default;
};

// "stretch", "mirror", "edge", "#RRGGBB" (either case) or "content"; nothing
// for anything else.
std::optional<BleedFill> parse_bleed_fill(std::string_view text);
// The text parse_bleed_fill reads back ("#rrggbb" in lower case).
std::string bleed_fill_name(const BleedFill& fill);
// Why a fill text was refused.
std::string bad_fill_message(std::string_view text);

// Where the picture lies on its canvas: columns [x0, x1), rows [y0, y1).
struct PictureRect {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;

  std::uint32_t width() const { return x1 - x0; }
  std::uint32_t height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Rows of pixels somewhere in memory: a canvas, or a picture.
struct PixelRows {
  std::uint8_t* data = nullptr;
  std::size_t row_bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  // Rows held: row y is at y mod slots (a ring of rows); 0: every row.
  std::uint32_t slots = 0;

  static PixelRows of(RasterImage& image) {
    return {image.bytes().data(), image.row_bytes(), image.width(), image.height(), image.layout()};
  }
  // Read-only use of a const image: the fills never write through a picture.
  static PixelRows of(const RasterImage& image) {
    return {const_cast<std::uint8_t*>(image.bytes().data()), image.row_bytes(), image.width(), image.height(),
            image.layout()};
  }
  std::uint8_t* row(std::uint32_t y) const { return data + std::size_t{slots == 0 ? y : y % slots} * row_bytes; }
  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const { return row(y) + x * bytes_per_pixel(layout); }
};

struct ContentBands;

// The picture's outer bands, all that the edge colour and the content fill
// read of it: `down` rows at the top and at the bottom over the full width,
// `across` columns on the left and on the right over the full height. A
// picture far larger than its bleed is never held whole for its fill.
class PictureEdges {
 public:
  // How deep the bands of the picture placed at `rect` on a canvas of
  // canvas_width × canvas_height must be for `fill`.
  static PictureEdges plan(const BleedFill& fill, std::uint32_t canvas_width, std::uint32_t canvas_height,
                           const PictureRect& rect);
  // Makes room for the bands; kind general when memory runs out.
  Result<void> allocate(PixelLayout layout);
  // Keeps what the bands hold of picture row y (width pixels in the layout).
  void take_row(const std::uint8_t* row, std::uint32_t y);
  // The bands of a picture held whole.
  static Result<PictureEdges> of(const BleedFill& fill, const PixelRows& picture, std::uint32_t canvas_width,
                                 std::uint32_t canvas_height, const PictureRect& rect);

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

// A fill ready to be laid around a picture on a canvas of a known size. The
// stretch, the mirror and a given colour need nothing of the picture
// beforehand; the edge colour and the content fill are worked out from the
// whole picture first (prepare_fill).
class FillPlan {
 public:
  FillPlan() = default;  // the stretch
  explicit FillPlan(const BleedFill& fill) : fill_(fill) {}

  // Whether prepare_fill must see the picture before any row is composed.
  static bool needs_picture(const BleedFill& fill) {
    return fill.mode == FillMode::Content || (fill.mode == FillMode::Colour && !fill.colour);
  }

  const BleedFill& fill() const { return fill_; }

  // How many of the picture's rows (from its top) must be on the canvas
  // before fill_above can run; fill_below reads as many rows from its bottom.
  std::uint32_t rows_needed(const PictureRect& picture) const;

  // The canvas pixels left and right of the picture in canvas row y (a row
  // of the picture, already on the canvas).
  void fill_sides(const PixelRows& canvas, const PictureRect& picture, std::uint32_t y) const;
  // The canvas rows above the picture, corners included; the picture's first
  // rows_needed rows are on the canvas with their sides filled.
  void fill_above(const PixelRows& canvas, const PictureRect& picture) const;
  // The canvas rows below the picture, corners included.
  void fill_below(const PixelRows& canvas, const PictureRect& picture) const;
  // Everything outside the picture, the picture being on the canvas.
  void fill_around(const PixelRows& canvas, const PictureRect& picture) const;

 private:
  friend Result<FillPlan> prepare_fill(const BleedFill&, const PictureEdges&, std::uint32_t, std::uint32_t,
                                       const PictureRect&, unsigned);

  BleedFill fill_;
  Rgba8Color colour_{};  // the edge colour once worked out
  std::shared_ptr<const ContentBands> content_;
};

// The plan of `fill` for `picture` (the picture's pixels, in the canvas's
// layout and as the canvas will hold them) placed at `rect` on a canvas of
// canvas_width × canvas_height. The content fill runs its four sides on up
// to `threads` threads (0: as many as the machine has, at most 2); the result
// is the same whatever the number. Kind general when memory runs out.
Result<FillPlan> prepare_fill(const BleedFill& fill, const PixelRows& picture, std::uint32_t canvas_width,
                              std::uint32_t canvas_height, const PictureRect& rect, unsigned threads = 0);

// prepare_fill from the picture's outer bands alone (PictureEdges::plan
// tells how deep they must be).
Result<FillPlan> prepare_fill(const BleedFill& fill, const PictureEdges& edges, std::uint32_t canvas_width,
                              std::uint32_t canvas_height, const PictureRect& rect, unsigned threads = 0);

// Where the picture lies in the source once resampled: a picture cut from a
// larger resampled image is the window of the rectangle's size at (x, y) of
// an image_width × image_height image. Zero sizes: the picture is the whole
// resampled image.
struct PictureCut {
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// prepare_fill for the picture that the source file at `source_path` gives
// once resampled (to the rectangle's size, or as `cut` says) and cut (read for
// this alone, beside the reading that composes the canvas; only its outer
// bands are kept). The source's own failure when it fails.
Result<FillPlan> prepare_fill_from_source(const BleedFill& fill, const std::string& source_path,
                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                          const PictureRect& rect, const PictureCut& cut = {});

}  // namespace orlavo::bleed
