/*
 * Answers each request for PNG pixels or a PNG size with an image failure carrying a fixed
 * message; the input stays unread.
 */
#include "bleed/decoders.hpp"

namespace orlavo::bleed {

Result<RasterImage> decode_png(SourceFile&) { return std::unexpected(image_failure("decoder not built yet")); }
Result<RasterImage> decode_png_bytes(std::span<const std::uint8_t>) { return std::unexpected(image_failure("decoder not built yet")); }
Result<ImageSize> read_png_size(SourceFile&) { return std::unexpected(image_failure("decoder not built yet")); }

}  // namespace orlavo::bleed
