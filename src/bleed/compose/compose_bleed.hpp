#pragma once
// The output canvas: the image in the middle, its outermost rows and columns
// stretched out through the bleed, and crop marks in the four corners.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/failure.hpp"
#include "base/work_crew.hpp"
#include "bleed/compose/bleed_fill.hpp"
#include "bleed/compose/pixel_rows.hpp"
#include "bleed/image/pixel_transfer.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

struct BleedLayout {
  std::uint32_t vertical_bleed = 0;    // rows above the picture (and below it, unless bottom_bleed says otherwise)
  std::uint32_t horizontal_bleed = 0;  // columns left of the picture (and right of it, unless right_bleed says otherwise)
  std::int8_t mark_thickness = 3;
  Rgba8Color mark_color{220, 220, 220, 255};
  BleedFill fill = {};
  // Uneven bleed: columns right of the picture and rows below it.
  std::optional<std::uint32_t> right_bleed = {};
  std::optional<std::uint32_t> bottom_bleed = {};
  // The image handed in may be larger than the picture shown (cut to fill
  // the trim): columns left out on the left, rows left out at the top, and
  // the size shown (0: the image's own width or height).
  std::uint32_t cut_x = 0;
  std::uint32_t cut_y = 0;
  std::uint32_t shown_width = 0;
  std::uint32_t shown_height = 0;
  // Where the cut goes when it is not the picture's edge (a picture inside a
  // larger trim, or one that already has its bleed); the crop marks sit
  // outside its corners. Nothing: the picture's edge.
  std::optional<Rect> trim = {};
  bool marks = true;

  std::uint32_t right() const { return right_bleed.value_or(horizontal_bleed); }
  std::uint32_t bottom() const { return bottom_bleed.value_or(vertical_bleed); }
};

// The failure of a canvas wider or taller than 2^32 - 1 pixels.
inline const std::string kCanvasTooLarge =
    "Could not copy source image into destination: The Image's dimensions are either too small or too large";

inline constexpr std::int8_t kCropMarkThickness = 3;
inline constexpr Rgba8Color kCropMarkColor{220, 220, 220, 255};

// Writes `color` into columns [min(x0,x1), max(x0,x1)) and rows [min(y0,y1), max(y0,y1)),
// each position clamped to the canvas's last column and row.
void fill_rect(RasterImage& canvas, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               Rgba8Color color);

// How one canvas row is made from one row of the picture: the picture row
// (image_width pixels) in the middle, its first and last pixels stretched
// through the left and right bleed, and the crop marks' parts on that row.
// The picture row of a canvas row is picture_row_of's: the first row for the
// rows above the picture, the last for those below. `out` is the canvas row
// (of the canvas's width and the layout).
std::uint32_t picture_row_of(std::uint32_t canvas_y, std::uint32_t image_height, const BleedLayout& bleed);
void compose_canvas_row(std::uint8_t* out, std::uint32_t canvas_y, const std::uint8_t* picture_row,
                        std::uint32_t image_width, std::uint32_t image_height, PixelLayout layout,
                        const BleedLayout& bleed);

// The output canvas of an image of a known size, composed a band of the
// image's rows at a time, top to bottom, as the rows become final: each
// canvas row is written once, with the crop marks over it.
class BleedCanvas {
 public:
  // Kind general when the canvas would be wider or taller than 2^32 - 1 pixels
  // or cannot be had. With `ring_rows` (at least rows_for_fill) below the
  // canvas's height, only that many rows are held, canvas row y in ring row
  // y mod ring_rows, and the canvas is composed by compose_image_row.
  static Result<BleedCanvas> create(std::uint32_t image_width, std::uint32_t image_height, PixelLayout layout,
                                    const BleedLayout& bleed, std::uint32_t ring_rows = 0);

  // The canvas's size, or nothing when a side would pass 2^32 - 1 pixels.
  struct Size {
    std::uint32_t width;
    std::uint32_t height;
  };
  static std::optional<Size> size_of(std::uint32_t image_width, std::uint32_t image_height, const BleedLayout& bleed);

  // The fewest rows a ring must hold for `fill` laid as `bleed` says: the
  // bleed above with the picture's rows its fill reads, or the picture's
  // last rows that the fill below reads with the bleed below.
  static std::uint32_t rows_for_fill(std::uint32_t image_width, std::uint32_t image_height, const BleedLayout& bleed,
                                     const FillPlan& fill);

  // Told before canvas rows are written into a ring: true once every row
  // below `end` may be written (the rows that held their ring rows are done
  // with); false: composing stops.
  using RoomFor = std::function<bool(std::uint32_t end)>;
  // Image row `y` (rows come top to bottom, each once) composed into the
  // canvas, and whatever it finishes: the bleed above once the picture rows
  // the fill reads are there, the bleed below with the picture's last row,
  // the crop marks on each row as it is finished. Returns how many canvas
  // rows from the top are final (a picture row the fill below reads is final
  // only with it), or nothing when `room` said stop. Before the bleed below,
  // `room` is asked with the rows final so far already final_rows().
  std::optional<std::uint32_t> compose_image_row(const std::uint8_t* image_row, std::uint32_t y, const RoomFor& room);
  // Image rows [first, first + rows.size()) composed as compose_image_row
  // composes them one by one, the same pixels, with `room` asked once for the
  // whole batch; the rows, their sides, the bleed above and below and the
  // crop marks shared out on `crew` when given.
  std::optional<std::uint32_t> compose_image_rows(std::span<const std::uint8_t* const> rows, std::uint32_t first,
                                                  const RoomFor& room, WorkCrew* crew);
  // How many canvas rows from the top are final (compose_image_row).
  std::uint32_t final_rows() const { return final_rows_; }
  // Canvas row y, while the ring holds it.
  const std::uint8_t* row(std::uint32_t y) const { return rows_.row(y); }
  // Where the canvas's rows are held (the whole canvas, or the ring).
  const RasterImage& memory() const { return canvas_; }

  // "Final image size is WxH. bh=… bv=…"
  void log_size() const;

  // The canvas rows of image rows up to `end` (of the image's size and layout;
  // rows before the last call's end are not read again), and of the top band
  // with the first and the bottom band with the last. Returns how many canvas
  // rows from the top are now final.
  std::uint32_t compose_rows(const RasterImage& image, std::uint32_t end);
  std::uint32_t finished_rows() const;
  bool finished() const { return done_; }

  std::uint32_t width() const { return rows_.width; }
  std::uint32_t height() const { return rows_.height; }

  // The fill worked out from the picture beforehand (prepare_fill), for the
  // fills that need it; the others come from the layout.
  void use_fill(FillPlan plan) { fill_ = std::move(plan); }

  // The canvas, whole or not. Once taken, rows are still composed into its
  // memory: whoever holds it keeps it until the last row is composed.
  RasterImage take() && { return std::move(canvas_); }
  RasterImage take_while_composing() { return std::move(canvas_); }

 private:
  BleedCanvas(RasterImage canvas, PixelRows rows, std::uint32_t image_width, std::uint32_t image_height,
              const BleedLayout& bleed)
      : canvas_(std::move(canvas)), rows_(rows), image_width_(image_width), image_height_(image_height), bleed_(bleed),
        fill_(bleed.fill) {}

  std::uint32_t shown_width() const { return bleed_.shown_width != 0 ? bleed_.shown_width : image_width_; }
  std::uint32_t shown_height() const { return bleed_.shown_height != 0 ? bleed_.shown_height : image_height_; }

  RasterImage canvas_;
  PixelRows rows_;
  std::uint32_t image_width_;
  std::uint32_t image_height_;
  BleedLayout bleed_;
  FillPlan fill_;
  std::uint32_t image_rows_ = 0;  // image rows composed so far
  bool top_done_ = false;
  bool done_ = false;
  std::uint32_t final_rows_ = 0;  // canvas rows final so far (compose_image_row)
};

// The whole canvas at once. Kind general when the canvas is too large.
Result<RasterImage> compose_bleed(const RasterImage& image, const BleedLayout& layout);

}  // namespace orlavo::bleed
