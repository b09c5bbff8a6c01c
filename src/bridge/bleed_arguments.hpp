#pragma once
// The arguments of the bleed commands, one reader per shape. Each reads the
// source, the two sizes and the bleed in that order; the first refusal is the
// answer.

#include <cstdint>
#include <string>
#include <string_view>

#include "bleed/compose/bleed_fill.hpp"
#include "bleed/compose/print_job.hpp"
#include "bridge/argument_reader.hpp"

namespace orlavo::bridge {

// The previews name the source `path`, the save names it `sourcePath`.
inline constexpr std::string_view kPreviewSourceKey = "path";
inline constexpr std::string_view kSaveSourceKey = "sourcePath";

// The print-shop choices, all optional; none given: the two modes as they
// always were.
//   `unit` "in" or "mm": the print size is then `printWidth` and `printHeight`
//     in that unit (instead of `printWidthInches` and `printHeightInches`);
//   `bleedUnit` "in" or "mm": the bleed is then `bleedSize` in that unit
//     (instead of `bleedSizeInches`);
//   `fit` "keep", "crop" or "extend";
//   `hasBleed` (a number of 0 or more) and `hasBleedUnit` ("in" unless
//     "mm"): the picture already has that much bleed a side;
//   `cropMarks` true or false;
//   `jpegQuality` a whole number of 1 to 100, or "best" (quality 95 without
//     chroma subsampling);
//   `printOutput` "rgb" (the picture as it is), "pdfx4", "pdfx1a" (CMYK) or
//     "cmyk" (a CMYK TIFF, JPEG or PDF), with `outputCondition` ("fogra39",
//     "gracol", "swop" or the path of a printer's .icc profile; fogra39
//     unless given) and `intent` ("relative" or "perceptual").
struct PrintChoices {
  bool given = false;  // any of the keys above
  bleed::PrintRequest request;
  bleed::OutputOptions output;
};

// `<source_key>`, `printWidthInches`, `printHeightInches`, `bleedSizeInches`.
struct OuterBleedArguments {
  std::string source_path;
  float print_width_inches = 0;
  float print_height_inches = 0;
  float bleed_size_inches = 0;
  bleed::BleedFill fill = {};  // optional `fill`: "stretch" (when absent), "mirror", "edge", "#RRGGBB", "content"
  PrintChoices choices = {};
};
Decoded<OuterBleedArguments> read_outer_bleed_arguments(const ArgumentReader& arguments, std::string_view source_key);

// `sourcePath`, `finalWidthPx`, `finalHeightPx`, `bleedSizeInches`.
struct InnerBleedArguments {
  std::string source_path;
  std::uint32_t final_width_px = 0;
  std::uint32_t final_height_px = 0;
  float bleed_size_inches = 0;
  bleed::BleedFill fill = {};  // optional `fill`, as above
  PrintChoices choices = {};
};
Decoded<InnerBleedArguments> read_inner_bleed_arguments(const ArgumentReader& arguments);

}  // namespace orlavo::bridge
