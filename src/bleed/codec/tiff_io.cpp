/*
 * Lets libtiff read from memory or a descriptor, or write to a ByteSink, through callbacks that
 * share one TiffStream. The callbacks move its position themselves, and leave libtiff's last
 * message and the sink's first failure in it. When a libtiff call fails, tiff_failure picks the
 * text to report from there.
 */
#include "bleed/codec/tiff_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace orlavo::bleed {

namespace {

TiffStream& stream_of(thandle_t handle) { return *static_cast<TiffStream*>(handle); }

// While writing, the size is the furthest byte the sink has taken, so it grows as libtiff writes;
// when reading, a set descriptor wins over the bytes.
std::uint64_t stream_size(const TiffStream& stream) {
  return stream.sink != nullptr ? stream.sink->position()
         : stream.descriptor >= 0 ? stream.file_size
                                  : stream.bytes.size();
}

// Up to `count` bytes of the open file from `at`; fewer at its end or on a read error.
std::size_t read_file(int descriptor, std::uint64_t at, std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // pread takes its own offset and leaves the descriptor's alone; adding done lets the loop go
    // on after a short read.
    const ssize_t n = pread(descriptor, out + done, count - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

tmsize_t read_bytes(thandle_t handle, void* out, tmsize_t size) {
  TiffStream& stream = stream_of(handle);
  const std::uint64_t end = stream_size(stream);
  // A sink cannot be read back, and a seek may have put the position past the end; both give 0
  // bytes, and the subtraction below cannot wrap.
  if (stream.sink != nullptr || size <= 0 || stream.position >= end) {
    return 0;
  }
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), end - stream.position));
  std::size_t done = count;
  if (stream.descriptor >= 0) {
    done = read_file(stream.descriptor, stream.position, static_cast<std::uint8_t*>(out), count);
  } else {
    std::memcpy(out, stream.bytes.data() + stream.position, count);
  }
  // Moves by what arrived, not by what was asked, as a file may give less than count.
  stream.position += done;
  return static_cast<tmsize_t>(done);
}

tmsize_t write_bytes(thandle_t handle, void* data, tmsize_t size) {
  TiffStream& stream = stream_of(handle);
  if (stream.sink == nullptr || size < 0) {
    return -1;
  }
  auto written =
      stream.sink->write_at(stream.position, {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
  if (!written) {
    // The first failure is kept, since libtiff may go on to write more after it and those errors
    // would hide the cause.
    if (!stream.sink_failure) {
      stream.sink_failure = written.error();
    }
    return -1;
  }
  stream.position += static_cast<std::uint64_t>(size);
  return size;
}

toff_t seek(thandle_t handle, toff_t offset, int whence) {
  TiffStream& stream = stream_of(handle);
  // Backward relative seeks arrive as wrapped unsigned offsets; unsigned addition undoes that.
  switch (whence) {
    case SEEK_SET: stream.position = offset; break;
    // At position 100, a step of -20 arrives as 2^64 - 20 and the sum wraps round to 80.
    case SEEK_CUR: stream.position += offset; break;
    case SEEK_END: stream.position = stream_size(stream) + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return stream.position;
}

// The descriptor, the bytes and the sink belong to the caller, so closing the TIFF leaves them
// open and untouched.
int close_nothing(thandle_t) { return 0; }

toff_t size_of(thandle_t handle) { return stream_size(stream_of(handle)); }

// The bytes being read are in memory already: libtiff may use them in place.
int map_bytes(thandle_t handle, void** base, toff_t* size) {
  TiffStream& stream = stream_of(handle);
  // Returning 0 tells libtiff that there is no mapping, and it goes through read_bytes instead.
  if (stream.sink != nullptr || stream.descriptor >= 0) {
    return 0;
  }
  *base = const_cast<std::uint8_t*>(stream.bytes.data());
  *size = stream.bytes.size();
  return 1;
}

void unmap_nothing(thandle_t, void*, toff_t) {}

// Each error replaces the one before, cut to 511 characters. A nonzero result tells libtiff that
// the message is dealt with, so its global handler is not called.
int keep_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  std::array<char, 512> text{};
  std::vsnprintf(text.data(), text.size(), format, args);
  static_cast<TiffStream*>(user_data)->last_error = text.data();
  return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The profile's byte count is 32 bits.
constexpr std::size_t kLargestProfile = 0xFFFFFFFFu;

}  // namespace

TiffHandle open_tiff_stream(TiffStream& stream, const char* name, const char* mode) {
  // The options are needed only for the open call: libtiff copies the handlers into the TIFF, so
  // freeing them on return is fine.
  const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) {
    stream.last_error = "Out of memory while opening the TIFF image";
    return nullptr;
  }
  // The stream serves both as the handler's user data here and as the client handle below, so
  // errors raised during the open itself reach last_error too.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &stream);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
  return TiffHandle(TIFFClientOpenExt(name, mode, &stream, read_bytes, write_bytes, seek, close_nothing, size_of,
                                      map_bytes, unmap_nothing, options.get()));
}

Failure tiff_failure(const TiffStream& stream, const char* fallback) {
  if (stream.sink_failure) {
    return *stream.sink_failure;
  }
  return image_failure(stream.last_error.empty() ? std::string(fallback) : stream.last_error);
}

std::uint16_t tiff_orientation(TIFF* tif) {
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return orientation;
}

std::vector<std::uint8_t> tiff_icc_profile(TIFF* tif) {
  std::uint32_t profile_size = 0;
  void* profile = nullptr;
  // The pointer libtiff hands out is its own memory and ends with the TIFF, hence the copy.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profile_size, &profile) == 1 && profile != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(profile);
    return std::vector<std::uint8_t>(bytes, bytes + profile_size);
  }
  return {};
}

void set_tiff_resolution_and_profile(TIFF* tif, std::uint32_t dpi, std::span<const std::uint8_t> profile) {
  if (dpi != 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // A larger profile is left out without an error, because the cast below would cut its size and
  // record a wrong count.
  if (!profile.empty() && profile.size() <= kLargestProfile) {
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
  }
}

}  // namespace orlavo::bleed
