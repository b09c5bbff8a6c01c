#pragma once
// The content fill: the bleed of each side carries the picture's structure
// (its low frequencies) outward as the stretch does, and its detail is made
// of patches of the picture's detail taken near that side, found coarse to
// fine by a randomised nearest-patch search with coherent propagation and
// blended where patches overlap.

#include <cstdint>
#include <functional>
#include <stop_token>

#include "base/failure.hpp"
#include "bleed/compose/picture_edges.hpp"
#include "bleed/compose/pixel_rows.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// The made pixels, in the canvas's layout: left and right of the picture
// (the picture's rows), and above and below it over the canvas's width.
struct ContentBands {
  RasterImage left;    // picture height × rect.x
  RasterImage right;   // picture height × (canvas width − rect.x_end())
  RasterImage top;     // canvas width × rect.y
  RasterImage bottom;  // canvas width × (canvas height − rect.y_end())
};

// How deep into the picture, from a side with `make` pixels to make, the
// patches of that side are taken from (`extent`: the picture's size across
// that side).
std::uint32_t content_known_depth(std::uint32_t make, std::uint32_t extent);

// Whether a picture of this size is large enough to take patches from.
bool content_fill_possible(std::uint32_t width, std::uint32_t height);

// How much of a fill's preparation is done, from 0 to 1, told as it goes
// (from whichever thread does the work, each share above the one before).
using FillShare = std::function<void(double done)>;

// Deterministic: the same bands for the same input, whatever `threads`.
// Once `stop` is requested it gives up between passes with save_cancelled().
// `done`, when given, is told after each pass of each side the share of every
// side's passes done, each side weighed by the pixels it makes.
Result<ContentBands> synthesize_content_bands(const PictureEdges& picture, std::uint32_t canvas_width,
                                              std::uint32_t canvas_height, const Rect& rect,
                                              unsigned threads, std::stop_token stop = {},
                                              const FillShare& done = {});

}  // namespace orlavo::bleed
