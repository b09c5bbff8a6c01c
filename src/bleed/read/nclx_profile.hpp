#pragma once
// A colour described by code points (HEIF's nclx box, AV1's and JPEG XL's own
// colour) as an ICC profile, so that it travels with the pixels as an
// embedded profile does.

#include <cstdint>
#include <vector>

namespace orlavo::bleed {

struct Chromaticity {
  float x = 0;
  float y = 0;
};

struct NclxColour {
  // ITU-T H.273 transfer characteristics: 1, 6, 14, 15 the BT.709 curve, 4
  // gamma 2.2, 5 gamma 2.8, 8 linear, 13 sRGB. Others (PQ, HLG, ...) have no
  // curve an ICC profile of this kind can hold.
  unsigned transfer = 13;
  Chromaticity red, green, blue, white;
};

// An RGB display profile with those primaries, white and curve; empty when
// the transfer has no such curve or the primaries make no profile.
std::vector<std::uint8_t> icc_profile_from_nclx(const NclxColour& colour);

}  // namespace orlavo::bleed
