#pragma once
// What a bleed request will give, worked out from sizes alone (no decoding):
// the arithmetic both bleed modes build with, and what the page and the
// command line show before anything is written.

#include <cstdint>
#include <optional>

#include "base/failure.hpp"

namespace orlavo::bleed {

struct OuterBleedPlan {
  float image_dpi = 0;              // the source's own resolution at the print size
  std::uint32_t dpi = 0;            // the resolution used: the smaller of image_dpi and 300, rounded down
  bool resized = false;             // the source is shrunk to fit the box
  std::uint32_t box_width = 0;      // the print size at the resolution used
  std::uint32_t box_height = 0;
  std::uint32_t image_width = 0;    // the picture inside the bleed
  std::uint32_t image_height = 0;
  std::uint32_t bleed = 0;          // bleed in pixels on every side
  std::uint32_t output_width = 0;   // the whole file
  std::uint32_t output_height = 0;
};

// The refusal of print sizes that are not finite numbers above 0 and of a bleed
// that is not a finite number of 0 or more; nothing when all three are usable.
std::optional<Failure> outer_bleed_argument_failure(float print_width_inches, float print_height_inches,
                                                    float bleed_inches);

// Fails as build_outer_bleed_image does for arguments out of range, and with
// compose_bleed's failure when the whole file would be wider or taller than
// 2^32 - 1 pixels. The memory limit is the images' own and is not checked here.
Result<OuterBleedPlan> plan_outer_bleed(std::uint32_t source_width, std::uint32_t source_height,
                                        float print_width_inches, float print_height_inches, float bleed_inches);

struct InnerBleedPlan {
  std::uint32_t image_width = 0;      // the picture inside the bleed
  std::uint32_t image_height = 0;
  std::uint32_t bleed_x = 0;          // columns left and again right of the picture
  std::uint32_t bleed_y = 0;          // rows above and again below the picture
  std::uint32_t requested_bleed = 0;  // the bleed asked for in pixels at 300 dpi, where the search starts
  std::uint32_t output_width = 0;     // the final size asked for (exactly, for sizes below 2^24)
  std::uint32_t output_height = 0;
  std::uint32_t dpi = 300;
};

// Fails as build_inner_bleed_image does ("Could not calculate appropriate image bleed!"),
// and with compose_bleed's failure when the whole file would be too large.
Result<InnerBleedPlan> plan_inner_bleed(std::uint32_t source_width, std::uint32_t source_height,
                                        std::uint32_t final_width, std::uint32_t final_height, float bleed_inches);

}  // namespace orlavo::bleed
