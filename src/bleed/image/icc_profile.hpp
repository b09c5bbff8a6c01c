#pragma once
// Whether a source's ICC profile may go into an output: the one rule every
// writer follows. No colour is ever converted; a profile that no longer
// describes the written pixels is left out instead.

#include <cstdint>
#include <span>

#include "bleed/image/pixel_layout.hpp"

namespace orlavo::bleed {

enum class IccProfileFit {
  // Whole, and its colour space is the pixels' own.
  Fits,
  // Too short for a header and a tag count, a size field below that or past
  // its end, or no 'acsp' signature.
  Malformed,
  // E.g. a CMYK profile once CMYK became RGB, a gray one on RGB pixels, an
  // RGB one on gray pixels.
  OtherColourSpace,
};

// The header's data colour space (bytes 16 to 19) must be 'GRAY' for gray
// layouts and 'RGB ' for the others; alpha does not matter.
IccProfileFit icc_profile_fit(std::span<const std::uint8_t> profile, PixelLayout layout);

// `profile` when it fits pixels of `layout`, else nothing, with a log line
// saying why (a warning for a malformed profile). Empty stays empty.
std::span<const std::uint8_t> icc_profile_for(std::span<const std::uint8_t> profile, PixelLayout layout);

}  // namespace orlavo::bleed
