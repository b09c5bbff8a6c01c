#pragma once
// The output profiles built into the program (packaging/output-conditions/,
// made by scripts/make-output-conditions.sh), by condition key.

#include <cstdint>
#include <span>
#include <string_view>

namespace orlavo::bleed {

// The profile's bytes; empty for a key that has none.
std::span<const std::uint8_t> shipped_profile(std::string_view key);

}  // namespace orlavo::bleed
