#pragma once

#include <cstdint>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

// dpi × 39.37 in single precision, truncated; saturates at the 32-bit limit.
// 300 dpi give 11811.
std::uint32_t pixels_per_metre(std::uint32_t dpi);

// An 8-bit RGBA PNG whose pHYs chunk carries the print resolution: signature,
// IHDR, pHYs, IDAT…, IEND and no other chunk. The image must be Rgba8.
// Failures: the file cannot be created, kind io; the header cannot be written,
// general "Failed to write_header. …"; another layout, general "Failed to
// convert to rgba8."; the pixels cannot be written, general "Failed to
// write_image_data. …". An existing destination survives every failure.
Result<void> write_png_with_resolution(std::string_view destination, const PreparedImage& prepared);

}  // namespace orlavo::bleed
