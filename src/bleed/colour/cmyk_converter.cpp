/*
 * Builds lcms2 transforms from ICC profiles and runs pixel rows through them, from gray or RGB to
 * CMYK and from CMYK to sRGB. Both classes are made by a create() that checks the profiles, so
 * that convert() only has to run the finished transform; the profiles are closed once it is built.
 * CmykConverter first settles its input profile, the source's own or a made one, and keeps its
 * bytes beside the transform. Its convert() strips alpha into a scratch row where needed,
 * transforms the row and then applies the ink limit.
 */
#include "bleed/colour/cmyk_converter.hpp"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/core.h>

#include "base/log.hpp"
#include "bleed/colour/colour_samples.hpp"

namespace orlavo::bleed {

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// The sRGB transfer curve (IEC 61966-2-1) as lcms2's parametric curve type 4.
Profile srgb_gray_profile() {
  // Type 4 is (a * x + b) ^ g from d upwards and c * x below it, with the parameters in the order
  // g, a, b, c, d. At x = 0.04045 the curve is at 0.04045 / 12.92, about 0.0031.
  const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
  if (curve == nullptr) {
    return nullptr;
  }
  Profile gray(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  if (gray) {
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    if (description != nullptr) {
      cmsMLUsetASCII(description, "en", "US", "Gray, sRGB tone curve (D50)");
      cmsWriteTag(gray.get(), cmsSigProfileDescriptionTag, description);
      cmsMLUfree(description);
    }
  }
  return gray;
}

// The first save, without a buffer, only reports the size; the second fills the bytes. A null
// profile gives an empty result, so callers can pass on one that could not be made.
std::vector<std::uint8_t> bytes_of(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  if (profile == nullptr || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) {
    return {};
  }
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) {
    return {};
  }
  bytes.resize(size);
  // lcms2 dates a profile it makes with the moment it was made (header bytes
  // 24 to 35: year, month, day, hours, minutes, seconds, 16 bits each). These
  // profiles are the same every time: a fixed date keeps the files that embed
  // them the same bytes from one save to the next.
  constexpr std::array<std::uint16_t, 6> kMadeProfileDate = {2000, 1, 1, 0, 0, 0};
  // The last date byte is at 35, hence the size test. Each number is stored high byte first: 2000
  // is 0x07D0, so byte 24 becomes 0x07 and byte 25 0xD0.
  if (bytes.size() >= 36) {
    for (std::size_t i = 0; i < kMadeProfileDate.size(); ++i) {
      bytes[24 + 2 * i] = static_cast<std::uint8_t>(kMadeProfileDate[i] >> 8);
      bytes[25 + 2 * i] = static_cast<std::uint8_t>(kMadeProfileDate[i]);
    }
  }
  return bytes;
}

// Float layouts count as sixteen bit too, because convert() turns them into 16-bit samples before
// the transform reads them.
bool sixteen_bit_path(PixelLayout layout) { return sample_type(layout) != SampleType::U8; }

}  // namespace

// create() makes this object before it has a handle, so when lcms2 refuses the transform the
// handle is still null and there is nothing to delete.
struct CmykConverter::Transform {
  cmsHTRANSFORM handle = nullptr;
  ~Transform() {
    if (handle != nullptr) {
      cmsDeleteTransform(handle);
    }
  }
};

struct CmykSourceToRgb::Transform {
  cmsHTRANSFORM handle = nullptr;
  ~Transform() {
    if (handle != nullptr) {
      cmsDeleteTransform(handle);
    }
  }
};

CmykSourceToRgb::CmykSourceToRgb(std::unique_ptr<Transform> transform) : transform_(std::move(transform)) {}
// Defaulted here and not in the header, because unique_ptr's deleter needs Transform to be
// complete.
CmykSourceToRgb::CmykSourceToRgb(CmykSourceToRgb&&) noexcept = default;
CmykSourceToRgb& CmykSourceToRgb::operator=(CmykSourceToRgb&&) noexcept = default;
CmykSourceToRgb::~CmykSourceToRgb() = default;

std::optional<CmykSourceToRgb> CmykSourceToRgb::create(std::span<const std::uint8_t> profile, bool inverted) {
  if (profile.size() < 132) {
    return std::nullopt;
  }
  const Profile source(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData ||
      !cmsIsIntentSupported(source.get(), INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT)) {
    return std::nullopt;
  }
  const Profile srgb(cmsCreate_sRGBProfile());
  auto transform = std::make_unique<Transform>();
  // With `inverted`, the _REV format makes lcms2 itself read 255 as no ink, so the rows need no
  // flipping beforehand.
  transform->handle =
      cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(), TYPE_RGB_8,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  if (transform->handle == nullptr) {
    return std::nullopt;
  }
  return CmykSourceToRgb(std::move(transform));
}

void CmykSourceToRgb::convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) const {
  cmsDoTransform(transform_->handle, cmyk, rgb, width);
}

std::vector<std::uint8_t> srgb_profile_bytes() {
  const Profile srgb(cmsCreate_sRGBProfile());
  return bytes_of(srgb.get());
}

std::vector<std::uint8_t> picture_profile(std::span<const std::uint8_t> source_profile, PixelLayout layout) {
  if (!source_profile.empty()) {
    const Profile source(
        cmsOpenProfileFromMem(source_profile.data(), static_cast<cmsUInt32Number>(source_profile.size())));
    // The same test as in CmykConverter::create. A matching profile is returned byte for byte, its
    // own date included; only a made one goes through bytes_of.
    if (source && cmsGetColorSpace(source.get()) == (is_gray(layout) ? cmsSigGrayData : cmsSigRgbData)) {
      return {source_profile.begin(), source_profile.end()};
    }
  }
  const Profile stand_in = is_gray(layout) ? srgb_gray_profile() : Profile(cmsCreate_sRGBProfile());
  return bytes_of(stand_in.get());
}

// 300 percent gives 765, and 250 gives 637 from 637.5. The 1e-9 keeps a product that floating
// point leaves just under a whole number from losing a unit.
unsigned ink_limit_units(double total_ink_percent) {
  const double clamped = std::clamp(total_ink_percent, 0.0, 400.0);
  return static_cast<unsigned>(std::floor(clamped * 255.0 / 100.0 + 1e-9));
}

// With a limit of 765, a pixel of 200 in each ink sums to 800. Black keeps its 200, which leaves
// room for 565 where the other three have 600, so each becomes 200 * 565 / 600 = 188 and the pixel
// ends at 764.
void limit_ink(std::uint8_t* cmyk, unsigned limit) {
  const unsigned k = cmyk[3];
  const unsigned cmy = unsigned{cmyk[0]} + cmyk[1] + cmyk[2];
  if (cmy + k <= limit) {
    return;
  }
  const unsigned room = limit > k ? limit - k : 0;  // what cyan, magenta and yellow may have together
  for (int c = 0; c < 3; ++c) {
    cmyk[c] = static_cast<std::uint8_t>(unsigned{cmyk[c]} * room / cmy);  // rounded down: never above
  }
}

CmykConverter::CmykConverter(std::unique_ptr<Transform> transform, PixelLayout layout, unsigned ink_limit,
                             std::vector<std::uint8_t> input_profile)
    : transform_(std::move(transform)), layout_(layout), ink_limit_(ink_limit),
      input_profile_(std::move(input_profile)) {}
CmykConverter::CmykConverter(CmykConverter&&) noexcept = default;
CmykConverter& CmykConverter::operator=(CmykConverter&&) noexcept = default;
CmykConverter::~CmykConverter() = default;

Result<CmykConverter> CmykConverter::create(std::span<const std::uint8_t> source_profile, PixelLayout layout,
                                            const OutputCondition& condition, RenderingIntent intent) {
  const bool gray = is_gray(layout);
  Profile input;
  std::vector<std::uint8_t> input_bytes;
  if (!source_profile.empty()) {
    input.reset(cmsOpenProfileFromMem(source_profile.data(), static_cast<cmsUInt32Number>(source_profile.size())));
    const cmsColorSpaceSignature wanted = gray ? cmsSigGrayData : cmsSigRgbData;
    if (!input || cmsGetColorSpace(input.get()) != wanted) {
      log_info(kEngineLogTarget,
               fmt::format("The source's ICC profile ({} bytes) does not describe its {} pixels; taken as {}",
                           source_profile.size(), gray ? "gray" : "RGB", gray ? "gray" : "sRGB"));
      input.reset();
    } else {
      input_bytes.assign(source_profile.begin(), source_profile.end());
    }
  }
  // input_bytes has to match the profile held in `input`, since input_profile() hands them out as
  // the one the transform starts from.
  if (!input) {
    input = gray ? srgb_gray_profile() : Profile(cmsCreate_sRGBProfile());
    input_bytes = bytes_of(input.get());
  }
  const Profile output(
      cmsOpenProfileFromMem(condition.profile.data(), static_cast<cmsUInt32Number>(condition.profile.size())));
  if (!input || !output) {
    return std::unexpected(image_failure("The output condition's profile could not be opened"));
  }
  const bool sixteen = sixteen_bit_path(layout);
  // None of these formats has an alpha channel: they describe the row as convert() hands it over,
  // after alpha and floats are gone, so the two must change together.
  const cmsUInt32Number in_format = gray ? (sixteen ? TYPE_GRAY_16 : TYPE_GRAY_8) : (sixteen ? TYPE_RGB_16 : TYPE_RGB_8);
  const cmsUInt32Number lcms_intent =
      intent == RenderingIntent::perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
  // No cache: one transform shared by every thread that converts rows.
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION;
  auto transform = std::make_unique<Transform>();
  transform->handle = cmsCreateTransform(input.get(), in_format, output.get(), TYPE_CMYK_8, lcms_intent, flags);
  if (transform->handle == nullptr) {
    return std::unexpected(image_failure(fmt::format("No {} transform from the picture's colours into {}",
                                                     intent_name(intent), condition.identifier)));
  }
  return CmykConverter(std::move(transform), layout, ink_limit_units(condition.total_ink_percent),
                       std::move(input_bytes));
}

void CmykConverter::convert(const std::uint8_t* row, std::uint8_t* cmyk, std::uint32_t width) const {
  const std::size_t channels = channel_count(layout_);
  const std::size_t colours = is_gray(layout_) ? 1 : 3;
  const void* input = row;
  // One buffer per thread, kept from row to row: threads sharing this converter do not overwrite
  // each other's samples, and a row that needs no more bytes than earlier ones allocates nothing.
  thread_local std::vector<std::uint8_t> scratch;
  switch (layout_) {
    case PixelLayout::Gray8:
    case PixelLayout::Rgb8:
    case PixelLayout::Gray16:
    case PixelLayout::Rgb16: break;
    case PixelLayout::GrayAlpha8:
    case PixelLayout::Rgba8:
      scratch.resize(std::size_t{width} * colours);
      colour_samples::colours_of<std::uint8_t>(row, scratch.data(), width, channels, colours,
                                                colour_samples::Alpha::on_white);
      input = scratch.data();
      break;
    case PixelLayout::GrayAlpha16:
    case PixelLayout::Rgba16:
      scratch.resize(std::size_t{width} * colours * 2);
      colour_samples::colours_of<std::uint16_t>(row, reinterpret_cast<std::uint16_t*>(scratch.data()), width, channels,
                                                 colours, colour_samples::Alpha::on_white);
      input = scratch.data();
      break;
    case PixelLayout::RgbF32:
    case PixelLayout::RgbaF32:
      // RgbF32 has no alpha but still needs this step, as the transform reads 16-bit samples. 100
      // pixels take 100 * 3 * 2 = 600 bytes.
      scratch.resize(std::size_t{width} * colours * 2);
      colour_samples::colours_of<float>(row, reinterpret_cast<std::uint16_t*>(scratch.data()), width, channels, colours,
                                         colour_samples::Alpha::on_white);
      input = scratch.data();
      break;
  }
  cmsDoTransform(transform_->handle, input, cmyk, width);
  // Four bytes sum to at most 1020, so at that limit no pixel could change and the pass is
  // skipped.
  if (ink_limit_ < 4 * 255) {
    for (std::uint32_t x = 0; x < width; ++x) {
      limit_ink(cmyk + std::size_t{x} * 4, ink_limit_);
    }
  }
}

}  // namespace orlavo::bleed
