#pragma once
// TIFF files written by libtiff: strips or tiles, any compression, sample
// layout and orientation, with samples from a formula and, on request, a
// damaged middle strip.

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/row_reading.hpp"

namespace orlavo::test {

using Bytes = std::vector<std::uint8_t>;

// RunsOn: a Deflate strip whose data goes on past the strip's end in one
// long repeat, which libtiff accepts though its inflater stops before the
// repeat and leaves the rest of the strip unwritten.
enum class Damage { None, ShortStrip, GarbageStrip, RunsOn };

struct TiffSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t samples = 3;
  std::uint16_t bits = 8;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;  // the kind of the sample after the colour, when there is one
  std::uint32_t rows_per_strip = 0;              // 0: every row in one strip
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t predictor = PREDICTOR_NONE;
  bool tiled = false;
  bool separate_planes = false;
  std::uint16_t orientation = 0;  // 0: no tag
  Bytes icc_profile = {};
  Damage damage = Damage::None;  // done to the middle strip
};

void write_tiff_file(const std::string& path, const TiffSpec& spec);

// TIFF files of every kind the row reader streams or decodes whole, for its contract.
std::vector<MadeFile> tiff_made_files();

}  // namespace orlavo::test
