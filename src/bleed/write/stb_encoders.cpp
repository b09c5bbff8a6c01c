// BMP, TGA and Radiance HDR through stb_image_write, collected in memory.

#include <stb_image_write.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "bleed/write/encoders.hpp"
#include "bleed/write/phys_png_writer.hpp"

namespace orlavo::bleed {

namespace {

// The address of one of these passes through the library as an untyped context pointer, so it must
// outlive the stbi_write call.
struct Collected {
  ByteBuffer bytes;
  bool failed = false;
};

// The callback returns nothing, so a failed append can only be remembered. Later pieces may still
// be appended after the gap, which is why finish discards the bytes once `failed` is set.
void collect(void* context, void* data, int size) {
  auto& collected = *static_cast<Collected*>(context);
  if (size > 0 && !collected.bytes.append({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)})) {
    collected.failed = true;
  }
}

// Both tests are needed: the library's own result does not tell whether an append inside collect
// failed.
Result<ByteBuffer> finish(int written, Collected& collected, const char* format) {
  if (written == 0 || collected.failed) {
    return std::unexpected(image_failure(std::string("The ") + format + " image could not be encoded"));
  }
  return std::move(collected.bytes);
}

int channels_of(const RasterImage& image) { return image.layout() == PixelLayout::Gray8 ? 1 : 3; }

// stb_image_write works with int sizes.
bool fits_int(const RasterImage& image, std::uint64_t bytes_per_pixel) {
  // Widened to 64 bits before multiplying: 40000 x 40000 pixels of 3 bytes make 4,800,000,000,
  // which is refused here instead of wrapping in 32 bits.
  return std::uint64_t{image.width()} * image.height() * bytes_per_pixel + 4 * std::uint64_t{image.height()} + 1024 <=
         static_cast<std::uint64_t>(INT_MAX);
}

// The sRGB curve, linear near black: 10 is 0.039 of full scale and is divided by 12.92, giving
// about 0.003, while 128 takes the power branch and gives about 0.216.
float srgb_to_linear(std::uint8_t value) {
  const float v = static_cast<float>(value) / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// stb_image_write's 24-bit BMP: the 14-byte file header, then a 40-byte
// BITMAPINFOHEADER whose pixels-per-metre fields it leaves 0.
constexpr std::size_t kInfoHeaderAt = 14;
// Byte 38 of the file; the vertical field follows at 42.
constexpr std::size_t kPixelsPerMetreAt = kInfoHeaderAt + 24;

// Lowest byte first whatever the host's byte order: 2835 (0x0B13) becomes 13 0B 00 00.
void put_le32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

Result<ByteBuffer> encode_bmp(const RasterImage& image, const EncodeOptions& options) {
  if (!fits_int(image, 3)) {
    return std::unexpected(image_failure("The image is too large for BMP"));
  }
  Collected collected;
  const int written = stbi_write_bmp_to_func(collect, &collected, static_cast<int>(image.width()),
                                             static_cast<int>(image.height()), channels_of(image), image.bytes().data());
  auto bmp = finish(written, collected, "BMP");
  // The fields are signed 32-bit.
  const std::uint32_t resolution = pixels_per_metre(options.dpi);
  // With a dpi of 0 the fields stay 0. The patch also needs all 46 bytes up to the end of the
  // second field, and the expected header length of 40 at byte 14.
  if (bmp && options.dpi != 0 && resolution <= 0x7FFFFFFFu && bmp->size() >= kPixelsPerMetreAt + 8 &&
      bmp->data()[kInfoHeaderAt] == 40) {
    put_le32(bmp->data() + kPixelsPerMetreAt, resolution);
    put_le32(bmp->data() + kPixelsPerMetreAt + 4, resolution);
  }
  return bmp;
}

Result<ByteBuffer> encode_tga(const RasterImage& image, const EncodeOptions& /*options*/) {
  // The header holds 16-bit sizes.
  if (image.width() > 0xFFFF || image.height() > 0xFFFF || !fits_int(image, 4)) {
    return std::unexpected(image_failure("The image is too large for TGA: at most 65535 pixels wide and high"));
  }
  Collected collected;
  const int written = stbi_write_tga_to_func(collect, &collected, static_cast<int>(image.width()),
                                             static_cast<int>(image.height()), channels_of(image), image.bytes().data());
  return finish(written, collected, "TGA");
}

Result<ByteBuffer> encode_hdr(const RasterImage& image, const EncodeOptions& /*options*/) {
  if (!fits_int(image, 4 * sizeof(float))) {
    return std::unexpected(image_failure("The image is too large for HDR"));
  }
  // A sample has only 256 possible values, so the power function runs once for each value, not for
  // each sample.
  std::array<float, 256> linear{};
  for (std::size_t v = 0; v < linear.size(); ++v) {
    linear[v] = srgb_to_linear(static_cast<std::uint8_t>(v));
  }
  const std::size_t channels = image.channels();
  std::vector<float> samples;
  try {
    samples.resize(std::size_t{image.width()} * image.height() * 3);
  } catch (const std::bad_alloc&) {
    return std::unexpected(image_failure("Out of memory while encoding the HDR image"));
  }
  const std::uint8_t* in = image.bytes().data();
  for (std::size_t p = 0; p < samples.size() / 3; ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Pixels are read as packed without row padding. Pixel 2 of a gray image reads byte 2 three
      // times; in RGB it reads bytes 6, 7 and 8.
      samples[3 * p + c] = linear[in[p * channels + (channels == 1 ? 0 : c)]];
    }
  }
  Collected collected;
  const int written = stbi_write_hdr_to_func(collect, &collected, static_cast<int>(image.width()),
                                             static_cast<int>(image.height()), 3, samples.data());
  return finish(written, collected, "HDR");
}

}  // namespace orlavo::bleed
