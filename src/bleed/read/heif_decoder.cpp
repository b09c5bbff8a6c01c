// HEIC, HEIF and AVIF through libheif: the primary image, decoded whole (the
// library decodes a grid's tiles and applies the file's rotation, mirroring and
// cropping itself), 8-bit as 8-bit and 10 or 12 bits scaled to 16, with alpha
// (straight) when the image has an alpha plane. An Exif orientation is never applied on
// top: the file's own transforms are the ones that count, and libheif has
// already turned the picture by them.

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "bleed/read/nclx_profile.hpp"
#include "bleed/read/tiff_layout.hpp"

namespace orlavo::bleed {

namespace {

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct NclxDeleter {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

Failure heif_failure(const heif_error& error) {
  const std::string text = error.message != nullptr && *error.message != '\0' ? error.message : "unknown error";
  return image_failure("The HEIF image could not be decoded: " + text);
}

// The longest side libheif may build, for a grid's tiles as for the image: what
// the memory limit allows for a picture one pixel high, and never more than
// the library's int.
int side_limit(const DecodeLimits& limits) {
  const std::uint64_t by_pixels = std::min(limits.max_pixels, limits.max_source_bytes / 3);
  return static_cast<int>(std::clamp<std::uint64_t>(by_pixels, 1, INT_MAX));
}

// The ICC profile the file carries; else one made from its nclx colour;
// else none.
std::vector<std::uint8_t> colour_profile(const heif_image_handle* handle, const heif_image* image) {
  const auto type = heif_image_handle_get_color_profile_type(handle);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
    if (!profile.empty() && heif_image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok) {
      return profile;
    }
    return {};
  }
  // Whatever either call answers, what it handed out is freed.
  heif_color_profile_nclx* raw = nullptr;
  const bool from_file = heif_image_handle_get_nclx_color_profile(handle, &raw).code == heif_error_Ok;
  std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(raw);
  if (!from_file || !nclx) {
    // The decoder may still have set one on the image (AV1's own colour).
    raw = nullptr;
    const bool from_image = heif_image_get_nclx_color_profile(image, &raw).code == heif_error_Ok;
    nclx.reset(raw);
    if (!from_image || !nclx) {
      return {};
    }
  }
  return icc_profile_from_nclx(NclxColour{
      .transfer = static_cast<unsigned>(nclx->transfer_characteristics),
      .red = {nclx->color_primary_red_x, nclx->color_primary_red_y},
      .green = {nclx->color_primary_green_x, nclx->color_primary_green_y},
      .blue = {nclx->color_primary_blue_x, nclx->color_primary_blue_y},
      .white = {nclx->color_primary_white_x, nclx->color_primary_white_y},
  });
}

// The interleaved plane into the image's rows; samples of more than 8 bits
// are scaled from their range (10 or 12 bits) to 16.
void copy_plane(const heif_image* decoded, RasterImage& image, int bits) {
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  const std::size_t row_bytes = image.row_bytes();
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* in = plane + static_cast<std::size_t>(stride) * y;
    std::uint8_t* out = image.row(y);
    if (bits <= 8) {
      std::memcpy(out, in, row_bytes);
      continue;
    }
    const std::uint32_t top = (std::uint32_t{1} << bits) - 1;
    for (std::size_t i = 0; i < row_bytes; i += 2) {
      std::uint16_t value = 0;
      std::memcpy(&value, in + i, 2);  // little endian, as asked for
      const std::uint32_t scaled = (std::min<std::uint32_t>(value, top) * 65535u + top / 2) / top;
      const auto sample = static_cast<std::uint16_t>(scaled);
      std::memcpy(out + i, &sample, 2);
    }
  }
}

// The extension decides the reader: an AVIF file (its main brand avif or
// avis) is read only as .avif, and .avif only reads such files.
bool is_avif(std::span<const std::uint8_t> data) {
  const int size = static_cast<int>(std::min<std::size_t>(data.size(), 64));
  const heif_brand2 brand = heif_read_main_brand(data.data(), size);
  return brand == heif_fourcc('a', 'v', 'i', 'f') || brand == heif_fourcc('a', 'v', 'i', 's');
}

// The file read, its brand checked, its boxes parsed: the primary image's
// handle, its layout and its size after the transforms. No pixel is decoded.
struct OpenedHeif {
  FileBytes data;
  std::unique_ptr<heif_context, ContextDeleter> context;
  std::unique_ptr<heif_image_handle, HandleDeleter> handle;
  PixelLayout layout = PixelLayout::Rgb8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Result<OpenedHeif> open_heif(SourceFile& file, bool avif) {
  OpenedHeif opened;
  auto data = file.read_rest();
  if (!data) {
    return std::unexpected(image_failure(data.error().message));
  }
  opened.data = std::move(*data);
  if (opened.data.size() >= 12 && is_avif(opened.data) != avif) {
    return std::unexpected(image_failure(avif ? "The file is not an AVIF image" : "The file is an AVIF image, not HEIF"));
  }
  opened.context.reset(heif_context_alloc());
  if (!opened.context) {
    return std::unexpected(image_failure("The HEIF decoder could not be set up"));
  }
  heif_context_set_maximum_image_size_limit(opened.context.get(), side_limit(file.limits()));
  // Tiles on the calling thread: the engine runs its own threads around it.
  heif_context_set_max_decoding_threads(opened.context.get(), 0);
  if (const auto read = heif_context_read_from_memory_without_copy(opened.context.get(), opened.data.data(),
                                                                   opened.data.size(), nullptr);
      read.code != heif_error_Ok) {
    return std::unexpected(heif_failure(read));
  }
  heif_image_handle* raw_handle = nullptr;
  if (const auto got = heif_context_get_primary_image_handle(opened.context.get(), &raw_handle);
      got.code != heif_error_Ok) {
    return std::unexpected(heif_failure(got));
  }
  opened.handle.reset(raw_handle);
  const bool alpha = heif_image_handle_has_alpha_channel(raw_handle) != 0;
  const bool deep = heif_image_handle_get_luma_bits_per_pixel(raw_handle) > 8;
  opened.layout = deep ? (alpha ? PixelLayout::Rgba16 : PixelLayout::Rgb16)
                       : (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  // The size shown, after the file's transforms.
  const int width = heif_image_handle_get_width(raw_handle);
  const int height = heif_image_handle_get_height(raw_handle);
  if (width <= 0 || height <= 0) {
    return std::unexpected(image_failure("The HEIF image has no pixels"));
  }
  opened.width = static_cast<std::uint32_t>(width);
  opened.height = static_cast<std::uint32_t>(height);
  return opened;
}

Result<RasterImage> decode(SourceFile& file, bool avif) {
  auto opened = open_heif(file, avif);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const PixelLayout layout = opened->layout;
  const bool alpha = has_alpha(layout);
  const bool deep = bytes_per_sample(layout) == 2;
  // libheif decodes into an image of its own, which is copied into ours: the
  // picture is held twice.
  const auto decoded_bytes = image_byte_size(opened->width, opened->height, layout);
  if (auto fits = check_source_held(file.limits(), opened->width, opened->height,
                                    decoded_bytes && *decoded_bytes <= UINT64_MAX / 2
                                        ? std::optional<std::uint64_t>(2 * *decoded_bytes)
                                        : std::nullopt);
      !fits) {
    return std::unexpected(fits.error());
  }
  const auto& handle = opened->handle;

  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  options->ignore_transformations = 0;
  options->convert_hdr_to_8bit = 0;
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* raw_image = nullptr;
  if (const auto decoded = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, chroma, options.get());
      decoded.code != heif_error_Ok) {
    heif_image_release(raw_image);
    return std::unexpected(heif_failure(decoded));
  }
  const std::unique_ptr<heif_image, ImageDeleter> decoded(raw_image);
  const int out_width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int out_height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  if (out_width <= 0 || out_height <= 0) {
    return std::unexpected(image_failure("The HEIF image has no pixels"));
  }
  auto image = allocate_source_image(file.limits(), static_cast<std::uint32_t>(out_width),
                                     static_cast<std::uint32_t>(out_height), layout);
  if (!image) {
    return image;
  }
  const int bits = deep ? std::clamp(heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved), 9, 16)
                        : 8;
  copy_plane(decoded.get(), *image, bits);
  // Colour stored multiplied by its alpha is made straight, as every layout is.
  if (alpha && heif_image_is_premultiplied_alpha(decoded.get()) != 0) {
    tiff::undo_premultiplied_alpha(image->bytes(), layout);
  }
  image->set_icc_profile(colour_profile(handle.get(), decoded.get()));
  return image;
}

Result<HeaderSize> read_size(SourceFile& file, bool avif) {
  auto opened = open_heif(file, avif);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  return exact_header_size(file, opened->width, opened->height, opened->layout);
}

}  // namespace

Result<RasterImage> decode_heif(SourceFile& file) { return decode(file, false); }
Result<RasterImage> decode_avif(SourceFile& file) { return decode(file, true); }
Result<HeaderSize> read_heif_header_size(SourceFile& file) { return read_size(file, false); }
Result<HeaderSize> read_avif_header_size(SourceFile& file) { return read_size(file, true); }

}  // namespace orlavo::bleed
