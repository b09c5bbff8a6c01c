#include "bleed/compose/inner_bleed.hpp"

#include <fmt/core.h>

#include <cmath>
#include <optional>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/image/float_conversion.hpp"
#include "bleed/formats/load_source.hpp"
#include "base/log.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

namespace {

constexpr float kInnerDpi = 300.0f;
constexpr std::uint32_t kCandidateCount = 20;
constexpr std::uint32_t kLargestRequestedBleed = 4294967275u;  // 2^32 - 21: leaves room for every candidate
const std::string kNoBleedFound = "Could not calculate appropriate image bleed!";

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

Result<PreparedImage> build_inner_bleed_image(const std::string& path, std::uint32_t final_width,
                                              std::uint32_t final_height, float bleed_inches) {
  auto image = load_source(path);
  if (!image) {
    return std::unexpected(image.error());
  }

  const std::uint32_t requested = saturate_u32(std::ceil(bleed_inches * kInnerDpi));
  if (requested > kLargestRequestedBleed) {
    return std::unexpected(general_failure(kNoBleedFound));
  }
  const auto found = search_bleed(requested, final_width, final_height, image->width(), image->height());
  if (!found) {
    return std::unexpected(general_failure(kNoBleedFound));
  }

  const std::uint32_t hb = found->horizontal_bleed;
  log_info(kEngineLogTarget, fmt::format("Resizing image to {}x{}. hb={} vb={}", found->image_width,
                                         format_float(found->image_height), hb, format_float(found->vertical_bleed)));
  auto resized = exact_resize(*image, found->image_width, saturate_u32(found->image_height));
  if (!resized) {
    return std::unexpected(resized.error());
  }
  image = std::move(resized);
  log_info(kEngineLogTarget, fmt::format("Done Preliminary Resizing. image is {}x{}. hb={}, vb={}", image->width(),
                                         image->height(), hb, format_float(found->vertical_bleed)));
  const std::uint32_t vb = saturate_u32(found->vertical_bleed);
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
      .image = std::move(*canvas), .dpi = static_cast<std::uint32_t>(kInnerDpi), .bleed_x = hb, .bleed_y = vb};
}

}  // namespace orlavo::bleed
