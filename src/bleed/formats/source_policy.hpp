#pragma once
// What this process reads, as run-time values: the source limits every
// reading uses unless its caller passes its own, and the formats whose readers
// may run. Set once at start-up (orlavo-batch's --max-pixels,
// --max-source-memory and --formats), before any source is opened; each value
// is kept atomically, so a reader on another thread sees one or the other.

#include <span>

#include "bleed/formats/format_table.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

void set_default_source_limits(const DecodeLimits& limits);
DecodeLimits default_source_limits();

// Only these formats' readers run; an empty list allows every reader again.
void allow_only_source_formats(std::span<const ImageFormat> formats);
bool source_format_allowed(ImageFormat format);

}  // namespace orlavo::bleed
