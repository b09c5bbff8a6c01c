/*
 * Decodes a WebP file into an 8-bit RGB or RGBA image, and separately reads just its size and
 * layout from a prefix of the file. The full decode reads the features first, allocates the image
 * from them and attaches the colour profile. A still picture is then decoded directly into the
 * image's memory, while an animation goes through libwebp's animation decoder and has its first
 * frame copied over. Whether the file reports alpha decides the layout on each path.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

Failure webp_failure(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return image_failure("Out of memory while decoding the WebP image");
    case VP8_STATUS_BITSTREAM_ERROR: return image_failure("Invalid WebP data");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return image_failure("The WebP image uses an unsupported feature");
    case VP8_STATUS_NOT_ENOUGH_DATA: return image_failure("Unexpected end of WebP data");
    default: return image_failure("The WebP image could not be decoded");
  }
}

// Lets unique_ptr free the decoder on every return path, failures included.
struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The animation decoder says only that it failed; the demuxer tells a file cut short.
bool animation_ends_early(const WebPData& data) {
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  // Only the state matters here, so the demuxer is deleted at once; deleting a null one is
  // harmless. A state still at or just past the header means that more bytes were expected, while
  // a parse error means bad data.
  WebPDemuxer* demuxer = WebPDemuxPartial(&data, &state);
  WebPDemuxDelete(demuxer);
  return state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER;
}

// An animation gives its first frame as shown: drawn on a transparent canvas.
Result<void> decode_first_frame(std::span<const std::uint8_t> data, RasterImage& image) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    return std::unexpected(image_failure("The WebP decoder could not be set up"));
  }
  // Four bytes a pixel with straight alpha, which the copies below rely on.
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData whole{data.data(), data.size()};
  const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&whole, &options));
  if (!decoder) {
    return std::unexpected(webp_failure(animation_ends_early(whole) ? VP8_STATUS_NOT_ENOUGH_DATA
                                                                    : VP8_STATUS_BITSTREAM_ERROR));
  }
  WebPAnimInfo info;
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  // The canvas must match the image exactly, because the copies below take their lengths from the
  // image. The canvas pointer belongs to the decoder and is valid only while the decoder lives, so
  // the pixels are copied out before returning.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != image.width() ||
      info.canvas_height != image.height() || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    return std::unexpected(image_failure("The first frame of the animated WebP image could not be decoded"));
  }
  if (image.layout() == PixelLayout::Rgba8) {
    std::memcpy(image.bytes().data(), canvas, image.bytes().size());
    return {};
  }
  std::uint8_t* out = image.bytes().data();
  const std::size_t pixels = std::size_t(image.width()) * image.height();
  // Drops the alpha byte for an RGB image: pixel 2 is read from canvas byte 8 and written to
  // output byte 6.
  for (std::size_t i = 0; i < pixels; ++i, canvas += 4, out += 3) {
    std::memcpy(out, canvas, 3);
  }
  return {};
}

struct DemuxerDeleter {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// The ICCP chunk of an extended-format file, as it is; empty when there is none.
std::vector<std::uint8_t> icc_profile_of(std::span<const std::uint8_t> data) {
  const WebPData whole{data.data(), data.size()};
  const std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&whole));
  // A file that cannot be demuxed gives an empty profile rather than a failure; broken data is
  // left for the pixel decode to report.
  if (!demuxer || (WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) == 0) {
    return {};
  }
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk)) {
    return {};
  }
  // The chunk only points into the file's bytes, so the profile is copied to outlive them.
  std::vector<std::uint8_t> profile(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return profile;
}

}  // namespace

Result<RasterImage> decode_webp(SourceFile& file) {
  const auto data = file.read_rest();
  if (!data) {
    return std::unexpected(image_failure(data.error().message));
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) {
    return std::unexpected(image_failure("The WebP decoder could not be set up"));
  }
  // Fills config.input, which settles the size and layout before any pixel memory is allocated.
  if (const auto status = WebPGetFeatures(data->data(), data->size(), &config.input); status != VP8_STATUS_OK) {
    return std::unexpected(webp_failure(status));
  }
  const bool alpha = config.input.has_alpha != 0;
  auto image = allocate_source_image(file.limits(), static_cast<std::uint32_t>(config.input.width),
                                     static_cast<std::uint32_t>(config.input.height),
                                     alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  if (!image) {
    return image;
  }
  // Set before the paths split, so animated and still images both carry it.
  image->set_icc_profile(icc_profile_of(*data));
  // WebPDecode does not handle animated files, so they must branch off here.
  if (config.input.has_animation != 0) {
    if (auto done = decode_first_frame(*data, *image); !done) {
      return std::unexpected(done.error());
    }
    return image;
  }

  // Straight into the image's samples (WEBP_CSP_MODE RGBA is not premultiplied).
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  // Tells libwebp that the buffer is ours: it writes there instead of allocating, and
  // WebPFreeDecBuffer below leaves the image's memory alone. The stride and size let it check that
  // the picture fits.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image->bytes().data();
  config.output.u.RGBA.stride = static_cast<int>(image->row_bytes());
  config.output.u.RGBA.size = image->bytes().size();
  const VP8StatusCode status = WebPDecode(data->data(), data->size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    return std::unexpected(webp_failure(status));
  }
  return image;
}

namespace {

constexpr std::size_t kWebpPrefix = 4096;

}  // namespace

Result<HeaderSize> read_webp_header_size(SourceFile& file) {
  const auto bytes = read_header_bytes(file, kWebpPrefix);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  WebPBitstreamFeatures features{};
  // The texts repeat those of webp_failure, so a header read and a full decode describe the same
  // status alike; change them together.
  switch (WebPGetFeatures(bytes->data(), bytes->size(), &features)) {
    case VP8_STATUS_OK: break;
    case VP8_STATUS_NOT_ENOUGH_DATA: return std::unexpected(image_failure("Unexpected end of WebP data"));
    case VP8_STATUS_BITSTREAM_ERROR: return std::unexpected(image_failure("Invalid WebP data"));
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return std::unexpected(image_failure("The WebP image uses an unsupported feature"));
    default: return std::unexpected(image_failure("The WebP image could not be decoded"));
  }
  // The same alpha rule as in decode_webp, so the layout announced here matches the decoded image.
  return exact_header_size(file, static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                    features.has_alpha != 0 ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
}

}  // namespace orlavo::bleed
