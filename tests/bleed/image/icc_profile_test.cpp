// The rule for carrying a source's ICC profile into an output, on the test
// profiles Debian ships (icc-profiles-free) and on damaged copies of them.
#include "bleed/image/icc_profile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/captured_log.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::shipped_profile;

// The fit turns on the colour family alone: the RGB profile fits both Rgb8 and Rgba16, so neither
// alpha nor sample depth counts. A Lab profile is refused for Rgb8 although both have three
// channels.
TEST(IccProfileFit, TheHeadersColourSpaceMustBeThePixelsOwn) {
  struct Case {
    const char* profile;  // under /usr/share/color/icc
    PixelLayout layout;
    IccProfileFit fit;
  };
  const Case cases[] = {
      {"compatibleWithAdobeRGB1998.icc", PixelLayout::Rgb8, IccProfileFit::Fits},
      {"compatibleWithAdobeRGB1998.icc", PixelLayout::Rgba16, IccProfileFit::Fits},
      {"compatibleWithAdobeRGB1998.icc", PixelLayout::Gray8, IccProfileFit::OtherColourSpace},
      {"Gray.icc", PixelLayout::Gray8, IccProfileFit::Fits},
      {"Gray.icc", PixelLayout::GrayAlpha16, IccProfileFit::Fits},
      {"Gray.icc", PixelLayout::Rgb8, IccProfileFit::OtherColourSpace},
      {"ITULab.icc", PixelLayout::Rgb8, IccProfileFit::OtherColourSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " on " + std::string(layout_name(c.layout)));
    EXPECT_EQ(icc_profile_fit(shipped_profile(c.profile), c.layout), c.fit);
  }

  // A CMYK profile: the RGB one with its header saying CMYK.
  Bytes cmyk = shipped_profile("compatibleWithAdobeRGB1998.icc");
  // Bytes 16 to 19 of an ICC header hold the data colour space signature. The declared size and
  // the acsp signature stay intact, so the answer is OtherColourSpace and not Malformed.
  std::copy_n("CMYK", 4, cmyk.begin() + 16);
  EXPECT_EQ(icc_profile_fit(cmyk, PixelLayout::Rgb8), IccProfileFit::OtherColourSpace);
}

TEST(IccProfileFit, DamagedHeadersAreMalformedAndLeftOutWithAWarning) {
  const Bytes whole = shipped_profile("sRGB.icc");
  // Each call damages one byte of a fresh copy, so the cases stay independent and whole can still
  // serve as the sound reference.
  const auto altered = [&](std::size_t at, std::uint8_t value) {
    Bytes copy = whole;
    copy[at] = value;
    return copy;
  };
  struct Case {
    std::string what;
    Bytes profile;
  };
  const std::vector<Case> cases{
      {"only the header", Bytes(whole.begin(), whole.begin() + 128)},
      {"cut short of its declared size", Bytes(whole.begin(), whole.end() - 1)},
      {"a declared size below a header", altered(3, 100)},
      {"no acsp signature", altered(36, 'x')},
  };
  // Without this, a Malformed result below could come from the shipped profile itself and not from
  // the damage.
  ASSERT_EQ(icc_profile_fit(whole, PixelLayout::Rgb8), IccProfileFit::Fits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(icc_profile_fit(c.profile, PixelLayout::Rgb8), IccProfileFit::Malformed);
    // Created after the direct icc_profile_fit call and anew for each case, so the single warning
    // counted belongs to icc_profile_for.
    test::CapturedLog log;
    EXPECT_TRUE(icc_profile_for(c.profile, PixelLayout::Rgb8).empty());
    EXPECT_EQ(log.messages_at(LogLevel::Warn).size(), 1u);
  }
}

TEST(IccProfileFit, AFittingProfileIsHandedOnWhole) {
  const Bytes profile = shipped_profile("compatibleWithAdobeRGB1998.icc");
  test::CapturedLog log;
  const auto kept = icc_profile_for(profile, PixelLayout::Rgb8);
  // Equal pointers mean the result is a view of the caller's bytes, not a copy, so profile has to
  // outlive kept.
  EXPECT_EQ(kept.data(), profile.data());
  EXPECT_EQ(kept.size(), profile.size());
  EXPECT_TRUE(icc_profile_for({}, PixelLayout::Rgb8).empty());
  EXPECT_TRUE(icc_profile_for(profile, PixelLayout::Gray8).empty());
  // One log spans all three calls: a fit, an empty profile and a colour space mismatch each stay
  // silent, unlike a malformed profile.
  EXPECT_TRUE(log.messages_at(LogLevel::Warn).empty()) << "another colour space is no fault of the file";
}

}  // namespace
}  // namespace orlavo::bleed
