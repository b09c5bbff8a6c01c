#include "shell/window_icon.hpp"

#include <array>

namespace orlavo::shell {

namespace {

constexpr int kSide = kWindowIconSide;
using IconPixels = std::array<std::uint8_t, kSide * kSide * 4>;

struct Colour {
  std::uint8_t r, g, b, a;
};

constexpr Colour kGround{42, 77, 122, 255};   // the page's button blue
constexpr Colour kPaper{248, 250, 252, 255};
constexpr Colour kBleed{151, 191, 236, 255};  // the page's hover blue
constexpr Colour kMark{189, 189, 189, 255};

constexpr Colour pixel_at(int x, int y) {
  // Rounded ground: the four corner pixels stay transparent.
  const bool corner = (x == 0 || x == kSide - 1) && (y == 0 || y == kSide - 1);
  if (corner) {
    return {0, 0, 0, 0};
  }
  const bool in_bleed = x >= 5 && x <= 26 && y >= 5 && y <= 26;
  const bool in_paper = x >= 8 && x <= 23 && y >= 8 && y <= 23;
  // Crop marks: short strokes outside the bleed in line with the trim edges.
  const bool mark_x = (x == 8 || x == 23) && (y <= 3 || y >= 28);
  const bool mark_y = (y == 8 || y == 23) && (x <= 3 || x >= 28);
  if (in_paper) {
    return kPaper;
  }
  if (in_bleed) {
    return kBleed;
  }
  if (mark_x || mark_y) {
    return kMark;
  }
  return kGround;
}

constexpr IconPixels paint_icon() {
  IconPixels pixels{};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const Colour colour = pixel_at(x, y);
      const auto at = static_cast<std::size_t>((y * kSide + x) * 4);
      pixels[at] = colour.r;
      pixels[at + 1] = colour.g;
      pixels[at + 2] = colour.b;
      pixels[at + 3] = colour.a;
    }
  }
  return pixels;
}

constexpr IconPixels kIcon = paint_icon();

}  // namespace

std::span<const std::uint8_t> window_icon_rgba() { return kIcon; }

}  // namespace orlavo::shell
