// Radiance RGBE: the 8-bit sRGB samples turned into linear light, each row
// coded as it is finished. Rows 8 to 32767 pixels wide are run-length coded,
// one component after another; others are written flat.

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "bleed/write/encoders.hpp"
#include "bleed/write/row_output.hpp"

namespace orlavo::bleed {

namespace {

float srgb_to_linear(std::uint8_t value) {
  const float v = static_cast<float>(value) / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

void linear_to_rgbe(const float linear[3], std::uint8_t rgbe[4]) {
  const float largest = std::max(linear[0], std::max(linear[1], linear[2]));
  if (largest < 1e-32f) {
    rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
    return;
  }
  int exponent = 0;
  const float normalize = static_cast<float>(std::frexp(static_cast<double>(largest), &exponent)) * 256.0f / largest;
  for (int c = 0; c < 3; ++c) {
    rgbe[c] = static_cast<std::uint8_t>(linear[c] * normalize);
  }
  rgbe[3] = static_cast<std::uint8_t>(exponent + 128);
}

// One component of a row: stretches of up to 128 bytes as they are, and runs
// of 3 or more equal bytes (up to 127) as a count and the byte.
std::uint8_t* code_component(const std::uint8_t* bytes, std::uint32_t width, std::uint8_t* out) {
  std::uint32_t x = 0;
  while (x < width) {
    std::uint32_t r = x;
    while (r + 2 < width && !(bytes[r] == bytes[r + 1] && bytes[r] == bytes[r + 2])) {
      ++r;
    }
    const bool run = r + 2 < width;
    if (!run) {
      r = width;
    }
    while (x < r) {
      const std::uint32_t length = std::min<std::uint32_t>(r - x, 128);
      *out++ = static_cast<std::uint8_t>(length);
      std::copy(bytes + x, bytes + x + length, out);
      out += length;
      x += length;
    }
    if (run) {
      while (r < width && bytes[r] == bytes[x]) {
        ++r;
      }
      while (x < r) {
        const std::uint32_t length = std::min<std::uint32_t>(r - x, 127);
        *out++ = static_cast<std::uint8_t>(length + 128);
        *out++ = bytes[x];
        x += length;
      }
    }
  }
  return out;
}

}  // namespace

Result<void> write_hdr(const ImageRows& rows, const EncodeOptions& /*options*/, ByteSink& sink) {
  ReadingRows reading(rows);
  const std::uint32_t width = rows.width();
  const Failure out_of_memory = image_failure("Out of memory while encoding the HDR image");
  std::array<float, 256> linear{};
  for (std::size_t v = 0; v < linear.size(); ++v) {
    linear[v] = srgb_to_linear(static_cast<std::uint8_t>(v));
  }
  const bool coded = width >= 8 && width < 32768;
  // The row's RGBE split into components, and the row as written: flat, or
  // its 4-byte header and at most one count byte more for every byte.
  auto components = ScratchArray<std::uint8_t>::allocate(std::size_t{width} * 4);
  auto row_out = ScratchArray<std::uint8_t>::allocate(std::size_t{width} * 8 + 4);
  SinkPieces out(sink);
  if (!components.allocated() || !row_out.allocated() || !out.allocated()) {
    return std::unexpected(out_of_memory);
  }
  const std::string header = fmt::format(
      "#?RADIANCE\n# Written by stb_image_write.h\nFORMAT=32-bit_rle_rgbe\n"
      "EXPOSURE=          1.0000000000000\n\n-Y {} +X {}\n",
      rows.height(), width);
  if (auto put = out.put({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()}); !put) {
    return put;
  }
  const std::size_t channels = bytes_per_pixel(rows.layout());
  auto written = for_each_row(rows, [&](std::uint32_t y) -> Result<void> {
    const std::uint8_t* in = rows.row(y);
    std::uint8_t* at = row_out.data();
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = in + x * channels;
      const float light[3] = {linear[p[0]], linear[p[channels == 1 ? 0 : 1]], linear[p[channels == 1 ? 0 : 2]]};
      std::uint8_t rgbe[4];
      linear_to_rgbe(light, rgbe);
      if (coded) {
        for (std::size_t c = 0; c < 4; ++c) {
          components[c * width + x] = rgbe[c];
        }
      } else {
        at = std::copy(rgbe, rgbe + 4, at);
      }
    }
    if (coded) {
      *at++ = 2;
      *at++ = 2;
      *at++ = static_cast<std::uint8_t>(width >> 8);
      *at++ = static_cast<std::uint8_t>(width);
      for (std::size_t c = 0; c < 4; ++c) {
        at = code_component(components.data() + c * width, width, at);
      }
    }
    return out.put({row_out.data(), static_cast<std::size_t>(at - row_out.data())});
  });
  if (!written) {
    return written;
  }
  return finish_writing(out, reading);
}

}  // namespace orlavo::bleed
