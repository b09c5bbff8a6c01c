// Lossless WebP through libwebp. The pixels go straight into the picture's
// ARGB plane and the encoder writes into our buffer. The resolution (an EXIF
// chunk, made with libexif) and the ICC profile (an ICCP chunk) are added by
// libwebp's mux, which puts the image into the extended (VP8X) container.

#include <fmt/core.h>
#include <libexif/exif-data.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "bleed/write/encoders.hpp"
#include "bleed/write/profile_room.hpp"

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

struct ExifDataDeleter {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// A chunk's size is 32 bits, and the whole RIFF file must stay below 4 GiB.
constexpr std::size_t kLargestChunk = 0xFFFFFFFFu - 64;

// The Exif block of the EXIF chunk: IFD0 with XResolution and YResolution of
// dpi / 1 and ResolutionUnit 2, inches. It keeps the "Exif\0\0" prefix of a
// JPEG APP1 segment, as libexif writes it: ImageMagick reads the resolution of
// a WebP file only then, and exiftool and PIL read it either way. Empty when
// libexif cannot make it.
std::vector<std::uint8_t> resolution_exif(std::uint32_t dpi) {
  const std::unique_ptr<ExifData, ExifDataDeleter> exif(exif_data_new());
  if (!exif) {
    return {};
  }
  // As written: no entries added that the standard would have in a camera file.
  exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_byte_order(exif.get(), EXIF_BYTE_ORDER_INTEL);
  const ExifByteOrder order = exif_data_get_byte_order(exif.get());
  for (const ExifTag tag : {EXIF_TAG_X_RESOLUTION, EXIF_TAG_Y_RESOLUTION, EXIF_TAG_RESOLUTION_UNIT}) {
    ExifEntry* entry = exif_entry_new();
    if (entry == nullptr) {
      return {};
    }
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, tag);
    exif_entry_unref(entry);  // the IFD holds it now
    if (entry->data == nullptr) {
      return {};
    }
    if (tag == EXIF_TAG_RESOLUTION_UNIT) {
      exif_set_short(entry->data, order, 2);
    } else {
      exif_set_rational(entry->data, order, ExifRational{dpi, 1});
    }
  }
  unsigned char* saved = nullptr;
  unsigned int size = 0;
  exif_data_save_data(exif.get(), &saved, &size);
  std::vector<std::uint8_t> block;
  if (saved != nullptr) {
    block.assign(saved, saved + size);
  }
  std::free(saved);
  return block;
}

// The simple-format file `image` again in the extended container, with the
// chunks that are not empty.
Result<ByteBuffer> with_chunks(const ByteBuffer& image, std::span<const std::uint8_t> icc_profile,
                               std::span<const std::uint8_t> exif) {
  const WebPData bitstream{image.data(), image.size()};
  const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&bitstream, 0));
  if (!mux) {
    return std::unexpected(image_failure("Out of memory while encoding the WebP image"));
  }
  for (const auto& [fourcc, bytes] : {std::pair{"ICCP", icc_profile}, std::pair{"EXIF", exif}}) {
    const WebPData chunk{bytes.data(), bytes.size()};
    if (!bytes.empty() && WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) != WEBP_MUX_OK) {
      return std::unexpected(image_failure("Out of memory while encoding the WebP image"));
    }
  }
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
    WebPDataClear(&assembled);
    return std::unexpected(image_failure("Out of memory while encoding the WebP image"));
  }
  ByteBuffer out;
  const bool copied = out.append({assembled.bytes, assembled.size});
  WebPDataClear(&assembled);
  if (!copied) {
    return std::unexpected(image_failure("Out of memory while encoding the WebP image"));
  }
  return out;
}

}  // namespace

Result<ByteBuffer> encode_webp(const RasterImage& image, const EncodeOptions& options) {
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
  const auto profile = icc_profile_within(options.icc_profile, kLargestChunk - out.size(), "WebP");
  const auto exif = options.dpi == 0 ? std::vector<std::uint8_t>{} : resolution_exif(options.dpi);
  if (profile.empty() && exif.empty()) {
    return out;
  }
  return with_chunks(out, profile, exif);
}

}  // namespace orlavo::bleed
