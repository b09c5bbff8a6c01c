// JPEG through TurboJPEG, straight into a buffer of the worst-case size so that
// the library never reallocates.

#include <turbojpeg.h>

#include <climits>
#include <memory>
#include <string>

#include "bleed/write/encoders.hpp"

namespace orlavo::bleed {

namespace {

constexpr int kQuality = 75;

struct CompressorDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

Result<ByteBuffer> encode_jpeg(const RasterImage& image, const EncodeOptions& /*options*/) {
  if (image.width() > INT_MAX || image.height() > INT_MAX) {
    return std::unexpected(image_failure("The image is too large for JPEG"));
  }
  const std::unique_ptr<void, CompressorDeleter> compressor(tjInitCompress());
  if (!compressor) {
    return std::unexpected(image_failure(tjGetErrorStr2(nullptr)));
  }
  const bool gray = image.layout() == PixelLayout::Gray8;
  const int width = static_cast<int>(image.width());
  const int height = static_cast<int>(image.height());
  const int subsampling = gray ? TJSAMP_GRAY : TJSAMP_420;
  const unsigned long bound = tjBufSize(width, height, subsampling);
  if (bound == static_cast<unsigned long>(-1)) {
    return std::unexpected(image_failure(tjGetErrorStr2(nullptr)));
  }
  ByteBuffer out;
  unsigned char* destination = out.extend(bound);
  if (destination == nullptr) {
    return std::unexpected(image_failure("Out of memory while encoding the JPEG image"));
  }
  unsigned long size = bound;
  if (tjCompress2(compressor.get(), image.bytes().data(), width, 0, height, gray ? TJPF_GRAY : TJPF_RGB,
                  &destination, &size, subsampling, kQuality, TJFLAG_NOREALLOC) != 0) {
    return std::unexpected(image_failure(tjGetErrorStr2(compressor.get())));
  }
  out.truncate(size);
  return out;
}

}  // namespace orlavo::bleed
