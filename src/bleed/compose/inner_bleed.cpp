#include "bleed/compose/inner_bleed.hpp"

#include <fmt/core.h>

#include <string>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/source_rows.hpp"
#include "base/log.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

Result<PreparedImage> build_inner_bleed_image(const std::string& path, std::uint32_t final_width,
                                              std::uint32_t final_height, float bleed_inches) {
  // The source a band of rows at a time where its format allows: it is
  // resized as it is decoded and never held whole.
  auto source = open_source_rows(path);
  if (!source) {
    return std::unexpected(source.error());
  }
  // The source's ICC profile goes into the file.
  std::vector<std::uint8_t> icc_profile((*source)->icc_profile().begin(), (*source)->icc_profile().end());

  const auto plan =
      plan_inner_bleed((*source)->width(), (*source)->height(), final_width, final_height, bleed_inches);
  if (!plan) {
    // A source that cannot be decoded fails with its own text first.
    if (auto read = discard_all_rows(**source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(plan.error());
  }

  // The plan's image height and vertical bleed are whole floats of the search;
  // as floats again they log as the search wrote them.
  const std::uint32_t hb = plan->bleed_x;
  const std::string vertical_bleed = format_float(static_cast<float>(plan->bleed_y));
  log_info(kEngineLogTarget, fmt::format("Resizing image to {}x{}. hb={} vb={}", plan->image_width,
                                         format_float(static_cast<float>(plan->image_height)), hb, vertical_bleed));
  auto image = exact_resize_rows(**source, plan->image_width, plan->image_height);
  if (!image) {
    return std::unexpected(image.error());
  }
  log_info(kEngineLogTarget, fmt::format("Done Preliminary Resizing. image is {}x{}. hb={}, vb={}", image->width(),
                                         image->height(), hb, vertical_bleed));
  const std::uint32_t vb = plan->bleed_y;
  log_info(kEngineLogTarget,
           fmt::format("Resizing Finalized. image is {}x{}. hb={}, vb={}", image->width(), image->height(), hb, vb));

  BleedLayout layout{.vertical_bleed = vb,
                     .horizontal_bleed = hb,
                     .mark_thickness = kCropMarkThickness,
                     .mark_color = kCropMarkColor};
  auto canvas = compose_bleed(*image, layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  return PreparedImage{
      .image = std::move(*canvas), .dpi = plan->dpi, .bleed_x = hb, .bleed_y = vb, .icc_profile = std::move(icc_profile)};
}

}  // namespace orlavo::bleed
