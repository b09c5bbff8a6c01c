#pragma once

#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/compose/bleed_fill.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

// A print of a finished size in inches with `bleed_inches` added outside the trim.
// The resolution is what the source allows, at most 300, rounded down; the source
// is only ever shrunk, never cropped.
Result<PreparedImage> build_outer_bleed_image(const std::string& path, float print_width_inches,
                                              float print_height_inches, float bleed_inches, const BleedFill& fill = {});

// The same print saved to `destination` (as save_prepared_image saves), the
// file's rows encoded while the source is still being read; `progress`
// follows the save and can stop it (BleedJob::SaveProgress).
Result<SaveResult> save_outer_bleed_image(const std::string& path, std::string_view destination,
                                          float print_width_inches, float print_height_inches, float bleed_inches, const BleedFill& fill = {},
                                          BleedJob::SaveProgress progress = {});

}  // namespace orlavo::bleed
