#include "bleed/read/header_size.hpp"

#include <fcntl.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/jpeg_markers.hpp"
#include "bleed/read/png_row_reader.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kJpegPrefix = std::size_t{64} << 10;
constexpr std::size_t kWebpPrefix = 4096;

// As the decoders do: a layout the header names exactly is held to the
// decoded-size limit here already.
Result<HeaderSize> exact_size(const SourceFile& file, std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  const auto bytes = image_byte_size(width, height, layout);
  if (!bytes || *bytes > file.limits().max_source_bytes) {
    return std::unexpected(image_failure(kMemoryLimitExceeded));
  }
  return HeaderSize{width, height, *bytes};
}

// Up to `size` bytes from the current position; fewer only at the end of the file.
Result<std::vector<std::uint8_t>> read_up_to(SourceFile& file, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  const auto count = file.read(bytes);
  if (!count) {
    return std::unexpected(image_failure(count.error().message));
  }
  bytes.resize(*count);
  return bytes;
}

// How far a JPEG's header goes: the bytes up to the end of its first scan
// header, or how many bytes at least are needed to tell; nothing when what is
// there is not a sequence of marker segments (the decoder then says what is wrong).
struct JpegExtent {
  std::size_t end = 0;
  bool complete = false;
};

std::optional<JpegExtent> jpeg_header_extent(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t kStartOfScan = 0xda;
  if (bytes.size() < 2 || bytes[0] != 0xff || bytes[1] != 0xd8) {
    return std::nullopt;
  }
  std::size_t at = 2;
  while (true) {
    // Fill bytes (0xff) may stand before a marker.
    while (at < bytes.size() && bytes[at] == 0xff && at + 1 < bytes.size() && bytes[at + 1] == 0xff) {
      ++at;
    }
    if (at + 4 > bytes.size()) {
      return JpegExtent{at + 4, false};
    }
    if (bytes[at] != 0xff) {
      return std::nullopt;
    }
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length of their own
      at += 2;
      continue;
    }
    const std::size_t segment_end = at + 2 + load_be16(bytes.data() + at + 2);
    if (marker == kStartOfScan) {
      return JpegExtent{segment_end, segment_end <= bytes.size()};
    }
    at = segment_end;
  }
}

// TurboJPEG prefixes libjpeg's text with its own function name; the decoder
// passes on only the text.
Failure turbojpeg_failure(tjhandle handle) {
  std::string_view text = tjGetErrorStr2(handle);
  if (const auto split = text.find("(): "); split != std::string_view::npos && text.starts_with("tj")) {
    text.remove_prefix(split + 4);
  }
  return image_failure(std::string(text));
}

struct TurboJpegCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// --- TIFF: libtiff reading the file where it asks, through its own descriptor.

struct TiffFile {
  int descriptor = -1;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  std::string last_error;
};

TiffFile& tiff_file(thandle_t handle) { return *static_cast<TiffFile*>(handle); }

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
  TiffFile& file = tiff_file(handle);
  if (size <= 0 || file.position >= file.size) {
    return 0;
  }
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.size - file.position));
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = pread(file.descriptor, static_cast<std::uint8_t*>(out) + done, wanted - done,
                            static_cast<off_t>(file.position + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  file.position += done;
  return static_cast<tmsize_t>(done);
}

tmsize_t tiff_refuse_write(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  TiffFile& file = tiff_file(handle);
  // Backward relative seeks arrive as wrapped unsigned offsets; unsigned addition undoes that.
  switch (whence) {
    case SEEK_SET: file.position = offset; break;
    case SEEK_CUR: file.position += offset; break;
    case SEEK_END: file.position = file.size + offset; break;
    default: return static_cast<toff_t>(-1);
  }
  return file.position;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return tiff_file(handle).size; }
int tiff_no_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_no_unmap(thandle_t, void*, toff_t) {}

int tiff_keep_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  std::array<char, 512> text{};
  std::vsnprintf(text.data(), text.size(), format, args);
  static_cast<TiffFile*>(user_data)->last_error = text.data();
  return 1;
}

int tiff_ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct TiffOptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct DescriptorCloser {
  void operator()(const int* descriptor) const {
    if (*descriptor >= 0) {
      ::close(*descriptor);
    }
  }
};

}  // namespace

Result<HeaderSize> read_png_header_size(SourceFile& file) {
  PngReader reader(file);
  const auto header = reader.read_header();
  if (!header) {
    return std::unexpected(header.error());
  }
  return exact_size(file, header->size.width, header->size.height, header->layout);
}

Result<HeaderSize> read_jpeg_header_size(SourceFile& file) {
  auto bytes = read_up_to(file, kJpegPrefix);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (bytes->empty()) {  // as the decoder says
    return std::unexpected(image_failure("Premature end of JPEG file"));
  }
  // Metadata before the scan longer than the first read: as much more as it takes.
  for (auto extent = jpeg_header_extent(*bytes); extent && !extent->complete; extent = jpeg_header_extent(*bytes)) {
    const std::size_t had = bytes->size();
    auto more = read_up_to(file, std::max(extent->end - had, kJpegPrefix));
    if (!more) {
      return std::unexpected(more.error());
    }
    bytes->insert(bytes->end(), more->begin(), more->end());
    if (bytes->size() == had) {
      break;  // the file ends inside its header
    }
  }
  const std::unique_ptr<void, TurboJpegCloser> handle(tjInitDecompress());
  if (!handle) {
    return std::unexpected(image_failure(tjGetErrorStr2(nullptr)));
  }
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  // Data that ends before the frame header passes with a warning and no size.
  if (tjDecompressHeader3(handle.get(), bytes->data(), static_cast<unsigned long>(bytes->size()), &width, &height,
                          &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::unexpected(turbojpeg_failure(handle.get()));
  }
  // The decoder turns the image upright: orientations 5 to 8 swap width and height.
  if (read_jpeg_markers(*bytes).orientation >= 5) {
    std::swap(width, height);
  }
  auto size = exact_size(file, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         colorspace == TJCS_GRAY ? PixelLayout::Gray8 : PixelLayout::Rgb8);
  if (size && (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)) {
    size->sample_bytes += std::uint64_t{size->width} * size->height * 4;  // the inks, before they become RGB
  }
  return size;
}

Result<HeaderSize> read_webp_header_size(SourceFile& file) {
  const auto bytes = read_up_to(file, kWebpPrefix);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  WebPBitstreamFeatures features{};
  switch (WebPGetFeatures(bytes->data(), bytes->size(), &features)) {
    case VP8_STATUS_OK: break;
    case VP8_STATUS_NOT_ENOUGH_DATA: return std::unexpected(image_failure("Unexpected end of WebP data"));
    case VP8_STATUS_BITSTREAM_ERROR: return std::unexpected(image_failure("Invalid WebP data"));
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return std::unexpected(image_failure("The WebP image uses an unsupported feature"));
    default: return std::unexpected(image_failure("The WebP image could not be decoded"));
  }
  return exact_size(file, static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                    features.has_alpha != 0 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
}

Result<HeaderSize> read_tiff_header_size(SourceFile& file) {
  TiffFile source;
  source.descriptor = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source.descriptor < 0) {
    return std::unexpected(io_failure(errno));
  }
  const std::unique_ptr<const int, DescriptorCloser> closer(&source.descriptor);
  const off_t end = lseek(source.descriptor, 0, SEEK_END);
  if (end < 0) {
    return std::unexpected(io_failure(errno));
  }
  source.size = static_cast<std::uint64_t>(end);

  const std::unique_ptr<TIFFOpenOptions, TiffOptionsFreer> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_keep_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_ignore_warning, nullptr);
  const std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(file.path().c_str(), "rm", &source, tiff_read,
                                                                tiff_refuse_write, tiff_seek, tiff_close, tiff_size,
                                                                tiff_no_map, tiff_no_unmap, options.get()));
  if (!tif) {
    return std::unexpected(
        image_failure(source.last_error.empty() ? std::string("The TIFF file could not be opened") : source.last_error));
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 8;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  if (width == 0 || height == 0) {
    return std::unexpected(image_failure("The TIFF image has no pixels"));
  }
  // The decoder turns the image upright: orientations 5 to 8 swap width and height.
  if (orientation >= 5 && orientation <= 8) {
    std::swap(width, height);
  }
  // The decoder keeps gray, RGB and their alpha at 8, 16 or 32 bits a
  // sample and turns everything else into 8-bit RGBA: four samples at the
  // stored width is the most it makes.
  const std::uint64_t sample_bytes = bits > 16 ? 4 : bits > 8 ? 2 : 1;
  return HeaderSize{width, height, std::uint64_t{width} * height * 4 * sample_bytes};
}

Result<HeaderSize> read_qoi_header_size(SourceFile& file) {
  const auto bytes = read_up_to(file, 14);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (bytes->size() < 14 || std::memcmp(bytes->data(), "qoif", 4) != 0) {
    return std::unexpected(image_failure("The file is not a QOI image"));
  }
  const std::uint32_t width = load_be32(bytes->data() + 4);
  const std::uint32_t height = load_be32(bytes->data() + 8);
  const std::uint8_t channels = (*bytes)[12];
  if (width == 0 || height == 0 || (channels != 3 && channels != 4) || (*bytes)[13] > 1) {
    return std::unexpected(image_failure("The QOI header is invalid"));
  }
  return exact_size(file, width, height, channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
}

Result<HeaderSize> read_farbfeld_header_size(SourceFile& file) {
  static constexpr std::string_view kMagic = "farbfeld";
  const auto bytes = read_up_to(file, 16);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (std::memcmp(bytes->data(), kMagic.data(), std::min(bytes->size(), kMagic.size())) != 0) {
    return std::unexpected(image_failure("farbfeld: not a farbfeld file (bad magic)"));
  }
  if (bytes->size() < 16) {
    return std::unexpected(image_failure("farbfeld: unexpected end of file"));
  }
  const std::uint32_t width = load_be32(bytes->data() + 8);
  const std::uint32_t height = load_be32(bytes->data() + 12);
  if (width == 0) {
    return std::unexpected(image_failure("farbfeld: invalid width"));
  }
  if (height == 0) {
    return std::unexpected(image_failure("farbfeld: invalid height"));
  }
  return exact_size(file, width, height, PixelLayout::Rgba16);
}

}  // namespace orlavo::bleed
