#include "bleed/compose/content_fill.hpp"

#include "base/cores.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bleed {

namespace {

// 7 × 7 patches.
constexpr int kRadius = 3;
constexpr int kPatch = 2 * kRadius + 1;
constexpr int kMaxLevels = 5;
// The coarsest level keeps at least this many rows to make.
constexpr int kCoarsestRows = 4;
// Samples are worked on as whole numbers from 0 to kFull: four steps to each
// of the 8-bit steps that the canvas keeps.
constexpr int kFull = 1020;
// Patches whose mean squared difference is this many steps squared count
// half as much in the blend as a perfect one.
constexpr float kBlendScale = 12.0f * 12.0f;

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
constexpr std::int32_t kKnownWeight = 4;
// Texture is measured in 1/kTextureScale sample steps; a source patch whose
// mean gradient falls short of the expected by g steps costs
// kFlatnessWeight · g² per sample of the patch.
// A busier source costs kBusyWeight · g² instead. The expected texture is
// that of the known patches nearest the edge within kTextureReach columns.
constexpr std::int64_t kTextureScale = 16;
constexpr std::int64_t kFlatnessWeight = 3;
constexpr std::int64_t kBusyWeight = 1;
constexpr int kTextureReach = 2 * kPatch;
// The step at the trim line is spread over this many made rows, its
// difference smoothed over kJoinReach columns either side.
constexpr int kJoinRows = 2 * kPatch;
constexpr int kJoinReach = kRadius;
// Shading is compared smoothed over kShadeReach columns and kShadeRows rows
// either side.
constexpr int kShadeReach = 2 * kPatch;
constexpr int kShadeRows = kRadius;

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

struct Match {
  int x = 0;
  int y = 0;
  std::int32_t d = 0;
};

// splitmix64: the same numbers on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
};

// Sum of squared differences between the patch at target (tx, ty) and the
// patch at source (sx, sy), over the target patch's pixels inside the frame;
// stops early once above `limit`.
std::int32_t distance(const Level& level, int tx, int ty, int sx, int sy, std::int32_t limit) {
  const int x_lo = std::max(-kRadius, -tx);
  const int x_hi = std::min(kRadius, level.n - 1 - tx);
  const int span = (x_hi - x_lo + 1) * level.c;
  std::int32_t sum = 0;
  for (int dy = std::max(-kRadius, -ty); dy <= kRadius; ++dy) {
    const Sample* t = level.at(tx + x_lo, ty + dy);
    const Sample* s = level.at(sx + x_lo, sy + dy);
    std::int32_t row = 0;
    for (int i = 0; i < span; ++i) {
      const std::int32_t d = t[i] - s[i];
      row += d * d;
    }
    // The picture's own pixels weigh more than the ones being made, so that
    // what is made joins the picture without a seam.
    sum += ty + dy >= level.m ? kKnownWeight * row : row;
    if (sum > limit) {
      return sum;
    }
  }
  return sum;
}

int patch_samples(const Level& level, int tx, int ty) {
  const int x_lo = std::max(-kRadius, -tx);
  const int x_hi = std::min(kRadius, level.n - 1 - tx);
  const int y_lo = std::max(-kRadius, -ty);
  return (x_hi - x_lo + 1) * (kRadius - y_lo + 1) * level.c;
}

struct Bounds {
  int x_lo, x_hi, y_lo, y_hi;
};

Bounds source_bounds(const Level& level, int tx) {
  const int x_min = level.source_x_min();
  const int x_max = level.source_x_max();
  return {std::clamp(tx - level.window, x_min, x_max), std::clamp(tx + level.window, x_min, x_max),
          level.source_y_min(), level.source_y_max()};
}

// What a source flatter than the picture around the target costs: without
// it the search prefers flat sources (they differ least from a blend), and
// the made band comes out smoother than the picture.
std::int32_t flatness_penalty(const Level& level, int tx, int ty, int sx, int sy) {
  const std::int64_t lack = std::int64_t{level.expected_texture[static_cast<std::size_t>(tx)]} -
                            level.texture[static_cast<std::size_t>(sy - level.m) * level.n + sx];
  const std::int64_t weight = lack > 0 ? kFlatnessWeight : kBusyWeight;
  const std::int64_t penalty = weight * lack * lack * patch_samples(level, tx, ty) / kTextureScale / kTextureScale;
  return static_cast<std::int32_t>(std::min<std::int64_t>(penalty, std::int64_t{1} << 29));
}

std::int32_t cost(const Level& level, int tx, int ty, int sx, int sy, std::int32_t limit) {
  const std::int32_t penalty = flatness_penalty(level, tx, ty, sx, sy);
  if (penalty >= limit) {
    return penalty;
  }
  return penalty + distance(level, tx, ty, sx, sy, limit - penalty);
}

void improve(const Level& level, Match& best, int tx, int ty, int sx, int sy, const Bounds& b) {
  sx = std::clamp(sx, b.x_lo, b.x_hi);
  sy = std::clamp(sy, b.y_lo, b.y_hi);
  if (sx == best.x && sy == best.y) {
    return;
  }
  const std::int32_t d = cost(level, tx, ty, sx, sy, best.d);
  if (d < best.d) {
    best = {sx, sy, d};
  }
}

void measure(const Level& level, std::vector<Match>& field) {
  for (int ty = 0; ty < level.target_rows(); ++ty) {
    for (int tx = 0; tx < level.n; ++tx) {
      Match& match = field[static_cast<std::size_t>(ty) * level.n + tx];
      match.d = cost(level, tx, ty, match.x, match.y, std::numeric_limits<std::int32_t>::max());
    }
  }
}

// The texture of every source patch, and the texture expected of made
// patches along the side. A pixel's gradient is the sum of the absolute
// differences to its right and lower neighbours over all channels; a patch's
// texture is the mean of its pixels' gradients in kTextureScale steps per
// sample (at most 2 · kFull · kTextureScale, which an int16 holds). The
// gradients are kept for one patch's rows at a time.
void measure_texture(Level& level) {
  const int n = level.n;
  const int c = level.c;
  const int rows = level.m + level.k;
  const auto gradient_row = [&](int y, std::int32_t* out) {
    for (int x = 0; x < n; ++x) {
      const Sample* p = level.at(x, y);
      const Sample* right = level.at(std::min(x + 1, n - 1), y);
      const Sample* below = level.at(x, std::min(y + 1, rows - 1));
      std::int32_t sum = 0;
      for (int ch = 0; ch < c; ++ch) {
        sum += std::abs(p[ch] - right[ch]) + std::abs(p[ch] - below[ch]);
      }
      out[x] = sum;
    }
  };
  level.texture.assign(static_cast<std::size_t>(level.k) * n, 0);
  const std::int32_t samples = kPatch * kPatch * c;
  // Ring of the last kPatch rows' gradients and their per-column sum.
  std::vector<std::int32_t> ring(static_cast<std::size_t>(kPatch) * n);
  std::vector<std::int32_t> column(static_cast<std::size_t>(n), 0);
  const auto ring_row = [&](int y) { return ring.data() + static_cast<std::size_t>(y % kPatch) * n; };
  const int first = level.source_y_min() - kRadius;
  for (int y = first; y < first + kPatch - 1 && y < rows; ++y) {
    gradient_row(y, ring_row(y));
    for (int x = 0; x < n; ++x) {
      column[static_cast<std::size_t>(x)] += ring_row(y)[x];
    }
  }
  for (int y = level.source_y_min(); y <= level.source_y_max(); ++y) {
    const int enter = y + kRadius;
    if (enter - kPatch >= first) {
      const std::int32_t* leaving = ring_row(enter - kPatch);
      for (int x = 0; x < n; ++x) {
        column[static_cast<std::size_t>(x)] -= leaving[x];
      }
    }
    gradient_row(enter, ring_row(enter));
    for (int x = 0; x < n; ++x) {
      column[static_cast<std::size_t>(x)] += ring_row(enter)[x];
    }
    for (int x = level.source_x_min(); x <= level.source_x_max(); ++x) {
      std::int64_t sum = 0;
      for (int i = -kRadius; i <= kRadius; ++i) {
        sum += column[static_cast<std::size_t>(x + i)];
      }
      level.texture[static_cast<std::size_t>(y - level.m) * n + x] =
          static_cast<std::int16_t>(sum * kTextureScale / samples);
    }
  }
  // Expected: the mean texture of the known patches nearest the edge within
  // kTextureReach columns either side.
  const int y0 = level.source_y_min();
  const int y1 = std::min(level.source_y_max(), y0 + kPatch - 1);
  std::vector<std::int64_t> prefix(static_cast<std::size_t>(n) + 1, 0);
  for (int x = 0; x < n; ++x) {
    std::int64_t sum = 0;
    if (x >= level.source_x_min() && x <= level.source_x_max()) {
      for (int y = y0; y <= y1; ++y) {
        sum += level.texture[static_cast<std::size_t>(y - level.m) * n + x];
      }
    }
    prefix[static_cast<std::size_t>(x) + 1] = prefix[static_cast<std::size_t>(x)] + sum;
  }
  level.expected_texture.assign(static_cast<std::size_t>(n), 0);
  for (int x = 0; x < n; ++x) {
    const int lo = std::clamp(x - kTextureReach, level.source_x_min(), level.source_x_max());
    const int hi = std::clamp(x + kTextureReach, level.source_x_min(), level.source_x_max());
    const std::int64_t sum = prefix[static_cast<std::size_t>(hi) + 1] - prefix[static_cast<std::size_t>(lo)];
    const std::int64_t count = std::int64_t{hi - lo + 1} * (y1 - y0 + 1);
    level.expected_texture[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(sum / count);
  }
}

// One pass of the randomised search: each target tries what its neighbour
// (left or above in a forward pass, right or below in a backward one) found,
// shifted by one, then random sources at halving distances around its best.
void search(const Level& level, std::vector<Match>& field, Random& random, bool forward, int radius) {
  const int rows = level.target_rows();
  const int n = level.n;
  const int step = forward ? 1 : -1;
  for (int j = 0; j < rows; ++j) {
    const int ty = forward ? j : rows - 1 - j;
    for (int i = 0; i < n; ++i) {
      const int tx = forward ? i : n - 1 - i;
      const Bounds b = source_bounds(level, tx);
      Match& best = field[static_cast<std::size_t>(ty) * n + tx];
      const int nx = tx - step;
      if (nx >= 0 && nx < n) {
        const Match& near = field[static_cast<std::size_t>(ty) * n + nx];
        improve(level, best, tx, ty, near.x + step, near.y, b);
      }
      const int ny = ty - step;
      if (ny >= 0 && ny < rows) {
        const Match& near = field[static_cast<std::size_t>(ny) * n + tx];
        improve(level, best, tx, ty, near.x, near.y + step, b);
      }
      for (int r = radius; r >= 1; r /= 2) {
        const int sx = best.x + random.between(-r, r);
        const int sy = best.y + random.between(-r, r);
        improve(level, best, tx, ty, sx, sy, b);
      }
    }
  }
}

// Every pixel to make becomes the weighted mean of what the patches covering
// it bring, a better-matching patch weighing more.
struct VoteSums {
  std::vector<float> sum;
  std::vector<float> weight;
};

void vote(Level& level, const std::vector<Match>& field, VoteSums& sums) {
  const int n = level.n;
  const int c = level.c;
  std::vector<float>& sum = sums.sum;
  std::vector<float>& weight = sums.weight;
  sum.assign(static_cast<std::size_t>(level.m) * n * c, 0.0f);
  weight.assign(static_cast<std::size_t>(level.m) * n, 0.0f);
  for (int ty = 0; ty < level.target_rows(); ++ty) {
    for (int tx = 0; tx < n; ++tx) {
      const Match& match = field[static_cast<std::size_t>(ty) * n + tx];
      const float mean = static_cast<float>(match.d) / static_cast<float>(patch_samples(level, tx, ty));
      const float w = 1.0f / (1.0f + mean / kBlendScale);
      const int x_lo = std::max(-kRadius, -tx);
      const int x_hi = std::min(kRadius, n - 1 - tx);
      const int y_lo = std::max(-kRadius, -ty);
      const int y_hi = std::min(kRadius, level.m - 1 - ty);
      for (int dy = y_lo; dy <= y_hi; ++dy) {
        const Sample* s = level.at(match.x + x_lo, match.y + dy);
        const std::size_t at = static_cast<std::size_t>(ty + dy) * n + (tx + x_lo);
        float* out = sum.data() + at * c;
        float* out_weight = weight.data() + at;
        const int count = x_hi - x_lo + 1;
        for (int i = 0; i < count; ++i) {
          for (int ch = 0; ch < c; ++ch) {
            out[i * c + ch] += w * s[i * c + ch];
          }
          out_weight[i] += w;
        }
      }
    }
  }
  for (int y = 0; y < level.m; ++y) {
    for (int x = 0; x < n; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * n + x;
      Sample* p = level.at(x, y);
      for (int ch = 0; ch < c; ++ch) {
        p[ch] = static_cast<Sample>(std::lround(sum[at * c + ch] / weight[at]));
      }
    }
  }
}

// Every pixel to make is taken from the best-matching of the patches that
// cover it, as that patch places it: whole stretches of the picture are
// copied where a patch fits well, with no blending to soften them.
// `from` is told, for each column, where the made pixel next to the picture
// was taken from.
void take_best_patches(Level& level, const std::vector<Match>& field, std::vector<Match>& from) {
  const int n = level.n;
  const int c = level.c;
  // Per pixel to make: the best mean distance so far, in patch-sample units.
  std::vector<float> best(static_cast<std::size_t>(level.m) * n, std::numeric_limits<float>::max());
  for (int ty = 0; ty < level.target_rows(); ++ty) {
    for (int tx = 0; tx < n; ++tx) {
      const Match& match = field[static_cast<std::size_t>(ty) * n + tx];
      const float mean = static_cast<float>(match.d) / static_cast<float>(patch_samples(level, tx, ty));
      const int x_lo = std::max(-kRadius, -tx);
      const int x_hi = std::min(kRadius, n - 1 - tx);
      const int y_lo = std::max(-kRadius, -ty);
      const int y_hi = std::min(kRadius, level.m - 1 - ty);
      for (int dy = y_lo; dy <= y_hi; ++dy) {
        for (int dx = x_lo; dx <= x_hi; ++dx) {
          const std::size_t at = static_cast<std::size_t>(ty + dy) * n + (tx + dx);
          if (mean < best[at]) {
            best[at] = mean;
            if (ty + dy == level.m - 1) {
              from[static_cast<std::size_t>(tx + dx)] = {match.x + dx, match.y + dy, 0};
            }
            // Sources lie in the known rows: nothing written here is read.
            std::memcpy(level.px.data() + at * c, level.at(match.x + dx, match.y + dy),
                        static_cast<std::size_t>(c) * sizeof(Sample));
          }
        }
      }
    }
  }
}

// The made row next to the picture was copied from a source whose own next
// row differs from the picture's outermost row; that difference, smoothed
// along the side, is added to the made rows and fades out over kJoinRows
// rows, so the made band meets the picture without a step at the trim line.
void join_at_edge(Level& level, const std::vector<Match>& from) {
  const int n = level.n;
  const int c = level.c;
  const int edge = level.m - 1;  // the made row next to the picture
  std::vector<std::int32_t> step(static_cast<std::size_t>(n) * c, 0);
  for (int x = 0; x < n; ++x) {
    const Match& source = from[static_cast<std::size_t>(x)];
    const Sample* picture = level.at(x, level.m);
    const Sample* source_next = level.at(source.x, std::min(source.y + 1, level.m + level.k - 1));
    for (int ch = 0; ch < c; ++ch) {
      step[static_cast<std::size_t>(x) * c + ch] = picture[ch] - source_next[ch];
    }
  }
  // Smoothed along the side, so no single column's difference shows.
  std::vector<std::int64_t> prefix((static_cast<std::size_t>(n) + 1) * c, 0);
  for (int x = 0; x < n; ++x) {
    for (int ch = 0; ch < c; ++ch) {
      prefix[(static_cast<std::size_t>(x) + 1) * c + ch] =
          prefix[static_cast<std::size_t>(x) * c + ch] + step[static_cast<std::size_t>(x) * c + ch];
    }
  }
  std::vector<Sample> lo(static_cast<std::size_t>(c), std::numeric_limits<Sample>::max());
  std::vector<Sample> hi(static_cast<std::size_t>(c), std::numeric_limits<Sample>::min());
  for (int y = level.m; y < level.m + level.k; ++y) {
    for (int x = 0; x < n; ++x) {
      const Sample* p = level.at(x, y);
      for (int ch = 0; ch < c; ++ch) {
        lo[static_cast<std::size_t>(ch)] = std::min(lo[static_cast<std::size_t>(ch)], p[ch]);
        hi[static_cast<std::size_t>(ch)] = std::max(hi[static_cast<std::size_t>(ch)], p[ch]);
      }
    }
  }
  const int rows = std::min(level.m, kJoinRows);
  for (int x = 0; x < n; ++x) {
    const int x0 = std::max(0, x - kJoinReach);
    const int x1 = std::min(n - 1, x + kJoinReach);
    for (int ch = 0; ch < c; ++ch) {
      const std::int64_t sum = prefix[(static_cast<std::size_t>(x1) + 1) * c + ch] - prefix[static_cast<std::size_t>(x0) * c + ch];
      const std::int64_t mean = sum / (x1 - x0 + 1);
      for (int r = 0; r < rows; ++r) {
        // Full at the picture, nothing kJoinRows rows out.
        const std::int64_t add = mean * (kJoinRows - r) / kJoinRows;
        Sample* p = level.at(x, edge - r) + ch;
        *p = static_cast<Sample>(std::clamp<std::int64_t>(*p + add, lo[static_cast<std::size_t>(ch)],
                                                          hi[static_cast<std::size_t>(ch)]));
      }
    }
  }
}

// Each made row's shading (smoothed along the side and over a few rows) is
// pulled towards the picture's outermost row smoothed the same way, fully
// next to the picture and less and less outward: the made band keeps its
// own detail but carries the picture's colour and shading outward, without
// lighter or darker blocks where a source came from a differently lit part
// of the picture.
void carry_shading(Level& level) {
  const int n = level.n;
  const int c = level.c;
  const auto smoothed_row = [&](int y, std::vector<std::int32_t>& out) {
    std::vector<std::int64_t> prefix((static_cast<std::size_t>(n) + 1) * c, 0);
    for (int x = 0; x < n; ++x) {
      const Sample* p = level.at(x, y);
      for (int ch = 0; ch < c; ++ch) {
        prefix[(static_cast<std::size_t>(x) + 1) * c + ch] = prefix[static_cast<std::size_t>(x) * c + ch] + p[ch];
      }
    }
    out.assign(static_cast<std::size_t>(n) * c, 0);
    for (int x = 0; x < n; ++x) {
      const int x0 = std::max(0, x - kShadeReach);
      const int x1 = std::min(n - 1, x + kShadeReach);
      for (int ch = 0; ch < c; ++ch) {
        out[static_cast<std::size_t>(x) * c + ch] = static_cast<std::int32_t>(
            (prefix[(static_cast<std::size_t>(x1) + 1) * c + ch] - prefix[static_cast<std::size_t>(x0) * c + ch]) /
            (x1 - x0 + 1));
      }
    }
  };
  std::vector<Sample> lo(static_cast<std::size_t>(c), std::numeric_limits<Sample>::max());
  std::vector<Sample> hi(static_cast<std::size_t>(c), std::numeric_limits<Sample>::min());
  for (int y = level.m; y < level.m + level.k; ++y) {
    for (int x = 0; x < n; ++x) {
      const Sample* p = level.at(x, y);
      for (int ch = 0; ch < c; ++ch) {
        lo[static_cast<std::size_t>(ch)] = std::min(lo[static_cast<std::size_t>(ch)], p[ch]);
        hi[static_cast<std::size_t>(ch)] = std::max(hi[static_cast<std::size_t>(ch)], p[ch]);
      }
    }
  }
  std::vector<std::int32_t> edge;
  smoothed_row(level.m, edge);
  // The made rows smoothed along the side, then across kShadeRows rows either
  // side, so that lines along the side (a mortar course) keep their shading.
  // Each row is smoothed before it is changed and kept while rows within
  // kShadeRows of it are worked on.
  constexpr int kShadeWindow = 2 * kShadeRows + 1;
  std::vector<std::vector<std::int32_t>> rows(static_cast<std::size_t>(kShadeWindow));
  const auto smoothed = [&](int y) -> const std::vector<std::int32_t>& {
    return rows[static_cast<std::size_t>(y % kShadeWindow)];
  };
  int smoothed_to = 0;  // rows [0, smoothed_to) are smoothed
  std::vector<std::int64_t> made(static_cast<std::size_t>(n) * c);
  for (int y = 0; y < level.m; ++y) {
    const int y0 = std::max(0, y - kShadeRows);
    const int y1 = std::min(level.m - 1, y + kShadeRows);
    for (; smoothed_to <= y1; ++smoothed_to) {
      smoothed_row(smoothed_to, rows[static_cast<std::size_t>(smoothed_to % kShadeWindow)]);
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
      std::int64_t sum = 0;
      for (int r = y0; r <= y1; ++r) {
        sum += smoothed(r)[i];
      }
      made[i] = sum / (y1 - y0 + 1);
    }
    // All of the difference next to the picture, less and less outward.
    const int distance = level.m - 1 - y;
    const std::int64_t share_num = level.m - distance;
    const std::int64_t share_den = level.m;
    for (int x = 0; x < n; ++x) {
      Sample* p = level.at(x, y);
      for (int ch = 0; ch < c; ++ch) {
        const std::size_t at = static_cast<std::size_t>(x) * c + ch;
        const std::int64_t add = (edge[at] - made[at]) * share_num / share_den;
        p[ch] = static_cast<Sample>(std::clamp<std::int64_t>(p[ch] + add, lo[static_cast<std::size_t>(ch)],
                                                             hi[static_cast<std::size_t>(ch)]));
      }
    }
  }
}

Level downsample(const Level& fine) {
  Level coarse;
  coarse.n = (fine.n + 1) / 2;
  coarse.m = fine.m / 2;
  coarse.k = fine.k / 2;
  coarse.c = fine.c;
  coarse.source0 = (fine.source0 + 1) / 2;
  coarse.source1 = fine.source1 / 2;
  coarse.window = std::max(kPatch, fine.window / 2);
  coarse.px.resize(static_cast<std::size_t>(coarse.m + coarse.k) * coarse.n * coarse.c);
  // The known rows only: the rows to make are set before they are read.
  for (int y = coarse.m; y < coarse.m + coarse.k; ++y) {
    for (int x = 0; x < coarse.n; ++x) {
      const int x0 = 2 * x;
      const int x1 = std::min(2 * x + 1, fine.n - 1);
      Sample* out = coarse.at(x, y);
      for (int ch = 0; ch < coarse.c; ++ch) {
        out[ch] = static_cast<Sample>((fine.at(x0, 2 * y)[ch] + fine.at(x1, 2 * y)[ch] + fine.at(x0, 2 * y + 1)[ch] +
                                       fine.at(x1, 2 * y + 1)[ch] + 2) / 4);
      }
    }
  }
  return coarse;
}

void synthesize(std::vector<Level>& levels, std::uint64_t seed) {
  Random random{seed};
  const int count = static_cast<int>(levels.size());
  std::vector<Match> field;
  VoteSums sums;
  for (int l = count - 1; l >= 0; --l) {
    Level& level = levels[static_cast<std::size_t>(l)];
    const int n = level.n;
    const int rows = level.target_rows();
    if (l == 0) {
      // The finest level is not voted on.
      sums = VoteSums{};
    }
    std::vector<Match> next;
    if (l == count - 1) {
      // The coarsest rows start as the known rows mirrored across the edge
      // (texture to match against from the start), the matches at random.
      for (int y = 0; y < level.m; ++y) {
        const int mirrored = level.m + std::min(level.m - 1 - y, level.k - 1);
        std::memcpy(level.at(0, y), level.at(0, mirrored), static_cast<std::size_t>(n) * level.c * sizeof(Sample));
      }
      next.resize(static_cast<std::size_t>(rows) * n);
      for (int ty = 0; ty < rows; ++ty) {
        for (int tx = 0; tx < n; ++tx) {
          const Bounds b = source_bounds(level, tx);
          next[static_cast<std::size_t>(ty) * n + tx] = {random.between(b.x_lo, b.x_hi),
                                                         random.between(b.y_lo, b.y_hi), 0};
        }
      }
    } else {
      // The coarser level's pixels and matches, doubled.
      Level& coarse = levels[static_cast<std::size_t>(l + 1)];
      for (int y = 0; y < level.m; ++y) {
        for (int x = 0; x < n; ++x) {
          std::memcpy(level.at(x, y), coarse.at(x / 2, y / 2), static_cast<std::size_t>(level.c) * sizeof(Sample));
        }
      }
      // Its pixels are done with: their memory goes back before the finer
      // matches are made.
      release(coarse.px);
      release(coarse.texture);
      release(coarse.expected_texture);
      next.resize(static_cast<std::size_t>(rows) * n);
      const int coarse_rows = coarse.target_rows();
      for (int ty = 0; ty < rows; ++ty) {
        for (int tx = 0; tx < n; ++tx) {
          const Match& from =
              field[static_cast<std::size_t>(std::min(ty / 2, coarse_rows - 1)) * coarse.n + tx / 2];
          const Bounds b = source_bounds(level, tx);
          next[static_cast<std::size_t>(ty) * n + tx] = {std::clamp(2 * from.x + (tx & 1), b.x_lo, b.x_hi),
                                                         std::clamp(2 * from.y + (ty & 1), b.y_lo, b.y_hi), 0};
        }
      }
    }
    field = std::move(next);
    if (l + 1 < count) {
      // The coarser level is done with: its memory goes back.
      levels[static_cast<std::size_t>(l + 1)] = Level{};
    }
    measure_texture(level);
    const bool coarsest = l == count - 1;
    const int iterations = coarsest ? 6 : (l == 0 ? 0 : 2);
    const int radius = coarsest ? std::max(level.window, level.k) : (l == 0 ? kPatch : std::max(4, level.window / 8));
    for (int it = 0; it < iterations; ++it) {
      measure(level, field);
      search(level, field, random, it % 2 == 0, radius);
      if (coarsest) {
        search(level, field, random, it % 2 != 0, radius);
      }
      vote(level, field, sums);
    }
    if (l == 0) {
      measure(level, field);
      search(level, field, random, true, radius);
      release(level.texture);
      std::vector<Match> from(static_cast<std::size_t>(level.n));
      take_best_patches(level, field, from);
      release(field);
      release(level.expected_texture);
      join_at_edge(level, from);
      carry_shading(level);
    }
  }
}

Sample load_sample(const std::uint8_t* pixel, SampleType type, int ch) {
  switch (type) {
    case SampleType::U8: return static_cast<Sample>(pixel[ch] * 4);
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, pixel + 2 * ch, 2);
      return static_cast<Sample>((std::uint32_t{v} * kFull + 32767) / 65535);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, pixel + 4 * ch, 4);
      return static_cast<Sample>(std::isfinite(v) ? std::lround(std::clamp(v, 0.0f, 1.0f) * kFull) : 0);
    }
  }
  return 0;
}

// A made pixel in the canvas's layout, with the precision the composition
// gives every pixel of the canvas.
void store_pixel(std::uint8_t* pixel, PixelLayout layout, const Sample* value) {
  const SampleType type = sample_type(layout);
  const int c = static_cast<int>(channel_count(layout));
  for (int ch = 0; ch < c; ++ch) {
    const int v = std::clamp<int>(value[ch], 0, kFull);
    switch (type) {
      case SampleType::U8: pixel[ch] = static_cast<std::uint8_t>((v + 2) / 4); break;
      case SampleType::U16: {
        const auto s = static_cast<std::uint16_t>((v * 65535 + kFull / 2) / kFull);
        std::memcpy(pixel + 2 * ch, &s, 2);
        break;
      }
      case SampleType::F32: {
        const float f = static_cast<float>(v) / static_cast<float>(kFull);
        std::memcpy(pixel + 4 * ch, &f, 4);
        break;
      }
    }
  }
  if (type != SampleType::U8) {
    write_rgba8(pixel, layout, read_rgba8(pixel, layout));
  }
}

// Where the side's frame lies on the canvas.
enum class Side : std::uint8_t { Left, Right, Top, Bottom };

struct Geometry {
  const PictureEdges& picture;
  PictureRect rect;
  std::uint32_t canvas_width;
  std::uint32_t canvas_height;
  const RasterImage* left = nullptr;   // made before the top and bottom
  const RasterImage* right = nullptr;

  // Canvas position of column `along` at `depth` rows into the picture from
  // its outermost row (negative depths lie outside).
  std::pair<std::int64_t, std::int64_t> position(Side side, int depth, int along) const {
    switch (side) {
      case Side::Left: return {std::int64_t{rect.x0} + depth, std::int64_t{rect.y0} + along};
      case Side::Right: return {std::int64_t{rect.x1} - 1 - depth, std::int64_t{rect.y0} + along};
      case Side::Top: return {along, std::int64_t{rect.y0} + depth};
      case Side::Bottom: return {along, std::int64_t{rect.y1} - 1 - depth};
    }
    return {0, 0};
  }
  // A pixel of the picture's rows: the picture, or a side made before.
  const std::uint8_t* known(std::int64_t x, std::int64_t y) const {
    const auto row = static_cast<std::uint32_t>(y - rect.y0);
    if (x < rect.x0) {
      return left->row(row) + static_cast<std::size_t>(x) * left->pixel_bytes();
    }
    if (x >= rect.x1) {
      return right->row(row) + static_cast<std::size_t>(x - rect.x1) * right->pixel_bytes();
    }
    return picture.pixel(static_cast<std::uint32_t>(x - rect.x0), row);
  }
};

// The finest level of one side: `make` rows to make, the known rows read.
Level finest_level(const Geometry& g, Side side, int make, int& level_count) {
  const bool across = side == Side::Left || side == Side::Right;
  const int n = static_cast<int>(across ? g.rect.height() : g.canvas_width);
  const int extent = static_cast<int>(across ? g.rect.width() : g.rect.height());
  const int source0 = across ? 0 : static_cast<int>(g.rect.x0);
  const int source1 = across ? n : static_cast<int>(g.rect.x1);
  const int known = static_cast<int>(content_known_depth(static_cast<std::uint32_t>(make),
                                                          static_cast<std::uint32_t>(extent)));

  int levels = 1;
  while (levels < kMaxLevels) {
    const int scale = 1 << levels;
    const bool rows_left = (make + scale - 1) / scale >= kCoarsestRows;
    const bool known_left = known / scale >= kPatch + 4;
    const bool sources_left = source1 / scale - (source0 + scale - 1) / scale >= kPatch + 4;
    if (!(rows_left && known_left && sources_left)) {
      break;
    }
    ++levels;
  }
  const int scale = 1 << (levels - 1);
  Level level;
  level.n = n;
  level.m = (make + scale - 1) / scale * scale;
  level.k = known / scale * scale;
  level.c = static_cast<int>(channel_count(g.picture.layout()));
  level.source0 = source0;
  level.source1 = source1;
  level.window = std::max(kPatch, 2 * known);
  level.px.resize(static_cast<std::size_t>(level.m + level.k) * n * level.c);
  const SampleType type = sample_type(g.picture.layout());
  for (int depth = 0; depth < level.k; ++depth) {
    for (int along = 0; along < n; ++along) {
      const auto [x, y] = g.position(side, depth, along);
      const std::uint8_t* pixel = g.known(x, y);
      Sample* out = level.at(along, level.m + depth);
      for (int ch = 0; ch < level.c; ++ch) {
        out[ch] = load_sample(pixel, type, ch);
      }
    }
  }
  level_count = levels;
  return level;
}

// The picture's structure (its low frequencies: a Gaussian blur of
// kStructureSigma px) is carried outward the way the stretch carries it, and
// only its detail (the picture less its blur) is made of patches: an object
// crossing the edge is then not copied whole outward, while its texture
// continues.
constexpr int kStructureSigma = 4;
constexpr int kStructureReach = 3 * kStructureSigma;

struct Structure {
  std::vector<Sample, Unset<Sample>> made;  // the rows to make, as the stretch would shade them
  std::vector<Sample> lo, hi;               // the picture's range per channel
};

// Leaves the known rows' detail in `level` and returns the structure of the
// rows to make.
Structure split_structure(Level& level) {
  const int n = level.n;
  const int c = level.c;
  const int m = level.m;
  const int k = level.k;
  Structure out;
  out.lo.assign(static_cast<std::size_t>(c), std::numeric_limits<Sample>::max());
  out.hi.assign(static_cast<std::size_t>(c), std::numeric_limits<Sample>::min());
  for (int y = m; y < m + k; ++y) {
    for (int x = 0; x < n; ++x) {
      const Sample* p = level.at(x, y);
      for (int ch = 0; ch < c; ++ch) {
        out.lo[static_cast<std::size_t>(ch)] = std::min(out.lo[static_cast<std::size_t>(ch)], p[ch]);
        out.hi[static_cast<std::size_t>(ch)] = std::max(out.hi[static_cast<std::size_t>(ch)], p[ch]);
      }
    }
  }
  std::array<std::int32_t, kStructureReach + 1> weight{};
  std::int32_t total = 0;
  for (int i = 0; i <= kStructureReach; ++i) {
    weight[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
        std::lround(4096.0 * std::exp(-0.5 * i * i / double{kStructureSigma * kStructureSigma})));
    total += i == 0 ? weight[0] : 2 * weight[static_cast<std::size_t>(i)];
  }
  // Along the side first (the ends of the side repeated), for the known rows;
  // each row as it is first needed, kept while rows within kStructureReach of
  // it are worked on (the known rows are replaced by their detail in order,
  // after the rows below them were blurred).
  constexpr int kWindow = 2 * kStructureReach + 1;
  const std::size_t row_samples = static_cast<std::size_t>(n) * c;
  std::vector<Sample, Unset<Sample>> along(static_cast<std::size_t>(kWindow) * row_samples);
  std::vector<std::int32_t> padded((static_cast<std::size_t>(n) + 2 * kStructureReach) * c);
  int along_to = 0;  // known rows [0, along_to) blurred along
  const auto along_row = [&](int y) {
    for (; along_to <= y; ++along_to) {
      const Sample* in = level.at(0, m + along_to);
      for (int x = -kStructureReach; x < n + kStructureReach; ++x) {
        const Sample* p = in + static_cast<std::size_t>(std::clamp(x, 0, n - 1)) * c;
        for (int ch = 0; ch < c; ++ch) {
          padded[static_cast<std::size_t>(x + kStructureReach) * c + ch] = p[ch];
        }
      }
      Sample* out_row = along.data() + static_cast<std::size_t>(along_to % kWindow) * row_samples;
      const std::int32_t* centre = padded.data() + static_cast<std::size_t>(kStructureReach) * c;
      for (std::size_t i = 0; i < row_samples; ++i) {
        std::int32_t sum = weight[0] * centre[i];
        for (int t = 1; t <= kStructureReach; ++t) {
          const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i);
          const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(t) * c;
          sum += weight[static_cast<std::size_t>(t)] * (centre[at - off] + centre[at + off]);
        }
        out_row[i] = static_cast<Sample>((sum + total / 2) / total);
      }
    }
    return along.data() + static_cast<std::size_t>(y % kWindow) * row_samples;
  };
  // Then across: the picture's outermost row repeated outward (the stretch)
  // and its innermost known row inward.
  std::vector<std::int32_t> sum(row_samples);
  const auto across = [&](int y) {
    std::fill(sum.begin(), sum.end(), 0);
    for (int j = -kStructureReach; j <= kStructureReach; ++j) {
      const int row = std::clamp(y + j, m, m + k - 1) - m;
      const std::int32_t w = weight[static_cast<std::size_t>(std::abs(j))];
      const Sample* in = along_row(row);
      for (std::size_t i = 0; i < row_samples; ++i) {
        sum[i] += w * in[i];
      }
    }
    for (std::size_t i = 0; i < row_samples; ++i) {
      sum[i] = (sum[i] + total / 2) / total;
    }
  };
  out.made.resize(static_cast<std::size_t>(m) * row_samples);
  for (int y = 0; y < m; ++y) {
    across(y);
    Sample* p = out.made.data() + static_cast<std::size_t>(y) * row_samples;
    for (std::size_t i = 0; i < row_samples; ++i) {
      p[i] = static_cast<Sample>(sum[i]);
    }
  }
  for (int y = m; y < m + k; ++y) {
    across(y);
    Sample* p = level.at(0, y);
    for (std::size_t i = 0; i < row_samples; ++i) {
      p[i] = static_cast<Sample>(p[i] - sum[i]);
    }
  }
  return out;
}

// The made detail laid on the structure, within the picture's range.
void join_structure(Level& level, const Structure& structure) {
  const int c = level.c;
  const std::size_t row_samples = static_cast<std::size_t>(level.n) * c;
  for (int y = 0; y < level.m; ++y) {
    Sample* p = level.at(0, y);
    for (std::size_t i = 0; i < row_samples; ++i) {
      const std::size_t ch = i % static_cast<std::size_t>(c);
      const Sample base = structure.made[static_cast<std::size_t>(y) * row_samples + i];
      p[i] = std::clamp<Sample>(static_cast<Sample>(p[i] + base), structure.lo[ch], structure.hi[ch]);
    }
  }
}

Result<RasterImage> make_side(const Geometry& g, Side side, std::uint32_t band_width, std::uint32_t band_height,
                              int make) try {
  auto band = RasterImage::create(band_width, band_height, g.picture.layout());
  if (!band || make == 0) {
    return band;
  }
  int levels = 1;
  std::vector<Level> pyramid_levels;
  pyramid_levels.push_back(finest_level(g, side, make, levels));
  const Structure structure = split_structure(pyramid_levels.front());
  for (int l = 1; l < levels; ++l) {
    pyramid_levels.push_back(downsample(pyramid_levels.back()));
  }
  synthesize(pyramid_levels, 0x6F726C61766F0000ull + static_cast<std::uint64_t>(side));
  join_structure(pyramid_levels.front(), structure);

  const Level& level = pyramid_levels.front();
  const std::size_t pixel_bytes = band->pixel_bytes();
  for (int d = 1; d <= make; ++d) {
    for (int along = 0; along < level.n; ++along) {
      const auto [x, y] = g.position(side, -d, along);
      std::uint8_t* out = nullptr;
      switch (side) {
        case Side::Left: out = band->row(static_cast<std::uint32_t>(along)) + static_cast<std::size_t>(x) * pixel_bytes; break;
        case Side::Right:
          out = band->row(static_cast<std::uint32_t>(along)) + static_cast<std::size_t>(d - 1) * pixel_bytes;
          break;
        case Side::Top: out = band->row(static_cast<std::uint32_t>(y)) + static_cast<std::size_t>(x) * pixel_bytes; break;
        case Side::Bottom:
          out = band->row(static_cast<std::uint32_t>(d - 1)) + static_cast<std::size_t>(x) * pixel_bytes;
          break;
      }
      store_pixel(out, g.picture.layout(), level.at(along, level.m - d));
    }
  }
  return band;
} catch (const std::bad_alloc&) {
  return std::unexpected(general_failure("Memory limit exceeded"));
}

// Above this many bytes of samples in the finest levels of two opposite
// sides, they are made one after the other, so that only one side's buffers
// are held at a time (a poster's top and bottom hold some 12 MB each; a
// 6 × 4 in print's about 2 MB).
constexpr std::uint64_t kTogetherBytes = 8u << 20;

std::uint64_t side_bytes(std::uint32_t along, std::uint32_t make, std::uint32_t extent, PixelLayout layout) {
  if (make == 0) {
    return 0;
  }
  return (std::uint64_t{make} + content_known_depth(make, extent)) * along * channel_count(layout) * sizeof(Sample);
}

// Runs a and b, on two threads when `threads` allows it and `together` says
// their memory may be held at once.
template <class A, class B>
void both(unsigned threads, bool together, A&& a, B&& b) {
  if (threads >= 2 && together) {
    try {
      std::thread other(std::forward<B>(b));
      a();
      other.join();
      return;
    } catch (const std::system_error&) {
      // No second thread: one after the other.
    }
  }
  a();
  b();
}

}  // namespace

std::uint32_t content_known_depth(std::uint32_t make, std::uint32_t extent) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(extent, std::max<std::uint64_t>(64, 4 * std::uint64_t{make})));
}

bool content_fill_possible(std::uint32_t width, std::uint32_t height) {
  return width > kPatch && height > kPatch;
}

Result<ContentBands> synthesize_content_bands(const PictureEdges& picture, std::uint32_t canvas_width,
                                              std::uint32_t canvas_height, const PictureRect& rect,
                                              unsigned threads) {
  if (threads == 0) {
    threads = std::min(2u, usable_cores());
  }
  Geometry g{picture, rect, canvas_width, canvas_height};
  const std::uint32_t h = rect.height();
  const std::uint32_t left_width = rect.x0;
  const std::uint32_t right_width = canvas_width - rect.x1;
  const std::uint32_t above = rect.y0;
  const std::uint32_t below = canvas_height - rect.y1;
  try {
    Result<RasterImage> left = std::unexpected(general_failure("Memory limit exceeded"));
    Result<RasterImage> right = std::unexpected(general_failure("Memory limit exceeded"));
    const PixelLayout layout = picture.layout();
    const bool sides_together = side_bytes(h, left_width, rect.width(), layout) +
                                    side_bytes(h, right_width, rect.width(), layout) <=
                                kTogetherBytes;
    both(
        threads, sides_together, [&] { left = make_side(g, Side::Left, left_width, h, static_cast<int>(left_width)); },
        [&] { right = make_side(g, Side::Right, right_width, h, static_cast<int>(right_width)); });
    if (!left) {
      return std::unexpected(left.error());
    }
    if (!right) {
      return std::unexpected(right.error());
    }
    g.left = &*left;
    g.right = &*right;
    Result<RasterImage> top = std::unexpected(general_failure("Memory limit exceeded"));
    Result<RasterImage> bottom = std::unexpected(general_failure("Memory limit exceeded"));
    const bool ends_together = side_bytes(canvas_width, above, h, layout) +
                                   side_bytes(canvas_width, below, h, layout) <=
                               kTogetherBytes;
    both(
        threads, ends_together, [&] { top = make_side(g, Side::Top, canvas_width, above, static_cast<int>(above)); },
        [&] { bottom = make_side(g, Side::Bottom, canvas_width, below, static_cast<int>(below)); });
    if (!top) {
      return std::unexpected(top.error());
    }
    if (!bottom) {
      return std::unexpected(bottom.error());
    }
    return ContentBands{std::move(*left), std::move(*right), std::move(*top), std::move(*bottom)};
  } catch (const std::bad_alloc&) {
    return std::unexpected(general_failure("Memory limit exceeded"));
  }
}

}  // namespace orlavo::bleed
