#pragma once
// Rows of the composed picture turned into the condition's CMYK: one lcms2
// transform built once a save, from the source's own profile (sRGB for RGB
// sources without one, a gray profile for gray ones) to the condition's
// output profile, run on each row as it is composed. Alpha is laid on white
// paper first, in the samples' own precision: 8-bit rows go through an 8-bit
// transform, 16-bit and float rows (float clamped to 0 to 1) through a 16-bit
// one. No pixel leaves with more ink than the condition allows: a pixel above
// the limit has its cyan, magenta and yellow taken down together (black, which
// carries the shadows' detail, kept) until it is at the limit.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/failure.hpp"
#include "bleed/colour/output_condition.hpp"
#include "bleed/image/pixel_layout.hpp"

namespace orlavo::bleed {

class CmykConverter {
 public:
  // `source_profile`: the source's embedded profile; empty, or one of another
  // colour space than the pixels' or one lcms2 cannot open, is replaced by
  // sRGB (or the gray profile), with a log line.
  static Result<CmykConverter> create(std::span<const std::uint8_t> source_profile, PixelLayout layout,
                                      const OutputCondition& condition, RenderingIntent intent);

  CmykConverter(CmykConverter&&) noexcept;
  CmykConverter& operator=(CmykConverter&&) noexcept;
  ~CmykConverter();

  // `width` pixels of the layout given to create into `cmyk` (4 bytes a pixel,
  // 0 no ink, 255 full). Safe to call from several threads at once.
  void convert(const std::uint8_t* row, std::uint8_t* cmyk, std::uint32_t width) const;

  PixelLayout layout() const { return layout_; }
  // The ink limit enforced, in units of 255 per ink (C+M+Y+K).
  unsigned ink_limit() const { return ink_limit_; }
  // The input profile the transform starts from: the source's, or the
  // sRGB or gray profile that stood in for it (what a PDF/X-4 records).
  std::span<const std::uint8_t> input_profile() const { return input_profile_; }

 private:
  struct Transform;
  CmykConverter(std::unique_ptr<Transform> transform, PixelLayout layout, unsigned ink_limit,
                std::vector<std::uint8_t> input_profile);

  std::unique_ptr<Transform> transform_;
  PixelLayout layout_;
  unsigned ink_limit_;
  std::vector<std::uint8_t> input_profile_;
};

// A CMYK source's pixels turned into sRGB through the source's own CMYK
// profile (relative colorimetric with black-point compensation), so that the
// picture and everything made from it show the colours it was made for.
class CmykSourceToRgb {
 public:
  // Nothing when the profile is none lcms2 opens as a CMYK profile to read
  // colours from. `inverted`: the samples are 255 for no ink (Adobe's CMYK JPEG).
  static std::optional<CmykSourceToRgb> create(std::span<const std::uint8_t> profile, bool inverted);

  CmykSourceToRgb(CmykSourceToRgb&&) noexcept;
  CmykSourceToRgb& operator=(CmykSourceToRgb&&) noexcept;
  ~CmykSourceToRgb();

  // `width` CMYK pixels (4 bytes each) into 8-bit RGB.
  void convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) const;

 private:
  struct Transform;
  explicit CmykSourceToRgb(std::unique_ptr<Transform> transform);
  std::unique_ptr<Transform> transform_;
};

// The profile a picture's pixels of `layout` are in: the source's where lcms2
// opens it and it is of the pixels' colour space (gray or RGB), else sRGB, or
// for gray a gray profile with sRGB's tone curve.
std::vector<std::uint8_t> picture_profile(std::span<const std::uint8_t> source_profile, PixelLayout layout);

// The sRGB profile lcms2 makes, as bytes (what an RGB picture without a
// profile of its own is taken to be).
std::vector<std::uint8_t> srgb_profile_bytes();

// The ink limit in units of 255 a pixel: a percentage of 400, rounded down.
unsigned ink_limit_units(double total_ink_percent);

// Takes a CMYK pixel's cyan, magenta and yellow down in proportion so that
// C + M + Y + K is at most `limit` (units of 255).
void limit_ink(std::uint8_t* cmyk, unsigned limit);

}  // namespace orlavo::bleed
