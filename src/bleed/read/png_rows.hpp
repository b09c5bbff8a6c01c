#pragma once
// A PNG source decoded a band of rows at a time, reading the file as it goes.
// It accepts and refuses exactly what decode_png does, with the same texts,
// and gives the same pixels, layout and ICC profile.

#include <memory>

#include "base/failure.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

// Reads the chunks before the pixel data (the size limit applies here, before
// any pixel is decoded). An interlaced image only settles with its last pass,
// so it is decoded whole and handed out from memory. The source takes the
// file over.
Result<std::unique_ptr<RowSource>> open_png_rows(SourceFile file);

}  // namespace orlavo::bleed
