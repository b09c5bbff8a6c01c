#pragma once
// The content fill's search: for every target patch of a level, the source
// patch in the picture's known rows that costs least (its squared difference
// plus the texture term), found by random search and propagation from the
// neighbours, and the coarse levels' blend of what was found.

#include <cstdint>
#include <vector>

#include "bleed/compose/content_level.hpp"

namespace orlavo::bleed::content {

// splitmix64: the same numbers on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
};

// Where the sources of the target in column tx may lie.
struct Bounds {
  int x_lo, x_hi, y_lo, y_hi;
};

Bounds source_bounds(const Level& level, int tx);

// Each match's cost worked out again (after its level's pixels changed).
void measure(const Level& level, std::vector<Match>& field);

// The texture of every source patch, and the texture expected of made
// patches along the side. A pixel's gradient is the sum of the absolute
// differences to its right and lower neighbours over all channels; a patch's
// texture is the mean of its pixels' gradients in texture_scale steps per
// sample (at most 2 · full · texture_scale, which an int16 holds). The
// gradients are kept for one patch's rows at a time.
void measure_texture(Level& level);

// One pass of the randomised search: each target tries what its neighbour
// (left or above in a forward pass, right or below in a backward one) found,
// shifted by one, then random sources at halving distances around its best.
void search(const Level& level, std::vector<Match>& field, Random& random, bool forward, int radius);

// Every pixel to make becomes the weighted mean of what the patches covering
// it bring, a better-matching patch weighing more.
struct VoteSums {
  std::vector<float> sum;
  std::vector<float> weight;
};

void vote(Level& level, const std::vector<Match>& field, VoteSums& sums);

}  // namespace orlavo::bleed::content
