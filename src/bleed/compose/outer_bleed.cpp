#include "bleed/compose/outer_bleed.hpp"

#include <fmt/core.h>

#include <cmath>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/image/float_conversion.hpp"
#include "bleed/formats/load_source.hpp"
#include "base/log.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

namespace {

constexpr float kMaxDpi = 300.0f;

std::optional<Failure> check_arguments(float print_width, float print_height, float bleed) {
  if (!std::isfinite(print_width) || !(print_width > 0.0f)) {
    return general_failure("The print width must be a number of inches above 0.");
  }
  if (!std::isfinite(print_height) || !(print_height > 0.0f)) {
    return general_failure("The print height must be a number of inches above 0.");
  }
  if (!std::isfinite(bleed) || bleed < 0.0f) {
    return general_failure("The bleed must be a number of inches of 0 or more.");
  }
  return std::nullopt;
}

}  // namespace

Result<PreparedImage> build_outer_bleed_image(const std::string& path, float print_width_inches,
                                              float print_height_inches, float bleed_inches) {
  if (auto failure = check_arguments(print_width_inches, print_height_inches, bleed_inches)) {
    return std::unexpected(*failure);
  }
  auto image = load_source(path);
  if (!image) {
    return std::unexpected(image.error());
  }

  const float dpi_across = static_cast<float>(image->width()) / print_width_inches;
  const float dpi_down = static_cast<float>(image->height()) / print_height_inches;
  // fminf takes the other operand when one is NaN.
  const float image_dpi = std::fmin(dpi_across, dpi_down);
  const float used_dpi = std::floor(std::fmin(image_dpi, kMaxDpi));
  log_info(kEngineLogTarget, fmt::format("img_dpi={}, ideal_dpi={}", format_float(image_dpi), format_float(used_dpi)));

  if (image_dpi != used_dpi) {
    const std::uint32_t box_width = saturate_u32(print_width_inches * used_dpi);
    const std::uint32_t box_height = saturate_u32(print_height_inches * used_dpi);
    auto resized = fit_resize(*image, box_width, box_height);
    if (!resized) {
      return std::unexpected(resized.error());
    }
    image = std::move(resized);
  }

  const std::int32_t bleed_px = saturate_i32(std::floor(used_dpi * bleed_inches));
  const auto bleed = static_cast<std::uint32_t>(bleed_px);
  BleedLayout layout{.vertical_bleed = bleed,
                     .horizontal_bleed = bleed,
                     .mark_thickness = kCropMarkThickness,
                     .mark_color = kCropMarkColor};
  auto canvas = compose_bleed(*image, layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  return PreparedImage{.image = std::move(*canvas), .dpi = saturate_u32(used_dpi), .bleed_x = bleed, .bleed_y = bleed};
}

}  // namespace orlavo::bleed
