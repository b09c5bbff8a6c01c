#pragma once
// How the canvas around a picture is filled: the outermost rows and columns
// stretched outward, the picture mirrored across each trim line, one colour,
// or the picture's own content continued outward. The fills work on any
// picture rectangle inside any canvas, in the canvas's own pixel layout.

#include <cstdint>
#include <stop_token>
#include <memory>

#include "base/failure.hpp"
#include "bleed/compose/content_fill.hpp"
#include "bleed/compose/fill_choice.hpp"
#include "bleed/compose/picture_edges.hpp"
#include "bleed/compose/pixel_rows.hpp"
#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bleed {

struct ContentBands;

// Canvas rows [from, to).
struct RowSpan {
  std::uint32_t from = 0;
  std::uint32_t to = 0xFFFFFFFFu;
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
  std::uint32_t rows_needed(const Rect& picture) const;

  // The canvas pixels left and right of the picture in canvas row y (a row
  // of the picture, already on the canvas).
  void fill_sides(const PixelRows& canvas, const Rect& picture, std::uint32_t y) const;
  // The canvas rows above the picture, corners included; the picture's first
  // rows_needed rows are on the canvas with their sides filled. With a span,
  // only those of its canvas rows (each row is made alone, so parts can be
  // made at once).
  void fill_above(const PixelRows& canvas, const Rect& picture, RowSpan rows = {}) const;
  // The canvas rows below the picture, corners included.
  void fill_below(const PixelRows& canvas, const Rect& picture, RowSpan rows = {}) const;
  // Everything outside the picture, the picture being on the canvas.
  void fill_around(const PixelRows& canvas, const Rect& picture) const;

 private:
  // Canvas rows [from, to), all above or all below the picture: `edge` is
  // the picture's row the stretch repeats there, `band` the made rows of the
  // content fill (its first row at canvas row `from`).
  void fill_ends(const PixelRows& canvas, const Rect& picture, std::uint32_t from, std::uint32_t to,
                 std::uint32_t edge, const RasterImage* band, RowSpan rows) const;

  friend Result<FillPlan> prepare_fill(const BleedFill&, const PictureEdges&, std::uint32_t, std::uint32_t,
                                       const Rect&, unsigned, std::stop_token, const FillShare&);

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
                              std::uint32_t canvas_height, const Rect& rect, unsigned threads = 0);

// prepare_fill from the picture's outer bands alone (PictureEdges::plan
// tells how deep they must be).
// A content fill being made gives up once `stop` is requested (save_cancelled())
// and tells `done` its share done as it goes.
Result<FillPlan> prepare_fill(const BleedFill& fill, const PictureEdges& edges, std::uint32_t canvas_width,
                              std::uint32_t canvas_height, const Rect& rect, unsigned threads = 0,
                              std::stop_token stop = {}, const FillShare& done = {});

}  // namespace orlavo::bleed
