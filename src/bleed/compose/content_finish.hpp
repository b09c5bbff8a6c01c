#pragma once
// The content fill's finish on the finest level of a side: the picture split
// into structure and detail before the search, the best patches copied whole,
// the seam at the trim line joined, the picture's shading carried outward,
// and the structure laid back under the made detail.

#include <vector>

#include "bleed/compose/content_level.hpp"

namespace orlavo::bleed::content {

// The lowest and the highest value of each channel in a level's known rows:
// what is made is kept within them.
struct SampleRange {
  std::vector<Sample> lo, hi;
};
SampleRange known_range(const Level& level);

// Every pixel to make is taken from the best-matching of the patches that
// cover it, as that patch places it: whole stretches of the picture are
// copied where a patch fits well, with no blending to soften them.
// `from` is told, for each column, where the made pixel next to the picture
// was taken from.
void take_best_patches(Level& level, const std::vector<Match>& field, std::vector<Match>& from);

// The made row next to the picture was copied from a source whose own next
// row differs from the picture's outermost row; that difference, smoothed
// along the side, is added to the made rows and fades out over join_rows()
// rows, so the made band meets the picture without a step at the trim line.
void join_at_edge(Level& level, const std::vector<Match>& from);

// Each made row's shading (smoothed along the side and over a few rows) is
// pulled towards the picture's outermost row smoothed the same way, fully
// next to the picture and less and less outward: the made band keeps its
// own detail but carries the picture's colour and shading outward, without
// lighter or darker blocks where a source came from a differently lit part
// of the picture.
void carry_shading(Level& level);

// The picture's structure (its low frequencies: a Gaussian blur of
// structure_sigma px) is carried outward the way the stretch carries it, and
// only its detail (the picture less its blur) is made of patches: an object
// crossing the edge is then not copied whole outward, while its texture
// continues.

struct Structure {
  std::vector<Sample, Unset<Sample>> made;  // the rows to make, as the stretch would shade them
  SampleRange range;                        // the picture's range per channel
};

// Leaves the known rows' detail in `level` and returns the structure of the
// rows to make.
Structure split_structure(Level& level);

// The made detail laid on the structure, within the picture's range.
void join_structure(Level& level, const Structure& structure);

}  // namespace orlavo::bleed::content
