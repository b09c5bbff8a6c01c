#pragma once
// The separable Lanczos3 resampler behind exact_resize, with the knobs that
// tests and benchmarks need.

#include <functional>
#include <span>
#include <stop_token>

#include "base/failure.hpp"
#include "base/work_crew.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"

namespace orlavo::bleed {

enum class PassOrder {
  Automatic,        // the cheaper one for the sizes at hand
  VerticalFirst,    // filter source columns, then each resulting row
  HorizontalFirst,  // filter source rows, then down the resulting columns
};

struct ResampleOptions {
  unsigned threads = 0;  // 0: as many as the work is worth, up to the CPU's count
  PassOrder order = PassOrder::Automatic;
  // The streamed resamplers stop between rows once this is requested, failing
  // with kind general kStoppedOnRequest (the source is then not read to its end).
  std::stop_token stop = {};
  // The streamed resamplers' threads, when the caller keeps its own for the
  // whole save (nothing: started for the resize and ended with it). Rows are
  // shared out the same either way.
  WorkCrew* crew = nullptr;
};

inline const std::string kStoppedOnRequest = "Stopped on request";

// Fills `target` with the Lanczos3 resampling of `source`. Both must be
// non-empty and share a layout. Samples are accumulated in float and rounded
// once, at the end; integer layouts are clamped to their range there, float
// layouts keep whatever the filter gives (its overshoot included), since float
// images may legitimately hold values outside 0..1. The result does not depend
// on the thread count. Kind general "Memory limit exceeded" when the working
// memory would exceed the image limit or cannot be had.
Result<void> lanczos_resample(const RasterImage& source, RasterImage& target, ResampleOptions options = {});

// The same resampling, bit for bit, of a source read row by row: a second
// thread decodes ahead while this one filters, and only the rows in reach of
// the filter are held. Every row of the source is read, and its end checked,
// even when the filter needs no more; a decoding failure is returned as it
// came. The rows are made a few at a time, shared out among options.threads
// threads (0: as many as the work is worth, up to usable_cores()).
// `finished`, when given, is called on this thread each time another row of
// the target is final, with the count of final rows from the top.
using RowsFinished = std::function<void(const RasterImage& target, std::uint32_t rows)>;
Result<void> lanczos_resample_rows(RowSource& source, RasterImage& target, ResampleOptions options = {},
                                   const RowsFinished& finished = {});

// Every row of `source` handed out `batch` rows at a time (rows [first,
// first + rows.size()), valid during the call), decoded a few batches ahead
// on a second thread; the source's end is checked, and a decoding failure is
// returned as it came (rows before it may have been handed out). Once `stop`
// is requested it ends between batches with kind general kStoppedOnRequest.
using RowsRead = std::function<void(std::span<const std::uint8_t* const> rows, std::uint32_t first)>;
Result<void> read_rows_ahead(RowSource& source, std::uint32_t batch, const RowsRead& rows, std::stop_token stop = {});

// Rows of which only the outer bands are wanted: the first and last `down`
// rows whole, every other row only its first and last `across` pixels. None
// (`down` at least half the height, or `across` half the width) wants all.
struct OuterBands {
  std::uint32_t down = 0xFFFFFFFFu;
  std::uint32_t across = 0xFFFFFFFFu;
};

// The same resampling to a target `height` rows high of which `ring` holds
// the last ring.height() rows made: row y is ring row y mod ring.height().
// `finished` is told after each row, which stays in the ring until
// ring.height() more rows are made. With `bands`, the pixels of a row that
// the bands leave out are not made (what the ring holds there is
// unspecified); those made are the same as without.
Result<void> lanczos_resample_rows_into(RowSource& source, RasterImage& ring, std::uint32_t height,
                                        const RowsFinished& finished, OuterBands bands = {},
                                        std::stop_token stop = {});

// The same, told once per batch of rows made at once: rows [from, to) are in
// the ring (row y in ring row y mod ring.height()) until the next batch is
// made. The batch is at most ring.height() rows (and at most 32). The rows
// are made on options.crew when given.
using BatchFinished = std::function<void(const RasterImage& ring, std::uint32_t from, std::uint32_t to)>;
Result<void> lanczos_resample_batches_into(RowSource& source, RasterImage& ring, std::uint32_t height,
                                           const BatchFinished& finished, OuterBands bands = {},
                                           const ResampleOptions& options = {});

}  // namespace orlavo::bleed
