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
#include <utility>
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

// A descriptor of our own, closed with its owner.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor();
  int get() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// The first directory of an open file, its header read. The file's bytes and
// libtiff's view of them stay where they are for as long as this lives.
struct OpenedTiff {
  // Read where libtiff asks instead (open_tiff_in_place); closed last.
  OwnedDescriptor descriptor;
  FileBytes bytes;
  std::unique_ptr<TiffStream> memory;
  TiffHandle tif;
  TiffHeader header;
  // Set when the samples keep their layout; otherwise libtiff's RGBA reader converts them.
  std::optional<DirectPlan> plan;
};

// Reads the rest of the file and opens it; fails as decode_tiff fails before any pixel.
Result<OpenedTiff> open_tiff(SourceFile& file);
// The same, the file read where libtiff asks through a descriptor of its own,
// so that only what is being decoded is held (for strips read in bands).
Result<OpenedTiff> open_tiff_in_place(const SourceFile& file);
// Every strip's bytes lie inside the file, and an uncompressed strip has all
// the bytes its rows need: then reading in place reads what reading the bytes
// in memory reads (libtiff's two ways part only over strips that break this).
bool strips_inside_the_file(TIFF* tif, const OpenedTiff& opened, std::uint32_t rows_per_strip,
                            std::size_t row_bytes);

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
