#pragma once
// Cards with rounded or cut corners come as pictures whose corners are
// transparent: printed, the paper shows there, a white wedge in the cut
// corner. Filling them from the picture's neighbouring edges makes the print
// whole before it is cut.

#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// Every pixel of an 8-bit picture with alpha (Rgba8, GrayAlpha8) that is not
// opaque becomes opaque: its colour laid over the colour of the nearest
// opaque pixel of its row (to its left for the pixels before the row's first
// opaque one, to its right after the last; between two opaque runs, the
// nearer). A row without an opaque pixel takes the filled row above it (the first
// filled row, for those above it).
// A picture without an opaque pixel, or of another layout, is left as it is.
void fill_transparent_corners(RasterImage& image);

}  // namespace orlavo::bleed
