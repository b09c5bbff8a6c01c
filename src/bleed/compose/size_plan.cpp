#include "bleed/compose/size_plan.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/image/float_conversion.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

namespace {

constexpr float kMaxDpi = 300.0f;

constexpr float kInnerDpi = 300.0f;
constexpr std::uint32_t kCandidateCount = 20;
constexpr std::uint32_t kLargestRequestedBleed = 4294967275u;  // 2^32 - 21: leaves room for every candidate
const std::string kNoBleedFound = "Could not calculate appropriate image bleed!";

// A picture of width × height with `bleed_x` columns on the left and again on
// the right and `bleed_y` rows above and again below, as compose_bleed builds it.
Result<std::pair<std::uint32_t, std::uint32_t>> canvas_size(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t bleed_x, std::uint32_t bleed_y) {
  constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t canvas_width = width + 2 * std::uint64_t{bleed_x};
  const std::uint64_t canvas_height = height + 2 * std::uint64_t{bleed_y};
  if (canvas_width > kMaxSide || canvas_height > kMaxSide) {
    return std::unexpected(general_failure(kCanvasTooLarge));
  }
  return std::pair{static_cast<std::uint32_t>(canvas_width), static_cast<std::uint32_t>(canvas_height)};
}

struct Candidate {
  std::uint32_t horizontal_bleed;
  std::uint32_t image_width;
  float image_height;
  float vertical_bleed;
};

// The first candidate whose image height and vertical bleed are whole numbers,
// whose image has at least one column and whose vertical bleed is not negative.
std::optional<Candidate> search_bleed(std::uint32_t requested, std::uint32_t final_width,
                                      std::uint32_t final_height, std::uint32_t source_width,
                                      std::uint32_t source_height) {
  for (std::uint32_t i = 0; i < kCandidateCount; ++i) {
    const std::uint32_t hb = requested + i;
    const std::uint32_t n =
        saturate_u32(static_cast<float>(final_width) - 2.0f * static_cast<float>(hb));
    const float o = static_cast<float>(n) * static_cast<float>(source_height) / static_cast<float>(source_width);
    const float q = (static_cast<float>(final_height) - o) * 0.5f;
    if (o == std::floor(o) && q == std::floor(q) && n >= 1 && q >= 0.0f) {
      return Candidate{hb, n, o, q};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Failure> outer_bleed_argument_failure(float print_width_inches, float print_height_inches,
                                                    float bleed_inches) {
  if (!std::isfinite(print_width_inches) || !(print_width_inches > 0.0f)) {
    return general_failure("The print width must be a number of inches above 0.");
  }
  if (!std::isfinite(print_height_inches) || !(print_height_inches > 0.0f)) {
    return general_failure("The print height must be a number of inches above 0.");
  }
  if (!std::isfinite(bleed_inches) || bleed_inches < 0.0f) {
    return general_failure("The bleed must be a number of inches of 0 or more.");
  }
  return std::nullopt;
}

Result<OuterBleedPlan> plan_outer_bleed(std::uint32_t source_width, std::uint32_t source_height,
                                        float print_width_inches, float print_height_inches, float bleed_inches) {
  if (auto failure = outer_bleed_argument_failure(print_width_inches, print_height_inches, bleed_inches)) {
    return std::unexpected(*failure);
  }
  OuterBleedPlan plan;
  const float dpi_across = static_cast<float>(source_width) / print_width_inches;
  const float dpi_down = static_cast<float>(source_height) / print_height_inches;
  // fminf takes the other operand when one is NaN.
  plan.image_dpi = std::fmin(dpi_across, dpi_down);
  const float used_dpi = std::floor(std::fmin(plan.image_dpi, kMaxDpi));
  plan.dpi = saturate_u32(used_dpi);
  plan.box_width = saturate_u32(print_width_inches * used_dpi);
  plan.box_height = saturate_u32(print_height_inches * used_dpi);

  // A whole-number resolution of at most 300 keeps the source as it is, even
  // where it is larger than the box along its looser side.
  plan.resized = plan.image_dpi != used_dpi;
  plan.image_width = source_width;
  plan.image_height = source_height;
  if (plan.resized && (plan.box_width != source_width || plan.box_height != source_height)) {
    const FittedSize fitted = fitted_size(source_width, source_height, plan.box_width, plan.box_height);
    plan.image_width = fitted.width;
    plan.image_height = fitted.height;
  }

  plan.bleed = static_cast<std::uint32_t>(saturate_i32(std::floor(used_dpi * bleed_inches)));
  const auto output = canvas_size(plan.image_width, plan.image_height, plan.bleed, plan.bleed);
  if (!output) {
    return std::unexpected(output.error());
  }
  std::tie(plan.output_width, plan.output_height) = *output;
  return plan;
}

Result<InnerBleedPlan> plan_inner_bleed(std::uint32_t source_width, std::uint32_t source_height,
                                        std::uint32_t final_width, std::uint32_t final_height, float bleed_inches) {
  InnerBleedPlan plan;
  plan.requested_bleed = saturate_u32(std::ceil(bleed_inches * kInnerDpi));
  if (plan.requested_bleed > kLargestRequestedBleed) {
    return std::unexpected(general_failure(kNoBleedFound));
  }
  const auto found = search_bleed(plan.requested_bleed, final_width, final_height, source_width, source_height);
  if (!found) {
    return std::unexpected(general_failure(kNoBleedFound));
  }
  // The search accepts only whole, non-negative heights and bleeds, so these are exact.
  plan.image_width = found->image_width;
  plan.image_height = saturate_u32(found->image_height);
  plan.bleed_x = found->horizontal_bleed;
  plan.bleed_y = saturate_u32(found->vertical_bleed);
  const auto output = canvas_size(plan.image_width, plan.image_height, plan.bleed_x, plan.bleed_y);
  if (!output) {
    return std::unexpected(output.error());
  }
  std::tie(plan.output_width, plan.output_height) = *output;
  plan.dpi = static_cast<std::uint32_t>(kInnerDpi);
  return plan;
}

}  // namespace orlavo::bleed
