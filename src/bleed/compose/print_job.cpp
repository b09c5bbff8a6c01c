/*
 * Carries a print request from a source path to a plan, a composed canvas or a saved file. The
 * builds and the save share one private step that opens the source, plans from its size, adjusts
 * the bleed side by side and packs source, layout and record into a BleedJob; plan_print_file
 * plans from the size alone. The job is then moved on to the composing code, so whatever a caller
 * needs afterwards is copied out first. Print colour belongs to the save, which settles
 * destination and colour before it opens the source.
 */
#include "bleed/compose/print_job.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include <fmt/core.h>

#include <functional>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/compose/compose_bleed.hpp"
#include "bleed/colour/cmyk_converter.hpp"
#include "bleed/compose/corner_fill.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/formats/source_size.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

BleedLayout print_layout(const PrintPlan& plan, const PrintRequest& request) {
  const bool marks = request.marks;
  const Rect& picture = plan.picture;
  BleedLayout layout{.vertical_bleed = picture.y,
                     .horizontal_bleed = picture.x,
                     .mark_thickness = kCropMarkThickness,
                     .mark_color = kCropMarkColor};
  // Bleed is measured from the picture here, not from the trim. With an output 1000 wide and a
  // picture 800 wide at x 100, the right bleed is 1000 - 100 - 800 = 100, even if the trim starts
  // at 50. The arithmetic is unsigned, so a picture reaching past the output would wrap to a huge
  // bleed.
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

// What the plan is logged as: the two modes' own lines for their own rule,
// the whole plan for a print-shop request.
void log_plan(const PrintPlan& plan, PrintMode mode, const PrintRequest& request) {
  if (request.mode_rule_only && mode == PrintMode::size) {
    log_info(kEngineLogTarget, fmt::format("img_dpi={}, ideal_dpi={}", format_float(plan.image_dpi),
                                           format_float(static_cast<float>(plan.dpi))));
    return;
  }
  if (request.mode_rule_only) {
    // The search's image height and vertical bleed are whole floats; as floats
    // again they log as the search wrote them.
    log_info(kEngineLogTarget, fmt::format("Resizing image to {}x{}. hb={} vb={}", plan.image_width,
                                           format_float(static_cast<float>(plan.image_height)), plan.bleed_left(),
                                           format_float(static_cast<float>(plan.bleed_top()))));
    return;
  }
  log_info(kEngineLogTarget,
           fmt::format("Print plan {}: {}x{} at {} dpi (img_dpi={}), trim {}x{} at {},{}, picture {}x{} at {},{}",
                       rule_name(plan.rule), plan.output_width, plan.output_height, plan.dpi,
                       format_float(plan.image_dpi), plan.trim.width, plan.trim.height, plan.trim.x, plan.trim.y,
                       plan.picture.width, plan.picture.height, plan.picture.x, plan.picture.y));
}

// The pixels mode's own lines once the source is resampled.
std::function<void(std::uint32_t, std::uint32_t)> after_resize_of(const PrintPlan& plan, PrintMode mode,
                                                                  const PrintRequest& request) {
  if (!request.mode_rule_only || mode != PrintMode::pixels) {
    return {};
  }
  // Both bleeds are captured by value: the plan is a local of plan_print_job and is gone by the
  // time the job runs this.
  return [hb = plan.bleed_left(), vb = plan.bleed_top()](std::uint32_t width, std::uint32_t height) {
    log_info(kEngineLogTarget, fmt::format("Done Preliminary Resizing. image is {}x{}. hb={}, vb={}", width, height, hb,
                                           format_float(static_cast<float>(vb))));
    log_info(kEngineLogTarget, fmt::format("Resizing Finalized. image is {}x{}. hb={}, vb={}", width, height, hb, vb));
  };
}

// The first half shared by build_print_image, build_print_region and save_print_image. Only the
// JPEG settings are taken from output; its colour and replace are left to save_print_image.
Result<BleedJob> plan_print_job(const std::string& path, PrintMode mode, const PrintRequest& request,
                                const OutputOptions& output) {
  // A size or a bleed out of range is refused before the source is opened.
  if (mode == PrintMode::size) {
    if (auto failure = print_size_request_failure(request)) {
      return std::unexpected(*failure);
    }
  }
  // The source a band of rows at a time where its format allows: it is
  // resized as it is decoded and never held whole.
  auto source = open_source_rows(path);
  if (!source) {
    return std::unexpected(source.error());
  }
  const auto plan = plan_print((*source)->width(), (*source)->height(), mode, request);
  if (!plan) {
    // A source that cannot be decoded fails with its own text first.
    if (auto read = discard_all_rows(**source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(plan.error());
  }
  log_plan(*plan, mode, request);
  // Checked after logging, so a refused plan still shows in the log. plan_print_file makes no such
  // check and hands the plan back.
  if (plan->dpi == 0) {
    return std::unexpected(general_failure(std::string(kTooFewPixelsForThePrint)));
  }
  // What the file records: the plan's resolution and trim, the source's ICC
  // profile, the output's JPEG settings.
  PrintRecord record{.dpi = plan->dpi,
                     .bleed_x = plan->bleed_left(),
                     .bleed_y = plan->bleed_top(),
                     .bleed_right = plan->bleed_right(),
                     .bleed_bottom = plan->bleed_bottom(),
                     .icc_profile = {(*source)->icc_profile().begin(), (*source)->icc_profile().end()},
                     .jpeg_quality = output.jpeg_quality,
                     .jpeg_subsampling = output.jpeg_subsampling};
  // The profile was copied into the record above because the source leaves with the job here.
  return BleedJob{.source = std::move(*source),
                  .image_width = plan->image_width,
                  .image_height = plan->image_height,
                  .layout = print_layout(*plan, request),
                  .record = std::move(record),
                  .after_resize = after_resize_of(*plan, mode, request)};
}

}  // namespace

Result<PrintPlan> plan_print(std::uint32_t source_width, std::uint32_t source_height, PrintMode mode,
                             const PrintRequest& request) {
  auto plan = mode == PrintMode::pixels ? plan_print_pixels(source_width, source_height, request)
                                        : plan_print_size(source_width, source_height, request);
  const PrintRequest::SideBleeds& sides = request.side_bleeds;
  // keep_bleed_on is skipped only when all four side bits are set and no side has its own length,
  // so such a plan stays exactly as the mode's rule made it.
  const bool every_side_as_planned = (sides.sides & kBleedAllSides) == kBleedAllSides &&
                                     std::ranges::none_of(sides.lengths, [](const auto& l) { return l.has_value(); });
  if (plan && !every_side_as_planned) {
    return keep_bleed_on(*plan, sides);
  }
  return plan;
}

std::optional<PrintRequest::SideBleeds> parse_bleed_sides(std::string_view text) {
  PrintRequest::SideBleeds result;
  if (text == "all") {
    return result;
  }
  result.sides = 0;
  if (text == "none") {
    return result;
  }
  // The order matters: a name's index gives both its bit (1, 2, 4, 8, as kBleedLeft to
  // kBleedBottom) and its place in lengths, and keep_bleed_on asks for the sides by the same
  // numbers. In "left,top=3mm", left sets bit 1, then top sets bit 2 and lengths[1], so sides ends
  // as 3 and the left keeps the planned bleed.
  constexpr std::array<std::string_view, 4> kNames{"left", "top", "right", "bottom"};
  while (true) {
    const auto comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    const auto equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const auto found = std::ranges::find(kNames, name);
    // Names must match exactly, so a space or a capital refuses the whole text. So does a comma at
    // the end, which leaves an empty name for the next round.
    if (found == kNames.end()) {
      return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(found - kNames.begin());
    const auto side = static_cast<std::uint8_t>(1u << index);
    if ((result.sides & side) != 0) {
      return std::nullopt;
    }
    result.sides |= side;
    if (equals != std::string_view::npos) {
      const std::string_view value = item.substr(equals + 1);
      auto length = parse_length(value);
      // The sign is tested on the text because -0 would pass the numeric test. Writing that test
      // as a negated >= also turns away NaN, which fails every such comparison; infinity is left
      // to isfinite.
      if (value.starts_with('-') || value.starts_with('+') || !length || !(length->value >= 0) ||
          !std::isfinite(length->value)) {
        return std::nullopt;
      }
      result.lengths[index] = *length;
    }
    if (comma == std::string_view::npos) {
      return result;
    }
    text.remove_prefix(comma + 1);
  }
}

// Example across: output 1000, trim 900 wide at 50, picture 1000 wide at 0, left taken off and
// right set to 30. The right goes first: the output becomes 50 + 900 + 30 = 980 and the picture
// shrinks to 980. Then the left: 50 columns go, all of them picture, so cut_x is 50, the picture
// 930 wide at 0, the trim at 0 and the output 930. The trim keeps its size throughout.
PrintPlan keep_bleed_on(PrintPlan plan, const PrintRequest::SideBleeds& sides) {
  // The pixels a side's bleed is to have: none, its own length, or the plan's.
  const auto wanted = [&](std::size_t index, std::uint32_t planned) -> std::uint32_t {
    if ((sides.sides & (1u << index)) == 0) {
      return 0;
    }
    if (!sides.lengths[index]) {
      return planned;
    }
    // The cap leaves room in the 32-bit sums of set_axis when a huge length is asked for. 5 mm at
    // 300 dpi is 5 / 25.4 × 300 = 59.06, so 59 pixels.
    return std::min(bleed_pixels(inches_of(*sides.lengths[index]), static_cast<float>(plan.dpi)), 100'000'000u);
  };
  // One axis: first the bleed after the trim (right, bottom), then the one
  // before it (left, top), which moves everything along.
  const auto set_axis = [](std::uint32_t& output, std::uint32_t& trim_at, std::uint32_t trim_size,
                           std::uint32_t& picture_at, std::uint32_t& picture_size, std::uint32_t& cut,
                           std::uint32_t before, std::uint32_t after) {
    // Counted from the trim's end, so a longer bleed grows the canvas but not the picture;
    // print_layout then counts the added pixels as bleed.
    output = trim_at + trim_size + after;
    // The picture reaching into the bleed taken off is cut there.
    if (picture_at + picture_size > output) {
      picture_size = output > picture_at ? output - picture_at : 0;
    }
    if (before >= trim_at) {
      const std::uint32_t added = before - trim_at;
      trim_at += added;
      picture_at += added;
      output += added;
      return;
    }
    const std::uint32_t gone = trim_at - before;
    if (picture_at >= gone) {
      picture_at -= gone;
    } else {
      // Empty canvas before the picture is used up first and only the rest is cut from it: a
      // picture at 20 with 50 gone loses 30 pixels. Adding to cut, not setting it, keeps a crop
      // the plan had already made.
      const std::uint32_t hidden = std::min(picture_size, gone - picture_at);
      cut += hidden;
      picture_size -= hidden;
      picture_at = 0;
    }
    trim_at = before;
    output -= gone;
  };
  // All four bleeds are read before the first set_axis call, which rewrites fields of the plan;
  // read later, a side could be measured on a half-changed plan.
  const std::uint32_t left = wanted(0, plan.bleed_left());
  const std::uint32_t top = wanted(1, plan.bleed_top());
  const std::uint32_t right = wanted(2, plan.bleed_right());
  const std::uint32_t bottom = wanted(3, plan.bleed_bottom());
  set_axis(plan.output_width, plan.trim.x, plan.trim.width, plan.picture.x, plan.picture.width, plan.cut_x, left,
           right);
  set_axis(plan.output_height, plan.trim.y, plan.trim.height, plan.picture.y, plan.picture.height, plan.cut_y, top,
           bottom);
  // Judged on the pixels that came out, so a length that rounds to 0 takes the marks off just as a
  // side left out does. Marks the plan did not have are not added.
  plan.marks = plan.marks && plan.bleed_left() > 0 && plan.bleed_top() > 0 && plan.bleed_right() > 0 &&
               plan.bleed_bottom() > 0;
  return plan;
}

Result<PrintPlan> plan_print_file(const std::string& path, PrintMode mode, const PrintRequest& request) {
  if (mode == PrintMode::size) {
    if (auto failure = print_size_request_failure(request)) {
      return std::unexpected(*failure);
    }
  }
  const auto size = read_source_size(path);
  if (!size) {
    return std::unexpected(size.error());
  }
  auto plan = plan_print(size->width, size->height, mode, request);
  if (plan) {
    log_plan(*plan, mode, request);
  }
  return plan;
}

Result<PreparedImage> build_print_image(const std::string& path, PrintMode mode, const PrintRequest& request,
                                        const OutputOptions& output, BleedJob::SaveProgress progress) {
  if (progress.stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  auto job = plan_print_job(path, mode, request, output);
  if (!job) {
    return std::unexpected(job.error());
  }
  job->progress = std::move(progress);
  return build_bleed_image(std::move(*job));
}

Result<PreparedImage> build_print_region(const std::string& path, PrintMode mode, const PrintRequest& request,
                                         Rect region, const std::function<bool()>& wanted,
                                         std::string_view superseded_text) {
  // Default output options will do: plan_print_job puts them only in the record's JPEG settings,
  // and neither the plan nor the layout reads them.
  auto job = plan_print_job(path, mode, request, {});
  if (!job) {
    return std::unexpected(job.error());
  }
  return build_bleed_region(std::move(*job), path, region, wanted, superseded_text);
}

namespace {

// A whole composed print turned into print colour as the ring's rows are: into
// the condition's CMYK, or for a PDF/X-4 of its own colours the profile they
// are in recorded.
Result<void> into_print_colour(PreparedImage& prepared, const PrintColour& colour) {
  const RasterImage& image = prepared.image;
  if (!colour.cmyk) {
    prepared.record.icc_profile = picture_profile(prepared.record.icc_profile, image.layout());
    record_print_colour(prepared.record, colour);
    return {};
  }
  // Must be made before the record's profile is replaced below, since it converts from the
  // picture's own profile.
  auto converter = CmykConverter::create(prepared.record.icc_profile, image.layout(), colour.condition, colour.intent);
  if (!converter) {
    return std::unexpected(converter.error());
  }
  // Rgba8 is used for its four bytes a pixel, one for each ink; the record's cmyk flag, set below,
  // is what tells them from RGBA.
  auto cmyk = RasterImage::create(image.width(), image.height(), PixelLayout::Rgba8);
  if (!cmyk) {
    return std::unexpected(cmyk.error());
  }
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    converter->convert(image.row(y), cmyk->row(y), image.width());
  }
  // The name image refers to prepared.image, so this waits until the last row is converted.
  prepared.image = std::move(*cmyk);
  prepared.record.icc_profile = colour.condition.profile;
  record_print_colour(prepared.record, colour);
  return {};
}

}  // namespace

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
    target->replace = output.replace;
    auto colour = settle_print_colour(output.colour, *target);
    if (!colour) {
      return std::unexpected(colour.error());
    }
    auto job = plan_print_job(path, mode, request, output);
    if (!job) {
      return std::unexpected(job.error());
    }
    if (*colour) {
      log_info(kEngineLogTarget, fmt::format("Print colour: {}{}, {} intent, ink limit {} %",
                                             (*colour)->pdfx == PdfX::x1a ? "PDF/X-1a, "
                                             : (*colour)->pdfx == PdfX::x4 ? "PDF/X-4, " : "",
                                             (*colour)->condition.identifier, intent_name((*colour)->intent),
                                             format_float(static_cast<float>((*colour)->condition.total_ink_percent))));
      // PDF/X: crop marks outside the bleed, in a slug, never on the picture.
      PrintRecord& record = job->record;
      if ((*colour)->pdfx != PdfX::none && job->layout.marks) {
        job->layout.marks = false;
        record.slug_points = kSlugPoints;
      }
      job->colour = std::move(*colour);
    }
    if (request.fill_corners) {
      // The corners are filled on the whole composed print, then saved whole.
      const std::optional<PrintColour> print_colour = job->colour;
      // Copied, not moved as on the other path, because its stop token is needed again for the
      // save. The colour was copied out above because the job is moved away next.
      job->progress = progress;
      auto prepared = build_bleed_image(std::move(*job));
      if (!prepared) {
        return std::unexpected(prepared.error());
      }
      // Done before the colour conversion: in CMYK the fourth byte is an ink and no longer tells
      // which corners are transparent.
      fill_transparent_corners(prepared->image);
      if (print_colour) {
        if (auto converted = into_print_colour(*prepared, *print_colour); !converted) {
          return std::unexpected(converted.error());
        }
      }
      return save_prepared_image(*target, std::move(*prepared), progress.stop);
    }
    // The colour travels inside the job on this path, so into_print_colour is not called.
    job->progress = std::move(progress);
    return save_bleed_image(std::move(*job), path, *target);
  } catch (const std::bad_alloc&) {
    return std::unexpected(not_enough_memory());
  }
}

}  // namespace orlavo::bleed
