// Binary netpbm and farbfeld, written directly: both are a short header
// followed by the samples.

#include <fmt/core.h>

#include <cstring>
#include <string>

#include "bleed/write/encoders.hpp"

namespace orlavo::bleed {

namespace {

Failure out_of_memory(const char* format) {
  return image_failure(std::string("Out of memory while encoding the ") + format + " image");
}

void put_u32_be(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// .pam asks for the PAM header; .pbm, .pgm and .ppm get P5 or P6 by the pixels.
bool is_pam(std::string_view extension) {
  constexpr std::string_view kPam = "pam";
  if (extension.size() != kPam.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kPam.size(); ++i) {
    if ((extension[i] | 0x20) != kPam[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<ByteBuffer> encode_pnm(const RasterImage& image, const EncodeOptions& options) {
  const bool gray = image.layout() == PixelLayout::Gray8;
  const std::string header =
      is_pam(options.extension) ? fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH {}\nMAXVAL 255\nTUPLTYPE {}\nENDHDR\n", image.width(),
                        image.height(), gray ? 1 : 3, gray ? "GRAYSCALE" : "RGB")
          : fmt::format("{}\n{} {}\n255\n", gray ? "P5" : "P6", image.width(), image.height());
  ByteBuffer out;
  if (!out.reserve(header.size() + image.bytes().size()) ||
      !out.append({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()}) ||
      !out.append(image.bytes())) {
    return std::unexpected(out_of_memory("PNM"));
  }
  return out;
}

Result<ByteBuffer> encode_farbfeld(const RasterImage& image, const EncodeOptions& /*options*/) {
  const std::size_t pixels = std::size_t{image.width()} * image.height();
  const std::size_t channels = image.channels();
  ByteBuffer out;
  std::uint8_t* header = out.extend(16);
  if (header == nullptr) {
    return std::unexpected(out_of_memory("farbfeld"));
  }
  std::memcpy(header, "farbfeld", 8);
  put_u32_be(header + 8, image.width());
  put_u32_be(header + 12, image.height());
  std::uint8_t* samples = out.extend(pixels * 8);
  if (samples == nullptr) {
    return std::unexpected(out_of_memory("farbfeld"));
  }
  const std::uint8_t* in = image.bytes().data();
  for (std::size_t p = 0; p < pixels; ++p, samples += 8) {
    for (std::size_t c = 0; c < 3; ++c) {
      // v * 257 in big-endian order is v twice.
      samples[2 * c] = samples[2 * c + 1] = in[p * channels + (channels == 1 ? 0 : c)];
    }
    samples[6] = samples[7] = 0xFF;
  }
  return out;
}

}  // namespace orlavo::bleed
