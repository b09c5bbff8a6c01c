#pragma once
// What the opener may hand to the system: the product's web page and its two
// sections, and files of the formats the window's save dialog offers.

#include <span>
#include <string_view>

namespace orlavo::bridge {

// "https://<web host>/content/orlavo/index.html", the same with "#usage" and with "#license".
std::span<const std::string_view> opener_addresses();
// "**/*.png", "**/*.jpg", "**/*.jpeg", "**/*.webp", "**/*.pdf", matched in any letter case.
std::span<const std::string_view> opener_path_patterns();

// Exactly one of the listed addresses, character for character.
bool opener_allows_address(std::string_view address);
// A path with a NUL byte is never allowed.
bool opener_allows_path(std::string_view path);

}  // namespace orlavo::bridge
