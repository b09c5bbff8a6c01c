/*
 * Decides whether a source's ICC profile may be written beside pixels of a given layout.
 * icc_profile_for passes an empty profile through silently and hands others to icc_profile_fit,
 * which reads fixed header fields. On a misfit it logs the reason and returns an empty span. The
 * returned span points into the caller's bytes, so those must outlive it.
 */
#include "bleed/image/icc_profile.hpp"

#include <fmt/core.h>

#include <cstring>
#include <string>

#include "base/log.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kColourSpaceAt = 16;
constexpr std::size_t kSignatureAt = 36;

std::uint32_t read_be32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// The four characters, with anything unprintable as '?', for the log.
std::string colour_space_text(std::span<const std::uint8_t> profile) {
  // Reads up to byte 19 unchecked. The one caller gets here after icc_profile_fit has found at
  // least 132 bytes.
  std::string text;
  for (std::size_t i = kColourSpaceAt; i < kColourSpaceAt + 4; ++i) {
    const char c = static_cast<char>(profile[i]);
    text += c >= ' ' && c <= '~' ? c : '?';
  }
  return text;
}

}  // namespace

IccProfileFit icc_profile_fit(std::span<const std::uint8_t> profile, PixelLayout layout) {
  // The header, then at least the tag count.
  if (profile.size() < kHeaderBytes + 4) {
    return IccProfileFit::Malformed;
  }
  const std::uint32_t declared = read_be32(profile.data());
  // Bytes past the declared size are tolerated: 500 bytes declaring 480 pass, 500 declaring 520 do
  // not.
  if (declared < kHeaderBytes + 4 || declared > profile.size() ||
      std::memcmp(profile.data() + kSignatureAt, "acsp", 4) != 0) {
    return IccProfileFit::Malformed;
  }
  // The trailing space belongs to the signature, as all four bytes are compared.
  const char* wanted = is_gray(layout) ? "GRAY" : "RGB ";
  return std::memcmp(profile.data() + kColourSpaceAt, wanted, 4) == 0 ? IccProfileFit::Fits
                                                                      : IccProfileFit::OtherColourSpace;
}

std::span<const std::uint8_t> icc_profile_for(std::span<const std::uint8_t> profile, PixelLayout layout) {
  // Tested first, or a source without a profile would be logged as malformed.
  if (profile.empty()) {
    return {};
  }
  switch (icc_profile_fit(profile, layout)) {
    case IccProfileFit::Fits: return profile;
    case IccProfileFit::Malformed:
      log(LogLevel::Warn, kEngineLogTarget,
          fmt::format("The source's ICC profile ({} bytes) is malformed; the image is saved without it",
                      profile.size()));
      return {};
    case IccProfileFit::OtherColourSpace:
      log_info(kEngineLogTarget,
               fmt::format("The source's ICC profile is for '{}' colours and the file holds {} ones; the image is "
                           "saved without it",
                           colour_space_text(profile), is_gray(layout) ? "gray" : "RGB"));
      return {};
  }
  return {};
}

}  // namespace orlavo::bleed
