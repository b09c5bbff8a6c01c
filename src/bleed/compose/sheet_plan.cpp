/*
 * Works out a sheet from sizes alone, without reading a pixel. Text options become sheet sizes and
 * enums; plan_sheet then checks the request, turns lengths into pixels at the print's resolution,
 * tries the print upright and turned a quarter, and fills a SheetPlan with the block, the slots,
 * the cut positions and the marks. front_placement and plan_backs read that finished plan to say
 * where each picture is drawn, so they need one that plan_sheet has returned. Distances that may
 * fall outside the sheet are held in signed 64-bit, while positions on the sheet are unsigned and
 * rely on the fit having been checked first.
 */
#include "bleed/compose/sheet_plan.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace orlavo::bleed {

namespace {

constexpr double kMmPerInch = 25.4;

// The names are lower case, but find_sheet_size ignores case, so "A4" finds "a4". The table lives
// as long as the program, so the span and the pointers handed out from it stay valid.
constexpr std::array<SheetSize, 8> kSheets{{
    {"a4", "A4 (210 × 297 mm)", 210, 297},
    {"a3", "A3 (297 × 420 mm)", 297, 420},
    {"letter", "Letter (8.5 × 11 in)", 8.5 * kMmPerInch, 11 * kMmPerInch},
    {"legal", "Legal (8.5 × 14 in)", 8.5 * kMmPerInch, 14 * kMmPerInch},
    {"tabloid", "Tabloid (11 × 17 in)", 11 * kMmPerInch, 17 * kMmPerInch},
    {"sra3", "SRA3 (320 × 450 mm)", 320, 450},
    {"12x18", "12 × 18 in", 12 * kMmPerInch, 18 * kMmPerInch},
    {"13x19", "13 × 19 in", 13 * kMmPerInch, 19 * kMmPerInch},
}};

// Folds A to Z by hand, so the result does not depend on the locale; bytes outside that range must
// match exactly.
bool same_ascii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return low(x) == low(y);
  });
}

// Takes the whole text or nothing: "210" passes, while "210 ", "+210" and "2e2" do not, since the
// fixed format reads no exponent and the parse must stop at the end. from_chars also accepts "inf"
// and "nan", which is why the value is tested for being finite.
std::optional<double> positive_number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || text.starts_with('-') || error != std::errc{} || stop != end || !std::isfinite(value) ||
      !(value > 0)) {
    return std::nullopt;
  }
  return value;
}

// Converting a double outside the target's range is undefined behaviour, so the ends are caught
// before the cast. The negated test sends NaN to 0 along with zero and negative values.
std::uint32_t saturate(double x) {
  if (!(x > 0)) {
    return 0;
  }
  return x >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(x);
}

// Sides as seen on the sheet, unlike SheetPrint's, which belong to the unturned print. The order
// left, top, right, bottom matters, because turned_bleeds fills it by position.
struct Bleeds {
  std::uint32_t left, top, right, bottom;
};

// The print's bleed on each side of the sheet once the print is turned.
Bleeds turned_bleeds(const SheetPrint& p, Turn turn) {
  // Each row names the print's side that ends up at the sheet's left, top, right and bottom. With
  // a quarter turn clockwise the print's bottom comes to the left and its top to the right.
  switch (turn) {
    case Turn::quarter:  // the left side goes to the top
      return {p.bleed_bottom, p.bleed_left, p.bleed_top, p.bleed_right};
    case Turn::half:
      return {p.bleed_right, p.bleed_bottom, p.bleed_left, p.bleed_top};
    case Turn::three_quarters:  // the right side goes to the top
      return {p.bleed_top, p.bleed_right, p.bleed_bottom, p.bleed_left};
    case Turn::none:
      break;
  }
  return {p.bleed_left, p.bleed_top, p.bleed_right, p.bleed_bottom};
}

bool is_quarter(Turn turn) { return turn == Turn::quarter || turn == Turn::three_quarters; }

// How many prints of `trim` (with `before` and `after` bleed) fit `room` in a line.
std::uint32_t count_fitting(std::uint64_t room, std::uint64_t trim, std::uint64_t before, std::uint64_t after,
                            std::uint64_t gutter, bool single) {
  if (trim == 0 || before + after + trim > room) {
    return 0;
  }
  // Touching trims advance by the trim alone. The zero trim refused above also keeps this step
  // from being a zero divisor.
  const std::uint64_t step = single ? trim : trim + gutter;
  // n * trim + (n - 1) * gutter + before + after <= room
  const std::uint64_t rest = room - before - after - trim;
  // The first print is already paid for in rest, so each further step adds one. With a room of
  // 2362, a trim of 744 and bleeds of 35, rest is 1548: a single cut gives 1 + 1548 / 744 = 3, a
  // double cut with a gutter of 70 gives 1 + 1548 / 814 = 2. The cap keeps the count within 32
  // bits and the product of two counts well within 64.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(1 + rest / step, 1u << 20));
}

// The subtraction is unsigned, so r must lie at least the left and top bleed away from the sheet's
// origin. plan_sheet's slots do, as the first trim starts one bleed inside the block.
Rect grow(const Rect& r, const Bleeds& b) {
  return {r.x - b.left, r.y - b.top, r.width + b.left + b.right, r.height + b.top + b.bottom};
}

// Clamps both ends rather than the size, so a rectangle wholly off the sheet comes out with zero
// width or height instead of a wrapped number.
Rect intersect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint32_t sheet_w,
               std::uint32_t sheet_h) {
  const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, sheet_w);
  const std::int64_t y0 = std::clamp<std::int64_t>(y, 0, sheet_h);
  const std::int64_t x1 = std::clamp<std::int64_t>(x + w, 0, sheet_w);
  const std::int64_t y1 = std::clamp<std::int64_t>(y + h, 0, sheet_h);
  return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
          static_cast<std::uint32_t>(y1 - y0)};
}

void add_cutter_marks(SheetPlan& plan, const SheetRequest& request) {
  if (request.cutter == CutterMarks::none) {
    return;
  }
  // The inset is measured to the marks' outer edge, so the far corners subtract it from the
  // sheet's width and height. On A4 at 300 dpi with a 10 mm inset, the top right arm of 236 pixels
  // starts at 2480 - 118 - 236 = 2126 and ends at 2362.
  const std::uint32_t i = sheet_pixels(request.cutter_inset_mm, plan.dpi);
  const std::uint32_t s = sheet_pixels(kCutterSquareMm, plan.dpi);
  const std::uint32_t arm = sheet_pixels(kCutterArmMm, plan.dpi);
  // At a low resolution the stroke could round to 0 pixels and the mark would vanish, hence the
  // minimum of 1.
  const std::uint32_t stroke = std::max(1u, sheet_pixels(kCutterStrokeMm, plan.dpi));
  const std::uint32_t w = plan.width;
  const std::uint32_t h = plan.height;
  plan.cutter_marks.push_back({i, i, s, s});
  // Top right: the arms run left and down from the corner.
  plan.cutter_marks.push_back({w - i - arm, i, arm, stroke});
  plan.cutter_marks.push_back({w - i - stroke, i, stroke, arm});
  // Bottom left: up and right.
  plan.cutter_marks.push_back({i, h - i - arm, stroke, arm});
  plan.cutter_marks.push_back({i, h - i - stroke, arm, stroke});
  if (request.cutter == CutterMarks::four) {
    plan.cutter_marks.push_back({w - i - arm, h - i - stroke, arm, stroke});
    plan.cutter_marks.push_back({w - i - stroke, h - i - arm, stroke, arm});
  }
}

void add_cut_marks(SheetPlan& plan) {
  // Half the stroke goes on either side of the cut, which runs between two pixels, so the width is
  // always even. At 300 dpi 0.17 mm is 2 pixels, half is 1, and a cut at 124 inks columns 123 and
  // 124.
  const std::uint32_t half = std::max(1u, sheet_pixels(kCutMarkWidthMm, plan.dpi) / 2);
  const std::uint32_t gap = sheet_pixels(kCutMarkGapMm, plan.dpi);
  const Rect& b = plan.block;
  // Signed, because the gap can be wider than the space around the block. The end is then zero or
  // negative, or the start lies beyond the sheet, and that side gets no mark.
  const std::int64_t top_end = std::int64_t{b.y} - gap;
  const std::int64_t bottom_start = std::int64_t{b.y} + b.height + gap;
  const std::int64_t left_end = std::int64_t{b.x} - gap;
  const std::int64_t right_start = std::int64_t{b.x} + b.width + gap;
  for (const std::uint32_t x : plan.cuts_x) {
    // A cut on or very near the sheet's edge leaves no room for the whole stroke; it is skipped,
    // which also keeps x - half from wrapping.
    if (x < half || x + half > plan.width) {
      continue;
    }
    if (top_end > 0) {
      plan.cut_marks.push_back({x - half, 0, 2 * half, static_cast<std::uint32_t>(top_end)});
    }
    if (bottom_start < plan.height) {
      plan.cut_marks.push_back({x - half, static_cast<std::uint32_t>(bottom_start), 2 * half,
                                static_cast<std::uint32_t>(plan.height - bottom_start)});
    }
  }
  for (const std::uint32_t y : plan.cuts_y) {
    if (y < half || y + half > plan.height) {
      continue;
    }
    if (left_end > 0) {
      plan.cut_marks.push_back({0, y - half, static_cast<std::uint32_t>(left_end), 2 * half});
    }
    if (right_start < plan.width) {
      plan.cut_marks.push_back({static_cast<std::uint32_t>(right_start), y - half,
                                static_cast<std::uint32_t>(plan.width - right_start), 2 * half});
    }
  }
}

}  // namespace

std::span<const SheetSize> sheet_sizes() { return kSheets; }

// Returns a pointer into the static table, or null when no name matches.
const SheetSize* find_sheet_size(std::string_view name) {
  const auto found = std::ranges::find_if(kSheets, [&](const SheetSize& s) { return same_ascii(s.name, name); });
  return found == kSheets.end() ? nullptr : &*found;
}

std::optional<SheetSize> parse_sheet_size(std::string_view text) {
  // Names come first because "12x18" and "13x19" are inch sheets in the table; read as custom
  // sizes they would be millimetres.
  if (const SheetSize* named = find_sheet_size(text)) {
    return *named;
  }
  double scale = 1;
  // The unit is cut off before the split, so it applies to both sides: "12x18in" becomes 304.8 by
  // 457.2 mm. Without a unit the scale stays 1.
  if (text.size() > 2 && (same_ascii(text.substr(text.size() - 2), "in") || same_ascii(text.substr(text.size() - 2), "mm"))) {
    scale = same_ascii(text.substr(text.size() - 2), "in") ? kMmPerInch : 1;
    text.remove_suffix(2);
  }
  const auto x = text.find_first_of("xX");
  if (x == std::string_view::npos) {
    return std::nullopt;
  }
  const auto w = positive_number(text.substr(0, x));
  const auto h = positive_number(text.substr(x + 1));
  // The products are tested as well, since a finite number of inches can overflow once multiplied
  // by 25.4.
  if (!w || !h || !std::isfinite(*w * scale) || !std::isfinite(*h * scale)) {
    return std::nullopt;
  }
  return SheetSize{"custom", "custom", *w * scale, *h * scale};
}

// Exact match, case included, unlike the sheet names; parse_cutter_marks and parse_flip work the
// same way.
std::optional<CutStyle> parse_cut_style(std::string_view text) {
  if (text == "single") {
    return CutStyle::single;
  }
  if (text == "double") {
    return CutStyle::double_cut;
  }
  return std::nullopt;
}

std::string_view cut_style_name(CutStyle style) { return style == CutStyle::single ? "single" : "double"; }

std::optional<CutterMarks> parse_cutter_marks(std::string_view text) {
  if (text == "none") {
    return CutterMarks::none;
  }
  if (text == "3-mark") {
    return CutterMarks::three;
  }
  if (text == "4-mark") {
    return CutterMarks::four;
  }
  return std::nullopt;
}

std::optional<Flip> parse_flip(std::string_view text) {
  if (text == "long") {
    return Flip::long_edge;
  }
  if (text == "short") {
    return Flip::short_edge;
  }
  return std::nullopt;
}

std::uint32_t sheet_pixels(double mm, std::uint32_t dpi) {
  // Halves down, as the print plans round.
  return saturate(std::ceil(mm / kMmPerInch * dpi - 0.5));
}

Result<SheetPlan> plan_sheet(const SheetPrint& print, const SheetRequest& request) {
  // Also protects the refusal messages below, which divide by the resolution.
  if (print.dpi == 0 || print.trim_width == 0 || print.trim_height == 0) {
    return std::unexpected(general_failure("A print without a size cannot be laid out on a sheet"));
  }
  // NaN fails these comparisons, so it is refused with the negative and the huge lengths. Zero
  // passes here, which suits margins and gutters; the sheet's sides are tested for being above 0
  // separately.
  const auto finite_length = [](double mm) { return std::isfinite(mm) && mm >= 0 && mm < 1e6; };
  if (!(request.sheet.width_mm > 0) || !(request.sheet.height_mm > 0) || !finite_length(request.sheet.width_mm) ||
      !finite_length(request.sheet.height_mm)) {
    return std::unexpected(general_failure("The sheet needs a width and a height above 0"));
  }
  if (!finite_length(request.margin_mm) || !finite_length(request.cutter_inset_mm) ||
      (request.gutter_x_mm && !finite_length(*request.gutter_x_mm)) ||
      (request.gutter_y_mm && !finite_length(*request.gutter_y_mm))) {
    return std::unexpected(general_failure("The margin, the gutters and the cutter inset must be lengths of 0 or more"));
  }
  SheetPlan plan;
  plan.dpi = print.dpi;
  plan.print = print;
  plan.width = sheet_pixels(request.sheet.width_mm, print.dpi);
  plan.height = sheet_pixels(request.sheet.height_mm, print.dpi);
  const bool single = request.cut == CutStyle::single;

  std::uint32_t margin = sheet_pixels(request.margin_mm, print.dpi);
  if (request.cutter != CutterMarks::none) {
    // The three lengths are added before rounding, so they round once: 10 + 5 + 3 mm at 300 dpi is
    // 213 pixels. A wider printer margin still wins.
    margin = std::max(margin, sheet_pixels(request.cutter_inset_mm + kCutterSquareMm + kCutterClearMm, print.dpi));
  }
  // Margins that use up the sheet leave a room of 0 instead of wrapping; nothing fits in it, and
  // the plan ends in the refusal below.
  const std::uint64_t room_x = plan.width > 2 * std::uint64_t{margin} ? plan.width - 2 * std::uint64_t{margin} : 0;
  const std::uint64_t room_y = plan.height > 2 * std::uint64_t{margin} ? plan.height - 2 * std::uint64_t{margin} : 0;

  struct Fit {
    std::uint32_t columns = 0, rows = 0;
    std::uint64_t gutter_x = 0, gutter_y = 0;
  };
  std::optional<Failure> gutter_refusal;
  // Measures one orientation. The requested gutters belong to the sheet's axes and do not turn
  // with the print, while the least gutters come from the turned bleeds.
  const auto fit = [&](Turn turn) -> Fit {
    const Bleeds b = turned_bleeds(print, turn);
    const bool q = is_quarter(turn);
    const std::uint64_t tw = q ? print.trim_height : print.trim_width;
    const std::uint64_t th = q ? print.trim_width : print.trim_height;
    Fit f;
    if (!single) {
      const std::uint64_t least_x = std::uint64_t{b.left} + b.right;
      const std::uint64_t least_y = std::uint64_t{b.top} + b.bottom;
      f.gutter_x = request.gutter_x_mm ? sheet_pixels(*request.gutter_x_mm, print.dpi) : least_x;
      f.gutter_y = request.gutter_y_mm ? sheet_pixels(*request.gutter_y_mm, print.dpi) : least_y;
      if (f.gutter_x < least_x || f.gutter_y < least_y) {
        gutter_refusal = general_failure(fmt::format(
            "A double cut needs gutters of at least twice the bleed: {:.2f} mm across and {:.2f} mm down",
            static_cast<double>(least_x) * kMmPerInch / print.dpi,
            static_cast<double>(least_y) * kMmPerInch / print.dpi));
        return f;
      }
    }
    f.columns = count_fitting(room_x, tw, b.left, b.right, f.gutter_x, single);
    f.rows = count_fitting(room_y, th, b.top, b.bottom, f.gutter_y, single);
    return f;
  };
  const Fit upright = fit(Turn::none);
  const Fit turned = fit(Turn::quarter);
  // Both orientations have been tried by now, and a refusal from either ends the plan, so gutters
  // given for a double cut must cover the bleeds both upright and turned.
  if (gutter_refusal) {
    return std::unexpected(*gutter_refusal);
  }
  // Strictly more, so a tie stays upright. On A4 at 300 dpi with 5 mm margins, a 744 × 1039 trim
  // with bleeds of 35 fits 3 × 3 upright against 2 × 4 turned in a single cut, but 2 × 3 against 2
  // × 4 in a double cut, which turns it.
  plan.turned = std::uint64_t{turned.columns} * turned.rows > std::uint64_t{upright.columns} * upright.rows;
  const Fit& chosen = plan.turned ? turned : upright;
  if (chosen.columns == 0 || chosen.rows == 0) {
    return std::unexpected(general_failure(fmt::format(
        "The print ({:.1f} × {:.1f} mm with its bleed) does not fit on the sheet ({:.1f} × {:.1f} mm less "
        "{:.1f} mm margins)",
        static_cast<double>(std::uint64_t{print.trim_width} + print.bleed_left + print.bleed_right) * kMmPerInch / print.dpi,
        static_cast<double>(std::uint64_t{print.trim_height} + print.bleed_top + print.bleed_bottom) * kMmPerInch / print.dpi,
        request.sheet.width_mm, request.sheet.height_mm, margin * kMmPerInch / print.dpi)));
  }
  // Tested before the slots are built, so the loops below stay bounded.
  if (std::uint64_t{chosen.columns} * chosen.rows > kMaxPrintsPerSheet) {
    return std::unexpected(general_failure(fmt::format(
        "{} prints would go on one sheet; a sheet holds at most {}", std::uint64_t{chosen.columns} * chosen.rows,
        kMaxPrintsPerSheet)));
  }
  plan.columns = chosen.columns;
  plan.rows = chosen.rows;
  const Turn turn = plan.turned ? Turn::quarter : Turn::none;
  const Bleeds b = turned_bleeds(print, turn);
  const std::uint32_t tw = plan.turned ? print.trim_height : print.trim_width;
  const std::uint32_t th = plan.turned ? print.trim_width : print.trim_height;
  const std::uint64_t step_x = single ? tw : tw + chosen.gutter_x;
  const std::uint64_t step_y = single ? th : th + chosen.gutter_y;
  // The same sum count_fitting solved, so the block is no larger than the room and the
  // subtractions that centre it cannot wrap. In the single cut example the height is 3 × 1039 + 70
  // = 3187 on a sheet of 3508, leaving 160 pixels above and 161 below.
  const std::uint64_t block_w = (plan.columns - 1) * step_x + tw + b.left + b.right;
  const std::uint64_t block_h = (plan.rows - 1) * step_y + th + b.top + b.bottom;
  plan.block = {static_cast<std::uint32_t>((plan.width - block_w) / 2),
                static_cast<std::uint32_t>((plan.height - block_h) / 2), static_cast<std::uint32_t>(block_w),
                static_cast<std::uint32_t>(block_h)};
  const std::uint32_t x0 = plan.block.x + b.left;
  const std::uint32_t y0 = plan.block.y + b.top;

  for (std::uint32_t row = 0; row < plan.rows; ++row) {
    for (std::uint32_t column = 0; column < plan.columns; ++column) {
      SheetSlot slot;
      slot.column = column;
      slot.row = row;
      slot.trim = {static_cast<std::uint32_t>(x0 + column * step_x), static_cast<std::uint32_t>(y0 + row * step_y),
                   tw, th};
      slot.print = grow(slot.trim, b);
      Bleeds kept = b;
      // Where trims touch, a neighbour's trim lies where the bleed would go, so bleed is kept on
      // the block's outer sides alone. slot.print still has all of it, and neighbouring prints
      // overlap there until they are clipped to slot.shown.
      if (single) {
        kept.left = column == 0 ? b.left : 0;
        kept.right = column + 1 == plan.columns ? b.right : 0;
        kept.top = row == 0 ? b.top : 0;
        kept.bottom = row + 1 == plan.rows ? b.bottom : 0;
      }
      slot.shown = grow(slot.trim, kept);
      plan.slots.push_back(slot);
    }
  }
  for (std::uint32_t column = 0; column < plan.columns; ++column) {
    const auto x = static_cast<std::uint32_t>(x0 + column * step_x);
    plan.cuts_x.push_back(x);
    plan.cuts_x.push_back(x + tw);
  }
  for (std::uint32_t row = 0; row < plan.rows; ++row) {
    const auto y = static_cast<std::uint32_t>(y0 + row * step_y);
    plan.cuts_y.push_back(y);
    plan.cuts_y.push_back(y + th);
  }
  // One cut where two trims touch.
  for (auto* cuts : {&plan.cuts_x, &plan.cuts_y}) {
    // unique drops neighbouring equals only, which is enough because the edges were added in
    // ascending order: 124, 868, 868, 1612, 1612, 2356 becomes 124, 868, 1612, 2356.
    cuts->erase(std::unique(cuts->begin(), cuts->end()), cuts->end());
  }
  // Cutter marks stand for the cut lines: the machine cuts from the cut file.
  if (request.cut_marks && request.cutter == CutterMarks::none) {
    add_cut_marks(plan);
  }
  add_cutter_marks(plan, request);
  return plan;
}

// The picture covers the whole print, and the clip cuts it down to the shown part, so bleed hidden
// by a neighbour is not drawn.
Placement front_placement(const SheetPlan& plan, const SheetSlot& slot) {
  return {slot.print.x,     slot.print.y,      slot.print.width, slot.print.height,
          slot.trim.x,      slot.trim.y,       slot.trim.width,  slot.trim.height,
          slot.shown,       plan.turned ? Turn::quarter : Turn::none};
}

std::vector<Placement> plan_backs(const SheetPlan& plan, Flip flip, double offset_x_mm, double offset_y_mm) {
  // Rounds the magnitude and puts the sign back, since sheet_pixels turns a negative length into
  // 0. Equal offsets either way therefore move the back equally far.
  const auto signed_pixels = [&](double mm) {
    const auto px = static_cast<std::int64_t>(sheet_pixels(std::abs(mm), plan.dpi));
    return mm < 0 ? -px : px;
  };
  const std::int64_t dx = signed_pixels(offset_x_mm);
  const std::int64_t dy = signed_pixels(offset_y_mm);
  // The card turned over its own left-right axis, then the sheet over its edge.
  Turn turn = Turn::none;
  // Each case puts the back's top edge behind the front's. A front turned a quarter has its top at
  // the right; over the long edge that side is seen at the left, which takes three quarter turns,
  // while over the short edge it stays at the right.
  if (flip == Flip::long_edge) {
    turn = plan.turned ? Turn::three_quarters : Turn::none;
  } else {
    turn = plan.turned ? Turn::quarter : Turn::half;
  }
  // Read from the print with the back's own turn, as it can differ from the front's.
  const Bleeds b = turned_bleeds(plan.print, turn);
  std::vector<Placement> backs;
  backs.reserve(plan.slots.size());
  const auto mirror_x = [&](const Rect& r) -> std::int64_t {
    // The rectangle's far edge becomes its near one: on a sheet 2480 wide, a trim at 124 of width
    // 744 goes to 2480 - 124 - 744 = 1612, so the first of three columns is backed in the last
    // one's place.
    return flip == Flip::long_edge ? std::int64_t{plan.width} - r.x - r.width : std::int64_t{r.x};
  };
  const auto mirror_y = [&](const Rect& r) -> std::int64_t {
    return flip == Flip::short_edge ? std::int64_t{plan.height} - r.y - r.height : std::int64_t{r.y};
  };
  for (const SheetSlot& slot : plan.slots) {
    const std::int64_t tx = mirror_x(slot.trim) + dx;
    const std::int64_t ty = mirror_y(slot.trim) + dy;
    Placement back;
    back.x = tx - b.left;
    back.y = ty - b.top;
    back.width = slot.trim.width + b.left + b.right;
    back.height = slot.trim.height + b.top + b.bottom;
    back.trim_x = tx;
    back.trim_y = ty;
    back.trim_width = slot.trim.width;
    back.trim_height = slot.trim.height;
    // The front's shown part is mirrored and moved with the offset, then cut to the sheet. In a
    // single cut the bleed kept at the front's outer left side is thus kept at the outer right on
    // a long-edge back.
    back.clip = intersect(mirror_x(slot.shown) + dx, mirror_y(slot.shown) + dy, slot.shown.width, slot.shown.height,
                          plan.width, plan.height);
    back.turn = turn;
    backs.push_back(back);
  }
  return backs;
}

}  // namespace orlavo::bleed
