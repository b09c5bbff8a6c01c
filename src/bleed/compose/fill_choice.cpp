/*
 * Matches a fill's text against the fixed names, or reads it as a six-digit colour, and writes a
 * BleedFill back as such a text. Names match exactly, in lower case, while hex digits may be in
 * either case. A text that fits neither form gives nothing, and bad_fill_message words the
 * refusal.
 */
#include "bleed/compose/fill_choice.hpp"

#include <fmt/core.h>

#include <array>
#include <cstddef>

#include "base/hex_digit.hpp"

namespace orlavo::bleed {

std::optional<BleedFill> parse_bleed_fill(std::string_view text) {
  if (text == "stretch") {
    return BleedFill{};
  }
  if (text == "mirror") {
    return BleedFill{.mode = FillMode::Mirror, .colour = std::nullopt};
  }
  if (text == "edge") {
    // The missing colour alone tells "edge" from "#RRGGBB", and bleed_fill_name relies on it.
    return BleedFill{.mode = FillMode::Colour, .colour = std::nullopt};
  }
  if (text == "content") {
    return BleedFill{.mode = FillMode::Content, .colour = std::nullopt};
  }
  if (text.size() == 7 && text[0] == '#') {
    std::array<int, 6> digits{};
    for (std::size_t i = 0; i < 6; ++i) {
      digits[i] = hex_digit(text[i + 1]);
      if (digits[i] < 0) {
        return std::nullopt;
      }
    }
    // Joins the digit pair starting at i, so "#1A..." gives 1 * 16 + 10 = 26 for red.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
    return BleedFill{.mode = FillMode::Colour, .colour = Rgba8Color{byte(0), byte(2), byte(4), 255}};
  }
  return std::nullopt;
}

std::string bleed_fill_name(const BleedFill& fill) {
  switch (fill.mode) {
    case FillMode::Stretch: return "stretch";
    case FillMode::Mirror: return "mirror";
    case FillMode::Content: return "content";
    case FillMode::Colour:
      if (!fill.colour) {
        return "edge";
      }
      return fmt::format("#{:02x}{:02x}{:02x}", fill.colour->r, fill.colour->g, fill.colour->b);
  }
  return "stretch";
}

std::string bad_fill_message(std::string_view text) {
  return fmt::format("Unknown bleed fill \"{}\": use stretch, mirror, edge, #RRGGBB or content", text);
}

}  // namespace orlavo::bleed
