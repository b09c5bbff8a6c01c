#pragma once
// Proof colours: the picture as the output condition will print it, shown on
// an sRGB display (lcms2's proofing transform), with the pixels the condition
// cannot print (out of its gamut) and those that would need more ink than it
// allows marked, and the share of the picture each covers.

#include <cstdint>
#include <memory>
#include <span>

#include "base/failure.hpp"
#include "bleed/colour/output_condition.hpp"

namespace orlavo::bleed {

// What a proofed pixel is marked with, as bits.
enum ProofMark : std::uint8_t {
  kOutOfGamut = 1,  // the condition cannot print the colour's hue and chroma
  kOverInk = 2,     // its CMYK, before the ink limit, carries more than the limit
};

struct ProofShares {
  std::uint64_t pixels = 0;
  std::uint64_t out_of_gamut = 0;
  std::uint64_t over_ink = 0;
  double gamut_share() const { return pixels == 0 ? 0.0 : static_cast<double>(out_of_gamut) / static_cast<double>(pixels); }
  double ink_share() const { return pixels == 0 ? 0.0 : static_cast<double>(over_ink) / static_cast<double>(pixels); }
};

class ColourProof {
 public:
  // For 8-bit RGBA pixels (the preview's) in `source_profile` (sRGB when
  // empty or not an RGB profile lcms2 opens).
  static Result<ColourProof> create(std::span<const std::uint8_t> source_profile, const OutputCondition& condition,
                                    RenderingIntent intent);
  // The same, made once for each source profile, condition and intent (the
  // last few are kept): the preview proofs again at every change of choices,
  // and making the transforms takes longer than proofing the preview.
  static Result<std::shared_ptr<const ColourProof>> kept(std::span<const std::uint8_t> source_profile,
                                                         const OutputCondition& condition, RenderingIntent intent);
  ColourProof(ColourProof&&) noexcept;
  ColourProof& operator=(ColourProof&&) noexcept;
  ~ColourProof();

  // `width` RGBA pixels proofed into `out` (RGBA, alpha kept) and their marks
  // into `marks` (one byte a pixel), counted into `shares`. Alpha is laid on
  // white first, as the print does. Safe to call from several threads at once
  // with shares of their own.
  void proof(const std::uint8_t* rgba, std::uint8_t* out, std::uint8_t* marks, std::uint32_t width,
             ProofShares& shares) const;

 private:
  struct Transforms;
  explicit ColourProof(std::unique_ptr<Transforms> transforms);
  std::unique_ptr<Transforms> transforms_;
};

}  // namespace orlavo::bleed
