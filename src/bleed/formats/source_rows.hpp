#pragma once

#include <memory>
#include <string>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/formats/source_policy.hpp"
#include "bleed/image/row_source.hpp"

namespace orlavo::bleed {

// The source at `path` as rows: a band at a time where the format table has a
// row decoder for it, otherwise decoded whole and handed out from memory. The
// same pixels, failures and order of failures as load_source.
Result<std::unique_ptr<RowSource>> open_source_rows(const std::string& path, const DecodeLimits& limits = default_source_limits());

// The source at `path` for a view that needs fewer pixels: decoded at a
// reduced size where its format does that cheaply (at least what `wanted`
// asks), otherwise as open_source_rows opens it; the source's own size beside.
Result<ReducedRows> open_reduced_source_rows(const std::string& path, const ReducedSize& wanted,
                                             const DecodeLimits& limits = default_source_limits());

}  // namespace orlavo::bleed
