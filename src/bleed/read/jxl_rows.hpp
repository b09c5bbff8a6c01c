#pragma once
// A JPEG XL source, handed out a band of rows at a time: the file is read as
// the decoder asks for it and the decoder's rows (its image-out callback, in
// any order) are kept only until they are whole and handed on. The picture is
// turned upright by its orientation, and its colour comes with it as an ICC
// profile (the embedded one, or one describing its encoded colour). 8-bit
// samples stay 8-bit, deeper integers become 16-bit, floating point stays
// float (gray float as RGB float); an animation gives its first frame.

#include <memory>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/read/decoders.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

// Reads up to the first frame's pixels; the size limits apply here.
Result<std::unique_ptr<RowSource>> open_jxl_rows(SourceFile file);

// The size and layout from the header, no pixel decoded.
Result<HeaderSize> read_jxl_header_size(SourceFile& file);

// The whole picture, from the same rows.
Result<RasterImage> decode_jxl(SourceFile& file);

}  // namespace orlavo::bleed
