#include "bleed/compose/outer_bleed.hpp"

#include <fmt/core.h>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/source_rows.hpp"
#include "base/log.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

Result<PreparedImage> build_outer_bleed_image(const std::string& path, float print_width_inches,
                                              float print_height_inches, float bleed_inches) {
  if (auto failure = outer_bleed_argument_failure(print_width_inches, print_height_inches, bleed_inches)) {
    return std::unexpected(*failure);
  }
  // The source a band of rows at a time where its format allows: it is
  // resized as it is decoded and never held whole.
  auto source = open_source_rows(path);
  if (!source) {
    return std::unexpected(source.error());
  }
  // The source's ICC profile goes into the file.
  std::vector<std::uint8_t> icc_profile((*source)->icc_profile().begin(), (*source)->icc_profile().end());

  const auto plan = plan_outer_bleed((*source)->width(), (*source)->height(), print_width_inches,
                                     print_height_inches, bleed_inches);
  if (!plan) {
    // A source that cannot be decoded fails with its own text first.
    if (auto read = discard_all_rows(**source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(plan.error());
  }
  log_info(kEngineLogTarget, fmt::format("img_dpi={}, ideal_dpi={}", format_float(plan->image_dpi),
                                         format_float(static_cast<float>(plan->dpi))));

  auto image = exact_resize_rows(**source, plan->image_width, plan->image_height);
  if (!image) {
    return std::unexpected(image.error());
  }

  const std::uint32_t bleed = plan->bleed;
  BleedLayout layout{.vertical_bleed = bleed,
                     .horizontal_bleed = bleed,
                     .mark_thickness = kCropMarkThickness,
                     .mark_color = kCropMarkColor};
  auto canvas = compose_bleed(*image, layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  return PreparedImage{.image = std::move(*canvas),
                       .dpi = plan->dpi,
                       .bleed_x = bleed,
                       .bleed_y = bleed,
                       .icc_profile = std::move(icc_profile)};
}

}  // namespace orlavo::bleed
