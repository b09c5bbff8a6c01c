#include "bleed/compose/inner_bleed.hpp"

#include <fmt/core.h>

#include <new>

#include <string>

#include "bleed/compose/bleed_job.hpp"
#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/source_rows.hpp"
#include "base/log.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

namespace {

Result<BleedJob> plan_inner_job(const std::string& path, std::uint32_t final_width, std::uint32_t final_height,
                                float bleed_inches, const BleedFill& fill) {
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
  const std::uint32_t vb = plan->bleed_y;
  log_info(kEngineLogTarget, fmt::format("Resizing image to {}x{}. hb={} vb={}", plan->image_width,
                                         format_float(static_cast<float>(plan->image_height)), hb,
                                         format_float(static_cast<float>(vb))));
  return BleedJob{.source = std::move(*source),
                  .image_width = plan->image_width,
                  .image_height = plan->image_height,
                  .layout = {.vertical_bleed = vb,
                             .horizontal_bleed = hb,
                             .mark_thickness = kCropMarkThickness,
                             .mark_color = kCropMarkColor,
                             .fill = fill},
                  .dpi = plan->dpi,
                  .icc_profile = std::move(icc_profile),
                  .after_resize = [hb, vb](std::uint32_t width, std::uint32_t height) {
                    log_info(kEngineLogTarget,
                             fmt::format("Done Preliminary Resizing. image is {}x{}. hb={}, vb={}", width, height, hb,
                                         format_float(static_cast<float>(vb))));
                    log_info(kEngineLogTarget, fmt::format("Resizing Finalized. image is {}x{}. hb={}, vb={}", width,
                                                           height, hb, vb));
                  }};
}

}  // namespace

Result<PreparedImage> build_inner_bleed_image(const std::string& path, std::uint32_t final_width,
                                              std::uint32_t final_height, float bleed_inches, const BleedFill& fill) {
  auto job = plan_inner_job(path, final_width, final_height, bleed_inches, fill);
  if (!job) {
    return std::unexpected(job.error());
  }
  return build_bleed_image(std::move(*job));
}

Result<SaveResult> save_inner_bleed_image(const std::string& path, std::string_view destination,
                                          std::uint32_t final_width, std::uint32_t final_height,
                                          float bleed_inches, const BleedFill& fill, BleedJob::SaveProgress progress) {
  // Memory running out anywhere on the way is answered, not fatal.
  try {
    // The destination is settled before the source is opened: its refusals come first.
    auto target = settle_save_target(path, destination);
    if (!target) {
      return std::unexpected(target.error());
    }
    auto job = plan_inner_job(path, final_width, final_height, bleed_inches, fill);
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
