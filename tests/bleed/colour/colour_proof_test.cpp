// Proof colours: what the condition cannot print is marked, what it can is not.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bleed/colour/colour_proof.hpp"

namespace orlavo::bleed {
namespace {

// Runs small RGBA rows through a ColourProof and checks its three outputs: the proofed pixels, one
// byte of mark flags per pixel and the counts in ProofShares. Proofs come either fresh from
// create, through this helper, or from kept, which must hand back the same object for an equal
// request. The pixels are picked so that the expected flag is clear for the condition in use:
// neutrals, full green, paper white and a deep shadow.
ColourProof proof_for(const OutputCondition& condition) {
  auto made = ColourProof::create({}, condition, RenderingIntent::relative);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message);
  return std::move(*made);
}

TEST(ColourProof, SaturatedGreenIsOutOfGamutAndANeutralRampIsNot) {
  for (const std::string_view key : shipped_condition_keys()) {
    const ColourProof proof = proof_for(*shipped_condition(key));
    std::vector<std::uint8_t> ramp;
    // 52 grays from 0 to 255 in steps of 5. Both ends are hit, so the last pixel is paper white.
    for (int v = 0; v < 256; v += 5) {
      ramp.insert(ramp.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), 255});
    }
    const auto width = static_cast<std::uint32_t>(ramp.size() / 4);
    std::vector<std::uint8_t> out(ramp.size());
    std::vector<std::uint8_t> marks(width);
    ProofShares shares;
    proof.proof(ramp.data(), out.data(), marks.data(), width, shares);
    EXPECT_EQ(shares.out_of_gamut, 0u) << key;
    EXPECT_EQ(shares.over_ink, 0u) << key;
    // Paper white stays white on the display; a neutral stays near neutral.
    EXPECT_GE(out[out.size() - 4], 250) << key;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Compares red with blue only, as a colour cast shows up as a gap between them.
      EXPECT_LE(std::abs(int{out[x * 4]} - int{out[x * 4 + 2]}), 12) << key << " gray " << x * 5;
    }

    const std::uint8_t green[] = {0, 255, 0, 255, 0, 255, 0, 0};  // opaque, and transparent (paper)
    std::uint8_t proofed[8];
    std::uint8_t green_marks[2];
    ProofShares green_shares;
    proof.proof(green, proofed, green_marks, 2, green_shares);
    // Masked, because the same byte can also carry the ink flag; the transparent pixel after it
    // must have no flag at all.
    EXPECT_EQ(green_marks[0] & kOutOfGamut, kOutOfGamut) << key;
    EXPECT_EQ(green_marks[1], 0) << key;
    // One marked pixel of two: the transparent one still counts in the total.
    EXPECT_DOUBLE_EQ(green_shares.gamut_share(), 0.5);
    // The print's green is duller than the display's: red or blue creeps in.
    EXPECT_GT(std::max(proofed[0], proofed[2]), 40) << key;
    EXPECT_EQ(proofed[7], 0);  // alpha kept
  }
}

TEST(ColourProof, PixelsAboveTheInkLimitAreMarked) {
  OutputCondition tight = *shipped_condition("fogra39");
  // Only the limit is lowered, to 510 units of ink; the profile stays as shipped, so the colours
  // convert as before while dark ones now exceed the limit.
  tight.total_ink_percent = 200;
  const ColourProof proof = proof_for(tight);
  const std::uint8_t pixels[] = {20, 10, 30, 255, 255, 255, 255, 255, 200, 180, 150, 255};
  std::uint8_t out[12];
  std::uint8_t marks[3];
  ProofShares shares;
  proof.proof(pixels, out, marks, 3, shares);
  EXPECT_EQ(marks[0] & kOverInk, kOverInk);  // a deep shadow: far more than 200 %
  EXPECT_EQ(marks[1], 0);                    // paper
  EXPECT_EQ(marks[2] & kOverInk, 0);         // a light colour
  EXPECT_EQ(shares.over_ink, 1u);
}

TEST(ColourProof, AKeptProofIsTheOneOfItsOwnProfileConditionAndIntent) {
  const OutputCondition fogra = *shipped_condition("fogra39");
  OutputCondition tight = fogra;
  tight.total_ink_percent = 200;
  const auto relative = ColourProof::kept({}, fogra, RenderingIntent::relative);
  ASSERT_TRUE(relative.has_value());
  const auto again = ColourProof::kept({}, fogra, RenderingIntent::relative);
  ASSERT_TRUE(again.has_value());
  // Compares addresses, not content: the second request must return the object already made.
  EXPECT_EQ(relative->get(), again->get());
  // Each other request is its own proof, and proofs as its own.
  const std::uint8_t pixels[] = {20, 10, 30, 255, 230, 40, 160, 255};
  const auto proofed = [&](const ColourProof& proof) {
    // Two more bytes than the pixels need: the marks are written right behind the 8 proofed bytes,
    // so a proof that differs only in its marks, as a tighter ink limit may cause, still compares
    // as different.
    std::vector<std::uint8_t> out(sizeof pixels + 2);
    ProofShares shares;
    proof.proof(pixels, out.data(), out.data() + sizeof pixels, 2, shares);
    return out;
  };
  const auto gracol = *shipped_condition("gracol");
  // Each request changes one thing from the first, the intent, the ink limit or the whole
  // condition, so a lookup that ignored one of them would return the first proof and fail.
  for (const auto& other : {ColourProof::kept({}, fogra, RenderingIntent::perceptual),
                            ColourProof::kept({}, tight, RenderingIntent::relative),
                            ColourProof::kept({}, gracol, RenderingIntent::relative)}) {
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->get(), relative->get());
    EXPECT_NE(proofed(**other), proofed(**relative));
  }
}

}  // namespace
}  // namespace orlavo::bleed
