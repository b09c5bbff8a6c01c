#include "bridge/bleed_arguments.hpp"

#include <utility>

namespace orlavo::bridge {

Decoded<OuterBleedArguments> read_outer_bleed_arguments(const ArgumentReader& arguments, std::string_view source_key) {
  auto source_path = arguments.text(source_key);
  if (!source_path) {
    return std::unexpected(source_path.error());
  }
  const auto width = arguments.f32("printWidthInches");
  if (!width) {
    return std::unexpected(width.error());
  }
  const auto height = arguments.f32("printHeightInches");
  if (!height) {
    return std::unexpected(height.error());
  }
  const auto bleed = arguments.f32("bleedSizeInches");
  if (!bleed) {
    return std::unexpected(bleed.error());
  }
  return OuterBleedArguments{std::move(*source_path), *width, *height, *bleed};
}

Decoded<InnerBleedArguments> read_inner_bleed_arguments(const ArgumentReader& arguments) {
  auto source_path = arguments.text(kSaveSourceKey);
  if (!source_path) {
    return std::unexpected(source_path.error());
  }
  const auto width = arguments.u32("finalWidthPx");
  if (!width) {
    return std::unexpected(width.error());
  }
  const auto height = arguments.u32("finalHeightPx");
  if (!height) {
    return std::unexpected(height.error());
  }
  const auto bleed = arguments.f32("bleedSizeInches");
  if (!bleed) {
    return std::unexpected(bleed.error());
  }
  return InnerBleedArguments{std::move(*source_path), *width, *height, *bleed};
}

}  // namespace orlavo::bridge
