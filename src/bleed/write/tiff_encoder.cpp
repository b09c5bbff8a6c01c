// TIFF through libtiff: 8-bit gray or RGB, uncompressed strips of libtiff's
// default size, top row first, each strip written as its rows are finished,
// with the print's resolution in inches and the ICC profile when there are any. libtiff's
// messages go to a per-file handler; the last error becomes the failure text.

#include <tiffio.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "bleed/write/encoders.hpp"
#include "bleed/write/profile_room.hpp"
#include "bleed/write/row_output.hpp"

namespace orlavo::bleed {

namespace {

// The sink as libtiff's client procedures see it, and the last error libtiff reported.
struct SinkOutput {
  ByteSink& sink;
  std::uint64_t position = 0;
  std::string last_error;
  // The sink's own failure, which says more than libtiff's text about it.
  std::optional<Failure> sink_failure;
};

SinkOutput& output_of(thandle_t handle) { return *static_cast<SinkOutput*>(handle); }

tmsize_t write_sink(thandle_t handle, void* data, tmsize_t size) {
  SinkOutput& output = output_of(handle);
  if (size < 0) {
    return -1;
  }
  auto written =
      output.sink.write_at(output.position, {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
  if (!written) {
    if (!output.sink_failure) {
      output.sink_failure = written.error();
    }
    return -1;
  }
  output.position += static_cast<std::uint64_t>(size);
  return size;
}

tmsize_t read_nothing(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_sink(thandle_t handle, toff_t offset, int whence) {
  SinkOutput& output = output_of(handle);
  // Backward relative seeks arrive as wrapped unsigned offsets; unsigned addition undoes that.
  switch (whence) {
    case SEEK_SET: output.position = offset; break;
    case SEEK_CUR: output.position += offset; break;
    case SEEK_END: output.position = output.sink.position() + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return output.position;
}

int close_sink(thandle_t) { return 0; }
toff_t sink_size(thandle_t handle) { return output_of(handle).sink.position(); }
int map_nothing(thandle_t, void**, toff_t*) { return 0; }
void unmap_nothing(thandle_t, void*, toff_t) {}

int keep_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  std::array<char, 512> text{};
  std::vsnprintf(text.data(), text.size(), format, args);
  static_cast<SinkOutput*>(user_data)->last_error = text.data();
  return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

Failure tiff_failure(const SinkOutput& output, const char* fallback) {
  if (output.sink_failure) {
    return *output.sink_failure;
  }
  return image_failure(output.last_error.empty() ? std::string(fallback) : output.last_error);
}

// The profile's byte count is 32 bits, and a classic TIFF file stays below 4 GiB.
constexpr std::size_t kLargestProfile = 0xFFFFFFFFu;

// Writes the file into `sink`, which can seek: libtiff comes back to the
// header once the directory is written after the strips.
Result<void> write_tiff_into(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  SinkOutput output{.sink = sink, .position = 0, .last_error = {}, .sink_failure = {}};
  const std::unique_ptr<TIFFOpenOptions, OptionsFreer> open_options(TIFFOpenOptionsAlloc());
  if (!open_options) {
    return std::unexpected(image_failure("Out of memory while encoding the TIFF image"));
  }
  TIFFOpenOptionsSetErrorHandlerExtR(open_options.get(), keep_error, &output);
  TIFFOpenOptionsSetWarningHandlerExtR(open_options.get(), ignore_warning, nullptr);
  const std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("image.tiff", "w", &output, read_nothing, write_sink,
                                                                seek_sink, close_sink, sink_size, map_nothing,
                                                                unmap_nothing, open_options.get()));
  if (!tif) {
    return std::unexpected(tiff_failure(output, "The TIFF image could not be started"));
  }
  const bool gray = rows.layout() == PixelLayout::Gray8;
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, rows.width());
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, rows.height());
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, gray ? 1 : 3);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
  if (options.dpi != 0) {
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, static_cast<double>(options.dpi));
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, static_cast<double>(options.dpi));
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (const auto profile = icc_profile_within(options.icc_profile, kLargestProfile, "TIFF"); !profile.empty()) {
    TIFFSetField(tif.get(), TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  }
  // libtiff gathers the rows of a strip and writes the strip once it is full.
  auto written = for_each_band(rows, [&](std::uint32_t first, std::uint32_t end) -> Result<void> {
    for (std::uint32_t y = first; y < end; ++y) {
      if (TIFFWriteScanline(tif.get(), const_cast<std::uint8_t*>(rows.row(y)), y, 0) < 0) {
        return std::unexpected(tiff_failure(output, "The TIFF image data could not be written"));
      }
    }
    return {};
  });
  if (!written) {
    return written;
  }
  if (TIFFFlush(tif.get()) == 0) {
    return std::unexpected(tiff_failure(output, "The TIFF image could not be finished"));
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
