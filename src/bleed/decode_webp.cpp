/*
 * Answers a WebP decode request with a fixed image failure, its input unread.
 */
#include "bleed/decoders.hpp"

namespace orlavo::bleed {

Result<RasterImage> decode_webp(SourceFile&) { return std::unexpected(image_failure("decoder not built yet")); }

}  // namespace orlavo::bleed
