#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/compose/bleed_fill.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

// An image of exactly final_width × final_height at 300 dpi, the bleed taken from
// inside that size. The horizontal bleed is searched at or just above the asked
// one so that the source's proportions give whole pixel numbers.
Result<PreparedImage> build_inner_bleed_image(const std::string& path, std::uint32_t final_width,
                                              std::uint32_t final_height, float bleed_inches, const BleedFill& fill = {});

// The same image saved to `destination` (as save_prepared_image saves), the
// file's rows encoded while the source is still being read; `progress`
// follows the save and can stop it (BleedJob::SaveProgress).
Result<SaveResult> save_inner_bleed_image(const std::string& path, std::string_view destination,
                                          std::uint32_t final_width, std::uint32_t final_height,
                                          float bleed_inches, const BleedFill& fill = {},
                                          BleedJob::SaveProgress progress = {});

}  // namespace orlavo::bleed
