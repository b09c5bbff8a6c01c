// TGA and Radiance HDR through stb_image (BMP has its own reader, bmp_decoder.cpp).
//
// stb_image picks a decoder by looking at the content, so each entry point
// first checks that the bytes have the shape of its own format: with that
// check passed, none of stb_image's other decoders accepts them. stb_image
// also reads zeros past the end of a short file instead of failing; reading
// through callbacks lets us notice that and report the file as truncated.
// While decoding pixels, the end of the file reads as an endless run of 0x81
// bytes instead: some of its loops make no progress on zeros (an RLE count of
// 0 in a cut-short HDR scanline would spin for ever), while 0x81 is a run of
// one pixel in HDR and TGA and plain pixel data anywhere else.

#include <stb_image.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

constexpr char kPastEndByte = static_cast<char>(0x81);

struct StbSource {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  bool read_past_end = false;
  bool pad_past_end = false;
};

int read_source(void* user, char* out, int size) {
  auto& source = *static_cast<StbSource*>(user);
  const std::size_t left = source.bytes.size() - source.position;
  if (left == 0) {
    source.read_past_end = true;
    if (source.pad_past_end && size > 0) {
      std::memset(out, kPastEndByte, static_cast<std::size_t>(size));
      return size;
    }
    return 0;
  }
  const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(size, 0)));
  std::memcpy(out, source.bytes.data() + source.position, count);
  source.position += count;
  return static_cast<int>(count);
}

// A negative count steps back.
void skip_source(void* user, int count) {
  auto& source = *static_cast<StbSource*>(user);
  if (count < 0) {
    source.position -= std::min(source.position, static_cast<std::size_t>(-static_cast<long long>(count)));
  } else {
    source.position = std::min(source.bytes.size(), source.position + static_cast<std::size_t>(count));
  }
}

int source_at_end(void* user) {
  const auto& source = *static_cast<StbSource*>(user);
  return source.position >= source.bytes.size() ? 1 : 0;
}

constexpr stbi_io_callbacks kCallbacks{read_source, skip_source, source_at_end};

struct StbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool is_hdr(std::span<const std::uint8_t> bytes) {
  return starts_with(bytes, "#?RADIANCE\n") || starts_with(bytes, "#?RGBE\n");
}

// TGA has no signature; its 18-byte header must describe an image type and
// pixel depth that exist.
bool is_tga(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18) {
    return false;
  }
  const std::uint8_t colour_map_type = bytes[1];
  const std::uint8_t image_type = bytes[2];
  const std::uint8_t colour_map_entry_bits = bytes[7];
  const unsigned width = bytes[12] | bytes[13] << 8;
  const unsigned height = bytes[14] | bytes[15] << 8;
  const std::uint8_t pixel_bits = bytes[16];
  const auto one_of = [](unsigned value, std::initializer_list<unsigned> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
  };
  if (width == 0 || height == 0) {
    return false;
  }
  if (colour_map_type == 1) {
    return one_of(image_type, {1, 9}) && one_of(colour_map_entry_bits, {8, 15, 16, 24, 32}) &&
           one_of(pixel_bits, {8, 16});
  }
  return colour_map_type == 0 && one_of(image_type, {2, 3, 10, 11}) && one_of(pixel_bits, {8, 15, 16, 24, 32});
}

// The fewest bytes a file of this header can hold, when that can be told
// without decoding: a file shorter than this is cut short, and is refused
// before stb_image decodes all of it against zeros. Nothing when unknown.
using MinimumFileSize = std::optional<std::uint64_t> (*)(std::span<const std::uint8_t>);

std::optional<std::uint64_t> no_minimum(std::span<const std::uint8_t>) { return std::nullopt; }

// TGA: the 18-byte header and image ID, then the pixels; uncompressed they
// are all there, run-length coded at least one packet of 1 + pixel size
// bytes for each 128 pixels.
std::optional<std::uint64_t> tga_minimum(std::span<const std::uint8_t> bytes) {
  const std::uint64_t pixels = std::uint64_t{load_le16(bytes.data() + 12)} * load_le16(bytes.data() + 14);
  const std::uint64_t pixel_bytes = (bytes[16] + 7u) / 8;
  const std::uint64_t header = 18u + bytes[0];
  switch (bytes[2]) {
    case 1:
    case 2:
    case 3: return header + pixels * pixel_bytes;
    case 9:
    case 10:
    case 11: return header + (pixels + 127) / 128 * (1 + pixel_bytes);
    default: return std::nullopt;
  }
}

Failure stb_failure(std::string_view format) {
  const char* reason = stbi_failure_reason();
  return image_failure(fmt::format("{} decoding failed: {}", format, reason != nullptr ? reason : "unknown error"));
}

Failure truncated(std::string_view format) { return image_failure(fmt::format("The {} data is truncated", format)); }

PixelLayout layout_for_channels(int channels) {
  switch (channels) {
    case 1: return PixelLayout::Gray8;
    case 2: return PixelLayout::GrayAlpha8;
    case 3: return PixelLayout::Rgb8;
    default: return PixelLayout::Rgba8;
  }
}

enum class StbSamples { U8, F32 };

Result<RasterImage> decode_with_stb(SourceFile& file, std::string_view format, bool (*has_shape)(std::span<const std::uint8_t>),
                                    MinimumFileSize minimum_size, StbSamples samples) {
  auto bytes = file.read_rest();
  if (!bytes) {
    return std::unexpected(image_failure(bytes.error().message));
  }
  if (!has_shape(*bytes)) {
    return std::unexpected(image_failure(fmt::format("The file is not a {} image", format)));
  }
  stbi_set_flip_vertically_on_load_thread(0);

  StbSource header_source{*bytes, 0, false};
  int width = 0;
  int height = 0;
  int channels = 0;
  // After a rejected header stb_image has gone on to try its other formats, so
  // its reason would only say that none matched.
  if (stbi_info_from_callbacks(&kCallbacks, &header_source, &width, &height, &channels) == 0 || width <= 0 ||
      height <= 0 || channels < 1 || channels > 4) {
    return std::unexpected(header_source.read_past_end
                               ? truncated(format)
                               : image_failure(fmt::format("The {} header is invalid or unsupported", format)));
  }
  if (samples == StbSamples::F32) {
    channels = 3;
  }
  const PixelLayout layout = samples == StbSamples::F32 ? PixelLayout::RgbF32 : layout_for_channels(channels);
  auto image = allocate_source_image(file.limits(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout);
  if (!image) {
    return image;
  }
  if (const auto minimum = minimum_size(*bytes); minimum && bytes->size() < *minimum) {
    return std::unexpected(truncated(format));
  }

  StbSource pixel_source{*bytes, 0, false, true};
  int loaded_width = 0;
  int loaded_height = 0;
  int file_channels = 0;
  std::unique_ptr<void, StbFree> pixels(
      samples == StbSamples::F32
          ? static_cast<void*>(stbi_loadf_from_callbacks(&kCallbacks, &pixel_source, &loaded_width, &loaded_height,
                                                         &file_channels, channels))
          : static_cast<void*>(stbi_load_from_callbacks(&kCallbacks, &pixel_source, &loaded_width, &loaded_height,
                                                        &file_channels, channels)));
  if (!pixels) {
    return std::unexpected(pixel_source.read_past_end ? truncated(format) : stb_failure(format));
  }
  if (pixel_source.read_past_end) {
    return std::unexpected(truncated(format));
  }
  if (loaded_width != width || loaded_height != height) {
    return std::unexpected(image_failure(fmt::format("The {} header is inconsistent", format)));
  }
  std::memcpy(image->bytes().data(), pixels.get(), image->bytes().size());
  return image;
}

}  // namespace

Result<RasterImage> decode_tga(SourceFile& file) { return decode_with_stb(file, "TGA", is_tga, tga_minimum, StbSamples::U8); }

Result<RasterImage> decode_hdr(SourceFile& file) {
  return decode_with_stb(file, "Radiance HDR", is_hdr, no_minimum, StbSamples::F32);
}

}  // namespace orlavo::bleed
