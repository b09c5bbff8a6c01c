#pragma once
// The bleed fill a print asks for, and the text that names it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bleed {

enum class FillMode : std::uint8_t { Stretch, Mirror, Colour, Content };

struct BleedFill {
  FillMode mode = FillMode::Stretch;
  // Colour only: the colour given (sRGB, opaque), or none for the mean colour
  // of the picture's outermost band.
  std::optional<Rgba8Color> colour;

  bool operator==(const BleedFill&) const = default;
};

// "stretch", "mirror", "edge", "#RRGGBB" (either case) or "content"; nothing
// for anything else.
std::optional<BleedFill> parse_bleed_fill(std::string_view text);
// The text parse_bleed_fill reads back ("#rrggbb" in lower case).
std::string bleed_fill_name(const BleedFill& fill);
// Why a fill text was refused.
std::string bad_fill_message(std::string_view text);

}  // namespace orlavo::bleed
