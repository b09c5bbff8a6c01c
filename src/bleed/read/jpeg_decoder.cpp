#include <turbojpeg.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "bleed/image/orientation.hpp"
#include "bleed/image/sample_buffer.hpp"
#include "bleed/read/adobe_cmyk.hpp"
#include "bleed/read/decoders.hpp"
#include "bleed/read/jpeg_markers.hpp"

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

  // TurboJPEG prefixes libjpeg's text with its own function name, as in
  // "tjDecompress2(): Premature end of JPEG file"; the user needs only the text.
  Failure failure() const {
    std::string_view text = tjGetErrorStr2(handle_);
    if (const auto split = text.find("(): "); split != std::string_view::npos && text.starts_with("tj")) {
      text.remove_prefix(split + 4);
    }
    return image_failure(std::string(text));
  }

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
    return std::unexpected(image_failure(tjGetErrorStr2(nullptr)));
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

}  // namespace orlavo::bleed
