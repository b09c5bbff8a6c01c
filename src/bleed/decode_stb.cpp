/*
 * Answers BMP, TGA and HDR decode requests with an image failure carrying a fixed message; the
 * file stays unread.
 */
#include "bleed/decoders.hpp"

namespace orlavo::bleed {

Result<RasterImage> decode_bmp(SourceFile&) { return std::unexpected(image_failure("decoder not built yet")); }
Result<RasterImage> decode_tga(SourceFile&) { return std::unexpected(image_failure("decoder not built yet")); }
Result<RasterImage> decode_hdr(SourceFile&) { return std::unexpected(image_failure("decoder not built yet")); }

}  // namespace orlavo::bleed
