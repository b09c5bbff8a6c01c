#include "bleed/compose/outer_bleed.hpp"

#include <fmt/core.h>

#include <new>

#include "bleed/compose/bleed_job.hpp"
#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/source_rows.hpp"
#include "base/log.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

namespace {

Result<BleedJob> plan_outer_job(const std::string& path, float print_width_inches, float print_height_inches,
                                float bleed_inches, const BleedFill& fill) {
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
  return BleedJob{.source = std::move(*source),
                  .image_width = plan->image_width,
                  .image_height = plan->image_height,
                  .layout = {.vertical_bleed = plan->bleed,
                             .horizontal_bleed = plan->bleed,
                             .mark_thickness = kCropMarkThickness,
                             .mark_color = kCropMarkColor,
                             .fill = fill},
                  .dpi = plan->dpi,
                  .icc_profile = std::move(icc_profile)};
}

}  // namespace

Result<PreparedImage> build_outer_bleed_image(const std::string& path, float print_width_inches,
                                              float print_height_inches, float bleed_inches, const BleedFill& fill) {
  auto job = plan_outer_job(path, print_width_inches, print_height_inches, bleed_inches, fill);
  if (!job) {
    return std::unexpected(job.error());
  }
  return build_bleed_image(std::move(*job));
}

Result<SaveResult> save_outer_bleed_image(const std::string& path, std::string_view destination,
                                          float print_width_inches, float print_height_inches, float bleed_inches, const BleedFill& fill,
                                          BleedJob::SaveProgress progress) {
  // Memory running out anywhere on the way is answered, not fatal.
  try {
    // The destination is settled before the source is opened: its refusals come first.
    auto target = settle_save_target(path, destination);
    if (!target) {
      return std::unexpected(target.error());
    }
    auto job = plan_outer_job(path, print_width_inches, print_height_inches, bleed_inches, fill);
    if (!job) {
      return std::unexpected(job.error());
    }
    job->progress = std::move(progress);
    return save_bleed_image(std::move(*job), path, *target);
  } catch (const std::bad_alloc&) {
    return std::unexpected(general_failure("Not enough memory"));
  }
}

}  // namespace orlavo::bleed
