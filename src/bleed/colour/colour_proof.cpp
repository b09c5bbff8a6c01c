#include "bleed/colour/colour_proof.hpp"

#include <lcms2.h>

#include <algorithm>
#include <mutex>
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
// Proofs kept for the next preview: a session moves among a few pictures and conditions.
constexpr std::size_t kKeptProofs = 4;

struct KeptProof {
  std::vector<std::uint8_t> source_profile;
  std::vector<std::uint8_t> condition_profile;
  double total_ink_percent = 0;
  RenderingIntent intent = RenderingIntent::relative;
  std::shared_ptr<const ColourProof> proof;
};

std::mutex kept_mutex;
std::vector<KeptProof> kept_proofs;  // the newest last

constexpr std::int64_t kGamutDistanceEncoded = static_cast<std::int64_t>(kGamutDistance * 257);

}  // namespace

// Each transform runs on 8-bit pixels into 8- or 16-bit samples, so lcms2
// computes it once into a table and each pixel is a lookup: the preview is
// about a million pixels, proofed again at every change of choices.
struct ColourProof::Transforms {
  cmsContext context = nullptr;
  cmsHTRANSFORM proof = nullptr;    // source → the print → the display
  cmsHTRANSFORM to_lab = nullptr;   // source → CIELAB (16-bit), the colour asked for
  cmsHTRANSFORM to_ink = nullptr;   // source → the condition's CMYK, before any limit
  cmsHTRANSFORM printed = nullptr;  // source → the print → CIELAB (16-bit), the colour printed
  unsigned ink_limit = 1020;
  ~Transforms() {
    for (cmsHTRANSFORM transform : {proof, to_lab, to_ink, printed}) {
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
  t->to_lab = cmsCreateTransformTHR(t->context, input.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_16,
                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  t->to_ink = cmsCreateTransformTHR(t->context, input.get(), TYPE_RGB_8, print.get(), TYPE_CMYK_8, lcms_intent,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  // The print's colour read back relative to its paper, as the proof shows it.
  t->printed = cmsCreateProofingTransformTHR(t->context, input.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_16, print.get(),
                                             lcms_intent, INTENT_RELATIVE_COLORIMETRIC, flags);
  if (t->proof == nullptr || t->to_lab == nullptr || t->to_ink == nullptr || t->printed == nullptr) {
    return std::unexpected(image_failure("No proofing transform for this output condition"));
  }
  t->ink_limit = ink_limit_units(condition.total_ink_percent);
  return ColourProof(std::move(t));
}

Result<std::shared_ptr<const ColourProof>> ColourProof::kept(std::span<const std::uint8_t> source_profile,
                                                             const OutputCondition& condition,
                                                             RenderingIntent intent) {
  const auto same = [&](const KeptProof& k) {
    return k.intent == intent && k.total_ink_percent == condition.total_ink_percent &&
           std::ranges::equal(k.source_profile, source_profile) &&
           std::ranges::equal(k.condition_profile, condition.profile);
  };
  {
    std::lock_guard lock(kept_mutex);
    if (const auto found = std::ranges::find_if(kept_proofs, same); found != kept_proofs.end()) {
      std::rotate(found, found + 1, kept_proofs.end());  // the newest last
      return kept_proofs.back().proof;
    }
  }
  // Made outside the lock: another preview need not wait for it.
  auto made = create(source_profile, condition, intent);
  if (!made) {
    return std::unexpected(made.error());
  }
  auto shared = std::make_shared<const ColourProof>(std::move(*made));
  std::lock_guard lock(kept_mutex);
  if (std::ranges::find_if(kept_proofs, same) == kept_proofs.end()) {
    if (kept_proofs.size() == kKeptProofs) {
      kept_proofs.erase(kept_proofs.begin());
    }
    kept_proofs.push_back({{source_profile.begin(), source_profile.end()}, condition.profile,
                           condition.total_ink_percent, intent, shared});
  }
  return shared;
}

void ColourProof::proof(const std::uint8_t* rgba, std::uint8_t* out, std::uint8_t* marks, std::uint32_t width,
                        ProofShares& shares) const {
  thread_local std::vector<std::uint8_t> scratch;
  thread_local std::vector<std::uint16_t> asked;    // L*, a*, b*, 16-bit (ICC v4 encoding)
  thread_local std::vector<std::uint16_t> printed;
  scratch.resize(std::size_t{width} * (3 + 3 + 4));
  asked.resize(std::size_t{width} * 3);
  printed.resize(std::size_t{width} * 3);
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
  cmsDoTransform(transforms_->printed, rgb, printed.data(), width);
  shares.pixels += width;
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint8_t mark = 0;
    const std::uint8_t* p = proofed + x * 3;
    // a* and b* are 257 to a unit in the encoding: compared in its own units.
    const std::int64_t da = std::int64_t{asked[x * 3 + 1]} - printed[x * 3 + 1];
    const std::int64_t db = std::int64_t{asked[x * 3 + 2]} - printed[x * 3 + 2];
    if (da * da + db * db > kGamutDistanceEncoded * kGamutDistanceEncoded) {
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
