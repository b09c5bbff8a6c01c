#pragma once
// A TIFF source decoded a band of rows at a time. It accepts and refuses
// exactly what decode_tiff does, with the same texts, and gives the same
// pixels, layout and ICC profile.

#include <memory>

#include "base/failure.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

// Reads the file's bytes and its first directory (the size limit applies
// here, before any pixel is decoded). Upright strips whose samples are
// already in the image's layout are decoded one strip at a time as rows are
// asked for; tiles, separate planes, samples that need converting and any
// other orientation are decoded whole and handed out from memory.
Result<std::unique_ptr<RowSource>> open_tiff_rows(SourceFile file);

}  // namespace orlavo::bleed
