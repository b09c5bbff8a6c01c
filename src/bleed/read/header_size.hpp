#pragma once
// Image sizes from a file's header alone, for planning work before any pixel
// is decoded: the size the format's decoder will give (turned upright, as the
// JPEG and TIFF decoders turn a source by the orientation it records), and the
// bytes its decoded samples will take (exact where the header tells the
// decoder's layout, otherwise the most the decoder can make of it).
//
// Each reader fails as its decoder would on a header it cannot read (kind img
// with the library's own text where the decoder passes that on); a file that
// passes here may still fail to decode further on.

#include <cstdint>

#include "base/failure.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

struct HeaderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t sample_bytes = 0;  // what the decoded samples take
};

Result<HeaderSize> read_png_header_size(SourceFile& file);
// Reads the file through its first scan header only: 64 KiB, more when the
// metadata before the scan is larger.
Result<HeaderSize> read_jpeg_header_size(SourceFile& file);
Result<HeaderSize> read_webp_header_size(SourceFile& file);
// Reads the first directory's tags, wherever in the file it is, and nothing else.
Result<HeaderSize> read_tiff_header_size(SourceFile& file);
Result<HeaderSize> read_qoi_header_size(SourceFile& file);
Result<HeaderSize> read_farbfeld_header_size(SourceFile& file);

}  // namespace orlavo::bleed
