#pragma once
// The content fill's working frame: one side of the picture at one level of
// the pyramid, in the fill's own sample scale, and what the search and the
// band's finish share about it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "bleed/compose/content_fill_parameters.hpp"
#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bleed::content {

constexpr int kRadius = kContentFill.radius;
constexpr int kPatch = kContentFill.patch();

// A sample, 0 to kContentFill.full (a detail sample may be negative).
using Sample = std::int16_t;

// An allocator that leaves new elements unset: the levels' pixels are all
// written before they are read, and setting them to zero first would only
// cost time.
template <class T>
struct Unset : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Unset<U>;
  };
  Unset() = default;
  template <class U>
  Unset(const Unset<U>&) {}  // NOLINT(google-explicit-constructor): allocators convert
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// One side in its own frame, at one level of the pyramid: rows [0, m) are to
// be made, the farthest from the picture first; rows [m, m + k) are known,
// the picture's outermost row first. Columns run along the side.
struct Level {
  int n = 0;  // columns
  int m = 0;  // rows to make
  int k = 0;  // known rows
  int c = 0;  // channels
  int source0 = 0;  // sources are taken from columns [source0, source1)
  int source1 = 0;
  int window = 0;   // and at most this far along the side from their target
  std::vector<Sample, Unset<Sample>> px;
  // Texture: the mean gradient per sample of the source patch centred on each
  // pixel of the known rows (row 0: the picture's outermost), and per column the texture of the known patches
  // nearest the edge around it (what a made patch there should carry).
  std::vector<std::int16_t> texture;
  std::vector<std::int32_t> expected_texture;

  Sample* at(int x, int y) { return px.data() + (static_cast<std::size_t>(y) * n + x) * c; }
  const Sample* at(int x, int y) const { return px.data() + (static_cast<std::size_t>(y) * n + x) * c; }
  // Targets: every patch centre whose patch reaches a row to make.
  int target_rows() const { return m + kRadius; }
  int source_y_min() const { return m + kRadius; }
  int source_y_max() const { return m + k - 1 - kRadius; }
  int source_x_min() const { return source0 + kRadius; }
  int source_x_max() const { return source1 - 1 - kRadius; }
};

// Gives a vector's memory back (clear() and `= {}` keep it).
template <class V>
void release(V& v) {
  V().swap(v);
}

// A source patch's centre found for a target, and its cost.
struct Match {
  int x = 0;
  int y = 0;
  std::int32_t d = 0;
};

// How many samples of the target patch at (tx, ty) lie inside the frame.
inline int patch_samples(const Level& level, int tx, int ty) {
  const int x_lo = std::max(-kRadius, -tx);
  const int x_hi = std::min(kRadius, level.n - 1 - tx);
  const int y_lo = std::max(-kRadius, -ty);
  return (x_hi - x_lo + 1) * (kRadius - y_lo + 1) * level.c;
}

// The level below `fine`: every size halved, the known rows averaged 2 × 2.
Level downsample(const Level& fine);

// A canvas pixel's channel `ch` in the fill's scale, and a made pixel back in
// the canvas's layout.
Sample load_sample(const std::uint8_t* pixel, SampleType type, int ch);
void store_pixel(std::uint8_t* pixel, PixelLayout layout, const Sample* value);

}  // namespace orlavo::bleed::content
