#pragma once
// The arguments of the bleed commands. The source, the two sizes and the
// bleed are read in that order, then the fill and the choices; the first
// refusal is the answer.

#include <cstdint>
#include <string>
#include <string_view>

#include "bleed/compose/print_job.hpp"
#include "bridge/argument_reader.hpp"

namespace orlavo::bridge {

// The previews name the source `path`, the save names it `sourcePath`.
inline constexpr std::string_view kPreviewSourceKey = "path";
inline constexpr std::string_view kSaveSourceKey = "sourcePath";

// The arguments of every bleed command, read into one request:
//   outer (PrintMode::size): `<source_key>`, `printWidthInches`,
//     `printHeightInches`, `bleedSizeInches`;
//   inner (PrintMode::pixels): `sourcePath`, `finalWidthPx`, `finalHeightPx`,
//     `bleedSizeInches`;
//   both: the optional `fill`: "stretch" (when absent), "mirror", "edge",
//     "#RRGGBB", "content".
// The print-shop choices, all optional:
//   `unit` "in" or "mm" (outer): the print size is then `printWidth` and
//     `printHeight` in that unit (instead of `printWidthInches` and
//     `printHeightInches`);
//   `bleedUnit` "in" or "mm": the bleed is then `bleedSize` in that unit
//     (instead of `bleedSizeInches`);
//   `fit` "keep", "crop" or "extend" (keep when absent);
//   `hasBleed` (a number of 0 or more) and `hasBleedUnit` ("in" unless
//     "mm"): the picture already has that much bleed a side;
//   `cropMarks` true or false;
//   `jpegQuality` a whole number of 1 to 100, or "best" (quality 95 without
//     chroma subsampling);
//   `printOutput` "rgb" (the picture as it is), "pdfx4", "pdfx1a" (CMYK) or
//     "cmyk" (a CMYK TIFF, JPEG or PDF), with `outputCondition` ("fogra39",
//     "gracol", "swop" or the path of a printer's .icc profile; fogra39
//     unless given) and `intent` ("relative" or "perceptual").
// A call with none of them is planned by its mode's own rule
// (PrintRequest::mode_rule_only), and gives the numbers it always gave.
//   `page` (from 1): the page of a PDF source that is printed (1 when absent).
struct BleedArguments {
  std::string source_path;
  std::uint32_t page = 1;
  bleed::PrintMode mode = bleed::PrintMode::size;
  bleed::PrintRequest request;
  bleed::OutputOptions output;
};
Decoded<BleedArguments> read_bleed_arguments(const ArgumentReader& arguments, bleed::PrintMode mode,
                                             std::string_view source_key);
// The file the engine reads the request's source from: its page's (pdf_page_sources.hpp).
orlavo::Result<std::string> read_from(const BleedArguments& request);

}  // namespace orlavo::bridge
