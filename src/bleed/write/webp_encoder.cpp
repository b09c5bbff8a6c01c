// Lossless WebP through libwebp. The pixels go straight into the picture's
// ARGB plane and the encoder writes into our buffer.

#include <fmt/core.h>
#include <webp/encode.h>

#include <memory>

#include "bleed/write/encoders.hpp"

namespace orlavo::bleed {

namespace {

// libwebp's lossless presets run from 0 (fastest) to 9 (smallest). For a
// 1950x1350 photo level 0 takes about 0.3 s and level 1 twice that for a file
// a sixth smaller; the library's default setting takes four times as long.
constexpr int kLosslessLevel = 0;

const char* encoder_error_text(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_OK: return "No error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "Out of memory while encoding the WebP image";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "Out of memory while flushing the WebP bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "A WebP encoder parameter is missing";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "The WebP encoder configuration is invalid";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "The image dimensions are invalid for WebP";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "The WebP partition 0 is too large";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "A WebP partition is too large";
    case VP8_ENC_ERROR_BAD_WRITE: return "The WebP data could not be written";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "The WebP file would be larger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT: return "WebP encoding was aborted";
    case VP8_ENC_ERROR_LAST: break;
  }
  return "Unknown WebP encoder error";
}

int append_to_buffer(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  return static_cast<ByteBuffer*>(picture->custom_ptr)->append({data, size}) ? 1 : 0;
}

struct PictureDeleter {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

}  // namespace

Result<ByteBuffer> encode_webp(const RasterImage& image, const EncodeOptions& /*options*/) {
  if (image.width() > WEBP_MAX_DIMENSION || image.height() > WEBP_MAX_DIMENSION) {
    return std::unexpected(image_failure(fmt::format("The image is too large for WebP: {}x{} pixels, at most {}x{}",
                                                     image.width(), image.height(), WEBP_MAX_DIMENSION,
                                                     WEBP_MAX_DIMENSION)));
  }
  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kLosslessLevel)) {
    return std::unexpected(image_failure("The WebP encoder could not be configured"));
  }
  config.thread_level = 1;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) {
    return std::unexpected(image_failure("The WebP encoder could not be configured"));
  }
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width());
  picture.height = static_cast<int>(image.height());
  if (!WebPPictureAlloc(&picture)) {
    return std::unexpected(image_failure(encoder_error_text(picture.error_code)));
  }
  const std::unique_ptr<WebPPicture, PictureDeleter> owner(&picture);
  const bool gray = image.layout() == PixelLayout::Gray8;
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* in = image.row(y);
    std::uint32_t* out = picture.argb + std::size_t{y} * static_cast<std::size_t>(picture.argb_stride);
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      const std::uint32_t r = gray ? in[x] : in[3 * x];
      const std::uint32_t g = gray ? in[x] : in[3 * x + 1];
      const std::uint32_t b = gray ? in[x] : in[3 * x + 2];
      out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  ByteBuffer out;
  picture.writer = append_to_buffer;
  picture.custom_ptr = &out;
  if (!WebPEncode(&config, &picture)) {
    return std::unexpected(image_failure(encoder_error_text(picture.error_code)));
  }
  return out;
}

}  // namespace orlavo::bleed
