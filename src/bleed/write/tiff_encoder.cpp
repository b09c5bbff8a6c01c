// TIFF through libtiff, written into memory: 8-bit gray or RGB, uncompressed
// strips of libtiff's default size, top row first, with the print's
// resolution in inches and the ICC profile when there are any. libtiff's
// messages go to a per-file handler; the last error becomes the failure text.

#include <tiffio.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bleed/write/encoders.hpp"
#include "bleed/write/profile_room.hpp"

namespace orlavo::bleed {

namespace {

struct MemoryOutput {
  ByteBuffer bytes;
  std::uint64_t position = 0;
  std::string last_error;
};

MemoryOutput& output_of(thandle_t handle) { return *static_cast<MemoryOutput*>(handle); }

tmsize_t write_memory(thandle_t handle, void* data, tmsize_t size) {
  MemoryOutput& output = output_of(handle);
  if (size < 0) {
    return -1;
  }
  const std::uint64_t end = output.position + static_cast<std::uint64_t>(size);
  const std::size_t old_size = output.bytes.size();
  if (end > old_size) {
    if (output.bytes.extend(static_cast<std::size_t>(end - old_size)) == nullptr) {
      return -1;
    }
    if (output.position > old_size) {  // a gap left by seeking past the end reads as zeros
      std::memset(output.bytes.data() + old_size, 0, static_cast<std::size_t>(output.position - old_size));
    }
  }
  if (size > 0) {
    std::memcpy(output.bytes.data() + output.position, data, static_cast<std::size_t>(size));
  }
  output.position = end;
  return size;
}

tmsize_t read_nothing(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_memory(thandle_t handle, toff_t offset, int whence) {
  MemoryOutput& output = output_of(handle);
  // Backward relative seeks arrive as wrapped unsigned offsets; unsigned addition undoes that.
  switch (whence) {
    case SEEK_SET: output.position = offset; break;
    case SEEK_CUR: output.position += offset; break;
    case SEEK_END: output.position = output.bytes.size() + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return output.position;
}

int close_memory(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return output_of(handle).bytes.size(); }
int map_nothing(thandle_t, void**, toff_t*) { return 0; }
void unmap_nothing(thandle_t, void*, toff_t) {}

int keep_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  std::array<char, 512> text{};
  std::vsnprintf(text.data(), text.size(), format, args);
  static_cast<MemoryOutput*>(user_data)->last_error = text.data();
  return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

Failure tiff_failure(const MemoryOutput& output, const char* fallback) {
  return image_failure(output.last_error.empty() ? std::string(fallback) : output.last_error);
}

}  // namespace

// The profile's byte count is 32 bits, and a classic TIFF file stays below 4 GiB.
constexpr std::size_t kLargestProfile = 0xFFFFFFFFu;

Result<ByteBuffer> encode_tiff(const RasterImage& image, const EncodeOptions& options) {
  MemoryOutput output;
  const std::unique_ptr<TIFFOpenOptions, OptionsFreer> open_options(TIFFOpenOptionsAlloc());
  if (!open_options) {
    return std::unexpected(image_failure("Out of memory while encoding the TIFF image"));
  }
  TIFFOpenOptionsSetErrorHandlerExtR(open_options.get(), keep_error, &output);
  TIFFOpenOptionsSetWarningHandlerExtR(open_options.get(), ignore_warning, nullptr);
  {
    const std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("image.tiff", "w", &output, read_nothing,
                                                                  write_memory, seek_memory, close_memory,
                                                                  memory_size, map_nothing, unmap_nothing,
                                                                  open_options.get()));
    if (!tif) {
      return std::unexpected(tiff_failure(output, "The TIFF image could not be started"));
    }
    const bool gray = image.layout() == PixelLayout::Gray8;
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, image.width());
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, image.height());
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
    for (std::uint32_t y = 0; y < image.height(); ++y) {
      if (TIFFWriteScanline(tif.get(), const_cast<std::uint8_t*>(image.row(y)), y, 0) < 0) {
        return std::unexpected(tiff_failure(output, "The TIFF image data could not be written"));
      }
    }
    if (TIFFFlush(tif.get()) == 0) {
      return std::unexpected(tiff_failure(output, "The TIFF image could not be finished"));
    }
  }
  return std::move(output.bytes);
}

}  // namespace orlavo::bleed
