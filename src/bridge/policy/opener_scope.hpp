#pragma once
// What the opener may hand to the system: the product's web page and its two
// sections, and files of every format the engine writes (the formats the
// window's save dialog offers), so that every saved file can be previewed.

#include <span>
#include <string>
#include <string_view>

namespace orlavo::bridge {

// "https://<web host>/content/orlavo/index.html", the same with "#usage" and with "#license".
std::span<const std::string_view> opener_addresses();
// "**/*.png", "**/*.apng", "**/*.jpg", ... one for each extension of a format
// with an encoder in the format table, matched in any letter case.
std::span<const std::string> opener_path_patterns();

// Exactly one of the listed addresses, character for character.
bool opener_allows_address(std::string_view address);
// A path with a NUL byte is never allowed.
bool opener_allows_path(std::string_view path);

}  // namespace orlavo::bridge
