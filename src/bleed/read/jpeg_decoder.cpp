#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bleed/image/byte_order.hpp"
#include "bleed/image/orientation.hpp"
#include "bleed/image/sample_buffer.hpp"
#include "bleed/read/adobe_cmyk.hpp"
#include "bleed/colour/cmyk_converter.hpp"
#include "bleed/read/decoders.hpp"
#include "bleed/read/jpeg_markers.hpp"
#include "bleed/codec/jpeg_errors.hpp"

namespace orlavo::bleed {

namespace {

// TurboJPEG fails a decode in which libjpeg warned (a truncated file is such a
// warning, its missing rows left grey); stopping at the first warning spares
// decoding the rest. Progressive files are limited to 500 scans.
constexpr int kDecodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

class TurboJpegDecompressor {
 public:
  TurboJpegDecompressor() : handle_(tjInitDecompress()) {}
  ~TurboJpegDecompressor() {
    if (handle_ != nullptr) {
      tjDestroy(handle_);
    }
  }
  TurboJpegDecompressor(const TurboJpegDecompressor&) = delete;
  TurboJpegDecompressor& operator=(const TurboJpegDecompressor&) = delete;

  tjhandle get() const { return handle_; }

  Failure failure() const { return turbojpeg_failure(handle_); }

 private:
  tjhandle handle_;
};


// The stored pixels turned as the Exif orientation says, with the file's ICC profile.
Result<RasterImage> upright(RasterImage image, std::span<const std::uint8_t> file) {
  JpegMarkers markers = read_jpeg_markers(file);
  image.set_icc_profile(std::move(markers.icc_profile));
  return orient_upright(std::move(image), markers.orientation);
}

}  // namespace

Result<RasterImage> decode_jpeg(SourceFile& file) {
  const auto data = file.read_rest();
  if (!data) {
    return std::unexpected(image_failure(data.error().message));
  }
  if (data->empty()) {  // TurboJPEG would say only "Invalid argument"
    return std::unexpected(image_failure("Premature end of JPEG file"));
  }
  TurboJpegDecompressor decompressor;
  if (decompressor.get() == nullptr) {
    return std::unexpected(turbojpeg_failure(nullptr));
  }
  const auto size = static_cast<unsigned long>(data->size());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(decompressor.get(), data->data(), size, &width, &height, &subsampling, &colorspace) != 0) {
    return std::unexpected(decompressor.failure());
  }
  const PixelLayout layout = colorspace == TJCS_GRAY ? PixelLayout::Gray8 : PixelLayout::Rgb8;
  auto image = allocate_source_image(file.limits(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout);
  if (!image) {
    return image;
  }

  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
    const std::size_t pixels = std::size_t(image->width()) * image->height();
    SampleBuffer cmyk = SampleBuffer::allocate_zeroed(pixels * 4);
    if (pixels != 0 && cmyk.data() == nullptr) {
      return std::unexpected(image_failure(kMemoryLimitExceeded));
    }
    if (tjDecompress2(decompressor.get(), data->data(), size, cmyk.data(), width, width * 4, height, TJPF_CMYK,
                      kDecodeFlags) != 0) {
      return std::unexpected(decompressor.failure());
    }
    // Through the file's own CMYK profile into sRGB, where it has one (then the picture carries none).
    JpegMarkers markers = read_jpeg_markers(*data);
    if (auto to_rgb = CmykSourceToRgb::create(markers.icc_profile, true)) {
      for (std::uint32_t y = 0; y < image->height(); ++y) {
        to_rgb->convert(cmyk.data() + std::size_t{y} * image->width() * 4, image->row(y), image->width());
      }
      return orient_upright(std::move(*image), markers.orientation);
    }
    adobe_cmyk_to_rgb(cmyk.data(), image->bytes().data(), pixels);
    return upright(std::move(*image), *data);
  }

  const int pixel_format = layout == PixelLayout::Gray8 ? TJPF_GRAY : TJPF_RGB;
  if (tjDecompress2(decompressor.get(), data->data(), size, image->bytes().data(), width,
                    static_cast<int>(image->row_bytes()), height, pixel_format, kDecodeFlags) != 0) {
    return std::unexpected(decompressor.failure());
  }
  return upright(std::move(*image), *data);
}

namespace {

constexpr std::size_t kJpegPrefix = std::size_t{64} << 10;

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

}  // namespace

Result<HeaderSize> read_jpeg_header_size(SourceFile& file) {
  auto bytes = read_header_bytes(file, kJpegPrefix);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (bytes->empty()) {  // as the decoder says
    return std::unexpected(image_failure("Premature end of JPEG file"));
  }
  // Metadata before the scan longer than the first read: as much more as it takes.
  for (auto extent = jpeg_header_extent(*bytes); extent && !extent->complete; extent = jpeg_header_extent(*bytes)) {
    const std::size_t had = bytes->size();
    auto more = read_header_bytes(file, std::max(extent->end - had, kJpegPrefix));
    if (!more) {
      return std::unexpected(more.error());
    }
    bytes->insert(bytes->end(), more->begin(), more->end());
    if (bytes->size() == had) {
      break;  // the file ends inside its header
    }
  }
  const TurboJpegDecompressor decompressor;
  if (decompressor.get() == nullptr) {
    return std::unexpected(turbojpeg_failure(nullptr));
  }
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  // Data that ends before the frame header passes with a warning and no size.
  if (tjDecompressHeader3(decompressor.get(), bytes->data(), static_cast<unsigned long>(bytes->size()), &width, &height,
                          &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::unexpected(decompressor.failure());
  }
  // The decoder turns the image upright: orientations 5 to 8 swap width and height.
  if (read_jpeg_markers(*bytes).orientation >= 5) {
    std::swap(width, height);
  }
  auto size = exact_header_size(file, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         colorspace == TJCS_GRAY ? PixelLayout::Gray8 : PixelLayout::Rgb8);
  if (size && (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK)) {
    size->sample_bytes += std::uint64_t{size->width} * size->height * 4;  // the inks, before they become RGB
  }
  return size;
}

}  // namespace orlavo::bleed
