#include "bridge/bleed_arguments.hpp"

#include <utility>

namespace orlavo::bridge {

namespace {

// The optional `fill`: absent or null is the stretch.
Decoded<bleed::BleedFill> read_fill(const ArgumentReader& arguments) {
  const nlohmann::json* value = arguments.optional_member("fill");
  if (value == nullptr) {
    return bleed::BleedFill{};
  }
  if (!value->is_string()) {
    return std::unexpected(arguments.reject("fill", wrong_type("a string", *value)));
  }
  const auto text = value->get<std::string>();
  const auto fill = bleed::parse_bleed_fill(text);
  if (!fill) {
    return std::unexpected(arguments.reject("fill", bleed::bad_fill_message(text)));
  }
  return *fill;
}

}  // namespace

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
  const auto fill = read_fill(arguments);
  if (!fill) {
    return std::unexpected(fill.error());
  }
  return OuterBleedArguments{std::move(*source_path), *width, *height, *bleed, *fill};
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
  const auto fill = read_fill(arguments);
  if (!fill) {
    return std::unexpected(fill.error());
  }
  return InnerBleedArguments{std::move(*source_path), *width, *height, *bleed, *fill};
}

}  // namespace orlavo::bridge
