#pragma once
// What a saved file records about its print beside the pixels. It is made
// once, from the print's plan and the source, and carried whole to the
// encoder; each format writes what it can hold of it.

#include <cstdint>
#include <optional>
#include <vector>

namespace orlavo::bleed {

struct PrintRecord {
  // The print's resolution in dots per inch; 0: none known, none recorded.
  std::uint32_t dpi = 0;
  // The trim on the canvas, as the bleed in pixels on each side of it: left
  // and top, and right and bottom where they differ from those (uneven bleed,
  // or a trim that is not the picture's edge).
  std::uint32_t bleed_x = 0;
  std::uint32_t bleed_y = 0;
  std::optional<std::uint32_t> bleed_right = {};
  std::optional<std::uint32_t> bleed_bottom = {};
  // The source's embedded ICC profile, unchanged; empty when it had none.
  std::vector<std::uint8_t> icc_profile = {};
  // JPEG output: quality 1 to 100, and whether the colour is subsampled 4:2:0.
  int jpeg_quality = 75;
  bool jpeg_subsampling = true;

  std::uint32_t right() const { return bleed_right.value_or(bleed_x); }
  std::uint32_t bottom() const { return bleed_bottom.value_or(bleed_y); }
};

}  // namespace orlavo::bleed
