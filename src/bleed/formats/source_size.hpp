#pragma once
// The size a source will decode to, for planning before the work: from the
// header alone for PNG, JPEG, WebP, TIFF, QOI and farbfeld; the other formats
// (small or rare sources) are decoded once to be measured.

#include <string>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/formats/source_policy.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

// Fails as load_source does for a file that cannot be opened, an unknown
// extension or a format without a decoder, and as the format's decoder does
// for a header it cannot read.
Result<HeaderSize> read_source_size(const std::string& path, const DecodeLimits& limits = default_source_limits());

}  // namespace orlavo::bleed
