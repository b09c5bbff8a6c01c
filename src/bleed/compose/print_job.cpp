#include "bleed/compose/print_job.hpp"

#include <new>

#include <fmt/core.h>

#include <utility>
#include <vector>

#include "base/log.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/corner_fill.hpp"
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
  auto plan = mode == PrintMode::pixels ? plan_print_pixels(source_width, source_height, request)
                                        : plan_print_size(source_width, source_height, request);
  if (plan && (request.bleed_sides & kBleedAllSides) != kBleedAllSides) {
    return keep_bleed_on(*plan, request.bleed_sides);
  }
  return plan;
}

std::optional<std::uint8_t> parse_bleed_sides(std::string_view text) {
  if (text == "all") {
    return kBleedAllSides;
  }
  if (text == "none") {
    return std::uint8_t{0};
  }
  std::uint8_t sides = 0;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    const std::uint8_t side = name == "left" ? kBleedLeft : name == "top" ? kBleedTop : name == "right" ? kBleedRight
                              : name == "bottom" ? kBleedBottom : 0;
    if (side == 0 || (sides & side) != 0) {
      return std::nullopt;
    }
    sides |= side;
    if (comma == std::string_view::npos) {
      return sides;
    }
    text.remove_prefix(comma + 1);
  }
}

PrintPlan keep_bleed_on(PrintPlan plan, std::uint8_t sides) {
  // Across, then down: the same steps on the other axis.
  const auto cut_axis = [](std::uint32_t& output, std::uint32_t& trim_at, std::uint32_t trim_size,
                           std::uint32_t& picture_at, std::uint32_t& picture_size, std::uint32_t& cut, bool before,
                           bool after) {
    if (!after) {
      output = trim_at + trim_size;
      // The picture reaching into the bleed taken off is cut there.
      if (picture_at + picture_size > output) {
        picture_size = output > picture_at ? output - picture_at : 0;
      }
    }
    if (!before) {
      const std::uint32_t gone = trim_at;
      if (picture_at >= gone) {
        picture_at -= gone;
      } else {
        const std::uint32_t hidden = std::min(picture_size, gone - picture_at);
        cut += hidden;
        picture_size -= hidden;
        picture_at = 0;
      }
      trim_at = 0;
      output -= gone;
    }
  };
  cut_axis(plan.output_width, plan.trim.x, plan.trim.width, plan.picture.x, plan.picture.width, plan.cut_x,
           (sides & kBleedLeft) != 0, (sides & kBleedRight) != 0);
  cut_axis(plan.output_height, plan.trim.y, plan.trim.height, plan.picture.y, plan.picture.height, plan.cut_y,
           (sides & kBleedTop) != 0, (sides & kBleedBottom) != 0);
  plan.marks = plan.marks && plan.bleed_left() > 0 && plan.bleed_top() > 0 && plan.bleed_right() > 0 &&
               plan.bleed_bottom() > 0;
  return plan;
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
    if (request.fill_corners) {
      // The corners are filled on the whole composed print, then saved whole.
      auto prepared = build_print_image(path, mode, request, output);
      if (!prepared) {
        return std::unexpected(prepared.error());
      }
      fill_transparent_corners(prepared->image);
      return save_prepared_image(*target, std::move(*prepared), progress.stop);
    }
    auto job = plan_print_job(path, mode, request, output);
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
