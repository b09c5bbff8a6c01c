#pragma once
// The arguments of the bleed commands, one reader per shape. Each reads the
// source, the two sizes and the bleed in that order; the first refusal is the
// answer.

#include <cstdint>
#include <string>
#include <string_view>

#include "bleed/compose/bleed_fill.hpp"
#include "bridge/argument_reader.hpp"

namespace orlavo::bridge {

// The previews name the source `path`, the save names it `sourcePath`.
inline constexpr std::string_view kPreviewSourceKey = "path";
inline constexpr std::string_view kSaveSourceKey = "sourcePath";

// `<source_key>`, `printWidthInches`, `printHeightInches`, `bleedSizeInches`.
struct OuterBleedArguments {
  std::string source_path;
  float print_width_inches = 0;
  float print_height_inches = 0;
  float bleed_size_inches = 0;
  bleed::BleedFill fill = {};  // optional `fill`: "stretch" (when absent), "mirror", "edge", "#RRGGBB", "content"
};
Decoded<OuterBleedArguments> read_outer_bleed_arguments(const ArgumentReader& arguments, std::string_view source_key);

// `sourcePath`, `finalWidthPx`, `finalHeightPx`, `bleedSizeInches`.
struct InnerBleedArguments {
  std::string source_path;
  std::uint32_t final_width_px = 0;
  std::uint32_t final_height_px = 0;
  float bleed_size_inches = 0;
  bleed::BleedFill fill = {};  // optional `fill`, as above
};
Decoded<InnerBleedArguments> read_inner_bleed_arguments(const ArgumentReader& arguments);

}  // namespace orlavo::bridge
