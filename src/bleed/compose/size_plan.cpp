/*
 * Works out, from pixel sizes and a print request alone, the geometry of the finished file:
 * canvas, trim, picture position, resampled size and cut. One path starts from a trim size in
 * inches or millimetres, the other from a final size in pixels. Both refuse unusable bleeds first,
 * plan a picture that already carries its bleed separately, and otherwise compute the plain mode's
 * plan and keep or replace it according to the fit. Lengths become 32-bit float inches before any
 * arithmetic, and canvas sums are made in 64 bits so that an oversized file is refused instead of
 * wrapping. The functions share constants and a read-only product table, so calls need no
 * particular order.
 */
#include "bleed/compose/size_plan.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/image/float_conversion.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

namespace {

// Both the clamp in plan_outer_bleed and the starting point of highest_dpi, which casts it to an
// integer, so it has to stay a whole number.
constexpr float kMaxDpi = 300.0f;

// The pixels mode has no print size to derive a resolution from, so this fixed one turns its bleed
// from inches into pixels and is reported as the plan's dpi.
constexpr float kInnerDpi = 300.0f;
// The search tries the requested bleed and the 19 values above it. Raising this count means
// lowering kLargestRequestedBleed, or requested + i could wrap: today the largest sum is
// 4294967275 + 19 = 4294967294.
constexpr std::uint32_t kCandidateCount = 20;
constexpr std::uint32_t kLargestRequestedBleed = 4294967275u;  // 2^32 - 21: leaves room for every candidate
// More than a message: plan_print_pixels compares a failure's text with this one to tell an empty
// search, which it can work around, from a canvas that is too large, which it returns. Another
// failure of plan_inner_bleed must not use the same words.
const std::string kNoBleedFound = "Could not calculate appropriate image bleed!";
const std::string kExistingBleedTooLarge =
    "The bleed the picture already has is too large for its size: the print would be under 1 dpi.";

// A picture of width × height with `bleed_x` columns on the left and again on
// the right and `bleed_y` rows above and again below, as compose_bleed builds it.
Result<std::pair<std::uint32_t, std::uint32_t>> canvas_size(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t bleed_x, std::uint32_t bleed_y) {
  constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
  // Widening bleed_x before doubling makes the whole sum 64-bit, so it cannot wrap before the
  // limit is tested and the casts below lose nothing.
  const std::uint64_t canvas_width = width + 2 * std::uint64_t{bleed_x};
  const std::uint64_t canvas_height = height + 2 * std::uint64_t{bleed_y};
  if (canvas_width > kMaxSide || canvas_height > kMaxSide) {
    return std::unexpected(general_failure(kCanvasTooLarge));
  }
  return std::pair{static_cast<std::uint32_t>(canvas_width), static_cast<std::uint32_t>(canvas_height)};
}

// The height and vertical bleed stay floats because the search tests them for wholeness in that
// type; plan_inner_bleed converts them once a candidate is accepted.
struct Candidate {
  std::uint32_t horizontal_bleed;
  std::uint32_t image_width;
  float image_height;
  float vertical_bleed;
};

// The first candidate whose image height and vertical bleed are whole numbers,
// whose image has at least one column and whose vertical bleed is not negative.
std::optional<Candidate> search_bleed(std::uint32_t requested, std::uint32_t final_width,
                                      std::uint32_t final_height, std::uint32_t source_width,
                                      std::uint32_t source_height) {
  // Each step widens the side bleed by one column and so narrows the picture by two, until the
  // proportional height comes out even. For a 400 x 300 source, a final size of 1000 x 800 and 38
  // requested: 38 gives 924 x 693 with 53.5 rows of bleed, 39 gives a height of 691.5, and 40
  // gives 920 x 690 with 55 rows, which is returned.
  for (std::uint32_t i = 0; i < kCandidateCount; ++i) {
    const std::uint32_t hb = requested + i;
    // The subtraction is done in float so that a bleed wider than half the final width goes
    // negative and saturates to 0, which the n >= 1 test rejects, instead of wrapping to a huge
    // width.
    const std::uint32_t n =
        saturate_u32(static_cast<float>(final_width) - 2.0f * static_cast<float>(hb));
    const float o = static_cast<float>(n) * static_cast<float>(source_height) / static_cast<float>(source_width);
    const float q = (static_cast<float>(final_height) - o) * 0.5f;
    // A source width of 0 is turned away here too: the division gives infinity, which makes q
    // negative, or NaN, which fails the comparisons.
    if (o == std::floor(o) && q == std::floor(q) && n >= 1 && q >= 0.0f) {
      return Candidate{hb, n, o, q};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Failure> outer_bleed_argument_failure(float print_width_inches, float print_height_inches,
                                                    float bleed_inches) {
  if (!std::isfinite(print_width_inches) || !(print_width_inches > 0.0f)) {
    return general_failure("The print width must be a number of inches above 0.");
  }
  if (!std::isfinite(print_height_inches) || !(print_height_inches > 0.0f)) {
    return general_failure("The print height must be a number of inches above 0.");
  }
  if (!std::isfinite(bleed_inches) || bleed_inches < 0.0f) {
    return general_failure("The bleed must be a number of inches of 0 or more.");
  }
  return std::nullopt;
}

// The side with fewer source pixels per inch sets the resolution, and box, picture and bleed all
// follow from it. A 3000 x 2000 source at 12 x 8 in has 250 dpi both ways, so it is kept as it is;
// a bleed of 0.125 in is 31.25 pixels, taken as 31, and the file is 3062 x 2062.
Result<OuterBleedPlan> plan_outer_bleed(std::uint32_t source_width, std::uint32_t source_height,
                                        float print_width_inches, float print_height_inches, float bleed_inches) {
  if (auto failure = outer_bleed_argument_failure(print_width_inches, print_height_inches, bleed_inches)) {
    return std::unexpected(*failure);
  }
  OuterBleedPlan plan;
  const float dpi_across = static_cast<float>(source_width) / print_width_inches;
  const float dpi_down = static_cast<float>(source_height) / print_height_inches;
  // fminf takes the other operand when one is NaN.
  plan.image_dpi = std::fmin(dpi_across, dpi_down);
  // Clamped first and then rounded down, so the resolution used does not exceed the picture's own.
  // A source under 1 dpi gets 0 here, and with it a box of 0 x 0 and no bleed.
  const float used_dpi = std::floor(std::fmin(plan.image_dpi, kMaxDpi));
  plan.dpi = saturate_u32(used_dpi);
  plan.box_width = saturate_u32(print_width_inches * used_dpi);
  plan.box_height = saturate_u32(print_height_inches * used_dpi);

  // A whole-number resolution of at most 300 keeps the source as it is, even
  // where it is larger than the box along its looser side.
  plan.resized = plan.image_dpi != used_dpi;
  plan.image_width = source_width;
  plan.image_height = source_height;
  // When the box already equals the source there is nothing to fit and the source size stands,
  // although resized remains true.
  if (plan.resized && (plan.box_width != source_width || plan.box_height != source_height)) {
    const FittedSize fitted = fitted_size(source_width, source_height, plan.box_width, plan.box_height);
    plan.image_width = fitted.width;
    plan.image_height = fitted.height;
  }

  // Rounded down, unlike the pixels mode: 0.125 in at 300 dpi is 37.5 and gives 37. The arguments
  // were checked above, so the value is not negative and the signed result converts to unsigned
  // unchanged.
  plan.bleed = static_cast<std::uint32_t>(saturate_i32(std::floor(used_dpi * bleed_inches)));
  const auto output = canvas_size(plan.image_width, plan.image_height, plan.bleed, plan.bleed);
  if (!output) {
    return std::unexpected(output.error());
  }
  std::tie(plan.output_width, plan.output_height) = *output;
  return plan;
}

Result<InnerBleedPlan> plan_inner_bleed(std::uint32_t source_width, std::uint32_t source_height,
                                        std::uint32_t final_width, std::uint32_t final_height, float bleed_inches) {
  InnerBleedPlan plan;
  // Rounded up so that the search starts at no less than the bleed asked: 0.125 in is 37.5 pixels
  // and starts at 38.
  plan.requested_bleed = saturate_u32(std::ceil(bleed_inches * kInnerDpi));
  // Checked before the search because its candidates are formed by unsigned addition, which would
  // wrap to tiny bleeds near the top of the range.
  if (plan.requested_bleed > kLargestRequestedBleed) {
    return std::unexpected(general_failure(kNoBleedFound));
  }
  const auto found = search_bleed(plan.requested_bleed, final_width, final_height, source_width, source_height);
  if (!found) {
    return std::unexpected(general_failure(kNoBleedFound));
  }
  // The search accepts only whole, non-negative heights and bleeds, so these are exact.
  plan.image_width = found->image_width;
  plan.image_height = saturate_u32(found->image_height);
  plan.bleed_x = found->horizontal_bleed;
  plan.bleed_y = saturate_u32(found->vertical_bleed);
  // The file size is added up from the parts found, not copied from the final size asked. The
  // search computes in 32-bit floats, so for very large sizes the two can differ, and
  // plan_print_pixels compares them.
  const auto output = canvas_size(plan.image_width, plan.image_height, plan.bleed_x, plan.bleed_y);
  if (!output) {
    return std::unexpected(output.error());
  }
  std::tie(plan.output_width, plan.output_height) = *output;
  plan.dpi = static_cast<std::uint32_t>(kInnerDpi);
  return plan;
}

// ---------------------------------------------------------------------------
// Every request the print-shop choices can make.

namespace {

constexpr double kMillimetresPerInch = 25.4;

// Whole pixels nearest to x, halves down (so that 37.5 gives 37, as the
// outer mode's floor does), saturated.
std::uint32_t nearest(float x) { return saturate_u32(std::ceil(x - 0.5f)); }

std::uint32_t round_half_up(double x) {
  const double r = std::floor(x + 0.5);
  // Written as a negated comparison so that NaN ends here along with zero and negatives. This and
  // the next test must come before the cast, since converting a double outside the target's range
  // is undefined behaviour.
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

float to_f32(double value) {
  // Converting a double beyond float's range is undefined behaviour, so such a value becomes
  // infinity explicitly. The isfinite checks on the request then refuse it, as they do NaN, which
  // passes through the cast.
  if (std::abs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

// Sizes are listed with the shorter side first; oriented_size turns them to suit a picture. Some
// sizes appear under two names, such as 4x6 and postcard, but each name must stay unique because
// find_product returns the first match. The array size has to be changed together with the
// entries: a count too high would leave blank products at the end.
const std::array<Product, 22> kProducts{{
    {"4x6", "4 × 6 in", 4, 6, LengthUnit::inches},
    {"5x7", "5 × 7 in", 5, 7, LengthUnit::inches},
    {"8x10", "8 × 10 in", 8, 10, LengthUnit::inches},
    {"8.5x11", "8.5 × 11 in", 8.5, 11, LengthUnit::inches},
    {"11x14", "11 × 14 in", 11, 14, LengthUnit::inches},
    {"12x18", "12 × 18 in", 12, 18, LengthUnit::inches},
    {"16x20", "16 × 20 in", 16, 20, LengthUnit::inches},
    {"18x24", "18 × 24 in", 18, 24, LengthUnit::inches},
    {"24x36", "24 × 36 in", 24, 36, LengthUnit::inches},
    {"a6", "A6 (105 × 148 mm)", 105, 148, LengthUnit::millimetres},
    {"a5", "A5 (148 × 210 mm)", 148, 210, LengthUnit::millimetres},
    {"a4", "A4 (210 × 297 mm)", 210, 297, LengthUnit::millimetres},
    {"a3", "A3 (297 × 420 mm)", 297, 420, LengthUnit::millimetres},
    {"a2", "A2 (420 × 594 mm)", 420, 594, LengthUnit::millimetres},
    {"letter", "US Letter (8.5 × 11 in)", 8.5, 11, LengthUnit::inches},
    {"legal", "US Legal (8.5 × 14 in)", 8.5, 14, LengthUnit::inches},
    {"business-card-us", "Business card (2 × 3.5 in)", 2, 3.5, LengthUnit::inches},
    {"business-card-eu", "Business card (55 × 85 mm)", 55, 85, LengthUnit::millimetres},
    {"card", "Card (2.5 × 3.5 in)", 2.5, 3.5, LengthUnit::inches},
    {"card-mm", "Card (63 × 88 mm)", 63, 88, LengthUnit::millimetres},
    {"postcard", "Postcard (4 × 6 in)", 4, 6, LengthUnit::inches},
    {"postcard-a6", "Postcard A6 (105 × 148 mm)", 105, 148, LengthUnit::millimetres},
}};

std::optional<double> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "5x" is refused and not read as 5. The isfinite test is
  // needed because from_chars accepts "inf" and "nan" as numbers.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string_view unit_word(LengthUnit unit) { return unit == LengthUnit::millimetres ? "millimetres" : "inches"; }

// The refusal of a bleed (in inches, asked in `unit`) that is no length of 0 or more.
std::optional<Failure> bleed_failure(LengthUnit unit, float bleed) {
  if (!std::isfinite(bleed) || bleed < 0.0f) {
    return general_failure("The bleed must be a number of " + std::string(unit_word(unit)) + " of 0 or more.");
  }
  return std::nullopt;
}

// The three lengths arrive already converted to inches, while the messages name the unit the size
// was given in. The width is tested first, then the height, then the bleed, so a request with
// several bad values reports the first of them.
std::optional<Failure> size_argument_failure(const PrintRequest& r, float pw, float ph, float bleed) {
  if (r.unit == LengthUnit::inches && !r.existing_bleed) {
    return outer_bleed_argument_failure(pw, ph, bleed);
  }
  const std::string unit(unit_word(r.unit));
  if (!std::isfinite(pw) || !(pw > 0.0f)) {
    return general_failure("The print width must be a number of " + unit + " above 0.");
  }
  if (!std::isfinite(ph) || !(ph > 0.0f)) {
    return general_failure("The print height must be a number of " + unit + " above 0.");
  }
  return bleed_failure(r.bleed.unit, bleed);
  return std::nullopt;
}

// An absent bleed passes, and so does 0: both planners test for a value above 0 before treating
// the picture as already having its bleed.
std::optional<Failure> existing_bleed_failure(const PrintRequest& r) {
  if (!r.existing_bleed) return std::nullopt;
  const float e = inches_of(*r.existing_bleed);
  if (!std::isfinite(e) || e < 0.0f) {
    return general_failure("The bleed the picture already has must be a number of " +
                           std::string(unit_word(r.existing_bleed->unit)) + " of 0 or more.");
  }
  return std::nullopt;
}

// A plan with the picture filling the trim, `bleed` on every side.
Result<PrintPlan> framed(PlanRule rule, std::uint32_t dpi, float image_dpi, std::uint32_t image_width,
                         std::uint32_t image_height, Rect trim_size, Rect picture_in_trim, std::uint32_t cut_x,
                         std::uint32_t cut_y, std::uint32_t bleed_x, std::uint32_t bleed_y,
                         std::uint32_t bleed_right, std::uint32_t bleed_bottom, bool marks) {
  constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
  // The sides are passed separately because the rounded rule can leave one row more at the bottom
  // than at the top. Adding in 64 bits lets the limit be tested before the sums are narrowed.
  const std::uint64_t width = std::uint64_t{trim_size.width} + bleed_x + bleed_right;
  const std::uint64_t height = std::uint64_t{trim_size.height} + bleed_y + bleed_bottom;
  if (width > kMaxSide || height > kMaxSide) {
    return std::unexpected(general_failure(kCanvasTooLarge));
  }
  PrintPlan plan;
  plan.rule = rule;
  plan.dpi = dpi;
  plan.image_dpi = image_dpi;
  plan.output_width = static_cast<std::uint32_t>(width);
  plan.output_height = static_cast<std::uint32_t>(height);
  plan.trim = {bleed_x, bleed_y, trim_size.width, trim_size.height};
  // The picture's position comes in relative to the trim's corner, and adding the left and top
  // bleed makes it a canvas position: (0, 125) inside a trim with 16 pixels of bleed becomes (16,
  // 141).
  plan.picture = {bleed_x + picture_in_trim.x, bleed_y + picture_in_trim.y, picture_in_trim.width,
                  picture_in_trim.height};
  plan.image_width = image_width;
  plan.image_height = image_height;
  plan.cut_x = cut_x;
  plan.cut_y = cut_y;
  // One side without bleed is enough to drop the marks. This happens in the rounded rule when at
  // most one spare row remains, as the top then gets 0.
  plan.marks = marks && bleed_x > 0 && bleed_y > 0 && bleed_right > 0 && bleed_bottom > 0;
  return plan;
}

// The outer mode has the same bleed on all four sides, so testing one value settles the marks.
// Trim and picture coincide and the cut keeps its default of 0.
PrintPlan from_outer(const OuterBleedPlan& design, bool marks) {
  PrintPlan plan;
  plan.rule = PlanRule::design;
  plan.dpi = design.dpi;
  plan.image_dpi = design.image_dpi;
  plan.output_width = design.output_width;
  plan.output_height = design.output_height;
  plan.trim = {design.bleed, design.bleed, design.image_width, design.image_height};
  plan.picture = plan.trim;
  plan.image_width = design.image_width;
  plan.image_height = design.image_height;
  plan.marks = marks && design.bleed > 0;
  return plan;
}

// Side bleed and vertical bleed come out of the search separately, and either can be 0, so both
// are tested for the marks.
PrintPlan from_inner(const InnerBleedPlan& design, bool marks) {
  PrintPlan plan;
  plan.rule = PlanRule::design;
  plan.dpi = design.dpi;
  plan.image_dpi = static_cast<float>(design.dpi);
  plan.output_width = design.output_width;
  plan.output_height = design.output_height;
  plan.trim = {design.bleed_x, design.bleed_y, design.image_width, design.image_height};
  plan.picture = plan.trim;
  plan.image_width = design.image_width;
  plan.image_height = design.image_height;
  plan.marks = marks && design.bleed_x > 0 && design.bleed_y > 0;
  return plan;
}

// The highest whole dpi up to 300 whose trim passes `fits`; 0 when none does.
template <class Fits>
std::uint32_t highest_dpi(float pw, float ph, Fits fits) {
  // The trim grows with the resolution, so counting down makes the first one that passes the
  // highest. For 4 x 6 in within 1000 x 1500 pixels, 251 gives a width of 1004 and fails, while
  // 250 gives exactly 1000 x 1500. The loop ends before 0 because 0 is the answer for no match.
  for (std::uint32_t d = static_cast<std::uint32_t>(kMaxDpi); d > 0; --d) {
    const float df = static_cast<float>(d);
    if (fits(nearest(pw * df), nearest(ph * df))) {
      return d;
    }
  }
  return 0;
}

struct Cover {
  std::uint32_t width, height, cut_x, cut_y;
};

// The source scaled to cover trim_width x trim_height, and the even cut.
Cover cover(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
  // The larger ratio makes both sides reach the trim. A 4000 x 3000 source over a 1200 x 1800 trim
  // has ratios 0.3 and 0.6; 0.6 gives 2400 x 1800, of which 600 columns are cut on the left and as
  // many on the right. Neither source side may be 0, as both are divisors.
  const double ratio = std::max(static_cast<double>(tw) / w, static_cast<double>(th) / h);
  // Taking the maximum with the trim keeps a rounding error from leaving the image a pixel short,
  // which would make the unsigned subtraction for the cut wrap.
  const std::uint32_t iw = std::max(tw, round_half_up(w * ratio));
  const std::uint32_t ih = std::max(th, round_half_up(h * ratio));
  return {iw, ih, (iw - tw) / 2, (ih - th) / 2};
}

// The source pixels span the print plus its bleed, so the resolution comes from the enlarged size
// and the trim is placed inside the untouched picture. For 8 x 10 in with 0.125 in of bleed, a
// 2475 x 3075 source gives 300 dpi and a 2400 x 3000 trim at (37, 37), leaving 38 pixels right and
// below.
Result<PrintPlan> plan_existing(std::uint32_t w, std::uint32_t h, float pw, float ph, float e, bool marks) {
  const float dpi_across = static_cast<float>(w) / (pw + 2.0f * e);
  const float dpi_down = static_cast<float>(h) / (ph + 2.0f * e);
  const float exact = std::fmin(dpi_across, dpi_down);
  // A bleed so large that the picture would be printed at under half a dot
  // per inch leaves no print: refused, not made at 1 dpi.
  if (nearest(exact) == 0) {
    return std::unexpected(general_failure(kExistingBleedTooLarge));
  }
  const std::uint32_t dpi = std::max(1u, nearest(exact));
  const float df = static_cast<float>(dpi);
  // Rounding the resolution up can make the trim larger than the picture: 1000 columns over 6.002
  // in are 166.6 dpi, taken as 167, and 6 in then need 1002. Without the limit, w - tw would wrap.
  const std::uint32_t tw = std::min(w, nearest(pw * df));
  const std::uint32_t th = std::min(h, nearest(ph * df));
  PrintPlan plan;
  plan.rule = PlanRule::existing;
  plan.dpi = dpi;
  plan.image_dpi = exact;
  plan.output_width = w;
  plan.output_height = h;
  plan.trim = {(w - tw) / 2, (h - th) / 2, tw, th};
  plan.picture = {0, 0, w, h};
  plan.image_width = w;
  plan.image_height = h;
  plan.marks = marks && plan.bleed_left() > 0 && plan.bleed_top() > 0 && plan.bleed_right() > 0 &&
               plan.bleed_bottom() > 0;
  return plan;
}

}  // namespace

float inches_of(Length length) {
  return to_f32(length.unit == LengthUnit::millimetres ? length.value / kMillimetresPerInch : length.value);
}

std::optional<LengthUnit> parse_length_unit(std::string_view text) {
  if (text == "in") return LengthUnit::inches;
  if (text == "mm") return LengthUnit::millimetres;
  return std::nullopt;
}

std::optional<Length> parse_length(std::string_view text) {
  LengthUnit unit = LengthUnit::inches;
  // The length test leaves a bare "in" or "mm" whole, so that it fails as a number. "3mm" is split
  // into 3 and millimetres, but "3 mm" is refused because the space stays behind the number. A
  // minus sign is accepted here and left to the planners to refuse.
  if (text.size() > 2) {
    if (auto ending = parse_length_unit(text.substr(text.size() - 2))) {
      unit = *ending;
      text.remove_suffix(2);
    }
  }
  const auto value = parse_number(text);
  if (!value) return std::nullopt;
  return Length{*value, unit};
}

std::optional<Fit> parse_fit(std::string_view text) {
  if (text == "keep") return Fit::keep;
  if (text == "crop") return Fit::crop;
  if (text == "extend") return Fit::extend;
  return std::nullopt;
}

std::string_view fit_name(Fit fit) {
  // The keep case breaks out to the final return, which also gives a value outside the enumeration
  // a name; rule_name does the same with design.
  switch (fit) {
    case Fit::crop: return "crop";
    case Fit::extend: return "extend";
    case Fit::keep: break;
  }
  return "keep";
}

std::string_view unit_name(LengthUnit unit) { return unit == LengthUnit::millimetres ? "mm" : "in"; }

std::string_view rule_name(PlanRule rule) {
  switch (rule) {
    case PlanRule::keep: return "keep";
    case PlanRule::crop: return "crop";
    case PlanRule::extend: return "extend";
    case PlanRule::rounded: return "rounded";
    case PlanRule::existing: return "existing";
    case PlanRule::design: break;
  }
  return "design";
}

std::span<const Product> products() { return kProducts; }

// The match is exact and case-sensitive, so "A5" finds nothing. The pointer refers to the static
// table: the caller does not own it, and null means no such product.
const Product* find_product(std::string_view name) {
  for (const Product& product : kProducts) {
    if (product.name == name) return &product;
  }
  return nullptr;
}

std::pair<double, double> oriented_size(double width, double height, std::uint32_t source_width,
                                        std::uint32_t source_height) {
  // Sorting the sides first makes the result independent of the order they were given in, except
  // for a square picture. 5 x 7 becomes 7 x 5 for a 3000 x 2000 source.
  const double shorter = std::min(width, height);
  const double longer = std::max(width, height);
  if (source_width > source_height) return {longer, shorter};
  if (source_height > source_width) return {shorter, longer};
  return {width, height};
}

PrintRequest outer_mode_request(float print_width_inches, float print_height_inches, float bleed_inches,
                                const BleedFill& fill) {
  // The floats widen to double without change, so inches_of gives back exactly the values passed
  // in. The final pixel size stays 0, which suits plan_print_size alone.
  return PrintRequest{.width = print_width_inches,
                      .height = print_height_inches,
                      .bleed = {bleed_inches, LengthUnit::inches},
                      .fill = fill,
                      .mode_rule_only = true};
}

PrintRequest inner_mode_request(std::uint32_t final_width, std::uint32_t final_height, float bleed_inches,
                                const BleedFill& fill) {
  // The trim size stays 0, which plan_print_size refuses, so this request is meant for
  // plan_print_pixels.
  return PrintRequest{.final_width = final_width,
                      .final_height = final_height,
                      .bleed = {bleed_inches, LengthUnit::inches},
                      .fill = fill,
                      .mode_rule_only = true};
}

std::optional<Failure> print_size_request_failure(const PrintRequest& r) {
  if (auto failure =
          size_argument_failure(r, inches_of({r.width, r.unit}), inches_of({r.height, r.unit}), inches_of(r.bleed))) {
    return failure;
  }
  // A request for the mode's own rule ignores an existing bleed, so a bad value there is no reason
  // to refuse it.
  return r.mode_rule_only ? std::nullopt : existing_bleed_failure(r);
}

Result<PrintPlan> plan_print_size(std::uint32_t w, std::uint32_t h, const PrintRequest& r) {
  const float pw = inches_of({r.width, r.unit});
  const float ph = inches_of({r.height, r.unit});
  const float b = inches_of(r.bleed);
  // This must come before the planning below, which divides by pw and ph.
  if (auto failure = print_size_request_failure(r)) return std::unexpected(*failure);
  if (!r.mode_rule_only && r.existing_bleed && inches_of(*r.existing_bleed) > 0.0f) {
    return plan_existing(w, h, pw, ph, inches_of(*r.existing_bleed), r.marks);
  }

  // Computed for every fit because keep, and through it crop and extend, can fall back on it. Its
  // failure therefore ends the request whichever fit was asked for.
  const auto design = plan_outer_bleed(w, h, pw, ph, b);
  if (!design) return std::unexpected(design.error());
  if (r.mode_rule_only) return from_outer(*design, r.marks);

  // Keep proportions: the picture not enlarged and inside the size asked.
  const std::uint32_t keep_dpi =
      highest_dpi(pw, ph, [&](std::uint32_t tw, std::uint32_t th) { return tw <= w || th <= h; });
  const auto keep = [&]() -> Result<PrintPlan> {
    // The outer mode's plan is reused where it already has this resolution and its picture does
    // not stick out of the box, which can happen when the source was kept unresized.
    const bool design_right = design->dpi == keep_dpi && design->image_width <= design->box_width &&
                              design->image_height <= design->box_height;
    if (design_right || keep_dpi == 0) return from_outer(*design, r.marks);
    const float df = static_cast<float>(keep_dpi);
    const FittedSize image = fitted_size(w, h, nearest(pw * df), nearest(ph * df));
    const std::uint32_t bleed = nearest(b * df);
    auto plan = framed(PlanRule::keep, keep_dpi, std::fmax(static_cast<float>(w) / pw, static_cast<float>(h) / ph),
                       image.width, image.height, {0, 0, image.width, image.height},
                       {0, 0, image.width, image.height}, 0, 0, bleed, bleed, bleed, bleed, r.marks);
    return plan;
  };

  switch (r.fit) {
    case Fit::keep: return keep();
    case Fit::crop: {
      // Here both sides must lie within the source, so covering the trim needs no enlargement. The
      // 1000 x 1000 source on 8 x 10 in gets 100 dpi, a trim of 800 x 1000 and a cut of 100
      // columns on the left. The tests for 0 pass over resolutions at which a very small print has
      // no pixels.
      const std::uint32_t d =
          highest_dpi(pw, ph, [&](std::uint32_t tw, std::uint32_t th) { return tw <= w && th <= h && tw > 0 && th > 0; });
      if (d == 0) return keep();
      const float df = static_cast<float>(d);
      const std::uint32_t tw = nearest(pw * df);
      const std::uint32_t th = nearest(ph * df);
      const Cover c = cover(w, h, tw, th);
      const std::uint32_t bleed = nearest(b * df);
      return framed(PlanRule::crop, d, std::fmin(static_cast<float>(w) / pw, static_cast<float>(h) / ph), c.width,
                    c.height, {0, 0, tw, th}, {0, 0, tw, th}, c.cut_x, c.cut_y, bleed, bleed, bleed, bleed, r.marks);
    }
    case Fit::extend: {
      // Without a usable resolution, or with a trim that rounds to nothing on one side, there is
      // no area to extend into and the keep plan is returned. Otherwise the 1000 x 1000 source on
      // 8 x 10 in sits at (0, 125) in a 1000 x 1250 trim.
      if (keep_dpi == 0) return keep();
      const float df = static_cast<float>(keep_dpi);
      const std::uint32_t tw = nearest(pw * df);
      const std::uint32_t th = nearest(ph * df);
      if (tw == 0 || th == 0) return keep();
      const FittedSize image = fitted_size(w, h, tw, th);
      // Limiting the picture to the trim keeps the unsigned subtractions that centre it from
      // wrapping.
      const std::uint32_t pw_px = std::min(image.width, tw);
      const std::uint32_t ph_px = std::min(image.height, th);
      const std::uint32_t bleed = nearest(b * df);
      return framed(PlanRule::extend, keep_dpi,
                    std::fmax(static_cast<float>(w) / pw, static_cast<float>(h) / ph), pw_px, ph_px,
                    {0, 0, tw, th}, {(tw - pw_px) / 2, (th - ph_px) / 2, pw_px, ph_px}, 0, 0, bleed, bleed, bleed,
                    bleed, r.marks);
    }
  }
  // Every Fit value returns inside the switch; this covers a number outside the enumeration.
  return keep();
}

Result<PrintPlan> plan_print_pixels(std::uint32_t w, std::uint32_t h, const PrintRequest& r) {
  const float b = inches_of(r.bleed);
  const std::uint32_t fw = r.final_width;
  const std::uint32_t fh = r.final_height;
  // A negative bleed would be taken as none; it is refused as the sizes' is.
  if (auto failure = bleed_failure(r.bleed.unit, b)) return std::unexpected(*failure);
  // Decided before the existing bleed is looked at, because this kind of request does not use it.
  if (r.mode_rule_only) {
    const auto design = plan_inner_bleed(w, h, fw, fh, b);
    if (!design) return std::unexpected(design.error());
    return from_inner(*design, r.marks);
  }
  if (auto failure = existing_bleed_failure(r)) return std::unexpected(*failure);
  if (r.existing_bleed && inches_of(*r.existing_bleed) > 0.0f) {
    // A zero source side would be a divisor in cover, and a zero final side would wrap in fw - 1
    // below.
    if (fw == 0 || fh == 0 || w == 0 || h == 0) return std::unexpected(general_failure(kNoBleedFound));
    const Cover c = cover(w, h, fw, fh);
    // The inset is capped so that at least one pixel of trim is left: a side of 9 allows 4 and
    // leaves 1, a side of 10 allows 4 and leaves 2.
    const std::uint32_t e =
        std::min({nearest(inches_of(*r.existing_bleed) * kInnerDpi), (fw - 1) / 2, (fh - 1) / 2});
    PrintPlan plan;
    plan.rule = PlanRule::existing;
    plan.dpi = static_cast<std::uint32_t>(kInnerDpi);
    plan.image_dpi = kInnerDpi;
    plan.output_width = fw;
    plan.output_height = fh;
    plan.trim = {e, e, fw - 2 * e, fh - 2 * e};
    plan.picture = {0, 0, fw, fh};
    plan.image_width = c.width;
    plan.image_height = c.height;
    plan.cut_x = c.cut_x;
    plan.cut_y = c.cut_y;
    plan.marks = r.marks && e > 0;
    return plan;
  }

  const auto design = plan_inner_bleed(w, h, fw, fh, b);
  const std::uint32_t requested = saturate_u32(std::ceil(b * kInnerDpi));
  // Keep takes whatever the search found. Crop and extend accept it only if the rows above and
  // below are at most one short of the bleed asked, so 37 passes for 38 and 36 does not, and if
  // the file has exactly the size asked.
  if (design && (r.fit == Fit::keep || (design->bleed_y + 1 >= requested && design->output_width == fw &&
                                        design->output_height == fh))) {
    return from_inner(*design, r.marks);
  }
  // An empty search leads on to the rules below, which need no whole-number match; any other
  // failure is final.
  if (!design && design.error().message != kNoBleedFound) return std::unexpected(design.error());
  // Two bleeds must leave at least one column. The doubling is done in 64 bits, and once the test
  // has passed, the 32-bit subtraction on the next line cannot wrap.
  if (w == 0 || h == 0 || std::uint64_t{requested} * 2 >= fw) return std::unexpected(general_failure(kNoBleedFound));
  const std::uint32_t n = fw - 2 * requested;

  // Reached by keep only after an empty search, and settles for a rounded height. A 1000 x 777
  // source in 1000 x 901 with 38 requested gives a picture of 924 x 718; the 183 rows left over
  // become 91 above and 92 below.
  if (r.fit == Fit::keep) {
    const std::uint32_t o = nearest(static_cast<float>(n) * static_cast<float>(h) / static_cast<float>(w));
    if (o == 0) return std::unexpected(general_failure(kNoBleedFound));
    const std::uint32_t rest = fh > o ? fh - o : 0;
    return framed(PlanRule::rounded, static_cast<std::uint32_t>(kInnerDpi), kInnerDpi, n, o, {0, 0, n, o},
                  {0, 0, n, o}, 0, 0, requested, rest / 2, requested, rest - rest / 2, r.marks);
  }
  // Tested only now because keep takes its vertical bleed from the rows left over, while crop and
  // extend need the full bleed above and below as well.
  if (std::uint64_t{requested} * 2 >= fh) return std::unexpected(general_failure(kNoBleedFound));
  const std::uint32_t tw = n;
  const std::uint32_t th = fh - 2 * requested;
  if (r.fit == Fit::crop) {
    const Cover c = cover(w, h, tw, th);
    return framed(PlanRule::crop, static_cast<std::uint32_t>(kInnerDpi), kInnerDpi, c.width, c.height,
                  {0, 0, tw, th}, {0, 0, tw, th}, c.cut_x, c.cut_y, requested, requested, requested, requested,
                  r.marks);
  }
  // The trim is the final size less the bleed on each side, so adding the bleed back gives exactly
  // the file size asked. The smaller picture is centred, with an odd spare pixel going to the
  // right or bottom.
  const FittedSize image = fitted_size(w, h, tw, th);
  const std::uint32_t iw = std::min(image.width, tw);
  const std::uint32_t ih = std::min(image.height, th);
  return framed(PlanRule::extend, static_cast<std::uint32_t>(kInnerDpi), kInnerDpi, iw, ih, {0, 0, tw, th},
                {(tw - iw) / 2, (th - ih) / 2, iw, ih}, 0, 0, requested, requested, requested, requested, r.marks);
}

}  // namespace orlavo::bleed
