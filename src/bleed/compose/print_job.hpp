#pragma once
// Every bleed request from the source file to the composed image or the
// saved file: the plan of size_plan.hpp (the two modes' own rule for a call
// without print choices, or the print-shop rules: uneven bleed, a cut
// picture, a picture inside its trim, a picture with its own bleed, marks on
// or off) laid out on the canvas, and the output's own options.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/compose/print_colour.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

enum class PrintMode : std::uint8_t {
  size,    // a trim size in a unit: plan_print_size
  pixels,  // a final size in pixels at 300 dpi: plan_print_pixels
};

struct OutputOptions {
  int jpeg_quality = 75;         // 1 to 100
  bool jpeg_subsampling = true;  // 4:2:0; false keeps every colour sample
  // CMYK and PDF/X (settled against the destination by save_print_image).
  ColourRequest colour = {};
  // Replace::never: a file at the destination when the save commits (made
  // meanwhile by another process) fails the save and stays as it is.
  Replace replace = Replace::allowed;
};

// "Best for print": quality 95, no chroma subsampling.
inline constexpr OutputOptions kBestForPrint{95, false};

// A plan under 1 dpi (a picture of too few pixels for the size asked) is a
// plan, but no print is made of it: it has no resolution to record and
// nothing worth printing. The saves and the composed image refuse it so.
inline constexpr std::string_view kTooFewPixelsForThePrint =
    "The picture has too few pixels for this print size: it would print at under 1 dpi.";

// The plan of either mode, then its bleed side by side as
// request.side_bleeds asks: a side left out has none (the file is smaller by
// it, the picture cut where it reached into it), a side with its own length
// that bleed (nearest pixels at the plan's resolution), the others the
// plan's; the crop marks go unless all four sides keep a bleed.
Result<PrintPlan> plan_print(std::uint32_t source_width, std::uint32_t source_height, PrintMode mode,
                             const PrintRequest& request);

// The sides of a print for PrintRequest::SideBleeds.
inline constexpr std::uint8_t kBleedLeft = 1;
inline constexpr std::uint8_t kBleedTop = 2;
inline constexpr std::uint8_t kBleedRight = 4;
inline constexpr std::uint8_t kBleedBottom = 8;
inline constexpr std::uint8_t kBleedAllSides = 15;
// "left,top", "left=5mm,top,bottom=0.1in", "all", "none": side names joined by
// commas, each once at most, a length after "=" (as --bleed takes it).
std::optional<PrintRequest::SideBleeds> parse_bleed_sides(std::string_view text);
// The plan with its bleed set side by side.
PrintPlan keep_bleed_on(PrintPlan plan, const PrintRequest::SideBleeds& sides);

// The plan of the print of the file at `path` from the file's size alone:
// the header, for every format whose reader has one (the pixels are not
// decoded; the other formats are decoded once to be measured). Refuses as
// build_print_image would before its first row: a size or bleed out of range,
// a file that cannot be opened or read as an image, the plan's own refusal.
Result<PrintPlan> plan_print_file(const std::string& path, PrintMode mode, const PrintRequest& request);

// The canvas of a plan: the picture's place, the trim, the cut, the marks and the fill.
BleedLayout print_layout(const PrintPlan& plan, const PrintRequest& request);

// The composed image, whole, its build followed and stopped by `progress`
// as build_bleed_image's.
Result<PreparedImage> build_print_image(const std::string& path, PrintMode mode, const PrintRequest& request,
                                        const OutputOptions& output = {}, BleedJob::SaveProgress progress = {});

// The print's pixels in `region` at its own resolution, exactly as
// build_print_image composes them (build_bleed_region: the source read once,
// a ring of rows held, only the region kept), refused as build_print_image
// refuses. `wanted`, when given, is asked as rows are composed: once it
// answers false the work ends with kind superseded and `superseded_text`.
Result<PreparedImage> build_print_region(const std::string& path, PrintMode mode, const PrintRequest& request,
                                         Rect region, const std::function<bool()>& wanted,
                                         std::string_view superseded_text);

// The print saved to `destination` (as save_prepared_image saves), the file's
// rows encoded while the source is still being read. The destination is
// settled before the source is opened, and a size or bleed out of range is
// refused before it too. `progress` follows the save and can stop it
// (BleedJob::SaveProgress). Memory running out is answered, not fatal.
Result<SaveResult> save_print_image(const std::string& path, std::string_view destination, PrintMode mode,
                                    const PrintRequest& request, const OutputOptions& output = {},
                                    BleedJob::SaveProgress progress = {});

}  // namespace orlavo::bleed
