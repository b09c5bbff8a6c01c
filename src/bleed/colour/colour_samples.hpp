#pragma once
// The colour samples of a row as lcms2 takes them in: gray or RGB without
// alpha, 8-bit samples as 8-bit, 16-bit and float samples (float clamped to 0
// to 1, NaN as 0) as 16-bit. Alpha is either laid on white paper first, as
// the print has it, or left out (the page shows it on its own).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orlavo::bleed::colour_samples {

enum class Alpha { on_white, left_out };

// `width` pixels of `channels` samples of type Sample (the first `colours`
// of them colour, then alpha when channels == colours + 1) into `out`.
template <class Sample, class Out>
void colours_of(const std::uint8_t* row, Out* out, std::uint32_t width, std::size_t channels, std::size_t colours,
                Alpha alpha_use) {
  static_assert(std::is_same_v<Out, std::uint8_t> == std::is_same_v<Sample, std::uint8_t>);
  const bool on_white = alpha_use == Alpha::on_white && channels == colours + 1;
  for (std::uint32_t x = 0; x < width; ++x) {
    Sample pixel[4];
    std::memcpy(pixel, row + std::size_t{x} * channels * sizeof(Sample), channels * sizeof(Sample));
    for (std::size_t c = 0; c < colours; ++c) {
      Out& to = out[std::size_t{x} * colours + c];
      if constexpr (std::is_same_v<Sample, float>) {
        float v = pixel[c];
        if (on_white) {
          const float a = pixel[channels - 1] > 0.0f ? std::min(pixel[channels - 1], 1.0f) : 0.0f;
          v = v * a + (1.0f - a);
        }
        v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN counts as 0
        to = static_cast<std::uint16_t>(std::lround(v * 65535.0f));
      } else if constexpr (std::is_same_v<Sample, std::uint16_t>) {
        std::uint32_t v = pixel[c];
        if (on_white) {
          const std::uint32_t a = pixel[channels - 1];
          v = (v * a + 65535u * (65535u - a) + 32767u) / 65535u;
        }
        to = static_cast<std::uint16_t>(v);
      } else {
        unsigned v = pixel[c];
        if (on_white) {
          const unsigned a = pixel[channels - 1];
          v = (v * a + 255u * (255u - a) + 127u) / 255u;
        }
        to = static_cast<std::uint8_t>(v);
      }
    }
  }
}

}  // namespace orlavo::bleed::colour_samples
