#pragma once
// The steps both bleed modes share once the source is open and the print is
// planned: resample the source to the image size, lay it on its canvas with
// the bleed and the crop marks, and either hand the result back or save it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/print_colour.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/image/prepared_image.hpp"
#include "bleed/image/print_record.hpp"
#include "bleed/image/row_source.hpp"

namespace orlavo::bleed {

struct BleedJob {
  std::unique_ptr<RowSource> source;
  std::uint32_t image_width = 0;   // the source resampled to this size
  std::uint32_t image_height = 0;
  BleedLayout layout;
  // What the file records, from the plan and the source.
  PrintRecord record;
  // Called once the source is resampled (with the picture's size), before the
  // canvas's size is logged.
  std::function<void(std::uint32_t width, std::uint32_t height)> after_resize = {};
  // A save's progress and its stop. `on_rows` is told (0, 0) as the save
  // begins, then, on the saving threads, how many canvas rows are done (encoded where the file is written as rows
  // come, composed where the whole canvas is kept), in steps of about 1 % and
  // the last row, never going back. Once `stop` is requested the save ends as
  // soon as it can with save_cancelled(), the destination as it was.
  struct SaveProgress {
    std::function<void(std::uint32_t rows_done, std::uint32_t rows_total)> on_rows;
    std::stop_token stop;
  };
  SaveProgress progress = {};
  // The print's colour: CMYK through an output condition, PDF/X; nothing:
  // the picture's own colours, as they are.
  // (The record says what the file holds: CMYK, the PDF/X, its condition.)
  std::optional<PrintColour> colour = {};
};

// The composed image, whole. The job's `progress` is told (0, 0) as it
// begins, then the canvas rows as the picture is resampled (in the share of
// its rows resampled so far) and the last once the canvas is composed; once
// its `stop` is requested the build ends with save_cancelled().
Result<PreparedImage> build_bleed_image(BleedJob job);

// The composed image saved to `destination` as save_prepared_image saves it,
// the encoder starting on the canvas rows that are final while the source is
// still being decoded and resampled. A failure of the source comes first, as
// in build_bleed_image; the destination is then left as it was. Formats that
// encode rows as they are finished get the canvas a ring of rows at a time
// (the canvas and the resampled picture are never held whole); the others the
// whole canvas. An exception on the way is answered as a failure ("Not enough
// memory" when memory ran out).
Result<SaveResult> save_bleed_image(BleedJob job, std::string_view source_path, const SaveTarget& target);

// The canvas's pixels in `region` (clamped to the canvas; kind general when
// nothing of it is on the canvas), at the print's own resolution, exactly as
// save_bleed_image writes them: the source is resampled and composed a row at
// a time into a ring of canvas rows, and only the region's pixels are kept.
// Reading stops once the region's last row is final. A fill worked out from
// the picture is kept for the next region of the same file and print (one
// at a time), so that panning does not work it out again. `wanted`, when given, is
// asked as rows are composed: once it answers false the work ends with
// kind superseded and `superseded_text`.
Result<PreparedImage> build_bleed_region(BleedJob job, std::string_view source_path, Rect region,
                                         const std::function<bool()>& wanted, std::string_view superseded_text);

}  // namespace orlavo::bleed
