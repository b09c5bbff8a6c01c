#pragma once
// A source image handed out top to bottom, some rows at a time, so that the
// steps after decoding can start before the whole image exists.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/failure.hpp"
#include "bleed/image/pixel_layout.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// The contract every source keeps is kept here, in the non-virtual
// read_rows() and finish(): rows are handed out in order and never past the
// last, the end is checked once after the last row, and the first failure is
// final (every later call answers it again). A format implements only
// read_next_rows() and read_end().
class RowSource {
 public:
  virtual ~RowSource() = default;

  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual PixelLayout layout() const = 0;
  std::size_t row_bytes() const { return std::size_t{width()} * bytes_per_pixel(layout()); }

  // Writes the next rows.size() rows, in order, one into each pointer (each
  // with room for row_bytes()). Asking for more rows than are left fails
  // (kind general, nothing written).
  Result<void> read_rows(std::span<std::uint8_t* const> rows);

  // After the last row: whatever the format keeps after the pixels is read
  // and checked, so a damaged end fails here as it would in a whole decode.
  // Asked before the last row it fails (kind general); asked again after it
  // succeeded it succeeds without reading anything.
  Result<void> finish();

  // How many rows have been handed out.
  std::uint32_t rows_read() const { return rows_read_; }

  // The source's embedded ICC profile, unchanged; empty when it has none.
  virtual std::span<const std::uint8_t> icc_profile() const { return {}; }

  // A source that is already one image in memory, no row read yet, hands it
  // over whole (then it has no rows left); any other gives nothing.
  virtual std::optional<RasterImage> take_image() { return std::nullopt; }

  // A source that is drawn rather than decoded (an SVG document, a PDF page)
  // makes its rows at any size: asked before its first row, it switches to
  // width × height and answers true, so whoever resamples it reads the rows
  // at the size wanted instead of enlarging or shrinking pixels. Any other
  // source, a source already read from, and a size beyond the drawing's
  // limit answer false and keep their size.
  virtual bool render_at(std::uint32_t /*width*/, std::uint32_t /*height*/) { return false; }

 protected:
  // The next rows.size() rows, never more than are left; called only while
  // no failure has happened.
  virtual Result<void> read_next_rows(std::span<std::uint8_t* const> rows) = 0;
  // Once, after the last row, while no failure has happened.
  virtual Result<void> read_end() { return {}; }
  // For take_image(): from now on the source has no rows left.
  void mark_all_rows_read() { rows_read_ = height(); }

 private:
  Result<void> keep(Result<void> result);

  std::uint32_t rows_read_ = 0;
  bool finished_ = false;
  std::optional<Failure> failure_;
};

// A reduced decode, for a view that needs fewer pixels than the source has:
// told the source's own size (upright), it answers the least width and height
// the decoded rows must have.
using ReducedSize = std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t width, std::uint32_t height)>;

// Rows of a source decoded at a reduced size (or its own), and the source's own size, upright.
struct ReducedRows {
  std::unique_ptr<RowSource> rows;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
};

// Rows of an image already decoded; the image is taken over.
std::unique_ptr<RowSource> rows_of(RasterImage image);

// Every row of `source` read and dropped, then `finish` checked: a whole
// decode without keeping the image.
Result<void> discard_all_rows(RowSource& source);

// Every row of `source` into `image` (of the source's size and layout), then
// `finish` checked.
Result<void> read_all_rows(RowSource& source, RasterImage& image);

}  // namespace orlavo::bleed
