#pragma once
// Sheets from pictures: each picture's print is made as a single print is
// (plan_print, its fit and fill, without crop marks of its own), then the
// prints are laid on sheets by plan_sheet, with their backs when asked, and
// written as one PDF (each print stored once, drawn wherever it goes) or as
// one raster file a sheet, and a cut file.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "bleed/compose/print_colour.hpp"
#include "bleed/compose/print_job.hpp"
#include "bleed/compose/sheet_plan.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// One print for a sheet: 8-bit gray or RGB, the trim inside it; once its
// deck is in print colour (use_print_colour), CMYK in layout Rgba8.
struct SheetPicture {
  RasterImage image;
  Rect trim;
  std::uint32_t dpi = 0;
  // The source's, unchanged; in print colour the profile the pixels are in
  // (the condition's for CMYK, sRGB or a gray profile standing in for none).
  std::vector<std::uint8_t> icc_profile = {};
};

// The print of `path` as save_print_image would make it, without crop marks
// (the sheet has its own). `progress` follows the print's build as
// build_print_image's: (0, 0) as it begins, its rows as they are made, the
// last once it is composed; a stop requested before or while it is made ends
// it with save_cancelled().
Result<SheetPicture> build_sheet_picture(const std::string& path, PrintMode mode, const PrintRequest& request,
                                         BleedJob::SaveProgress progress = {});

// The layout's measure of the print of a plan, as build_sheet_picture makes
// it: what a sheet of it is planned from without reading the pixels.
SheetPrint sheet_print_of(const PrintPlan& plan);

// The layout's measure of a print.
SheetPrint sheet_print_of(const SheetPicture& picture);

struct BackRequest {
  Flip flip = Flip::long_edge;
  double offset_x_mm = 0;  // as the back page is seen: x to the right, y down
  double offset_y_mm = 0;
};

// Where one picture goes on a page: the picture turned covers `place`, drawn
// inside `clip`.
struct SheetDrawing {
  std::size_t picture = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Turn turn = Turn::none;
  Rect clip;
};

struct SheetPage {
  bool back = false;
  std::vector<SheetDrawing> drawings;
};

struct SheetDeck {
  SheetPlan plan;
  std::vector<SheetPicture> pictures;  // fronts first, then backs
  std::vector<SheetPage> pages;        // a front, then its back when there are backs
  std::optional<PrintColour> colour;   // set by use_print_colour
};

// `fronts` in order, one slot each, over as many sheets as they need; with
// `repeat`, the first front in every slot of one sheet. `backs`: none, one for
// every front, or one per front (then as many as the fronts). The sheet is
// laid out for the first front at its resolution; every other print is
// brought to that resolution and its trim centred on its slot's. Refused
// when a print does not fit or the backs do not match the fronts.
Result<SheetDeck> lay_out_sheets(std::vector<SheetPicture> fronts, std::vector<SheetPicture> backs, bool repeat,
                                 const SheetRequest& request, const BackRequest& back_request = {});

// The deck in print colour, each of its prints converted once as a single
// print is (CmykConverter: from the print's own profile into the
// condition's CMYK, the intent asked, the condition's ink limit), or for a
// PDF/X-4 of the prints' own colours each print's profile settled (sRGB or
// the gray profile for a print without one). A deck is converted once.
Result<void> use_print_colour(SheetDeck& deck, const PrintColour& colour);

// The page as pixels: white paper, the prints and the marks in black; for a
// CMYK deck, CMYK in layout Rgba8 (paper without ink, the marks black ink alone).
Result<RasterImage> render_sheet_page(const SheetDeck& deck, std::size_t page);

// Writes the deck to `destination` by its extension: a PDF holds every page
// (each print with its source's ICC profile); any other format one file a
// page (with the profile when every print has the same one), named with "-1", "-2" ... before the
// extension when there is more than one. Returns the files written. In
// print colour the deck is written as its colour says: a PDF/X, CMYK prints
// (DeviceCMYK in a PDF; a TIFF or JPEG of CMYK with the condition's
// profile), the cut marks in black ink alone where the prints are CMYK and
// in every ink otherwise; a format that cannot hold it is refused (kind img)
// before anything is written.
// Once `stop` is requested no further file is begun, the one being written
// is not committed, and the save ends with save_cancelled() (a raster page's
// file written before stays).
Result<std::vector<std::string>> save_sheets(const SheetDeck& deck, std::string_view destination,
                                             std::string_view title = {}, std::stop_token stop = {});

// The cut file: an SVG of the sheet's size, in millimetres, one path per
// trim of the first page (a rounded rectangle with `corner_radius_mm`).
std::string cut_file_svg(const SheetDeck& deck, double corner_radius_mm = 0);
Result<void> save_cut_file(const SheetDeck& deck, std::string_view destination, double corner_radius_mm = 0);

// A PDF of two pages of the sheet's size for reading the printer's front to
// back registration: the front holds crosshairs with rulers (ticks every
// 0.5 mm over 10 mm either way, longer every 1 and 5 mm) at the centre and
// 40 mm in from each corner; the back long crosshairs at the same places (a
// set that either flip maps onto itself). Printed duplex and held to the
// light, where a back cross's centre falls on the front's rulers is the
// offset to give.
Result<void> save_calibration_sheet(const SheetRequest& request, std::string_view destination);

}  // namespace orlavo::bleed
