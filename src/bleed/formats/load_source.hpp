#pragma once

#include <string>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/formats/source_policy.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

struct FormatRow;

// A source opened for reading, with its row of the format table.
struct OpenedSource {
  SourceFile file;
  const FormatRow* format;
};

// What every way of reading a source does first, with its failures in order:
// the file cannot be opened (io), the extension names no format, the format
// has no decoder (img).
Result<OpenedSource> open_source(const std::string& path, const DecodeLimits& limits);

// Opens the file, picks the decoder by extension alone and decodes the whole
// image, within the limits.
Result<RasterImage> load_source(const std::string& path, const DecodeLimits& limits = default_source_limits());

}  // namespace orlavo::bleed
