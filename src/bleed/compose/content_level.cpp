/*
 * Converts samples between the canvas and the fill's 0 to 1020 scale, and halves a level for the
 * pyramid. For 8-bit samples store_pixel undoes load_sample exactly: a byte is multiplied by 4
 * going in and divided with rounding coming out. downsample leaves the rows to make and the
 * texture tables unfilled, so both must be set before the new level is searched.
 */
#include "bleed/compose/content_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orlavo::bleed::content {

Level downsample(const Level& fine) {
  Level coarse;
  // Columns round up, an odd last one being averaged with itself; rows round down. The source
  // range shrinks inward so that a coarse source column rests on two fine ones: [5, 11) becomes
  // [3, 5).
  coarse.n = (fine.n + 1) / 2;
  coarse.m = fine.m / 2;
  coarse.k = fine.k / 2;
  coarse.c = fine.c;
  coarse.source0 = (fine.source0 + 1) / 2;
  coarse.source1 = fine.source1 / 2;
  coarse.window = std::max(kPatch, fine.window / 2);
  coarse.px.resize(static_cast<std::size_t>(coarse.m + coarse.k) * coarse.n * coarse.c);
  // The known rows only: the rows to make are set before they are read.
  for (int y = coarse.m; y < coarse.m + coarse.k; ++y) {
    for (int x = 0; x < coarse.n; ++x) {
      const int x0 = 2 * x;
      const int x1 = std::min(2 * x + 1, fine.n - 1);
      Sample* out = coarse.at(x, y);
      for (int ch = 0; ch < coarse.c; ++ch) {
        out[ch] = static_cast<Sample>((fine.at(x0, 2 * y)[ch] + fine.at(x1, 2 * y)[ch] + fine.at(x0, 2 * y + 1)[ch] +
                                       fine.at(x1, 2 * y + 1)[ch] + 2) / 4);
      }
    }
  }
  return coarse;
}

Sample load_sample(const std::uint8_t* pixel, SampleType type, int ch) {
  switch (type) {
    case SampleType::U8: return static_cast<Sample>(pixel[ch] * 4);
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, pixel + 2 * ch, 2);
      // Rounds to nearest, and the largest product, 65535 * 1020, still fits 32 bits.
      return static_cast<Sample>((std::uint32_t{v} * kContentFill.full + 32767) / 65535);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, pixel + 4 * ch, 4);
      // NaN and infinity become 0, as lround has no usable result for them.
      return static_cast<Sample>(std::isfinite(v) ? std::lround(std::clamp(v, 0.0f, 1.0f) * kContentFill.full) : 0);
    }
  }
  return 0;
}

// A made pixel in the canvas's layout, with the precision the composition
// gives every pixel of the canvas.
void store_pixel(std::uint8_t* pixel, PixelLayout layout, const Sample* value) {
  const SampleType type = sample_type(layout);
  const int c = static_cast<int>(channel_count(layout));
  for (int ch = 0; ch < c; ++ch) {
    const int v = std::clamp<int>(value[ch], 0, kContentFill.full);
    switch (type) {
      case SampleType::U8: pixel[ch] = static_cast<std::uint8_t>((v + 2) / 4); break;
      case SampleType::U16: {
        const auto s = static_cast<std::uint16_t>((v * 65535 + kContentFill.full / 2) / kContentFill.full);
        std::memcpy(pixel + 2 * ch, &s, 2);
        break;
      }
      case SampleType::F32: {
        const float f = static_cast<float>(v) / static_cast<float>(kContentFill.full);
        std::memcpy(pixel + 4 * ch, &f, 4);
        break;
      }
    }
  }
  if (type != SampleType::U8) {
    write_rgba8(pixel, layout, read_rgba8(pixel, layout));
  }
}

}  // namespace orlavo::bleed::content
