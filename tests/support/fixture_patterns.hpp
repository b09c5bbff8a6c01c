#pragma once
// The pictures that tests/fixtures/make_small_format_fixtures.sh hands to other
// software, computed again so tests can check what those files decode to.

#include <cstdint>
#include <vector>

namespace orlavo::test {

// 7×5 pixels, rows top to bottom, `channels` of red, green, blue, alpha
// (8-bit: the rgba8 pattern, 16-bit: the rgba16 pattern).
inline std::vector<std::uint32_t> pattern_7x5(int channels, bool sixteen_bit) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 7; ++x) {
      const std::uint32_t eight[4] = {40 * x + y, 60 * y + x, 255 - 30 * x - 7 * y, 255 - 25 * (x + y)};
      const std::uint32_t sixteen[4] = {10000 * x + 123 * y, 15000 * y + 7 * x, 65535 - 9000 * x - 1000 * y,
                                        65535 - 6000 * (x + y)};
      for (int c = 0; c < channels; ++c) {
        out.push_back(sixteen_bit ? sixteen[c] : eight[c]);
      }
    }
  }
  return out;
}

}  // namespace orlavo::test
