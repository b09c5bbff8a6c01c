#pragma once
// The parts of the TIFF decoder that the TIFF row source shares: the file
// opened through libtiff over its bytes in memory, the header and the plan
// for samples that need no conversion, and the steps of the whole decode.
// Only the TIFF readers include this.

#include <tiffio.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/codec/tiff_io.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed::tiff {

struct TiffHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;
  std::uint16_t bits = 1;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = 0;
  bool has_photometric = false;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t first_extra = EXTRASAMPLE_UNSPECIFIED;
  bool has_extra = false;
};

// How samples that libtiff hands over unchanged map onto one of our layouts.
struct DirectPlan {
  PixelLayout layout = PixelLayout::Rgb8;
  // For each output channel, the index of the file's sample that fills it.
  std::array<std::uint16_t, 4> source_sample{};
  bool premultiplied = false;
  // 16-bit float samples, widened to the float layout as they are copied.
  bool half = false;
};

// The first directory of an open file, its header read. The file's bytes and
// libtiff's view of them stay where they are for as long as this lives.
struct OpenedTiff {
  FileBytes bytes;
  std::unique_ptr<TiffStream> memory;
  TiffHandle tif;
  TiffHeader header;
  // Set when the samples keep their layout; otherwise libtiff's RGBA reader converts them.
  std::optional<DirectPlan> plan;
};

// Reads the rest of the file and opens it; fails as decode_tiff fails before any pixel.
Result<OpenedTiff> open_tiff(SourceFile& file);

// The whole image of an opened file, upright and with its ICC profile: what decode_tiff gives.
Result<RasterImage> decode_opened(OpenedTiff& opened, const DecodeLimits& limits);

// The strip height when the file is in strips whose samples are already in
// the plan's layout order, so each strip decodes straight into image rows;
// nothing for tiles, separate planes, reordered or widened samples, or an
// unusable strip size.
std::optional<std::uint32_t> in_place_strip_rows(TIFF* tif, const TiffHeader& header, const DirectPlan& plan);

// Decodes the strip that starts at row `top` (`rows` rows of `row_bytes`) into
// `out`; bytes a short strip leaves out are zero, whatever `out` held before.
bool read_strip_in_place(TIFF* tif, std::uint32_t top, std::uint32_t rows, std::size_t row_bytes, std::uint8_t* out);

// Premultiplied colour turned back into straight colour, for whole pixels of `layout`.
void undo_premultiplied_alpha(std::span<std::uint8_t> pixels, PixelLayout layout);

inline constexpr const char* kIncompletePixels = "The TIFF pixel data is incomplete";

}  // namespace orlavo::bleed::tiff
