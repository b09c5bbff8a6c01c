#pragma once
// Pictures on the screen in their own colours: the picture's ICC profile to
// sRGB (the display), relative colorimetric, so that an Adobe RGB photo shows
// as it was made rather than washed out. A picture without a profile, or with
// one that is sRGB already, or with one that does not describe its pixels (as
// the print takes it: sRGB), needs no transform and gets none.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "bleed/image/pixel_layout.hpp"

namespace orlavo::bleed {

class DisplayColour {
 public:
  // The transform for pixels of `layout` in `profile`, or nothing when they
  // are shown as they are. Made once for each profile, gray or colour (the
  // last few are kept), so the preview of the next choice pays nothing.
  static std::optional<DisplayColour> for_profile(std::span<const std::uint8_t> profile, PixelLayout layout);

  // `width` pixels of the layout into 8-bit RGBA in sRGB, alpha narrowed as
  // it is (255 without one). 16-bit and float colours are narrowed to the
  // screen's 8 bits before they are converted.
  // Safe to call from several threads at once.
  void to_rgba8(const std::uint8_t* row, std::uint8_t* rgba, std::uint32_t width) const;
  // The same into 8-bit RGB with alpha laid on white paper first (in the
  // samples' own precision, before they are narrowed), as the print has it.
  void to_rgb8(const std::uint8_t* row, std::uint8_t* rgb, std::uint32_t width) const;

  PixelLayout layout() const { return layout_; }

  struct Transform;

 private:
  DisplayColour(std::shared_ptr<const Transform> transform, PixelLayout layout);
  std::shared_ptr<const Transform> transform_;
  PixelLayout layout_;
};

}  // namespace orlavo::bleed
