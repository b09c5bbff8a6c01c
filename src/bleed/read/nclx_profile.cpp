/*
 * Builds an ICC profile with lcms2 from a transfer code and four chromaticities, and returns it as
 * bytes. The transfer code picks a parametric curve, which serves all three channels. Failure at
 * any step gives an empty vector, with no reason attached.
 */
#include "bleed/read/nclx_profile.hpp"

#include <lcms2.h>

#include <array>
#include <memory>
#include <optional>

namespace orlavo::bleed {

namespace {

struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CurveDeleter {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

// Parameters of lcms's type-4 curve, Y = (aX + b)^g for X >= d, else cX.
struct Curve {
  int type;
  // In lcms's order g, a, b, c, d; type 1 is a plain power and uses only g.
  std::array<double, 5> parameters;
};

std::optional<Curve> curve_for(unsigned transfer) {
  switch (transfer) {
    case 1:
    case 6:
    case 14:
    case 15:  // BT.709 / BT.601 / BT.2020: 1.099 L^0.45 - 0.099 above 0.018, 4.5 L below
      // The inverse of that formula, from encoded to linear: at the joint, 0.081 / 4.5 = 0.018,
      // and the power part gives nearly the same.
      return Curve{4, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}};
    case 4: return Curve{1, {2.2, 0, 0, 0, 0}};
    case 5: return Curve{1, {2.8, 0, 0, 0, 0}};
    case 8: return Curve{1, {1.0, 0, 0, 0, 0}};
    case 13: return Curve{4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}};
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<std::uint8_t> icc_profile_from_nclx(const NclxColour& colour) {
  const auto curve = curve_for(colour.transfer);
  // Turning xy into XYZ divides by y, so each must be above zero.
  if (!curve || colour.white.y <= 0 || colour.red.y <= 0 || colour.green.y <= 0 || colour.blue.y <= 0) {
    return {};
  }
  const std::unique_ptr<cmsToneCurve, CurveDeleter> tone(
      cmsBuildParametricToneCurve(nullptr, curve->type, curve->parameters.data()));
  if (!tone) {
    return {};
  }
  const cmsCIExyY white{colour.white.x, colour.white.y, 1.0};
  const cmsCIExyYTRIPLE primaries{{colour.red.x, colour.red.y, 1.0},
                                  {colour.green.x, colour.green.y, 1.0},
                                  {colour.blue.x, colour.blue.y, 1.0}};
  // `tone` keeps ownership and, declared earlier, outlives the profile.
  cmsToneCurve* curves[3] = {tone.get(), tone.get(), tone.get()};
  const std::unique_ptr<void, ProfileDeleter> profile(cmsCreateRGBProfile(&white, &primaries, curves));
  if (!profile) {
    return {};
  }
  cmsUInt32Number size = 0;
  // Without a buffer, this call only reports the size needed.
  if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) {
    return {};
  }
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) {
    return {};
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace orlavo::bleed
