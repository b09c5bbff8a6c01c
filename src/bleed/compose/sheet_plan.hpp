#pragma once
// Several prints on one sheet of paper, worked out from sizes alone: how many
// fit, where each trim goes, where the cuts run and where their marks sit. A
// print is what plan_print makes (its trim and the bleed on each side, in
// pixels at its resolution); the sheet is laid out in pixels at that same
// resolution, so the page, the raster file and the cut file agree to the
// pixel.
//
// Lengths in millimetres become sheet pixels as nearest(mm / 25.4 * dpi),
// halves down (the rounding of the print plans).
//
// Layout:
//   usable area = the sheet less the printable margin on every side (and, with
//     cutter marks, less the marks' inset, size and clear area).
//   single cut: the trims touch; across, n prints take n * trim width + left
//     bleed + right bleed (the bleed only around the block).
//   double cut: each print keeps its whole bleed and a gutter (trim to trim) of
//     at least left + right bleed (across) and top + bottom bleed (down)
//     separates them: n * trim width + (n - 1) * gutter + left + right bleed.
//   columns and rows: the most that fit the usable area; the print turned a
//     quarter clockwise when that fits more (the same count keeps it upright).
//   the block (trims and the bleed kept) is centred on the sheet, an odd
//     pixel to the right and the bottom.
// Slots run row by row, left to right, top to bottom.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "bleed/compose/compose_bleed.hpp"

namespace orlavo::bleed {

// A sheet a printer takes, portrait, in millimetres.
struct SheetSize {
  std::string_view name;   // what --sheet takes: "a4", "letter", "12x18"
  std::string_view label;  // "A4 (210 × 297 mm)"
  double width_mm;
  double height_mm;
};

std::span<const SheetSize> sheet_sizes();
// A named sheet, ASCII case ignored.
const SheetSize* find_sheet_size(std::string_view name);
// A named sheet, or a custom size "WxH" in millimetres ("320x450"), inches
// ("12x18in") or millimetres with the unit ("320x450mm"); nothing for anything
// else or a side that is not a finite number above 0.
std::optional<SheetSize> parse_sheet_size(std::string_view text);

enum class CutStyle : std::uint8_t {
  single,  // the trims touch, one cut between two prints
  double_cut,  // every print keeps its bleed, two cuts in each gutter
};
std::optional<CutStyle> parse_cut_style(std::string_view text);
std::string_view cut_style_name(CutStyle style);

// Registration marks for print-then-cut machines.
enum class CutterMarks : std::uint8_t {
  none,
  three,  // a square in the top-left corner, L-shaped corners top-right and bottom-left
  four,   // the same and an L-shaped corner bottom-right
};
std::optional<CutterMarks> parse_cutter_marks(std::string_view text);

// The sheet's parameters, every length in millimetres.
struct SheetRequest {
  SheetSize sheet = {};
  double margin_mm = 5;                  // the printer cannot print nearer the edge
  CutStyle cut = CutStyle::single;
  std::optional<double> gutter_x_mm;     // double cut, trim to trim across; nothing: the least (left + right bleed)
  std::optional<double> gutter_y_mm;     // down; nothing: the least (top + bottom bleed)
  bool cut_marks = true;
  CutterMarks cutter = CutterMarks::none;
  double cutter_inset_mm = 10;           // from the sheet's edge to the marks' outer edge
};

// The most prints one sheet holds: beyond it a print is too small to be a
// print (and the plan's lists would grow without bound).
inline constexpr std::uint64_t kMaxPrintsPerSheet = 10000;

// Sizes of the marks, in millimetres.
inline constexpr double kCutMarkWidthMm = 0.17;      // a cut mark's stroke (2 pixels at 300 dpi)
inline constexpr double kCutMarkGapMm = 1;           // between the prints' bleed and a cut mark
inline constexpr double kCutterSquareMm = 5;         // the 3- and 4-mark layouts' square
inline constexpr double kCutterArmMm = 20;           // an L mark's arms
inline constexpr double kCutterStrokeMm = 1;         // an L mark's stroke
inline constexpr double kCutterClearMm = 3;          // kept clear of prints around the marks

// The print to be laid out: its trim and the bleed on each side, in pixels.
struct SheetPrint {
  std::uint32_t trim_width = 0;
  std::uint32_t trim_height = 0;
  std::uint32_t bleed_left = 0;
  std::uint32_t bleed_top = 0;
  std::uint32_t bleed_right = 0;
  std::uint32_t bleed_bottom = 0;
  std::uint32_t dpi = 0;
};

// A quarter turn of a print or of its back on the sheet, clockwise.
enum class Turn : std::uint8_t { none, quarter, half, three_quarters };

struct SheetSlot {
  Rect trim;   // where the cut goes, on the sheet (turned when the plan is)
  Rect print;  // the whole print with all its bleed, around the trim
  Rect shown;  // the part of it on the sheet: the trim and the bleed kept
  std::uint32_t column = 0;
  std::uint32_t row = 0;
};

struct SheetPlan {
  std::uint32_t dpi = 0;
  std::uint32_t width = 0;   // the sheet in pixels
  std::uint32_t height = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  bool turned = false;       // every print turned a quarter clockwise
  Rect block;                // the union of the shown parts
  std::vector<SheetSlot> slots;
  std::vector<std::uint32_t> cuts_x;  // columns where a vertical cut runs (the edge of a pixel), left to right
  std::vector<std::uint32_t> cuts_y;  // rows where a horizontal cut runs, top to bottom
  std::vector<Rect> cut_marks;        // filled in the registration colour
  std::vector<Rect> cutter_marks;     // filled black
  SheetPrint print;                   // as laid out (not turned)

  std::uint32_t per_sheet() const { return columns * rows; }
};

// Millimetres as sheet pixels at `dpi`.
std::uint32_t sheet_pixels(double mm, std::uint32_t dpi);

// The refusals name what is wrong: a print or sheet without size, a gutter
// below twice the bleed, a print that does not fit the usable area, more than
// kMaxPrintsPerSheet prints.
Result<SheetPlan> plan_sheet(const SheetPrint& print, const SheetRequest& request);

// Where a print's back goes on the back page, and turned how: the sheet
// turned over its long edge (left and right change places) or its short
// edge (top and bottom), the back moved by (offset_x, offset_y) millimetres
// as the back page is seen (x to the right, y down). The back's picture keeps
// the card's top where the front has it when the card is turned over its own
// left-right axis.
enum class Flip : std::uint8_t { long_edge, short_edge };
std::optional<Flip> parse_flip(std::string_view text);

// A print drawn on a sheet: the whole print (its picture turned) covers
// width x height at (x, y), which may reach past the sheet's edges; only the
// part inside `clip` is drawn.
struct Placement {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t width = 0;   // after the turn
  std::uint32_t height = 0;
  std::int64_t trim_x = 0;   // the trim inside it, on the sheet
  std::int64_t trim_y = 0;
  std::uint32_t trim_width = 0;
  std::uint32_t trim_height = 0;
  Rect clip;
  Turn turn = Turn::none;
};

// The front of a slot.
Placement front_placement(const SheetPlan& plan, const SheetSlot& slot);

// Each slot's back, in the plan's order. Offsets move every back by the
// nearest whole pixels; what is moved off the sheet is not drawn.
std::vector<Placement> plan_backs(const SheetPlan& plan, Flip flip, double offset_x_mm, double offset_y_mm);

}  // namespace orlavo::bleed
