#include "bleed/colour/display_colour.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "bleed/colour/colour_samples.hpp"
#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bleed {

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// A profile counts as sRGB when its colorants (XYZ, D50) are within this of
// lcms2's own sRGB's: the sRGB profiles pictures carry are within 0.001 of
// it, any other working space 0.05 or more off in one colorant at least
// (Display P3, which shares sRGB's blue, in its red and green).
constexpr double kColorantTolerance = 0.002;
// ... and its tone curves within this of sRGB's, on a scale of 0 to 1: a
// fifth of an 8-bit level, checked at kCurvePoints even steps.
constexpr double kCurveTolerance = 0.2 / 255.0;
constexpr int kCurvePoints = 64;
// Transforms kept for the next preview: a session shows a few pictures in turn.
constexpr std::size_t kKeptTransforms = 8;

bool near_srgb(cmsHPROFILE profile) {
  if (cmsGetColorSpace(profile) != cmsSigRgbData) {
    return false;
  }
  // A table-based profile is used through its tables, whatever its colorants.
  for (const cmsTagSignature table : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigDToB0Tag,
                                      cmsSigDToB1Tag, cmsSigDToB2Tag}) {
    if (cmsIsTag(profile, table)) {
      return false;
    }
  }
  const Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) {
    return false;
  }
  const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* theirs = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
    const auto* ours = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), colorants[c]));
    const auto* their_curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
    const auto* our_curve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), curves[c]));
    if (theirs == nullptr || ours == nullptr || their_curve == nullptr || our_curve == nullptr) {
      return false;
    }
    if (std::abs(theirs->X - ours->X) > kColorantTolerance || std::abs(theirs->Y - ours->Y) > kColorantTolerance ||
        std::abs(theirs->Z - ours->Z) > kColorantTolerance) {
      return false;
    }
    for (int i = 0; i <= kCurvePoints; ++i) {
      const auto v = static_cast<cmsFloat32Number>(static_cast<double>(i) / kCurvePoints);
      if (std::abs(cmsEvalToneCurveFloat(their_curve, v) - cmsEvalToneCurveFloat(our_curve, v)) > kCurveTolerance) {
        return false;
      }
    }
  }
  return true;
}

struct Kept {
  std::vector<std::uint8_t> profile;
  bool gray = false;
  std::shared_ptr<const DisplayColour::Transform> transform;  // null: shown as it is
};

std::mutex kept_mutex;
std::vector<Kept> kept;  // the newest last

}  // namespace

struct DisplayColour::Transform {
  cmsHTRANSFORM handle = nullptr;
  ~Transform() {
    if (handle != nullptr) {
      cmsDeleteTransform(handle);
    }
  }
};

namespace {

std::shared_ptr<const DisplayColour::Transform> make(std::span<const std::uint8_t> profile, PixelLayout layout) {
  if (profile.empty()) {
    return nullptr;
  }
  const Profile input(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  const bool gray = is_gray(layout);
  // A profile not of the pixels' colour space is set aside, as the print sets it aside: sRGB (or sRGB's tone curve).
  if (!input || cmsGetColorSpace(input.get()) != (gray ? cmsSigGrayData : cmsSigRgbData) ||
      (!gray && near_srgb(input.get()))) {
    return nullptr;
  }
  const Profile display(cmsCreate_sRGBProfile());
  if (!display) {
    return nullptr;
  }
  // 8-bit in, whatever the samples: the screen shows 8 bits, and lcms2's 8-bit
  // matrix path computes each colour where its 16-bit path interpolates a
  // table, a few levels off at the edge of sRGB's gamut.
  const cmsUInt32Number in_format = gray ? TYPE_GRAY_8 : TYPE_RGB_8;
  auto transform = std::make_unique<DisplayColour::Transform>();
  // No cache: one transform shared by the threads that convert rows.
  transform->handle = cmsCreateTransform(input.get(), in_format, display.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  if (transform->handle == nullptr) {
    return nullptr;  // lcms2 opens it but cannot read colours from it: taken as sRGB, as the print takes it
  }
  return transform;
}

}  // namespace

DisplayColour::DisplayColour(std::shared_ptr<const Transform> transform, PixelLayout layout)
    : transform_(std::move(transform)), layout_(layout) {}

std::optional<DisplayColour> DisplayColour::for_profile(std::span<const std::uint8_t> profile, PixelLayout layout) {
  if (profile.empty()) {
    return std::nullopt;
  }
  const bool gray = is_gray(layout);
  const auto same = [&](const Kept& k) { return k.gray == gray && std::ranges::equal(k.profile, profile); };
  std::shared_ptr<const Transform> transform;
  {
    std::lock_guard lock(kept_mutex);
    if (const auto found = std::ranges::find_if(kept, same); found != kept.end()) {
      std::rotate(found, found + 1, kept.end());  // the newest last
      transform = kept.back().transform;
      return transform ? std::optional(DisplayColour(std::move(transform), layout)) : std::nullopt;
    }
  }
  // Made outside the lock: another picture's preview need not wait for it.
  transform = make(profile, layout);
  {
    std::lock_guard lock(kept_mutex);
    if (std::ranges::find_if(kept, same) == kept.end()) {
      if (kept.size() == kKeptTransforms) {
        kept.erase(kept.begin());
      }
      kept.push_back({{profile.begin(), profile.end()}, gray, transform});
    }
  }
  return transform ? std::optional(DisplayColour(std::move(transform), layout)) : std::nullopt;
}

namespace {

// A row's colour samples as the transform takes them in, 8-bit, alpha laid
// on white or left out: 16-bit and float samples composed in their own
// precision, then narrowed. The row itself where it already is that.
const std::uint8_t* colour_input(const std::uint8_t* row, std::uint32_t width, PixelLayout layout,
                                 colour_samples::Alpha alpha_use, std::vector<std::uint8_t>& scratch) {
  const std::size_t channels = channel_count(layout);
  const std::size_t colours = is_gray(layout) ? 1 : 3;
  const std::size_t samples = std::size_t{width} * colours;
  thread_local std::vector<std::uint16_t> wide;
  switch (sample_type(layout)) {
    case SampleType::U8:
      if (!has_alpha(layout)) {
        return row;
      }
      scratch.resize(samples);
      colour_samples::colours_of<std::uint8_t>(row, scratch.data(), width, channels, colours, alpha_use);
      return scratch.data();
    case SampleType::U16:
      wide.resize(samples);
      colour_samples::colours_of<std::uint16_t>(row, wide.data(), width, channels, colours, alpha_use);
      break;
    case SampleType::F32:
      wide.resize(samples);
      colour_samples::colours_of<float>(row, wide.data(), width, channels, colours, alpha_use);
      break;
  }
  scratch.resize(samples);
  std::ranges::transform(wide, scratch.begin(), narrow_u16);
  return scratch.data();
}

std::uint8_t alpha_of(const std::uint8_t* row, std::uint32_t x, PixelLayout layout) {
  const std::size_t at = std::size_t{x} * channel_count(layout) + channel_count(layout) - 1;
  switch (sample_type(layout)) {
    case SampleType::U8: return row[at];
    case SampleType::U16: {
      std::uint16_t s;
      std::memcpy(&s, row + at * 2, 2);
      return narrow_u16(s);
    }
    case SampleType::F32: {
      float s;
      std::memcpy(&s, row + at * 4, 4);
      return narrow_f32(s);
    }
  }
  return 255;
}

}  // namespace

void DisplayColour::to_rgb8(const std::uint8_t* row, std::uint8_t* rgb, std::uint32_t width) const {
  thread_local std::vector<std::uint8_t> scratch;
  cmsDoTransform(transform_->handle, colour_input(row, width, layout_, colour_samples::Alpha::on_white, scratch), rgb,
                 width);
}

void DisplayColour::to_rgba8(const std::uint8_t* row, std::uint8_t* rgba, std::uint32_t width) const {
  thread_local std::vector<std::uint8_t> scratch;
  thread_local std::vector<std::uint8_t> rgb;
  rgb.resize(std::size_t{width} * 3);
  cmsDoTransform(transform_->handle, colour_input(row, width, layout_, colour_samples::Alpha::left_out, scratch),
                 rgb.data(), width);
  const bool alpha = has_alpha(layout_);
  for (std::uint32_t x = 0; x < width; ++x) {
    std::copy_n(rgb.data() + std::size_t{x} * 3, 3, rgba + std::size_t{x} * 4);
    rgba[std::size_t{x} * 4 + 3] = alpha ? alpha_of(row, x, layout_) : 255;
  }
}

}  // namespace orlavo::bleed
