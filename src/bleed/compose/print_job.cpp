#include "bleed/compose/print_job.hpp"

#include <new>

#include <fmt/core.h>

#include <utility>
#include <vector>

#include "base/log.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/compose/compose_bleed.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

BleedLayout print_layout(const PrintPlan& plan, const PrintRequest& request) {
  const bool marks = request.marks;
  const Rect& picture = plan.picture;
  BleedLayout layout{.vertical_bleed = picture.y,
                     .horizontal_bleed = picture.x,
                     .mark_thickness = kCropMarkThickness,
                     .mark_color = kCropMarkColor};
  layout.right_bleed = plan.output_width - picture.x - picture.width;
  layout.bottom_bleed = plan.output_height - picture.y - picture.height;
  layout.cut_x = plan.cut_x;
  layout.cut_y = plan.cut_y;
  layout.shown_width = picture.width;
  layout.shown_height = picture.height;
  layout.trim = plan.trim;
  layout.marks = marks && plan.marks;
  layout.fill = request.fill;
  return layout;
}

namespace {

Result<BleedJob> plan_print_job(const std::string& path, PrintMode mode, const PrintRequest& request,
                                const OutputOptions& output) {
  auto source = open_source_rows(path);
  if (!source) {
    return std::unexpected(source.error());
  }
  std::vector<std::uint8_t> icc_profile((*source)->icc_profile().begin(), (*source)->icc_profile().end());
  const auto plan = plan_print((*source)->width(), (*source)->height(), mode, request);
  if (!plan) {
    // A source that cannot be decoded fails with its own text first.
    if (auto read = discard_all_rows(**source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(plan.error());
  }
  log_info(kEngineLogTarget,
           fmt::format("Print plan {}: {}x{} at {} dpi (img_dpi={}), trim {}x{} at {},{}, picture {}x{} at {},{}",
                       rule_name(plan->rule), plan->output_width, plan->output_height, plan->dpi,
                       format_float(plan->image_dpi), plan->trim.width, plan->trim.height, plan->trim.x,
                       plan->trim.y, plan->picture.width, plan->picture.height, plan->picture.x, plan->picture.y));
  BleedJob job{.source = std::move(*source),
               .image_width = plan->image_width,
               .image_height = plan->image_height,
               .layout = print_layout(*plan, request),
               .dpi = plan->dpi,
               .icc_profile = std::move(icc_profile)};
  job.trim = plan->trim;
  job.jpeg_quality = output.jpeg_quality;
  job.jpeg_subsampling = output.jpeg_subsampling;
  return job;
}

}  // namespace

Result<PrintPlan> plan_print(std::uint32_t source_width, std::uint32_t source_height, PrintMode mode,
                             const PrintRequest& request) {
  return mode == PrintMode::pixels ? plan_print_pixels(source_width, source_height, request)
                                   : plan_print_size(source_width, source_height, request);
}

Result<PreparedImage> build_print_image(const std::string& path, PrintMode mode, const PrintRequest& request,
                                        const OutputOptions& output) {
  auto job = plan_print_job(path, mode, request, output);
  if (!job) {
    return std::unexpected(job.error());
  }
  return build_bleed_image(std::move(*job));
}

Result<SaveResult> save_print_image(const std::string& path, std::string_view destination, PrintMode mode,
                                    const PrintRequest& request, const OutputOptions& output,
                                    BleedJob::SaveProgress progress) {
  // Memory running out anywhere on the way is answered, not fatal.
  try {
    // The destination is settled before the source is opened: its refusals come first.
    auto target = settle_save_target(path, destination);
    if (!target) {
      return std::unexpected(target.error());
    }
    auto colour = settle_print_colour(output.colour, *target);
    if (!colour) {
      return std::unexpected(colour.error());
    }
    auto job = plan_print_job(path, mode, request, output);
    if (!job) {
      return std::unexpected(job.error());
    }
    job->progress = std::move(progress);
    if (*colour) {
      log_info(kEngineLogTarget, fmt::format("Print colour: {}{}, {} intent, ink limit {} %",
                                             (*colour)->pdfx == PdfX::x1a ? "PDF/X-1a, "
                                             : (*colour)->pdfx == PdfX::x4 ? "PDF/X-4, " : "",
                                             (*colour)->condition.identifier, intent_name((*colour)->intent),
                                             format_float(static_cast<float>((*colour)->condition.total_ink_percent))));
      // PDF/X: crop marks outside the bleed, in a slug, never on the picture.
      if ((*colour)->pdfx != PdfX::none && job->layout.marks) {
        job->layout.marks = false;
        job->slug_points = kSlugPoints;
      }
      job->colour = std::move(*colour);
    }
    return save_bleed_image(std::move(*job), path, *target);
  } catch (const std::bad_alloc&) {
    return std::unexpected(general_failure("Not enough memory"));
  }
}

}  // namespace orlavo::bleed
