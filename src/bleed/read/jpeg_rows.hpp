#pragma once
// A JPEG source decoded a band of scanlines at a time (libjpeg's scanline
// API), reading the file as it goes. It accepts and refuses exactly what
// decode_jpeg does, with the same texts, and gives the same pixels.

#include <memory>

#include "base/failure.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

// Reads the header (the size limit applies here, before any pixel is decoded);
// the rows come as Gray8 or Rgb8 (CMYK converted as decode_jpeg does). The
// source takes the file over.
Result<std::unique_ptr<RowSource>> open_jpeg_rows(SourceFile file);

// The same rows decoded at 1/2, 1/4 or 1/8 of the size (libjpeg's DCT
// scaling; each side rounded up): the smallest of those at least as large as
// `wanted` answers, or the whole size. The pixels are libjpeg's scaled decode,
// not the whole decode resampled.
Result<ReducedRows> open_jpeg_rows_reduced(SourceFile file, const ReducedSize& wanted);

}  // namespace orlavo::bleed
