#pragma once
// A print-shop request from the source file to the composed image or the
// saved file: the plan of size_plan.hpp laid out on the canvas (uneven bleed,
// a cut picture, a picture inside its trim, a picture with its own bleed,
// marks on or off), and the output's own options.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/compose/print_colour.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

enum class PrintMode : std::uint8_t {
  size,    // a trim size in a unit: plan_print_size
  pixels,  // a final size in pixels at 300 dpi: plan_print_pixels
};

struct OutputOptions {
  int jpeg_quality = 75;         // 1 to 100
  bool jpeg_subsampling = true;  // 4:2:0; false keeps every colour sample
  // CMYK and PDF/X (settled against the destination by save_print_image).
  ColourRequest colour = {};
};

// "Best for print": quality 95, no chroma subsampling.
inline constexpr OutputOptions kBestForPrint{95, false};

Result<PrintPlan> plan_print(std::uint32_t source_width, std::uint32_t source_height, PrintMode mode,
                             const PrintRequest& request);

// The canvas of a plan: the picture's place, the trim, the cut, the marks and the fill.
BleedLayout print_layout(const PrintPlan& plan, const PrintRequest& request);

Result<PreparedImage> build_print_image(const std::string& path, PrintMode mode, const PrintRequest& request,
                                        const OutputOptions& output = {});

// `progress` follows the save and can stop it (BleedJob::SaveProgress).
Result<SaveResult> save_print_image(const std::string& path, std::string_view destination, PrintMode mode,
                                    const PrintRequest& request, const OutputOptions& output = {},
                                    BleedJob::SaveProgress progress = {});

}  // namespace orlavo::bleed
