#include "bleed/colour/colour_proof.hpp"

#include <lcms2.h>

#include <vector>

#include "bleed/colour/cmyk_converter.hpp"

namespace orlavo::bleed {

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Out of gamut: the colour the print gives (through the condition's CMYK and
// back) lies this far from the picture's in a* and b*, its hue and chroma.
// Lightness is left out: tones darker than the paper's black (or lighter
// than its white) are carried in by black-point compensation, and a neutral
// ramp is printable end to end. About two just-noticeable differences.
constexpr double kGamutDistance = 5.0;

}  // namespace

struct ColourProof::Transforms {
  cmsContext context = nullptr;
  cmsHTRANSFORM proof = nullptr;   // source → the print → the display
  cmsHTRANSFORM to_lab = nullptr;   // source → CIELAB, the colour asked for
  cmsHTRANSFORM to_ink = nullptr;   // source → the condition's CMYK, before any limit
  cmsHTRANSFORM ink_lab = nullptr;  // the condition's CMYK → CIELAB, the colour printed
  unsigned ink_limit = 1020;
  ~Transforms() {
    for (cmsHTRANSFORM transform : {proof, to_lab, to_ink, ink_lab}) {
      if (transform != nullptr) {
        cmsDeleteTransform(transform);
      }
    }
    if (context != nullptr) {
      cmsDeleteContext(context);
    }
  }
};

ColourProof::ColourProof(std::unique_ptr<Transforms> transforms) : transforms_(std::move(transforms)) {}
ColourProof::ColourProof(ColourProof&&) noexcept = default;
ColourProof& ColourProof::operator=(ColourProof&&) noexcept = default;
ColourProof::~ColourProof() = default;

Result<ColourProof> ColourProof::create(std::span<const std::uint8_t> source_profile, const OutputCondition& condition,
                                        RenderingIntent intent) {
  auto t = std::make_unique<Transforms>();
  t->context = cmsCreateContext(nullptr, nullptr);
  if (t->context == nullptr) {
    return std::unexpected(general_failure("Not enough memory"));
  }
  const std::vector<std::uint8_t> input_bytes = picture_profile(source_profile, PixelLayout::Rgb8);
  const Profile input(
      cmsOpenProfileFromMemTHR(t->context, input_bytes.data(), static_cast<cmsUInt32Number>(input_bytes.size())));
  const Profile display(cmsCreate_sRGBProfileTHR(t->context));
  const Profile print(cmsOpenProfileFromMemTHR(t->context, condition.profile.data(),
                                               static_cast<cmsUInt32Number>(condition.profile.size())));
  if (!input || !display || !print) {
    return std::unexpected(image_failure("The output condition's profile could not be opened"));
  }
  const cmsUInt32Number lcms_intent =
      intent == RenderingIntent::perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_SOFTPROOFING;
  t->proof = cmsCreateProofingTransformTHR(t->context, input.get(), TYPE_RGB_8, display.get(), TYPE_RGB_8,
                                           print.get(), lcms_intent, INTENT_RELATIVE_COLORIMETRIC, flags);
  const Profile lab(cmsCreateLab4ProfileTHR(t->context, nullptr));
  t->to_lab = cmsCreateTransformTHR(t->context, input.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_DBL,
                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  t->to_ink = cmsCreateTransformTHR(t->context, input.get(), TYPE_RGB_8, print.get(), TYPE_CMYK_8, lcms_intent,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  t->ink_lab = cmsCreateTransformTHR(t->context, print.get(), TYPE_CMYK_8, lab.get(), TYPE_Lab_DBL,
                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (t->proof == nullptr || t->to_lab == nullptr || t->to_ink == nullptr || t->ink_lab == nullptr) {
    return std::unexpected(image_failure("No proofing transform for this output condition"));
  }
  t->ink_limit = ink_limit_units(condition.total_ink_percent);
  return ColourProof(std::move(t));
}

void ColourProof::proof(const std::uint8_t* rgba, std::uint8_t* out, std::uint8_t* marks, std::uint32_t width,
                        ProofShares& shares) const {
  thread_local std::vector<std::uint8_t> scratch;
  thread_local std::vector<cmsCIELab> asked;
  thread_local std::vector<cmsCIELab> printed;
  scratch.resize(std::size_t{width} * (3 + 3 + 4));
  asked.resize(width);
  printed.resize(width);
  std::uint8_t* rgb = scratch.data();
  std::uint8_t* proofed = rgb + std::size_t{width} * 3;
  std::uint8_t* ink = proofed + std::size_t{width} * 3;
  for (std::uint32_t x = 0; x < width; ++x) {
    const unsigned a = rgba[x * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      rgb[x * 3 + c] = static_cast<std::uint8_t>((rgba[x * 4 + c] * a + 255u * (255u - a) + 127u) / 255u);
    }
  }
  cmsDoTransform(transforms_->proof, rgb, proofed, width);
  cmsDoTransform(transforms_->to_lab, rgb, asked.data(), width);
  cmsDoTransform(transforms_->to_ink, rgb, ink, width);
  cmsDoTransform(transforms_->ink_lab, ink, printed.data(), width);
  shares.pixels += width;
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint8_t mark = 0;
    const std::uint8_t* p = proofed + x * 3;
    const double da = asked[x].a - printed[x].a;
    const double db = asked[x].b - printed[x].b;
    if (da * da + db * db > kGamutDistance * kGamutDistance) {
      mark |= kOutOfGamut;
      ++shares.out_of_gamut;
    }
    const std::uint8_t* k = ink + x * 4;
    if (unsigned{k[0]} + k[1] + k[2] + k[3] > transforms_->ink_limit) {
      mark |= kOverInk;
      ++shares.over_ink;
    }
    marks[x] = mark;
    out[x * 4] = p[0];
    out[x * 4 + 1] = p[1];
    out[x * 4 + 2] = p[2];
    out[x * 4 + 3] = rgba[x * 4 + 3];
  }
}

}  // namespace orlavo::bleed
