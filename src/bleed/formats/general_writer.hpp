#pragma once

#include <string_view>

#include "base/failure.hpp"
#include "bleed/formats/save_target.hpp"
#include "bleed/image/image_rows.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/write/encoders.hpp"

namespace orlavo::bleed {

// The writer of every ordinary save: the format follows the destination's
// extension (ASCII case ignored) and the pixels are written as 8-bit gray or
// 8-bit RGB, composed over white where they have alpha (to_gray8_or_rgb8).
// `options.icc_profile` goes into the file only when it fits those pixels
// (icc_profile_for). Failures are kind img. Every refusal of the destination
// (settle_save_target) and of a format that needs a resolution (PDF) for an
// image without one comes before any file is touched; an existing
// destination survives every failure unchanged.
// `options.extension` and `options.title` are taken from the target.
Result<void> write_image_by_extension(std::string_view destination, RasterImage image, EncodeOptions options = {});

// The rows to a settled target (not the resolution PNG), encoded into the
// file as they are finished where the format can (its row's
// encodes_rows_as_ready; the rows are then Gray8 or Rgb8 and may be a ring),
// otherwise once they are all there. The folder must exist. Once
// `options.stop` is requested the file is abandoned (save_cancelled()) and the
// destination stays as it was.
Result<void> write_rows_to_target(const SaveTarget& target, const ImageRows& rows, EncodeOptions options);

}  // namespace orlavo::bleed
