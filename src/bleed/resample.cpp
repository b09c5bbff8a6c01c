/*
 * Returns a copy of the image when the requested size equals its own, and a failure otherwise.
 */
#include "bleed/resample.hpp"

namespace orlavo::bleed {

Result<RasterImage> exact_resize(const RasterImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == image.width() && height == image.height()) {
    return image.clone();
  }
  return std::unexpected(general_failure("resampler not built yet"));
}

}  // namespace orlavo::bleed
