/*
 * Converts one pixel between any layout and 8-bit RGBA. Reading narrows wider samples, repeats
 * gray into three channels and makes pixels without alpha opaque. Writing widens again, reduces
 * colour to luma for gray layouts and drops alpha where the layout has none, without blending it.
 * An 8-bit value written to a wider sample reads back unchanged.
 */
#include "bleed/image/pixel_transfer.hpp"

#include <cmath>
#include <cstring>

namespace orlavo::bleed {

namespace {

std::uint8_t luma(Rgba8Color c) {
  // The weights add up to 10000, so r = g = b = v gives exactly v. Other sums are cut off, not
  // rounded: pure red is 2126 × 255 / 10000 = 54.2, stored as 54.
  return static_cast<std::uint8_t>((2126u * c.r + 7152u * c.g + 722u * c.b) / 10000u);
}

template <class T>
T load(const std::uint8_t* p, std::size_t index) {
  // Copied with memcpy because p is a byte pointer that need not be aligned for T. The index
  // counts samples, not bytes.
  T value;
  std::memcpy(&value, p + index * sizeof(T), sizeof(T));
  return value;
}

template <class T>
void store(std::uint8_t* p, std::size_t index, T value) {
  std::memcpy(p + index * sizeof(T), &value, sizeof(T));
}

}  // namespace

std::uint8_t narrow_f32(float s) {
  if (!(s > 0.0f)) {
    return 0;  // also NaN
  }
  // Infinity and values above 1 end here, so the cast below stays within 0 to 255. For example 0.5
  // × 255 = 127.5, which lround takes to 128.
  if (s >= 1.0f) {
    return 255;
  }
  return static_cast<std::uint8_t>(std::lround(s * 255.0f));
}

Rgba8Color read_rgba8(const std::uint8_t* p, PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Gray8: return {p[0], p[0], p[0], 255};
    case PixelLayout::GrayAlpha8: return {p[0], p[0], p[0], p[1]};
    case PixelLayout::Rgb8: return {p[0], p[1], p[2], 255};
    case PixelLayout::Rgba8: return {p[0], p[1], p[2], p[3]};
    case PixelLayout::Gray16: {
      const auto l = narrow_u16(load<std::uint16_t>(p, 0));
      return {l, l, l, 255};
    }
    case PixelLayout::GrayAlpha16: {
      const auto l = narrow_u16(load<std::uint16_t>(p, 0));
      return {l, l, l, narrow_u16(load<std::uint16_t>(p, 1))};
    }
    case PixelLayout::Rgb16:
      return {narrow_u16(load<std::uint16_t>(p, 0)), narrow_u16(load<std::uint16_t>(p, 1)),
              narrow_u16(load<std::uint16_t>(p, 2)), 255};
    case PixelLayout::Rgba16:
      return {narrow_u16(load<std::uint16_t>(p, 0)), narrow_u16(load<std::uint16_t>(p, 1)),
              narrow_u16(load<std::uint16_t>(p, 2)), narrow_u16(load<std::uint16_t>(p, 3))};
    case PixelLayout::RgbF32:
      return {narrow_f32(load<float>(p, 0)), narrow_f32(load<float>(p, 1)), narrow_f32(load<float>(p, 2)), 255};
    case PixelLayout::RgbaF32:
      return {narrow_f32(load<float>(p, 0)), narrow_f32(load<float>(p, 1)), narrow_f32(load<float>(p, 2)),
              narrow_f32(load<float>(p, 3))};
  }
  return {};
}

void write_rgba8(std::uint8_t* p, PixelLayout layout, Rgba8Color c) {
  // 257 repeats the byte in both halves, so 255 becomes 65535 exactly. narrow_u16 undoes it: (v ×
  // 257 + 128) / 257 = v.
  const auto wide = [](std::uint8_t v) { return static_cast<std::uint16_t>(v * 257u); };
  const auto unit = [](std::uint8_t v) { return static_cast<float>(v) / 255.0f; };
  switch (layout) {
    case PixelLayout::Gray8: p[0] = luma(c); return;
    case PixelLayout::GrayAlpha8:
      p[0] = luma(c);
      p[1] = c.a;
      return;
    case PixelLayout::Rgb8:
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      return;
    case PixelLayout::Rgba8:
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
      return;
    case PixelLayout::Gray16: store(p, 0, wide(luma(c))); return;
    case PixelLayout::GrayAlpha16:
      store(p, 0, wide(luma(c)));
      store(p, 1, wide(c.a));
      return;
    case PixelLayout::Rgb16:
      store(p, 0, wide(c.r));
      store(p, 1, wide(c.g));
      store(p, 2, wide(c.b));
      return;
    case PixelLayout::Rgba16:
      store(p, 0, wide(c.r));
      store(p, 1, wide(c.g));
      store(p, 2, wide(c.b));
      store(p, 3, wide(c.a));
      return;
    case PixelLayout::RgbF32:
      store(p, 0, unit(c.r));
      store(p, 1, unit(c.g));
      store(p, 2, unit(c.b));
      return;
    case PixelLayout::RgbaF32:
      store(p, 0, unit(c.r));
      store(p, 1, unit(c.g));
      store(p, 2, unit(c.b));
      store(p, 3, unit(c.a));
      return;
  }
}

}  // namespace orlavo::bleed
