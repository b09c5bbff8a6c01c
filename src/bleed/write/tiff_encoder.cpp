// TIFF through libtiff: 8-bit gray or RGB, uncompressed strips of libtiff's
// default size, top row first, each strip written as its rows are finished,
// with the print's resolution in inches and the ICC profile when there are any.

#include "bleed/codec/tiff_io.hpp"
#include "bleed/write/encoders.hpp"
#include "bleed/write/profile_room.hpp"
#include "bleed/write/row_output.hpp"

namespace orlavo::bleed {

namespace {

// The profile's byte count is 32 bits, and a classic TIFF file stays below 4 GiB.
constexpr std::size_t kLargestProfile = 0xFFFFFFFFu;

// Writes the file into `sink`, which can seek: libtiff comes back to the
// header once the directory is written after the strips.
Result<void> write_tiff_into(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  TiffStream stream;
  stream.sink = &sink;
  const TiffHandle tif = open_tiff_stream(stream, "image.tiff", "w");
  if (!tif) {
    return std::unexpected(tiff_failure(stream, "The TIFF image could not be started"));
  }
  const bool gray = rows.layout() == PixelLayout::Gray8;
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, rows.width());
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, rows.height());
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  if (options.cmyk) {
    // Separated, four inks: cyan, magenta, yellow, black; 255 full ink.
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif.get(), TIFFTAG_INKSET, INKSET_CMYK);
  } else {
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, gray ? 1 : 3);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  }
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
  set_tiff_resolution_and_profile(tif.get(), options.dpi,
                                  icc_profile_within(options.icc_profile, kLargestProfile, "TIFF"));
  // libtiff gathers the rows of a strip and writes the strip once it is full.
  auto written = for_each_band(rows, [&](std::uint32_t first, std::uint32_t end) -> Result<void> {
    for (std::uint32_t y = first; y < end; ++y) {
      if (TIFFWriteScanline(tif.get(), const_cast<std::uint8_t*>(rows.row(y)), y, 0) < 0) {
        return std::unexpected(tiff_failure(stream, "The TIFF image data could not be written"));
      }
    }
    return {};
  });
  if (!written) {
    return written;
  }
  if (TIFFFlush(tif.get()) == 0) {
    return std::unexpected(tiff_failure(stream, "The TIFF image could not be finished"));
  }
  return {};
}

}  // namespace

Result<void> write_tiff(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  ReadingRows reading(rows);
  auto written = write_seeking(sink, [&](ByteSink& out) { return write_tiff_into(rows, options, out); });
  if (!written) {
    return written;
  }
  reading.done();
  return {};
}

}  // namespace orlavo::bleed
