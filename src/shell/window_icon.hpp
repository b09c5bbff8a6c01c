#pragma once
// The window's icon, painted in code so the executable carries it without an
// image file: a page on a blue ground whose corners carry crop marks.

#include <cstdint>
#include <span>

namespace orlavo::shell {

inline constexpr int kWindowIconSide = 32;

// kWindowIconSide² pixels, RGBA, rows top to bottom, not premultiplied.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace orlavo::shell
