#pragma once

#include <cstdint>
#include <string>

#include "base/failure.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

// An image of exactly final_width × final_height at 300 dpi, the bleed taken from
// inside that size. The horizontal bleed is searched at or just above the asked
// one so that the source's proportions give whole pixel numbers.
Result<PreparedImage> build_inner_bleed_image(const std::string& path, std::uint32_t final_width,
                                              std::uint32_t final_height, float bleed_inches);

}  // namespace orlavo::bleed
