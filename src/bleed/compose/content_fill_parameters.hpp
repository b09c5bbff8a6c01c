#pragma once
// Every number the content fill is tuned by, in one place, each with what it
// does and why it has its value. Changing any of them changes the bytes of
// every content fill.

#include <cstdint>

namespace orlavo::bleed {

struct ContentFillParameters {
  // Patches are (2 · radius + 1) pixels square: 7 × 7 catches a brick's edge
  // or a leaf while staying small enough that a side only a few dozen pixels
  // deep has many of them to choose from.
  int radius = 3;
  constexpr int patch() const { return 2 * radius + 1; }

  // The pyramid: at most this many levels (each halves the side), and the
  // coarsest level keeps at least `coarsest_rows` rows to make and
  // `patch() + level_margin` known rows and source columns, so that its
  // search has somewhere to look. Five levels bring a poster's bleed down to
  // a few rows, where the coarse structure settles in a handful of passes.
  int max_levels = 5;
  int coarsest_rows = 4;
  int level_margin = 4;

  // Samples are worked on as whole numbers from 0 to `full`: four steps to
  // each of the 8-bit steps the canvas keeps, so that the blends and
  // averages of the search round once, at the end, and 16-bit samples keep
  // a quarter step more than 8-bit ones.
  int full = 1020;

  // How deep into the picture the patches of a side are taken from: four
  // times the depth to make, at least 64 pixels (less only where the picture
  // itself is thinner). Nearer sources look more like what lies beyond the
  // edge; a shallow bleed still gets a band of picture to choose from.
  std::uint32_t known_depth_factor = 4;
  std::uint32_t known_depth_min = 64;

  // The picture's own pixels weigh this many times as much as the made ones
  // in a patch's distance, so that what is made joins the picture without a
  // seam.
  std::int32_t known_weight = 4;

  // Patches whose mean squared difference is this many steps squared count
  // half as much in a coarse level's blend as a perfect one (12 steps: three
  // 8-bit steps, about the noise of a well-exposed photograph).
  float blend_scale = 12.0f * 12.0f;

  // The texture term. Texture is measured in 1/texture_scale sample steps; a
  // source patch whose mean gradient falls short of the expected by g steps
  // costs flatness_weight · g² per sample of the patch, a busier one
  // busy_weight · g². Without it the search prefers flat sources (they
  // differ least from a blend) and the band comes out smoother than the
  // picture; flatness costs three times as much as busyness because a band
  // too smooth shows far more than one a little too rough. The expected
  // texture is that of the known patches nearest the edge within
  // texture_reach() columns either side.
  std::int64_t texture_scale = 16;
  std::int64_t flatness_weight = 3;
  std::int64_t busy_weight = 1;
  constexpr int texture_reach() const { return 2 * patch(); }

  // The search: passes at the coarsest level (each a forward and a backward
  // sweep: the start is at random and needs them) and at the levels between
  // (one sweep each, alternating direction); the finest level is searched
  // once and not blended. Random search starts at the level's whole window
  // at the coarsest level, at window / finer_radius_divisor (at least
  // finer_radius_min) between, and at patch() on the finest: each level only
  // refines what the coarser one found.
  int coarsest_passes = 6;
  int finer_passes = 2;
  int finer_radius_divisor = 8;
  int finer_radius_min = 4;
  // Sources lie at most max(patch(), window_factor · known depth) columns
  // along the side from their target: far enough to escape a repeated
  // object, near enough that the light and colour are those of that part of
  // the picture.
  int window_factor = 2;
  // The random numbers' seed, added to the side's number: the same bands on
  // every run and machine.
  std::uint64_t seed = 0x6F726C61766F0000ull;

  // The band's finish. The step at the trim line is spread over join_rows()
  // made rows, its difference smoothed over join_reach() columns either side.
  constexpr int join_rows() const { return 2 * patch(); }
  constexpr int join_reach() const { return radius; }
  // Shading is compared smoothed over shade_reach() columns and shade_rows()
  // rows either side: wide enough to see light, not texture.
  constexpr int shade_reach() const { return 2 * patch(); }
  constexpr int shade_rows() const { return radius; }
  // The picture's structure (a Gaussian blur of this many pixels, taken to
  // three sigmas) is carried outward as the stretch carries it; only its
  // detail is made of patches, so that an object crossing the edge is not
  // copied whole outward. Four pixels keeps a brick's texture in the detail
  // and a face's shape in the structure.
  int structure_sigma = 4;
  constexpr int structure_reach() const { return 3 * structure_sigma; }
  // The blur's weights are fixed point with this one (4096: twelve bits,
  // exact sums in 32 bits for every sample and reach).
  double structure_one = 4096.0;

  // Above this many bytes of samples in the finest levels of two opposite
  // sides, they are made one after the other, so that only one side's
  // buffers are held at a time (a poster's top and bottom hold some 12 MB
  // each; a 6 × 4 in print's about 2 MB).
  std::uint64_t together_bytes = std::uint64_t{8} << 20;
  // Sides made at once when the caller leaves it to the machine: opposite
  // sides are the only ones independent of each other.
  unsigned max_threads = 2;
};

// The parameters the content fill runs with.
inline constexpr ContentFillParameters kContentFill{};

}  // namespace orlavo::bleed
