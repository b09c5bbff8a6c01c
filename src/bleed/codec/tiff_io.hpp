#pragma once
// libtiff for the TIFF readers and the TIFF writer alike: a file opened over
// our own client procedures (its bytes in memory or an open file to read, or
// a sink to write into), libtiff's messages kept per file instead of going to stderr (the
// last error becomes the failure text; warnings are dropped), and the tags
// both sides read or write.

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "bleed/codec/byte_sink.hpp"

namespace orlavo::bleed {

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// What libtiff's client procedures work on, and what libtiff said. It must
// stay where it is while the file is open.
struct TiffStream {
  // Reading: the file's bytes; or, when `descriptor` is set, an open file
  // of `file_size` bytes read where libtiff asks.
  std::span<const std::uint8_t> bytes;
  int descriptor = -1;
  std::uint64_t file_size = 0;
  // Writing: where the bytes go; it must be able to write at any place.
  ByteSink* sink = nullptr;
  std::uint64_t position = 0;
  std::string last_error;
  // The sink's own failure, which says more than libtiff's text about it.
  std::optional<Failure> sink_failure;
};

// Opens `stream` with libtiff, `mode` "r" to read (bytes in memory are
// mapped unless the mode says "m") or "w" to write into its sink; `name` appears in libtiff's messages. Null when libtiff
// refuses: tiff_failure says why.
TiffHandle open_tiff_stream(TiffStream& stream, const char* name, const char* mode);

// The sink's failure, else libtiff's last error, else `fallback`; kind img.
Failure tiff_failure(const TiffStream& stream, const char* fallback);

// The orientation tag, top-left when absent.
std::uint16_t tiff_orientation(TIFF* tif);

// The ICC profile tag's bytes; empty when there is none.
std::vector<std::uint8_t> tiff_icc_profile(TIFF* tif);

// Records the resolution in dots per inch (none for 0) and the ICC profile
// (none when empty; at most 4 GiB less a byte, the tag's count).
void set_tiff_resolution_and_profile(TIFF* tif, std::uint32_t dpi, std::span<const std::uint8_t> profile);

}  // namespace orlavo::bleed
