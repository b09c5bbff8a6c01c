#pragma once
// What a bleed request will give, worked out from sizes alone (no decoding):
// the arithmetic both bleed modes build with, and what the page and the
// command line show before anything is written.
//
// Two levels. plan_outer_bleed and plan_inner_bleed are the two modes as they
// always were (inches, the picture's own proportions, the bleed search).
// plan_print_size and plan_print_pixels plan every request: a call without
// print choices by the mode's own rule alone (PrintRequest::mode_rule_only,
// PlanRule::design), the print-shop choices by theirs, falling back on
// the two modes wherever their result is right.
//
// PrintPlan, field by field (the fixture table tests/fixtures/size_plans.json,
// table "prints", holds these under the names in brackets):
//   rule [rule]           which rule made the plan: "design" (the two modes'
//                         own result), "keep" (mended keep proportions),
//                         "crop", "extend", "rounded" (the pixels mode where
//                         the bleed search finds nothing), "existing" (the
//                         picture already has its bleed).
//   dpi [dpi]             the print's resolution, whole dots per inch.
//   image_dpi [image_dpi] the resolution the picture itself has at the print
//                         made (a 32-bit float; 300 in the pixels mode).
//   output [output]       the whole file, W x H pixels.
//   trim [trim]           x, y, width, height: where the cut goes, on the
//                         canvas. Crop marks sit outside its corners, the PDF
//                         TrimBox is this rectangle. Bleed on each side:
//                         left = x, top = y, right = W - x - width,
//                         bottom = H - y - height.
//   picture [picture]     x, y, width, height: where the (cut) picture lies on
//                         the canvas. The rest of the canvas is filled by
//                         stretching the picture's outermost rows and columns.
//                         Equal to trim except for extend (inside the trim) and
//                         an existing bleed (the whole canvas).
//   image [image]         the source is resampled to this size first ...
//   cut [cut]             ... and cut: columns left out on the left, rows left
//                         out at the top; picture.width x picture.height from
//                         there are shown (crop: the odd column or row of the
//                         cut goes at the right or the bottom). 0,0 and image ==
//                         picture size for every rule but crop.
//   marks [marks]         crop marks are drawn: asked for, and bleed on all
//                         four sides of the trim.
//
// Lengths: a length is a number and a unit; inches(value, mm) is the 32-bit
// float nearest to value / 25.4 (computed in double), inches(value, in) the
// float nearest to value. Every length below is that float.
// "nearest(x)" rounds a 32-bit float to a whole number, halves down:
// ceil(x - 0.5) in float, saturated to 0 .. 2^32 - 1.
//
// plan_print_size (a trim size in a unit, a bleed, a fit):
//   design: the outer mode's plan. It stands for keep when its resolution is
//     keep's and its picture lies inside its box, and always when keep's
//     resolution is 0; trim = picture = the image at (bleed, bleed).
//   keep: d = the highest whole dpi of 0 to 300 with nearest(pw*d) <= w or
//     nearest(ph*d) <= h (the picture, kept in proportion and not enlarged,
//     fits inside the size asked); box = nearest(pw*d) x nearest(ph*d);
//     image = fitted_size(source, box); image_dpi = the larger of w/pw and
//     h/ph; bleed = nearest(b*d) on every side.
//   crop: d = the highest whole dpi of 1 to 300 with nearest(pw*d) <= w and
//     nearest(ph*d) <= h (none: the keep plan); trim = nearest(pw*d) x
//     nearest(ph*d); ratio = max(tw/w, th/h) in double; image = max(tw,
//     round(w*ratio)) x max(th, round(h*ratio)) (halves up); cut =
//     floor((image - trim) / 2); image_dpi = the smaller of w/pw, h/ph.
//   extend: keep's d and box; trim = box, picture = fitted_size(source, box)
//     in the middle of the trim (odd pixel to the right and bottom).
//   existing (a bleed e the picture already has; fit and bleed are not used):
//     D = nearest(min(w/(pw+2e), h/(ph+2e))), at least 1; trim =
//     min(w, nearest(pw*D)) x min(h, nearest(ph*D)) in the middle of the
//     picture (odd pixel to the right and bottom); no resampling, no bleed
//     added; image_dpi = the unrounded min.
//   mode_rule_only: design, whatever keep would give.
// plan_print_pixels (a final size in pixels at 300 dpi, a bleed, a fit):
//   E = the bleed asked in pixels, ceil(b*300) as the pixels mode takes it.
//   design: the bleed search's result; it stands for keep, and for crop and
//     extend when its rows above and below are at least E - 1.
//   rounded (keep, where the search finds nothing): bleed E left and right,
//     picture width N = FW - 2E, height nearest(N*h/w), the remaining height
//     split evenly with the odd row at the bottom (none when the picture is
//     taller than FH: the file is then taller, as the design's is).
//   crop / extend: trim = (FW - 2E) x (FH - 2E) at (E, E), the picture
//     covering it (crop) or inside it (extend) as above; the file is FW x FH.
//   existing: the picture resampled to cover FW x FH and cut evenly; trim =
//     inset by nearest(e*300) on every side (at most half the size).
//   mode_rule_only: design, and its refusal where the search finds nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/failure.hpp"
#include "bleed/compose/compose_bleed.hpp"

namespace orlavo::bleed {

struct OuterBleedPlan {
  float image_dpi = 0;              // the source's own resolution at the print size
  std::uint32_t dpi = 0;            // the resolution used: the smaller of image_dpi and 300, rounded down
  bool resized = false;             // the source is shrunk to fit the box
  std::uint32_t box_width = 0;      // the print size at the resolution used
  std::uint32_t box_height = 0;
  std::uint32_t image_width = 0;    // the picture inside the bleed
  std::uint32_t image_height = 0;
  std::uint32_t bleed = 0;          // bleed in pixels on every side
  std::uint32_t output_width = 0;   // the whole file
  std::uint32_t output_height = 0;
};

// The refusal of print sizes that are not finite numbers above 0 and of a bleed
// that is not a finite number of 0 or more; nothing when all three are usable.
std::optional<Failure> outer_bleed_argument_failure(float print_width_inches, float print_height_inches,
                                                    float bleed_inches);

// Fails as build_outer_bleed_image does for arguments out of range, and with
// compose_bleed's failure when the whole file would be wider or taller than
// 2^32 - 1 pixels. The memory limit is the images' own and is not checked here.
Result<OuterBleedPlan> plan_outer_bleed(std::uint32_t source_width, std::uint32_t source_height,
                                        float print_width_inches, float print_height_inches, float bleed_inches);

struct InnerBleedPlan {
  std::uint32_t image_width = 0;      // the picture inside the bleed
  std::uint32_t image_height = 0;
  std::uint32_t bleed_x = 0;          // columns left and again right of the picture
  std::uint32_t bleed_y = 0;          // rows above and again below the picture
  std::uint32_t requested_bleed = 0;  // the bleed asked for in pixels at 300 dpi, where the search starts
  std::uint32_t output_width = 0;     // the final size asked for (exactly, for sizes below 2^24)
  std::uint32_t output_height = 0;
  std::uint32_t dpi = 300;
};

// Fails as build_inner_bleed_image does ("Could not calculate appropriate image bleed!"),
// and with compose_bleed's failure when the whole file would be too large.
Result<InnerBleedPlan> plan_inner_bleed(std::uint32_t source_width, std::uint32_t source_height,
                                        std::uint32_t final_width, std::uint32_t final_height, float bleed_inches);

enum class LengthUnit : std::uint8_t { inches, millimetres };
enum class Fit : std::uint8_t { keep, crop, extend };

struct Length {
  double value = 0;
  LengthUnit unit = LengthUnit::inches;
};

// A length in inches as the plans compute with it (a 32-bit float).
float inches_of(Length length);

// "in" or "mm"; a number with either ending ("0.125in", "3mm"), or a bare
// number read as inches. Nothing for anything else.
std::optional<LengthUnit> parse_length_unit(std::string_view text);
std::optional<Length> parse_length(std::string_view text);
std::optional<Fit> parse_fit(std::string_view text);
std::string_view fit_name(Fit fit);
std::string_view unit_name(LengthUnit unit);

// A size a print shop sells, portrait, in its own unit.
struct Product {
  std::string_view name;   // what --size and the commands take: "a5", "5x7", "business-card-eu"
  std::string_view label;  // what a list shows: "A5 (148 × 210 mm)"
  double width;
  double height;
  LengthUnit unit;
};

std::span<const Product> products();
const Product* find_product(std::string_view name);

// width x height turned to the picture's orientation: the longer side across
// for a landscape picture, down for a portrait one, as given for a square one.
std::pair<double, double> oriented_size(double width, double height, std::uint32_t source_width,
                                        std::uint32_t source_height);


enum class PlanRule : std::uint8_t { design, keep, crop, extend, rounded, existing };
std::string_view rule_name(PlanRule rule);

struct PrintPlan {
  PlanRule rule = PlanRule::design;
  std::uint32_t dpi = 0;
  float image_dpi = 0;
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  Rect trim;
  Rect picture;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::uint32_t cut_x = 0;
  std::uint32_t cut_y = 0;
  bool marks = true;

  std::uint32_t bleed_left() const { return trim.x; }
  std::uint32_t bleed_top() const { return trim.y; }
  std::uint32_t bleed_right() const { return output_width - trim.x - trim.width; }
  std::uint32_t bleed_bottom() const { return output_height - trim.y - trim.height; }
};

struct PrintRequest {
  // The trim size (plan_print_size) in `unit`.
  double width = 0;
  double height = 0;
  LengthUnit unit = LengthUnit::inches;
  // The final size (plan_print_pixels).
  std::uint32_t final_width = 0;
  std::uint32_t final_height = 0;
  Length bleed = {};
  Fit fit = Fit::keep;
  std::optional<Length> existing_bleed = {};  // the picture already has this much a side
  bool marks = true;
  // How the bleed is filled; not part of the plan's arithmetic.
  BleedFill fill = {};
  // The mode's own rule alone (PlanRule::design), as a call without print
  // choices asks: the outer mode's resolution and box in inches, or the inner
  // mode's bleed search and its refusal. `fit` and `existing_bleed` are not used.
  bool mode_rule_only = false;
  // The bleed side by side (plan_print): the sides that keep a bleed, and
  // for each its own length where one is given (left, top, right, bottom).
  struct SideBleeds {
    std::uint8_t sides = 0x0F;  // kBleedLeft | kBleedTop | kBleedRight | kBleedBottom
    std::array<std::optional<Length>, 4> lengths = {};
  };
  SideBleeds side_bleeds = {};
  // A picture with transparent corners has them filled from its neighbouring
  // edges first (fill_transparent_corners).
  bool fill_corners = false;
};

// The requests of a call without print choices: a print of a size in inches
// with a bleed outside it (plan_print_size), or a final size in pixels with
// the bleed searched inside it (plan_print_pixels).
PrintRequest outer_mode_request(float print_width_inches, float print_height_inches, float bleed_inches,
                                const BleedFill& fill = {});
PrintRequest inner_mode_request(std::uint32_t final_width, std::uint32_t final_height, float bleed_inches,
                                const BleedFill& fill = {});

// The refusals of plan_print_size that need no source size (a size or a
// bleed out of range), so that they can come before the source is opened.
std::optional<Failure> print_size_request_failure(const PrintRequest& request);

// Refusals are those of the two modes, in the request's unit, and of an
// existing bleed that is not a finite number of 0 or more.
Result<PrintPlan> plan_print_size(std::uint32_t source_width, std::uint32_t source_height, const PrintRequest& request);
Result<PrintPlan> plan_print_pixels(std::uint32_t source_width, std::uint32_t source_height,
                                    const PrintRequest& request);

}  // namespace orlavo::bleed
