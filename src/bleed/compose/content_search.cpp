/*
 * Finds a cheap source patch in the known rows for each patch that reaches a row to make, by the
 * PatchMatch scheme of passing matches between neighbours and trying random ones around the best.
 * measure_texture fills the tables that the cost reads, so it comes before measure and search.
 * measure gives each match its full cost, which search then only lowers. vote blends the matched
 * sources into the rows to make; that changes the target patches, so the stored costs are out of
 * date until measure runs again.
 */
#include "bleed/compose/content_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orlavo::bleed::content {

namespace {

// Sum of squared differences between the patch at target (tx, ty) and the
// patch at source (sx, sy), over the target patch's pixels inside the frame;
// stops early once above `limit`.
std::int32_t distance(const Level& level, int tx, int ty, int sx, int sy, std::int32_t limit) {
  // A patch hanging over an end of the side is cut there, and the source is cut by the same
  // offsets.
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
    sum += ty + dy >= level.m ? kContentFill.known_weight * row : row;
    // A result above the limit is a partial sum: good for rejecting a candidate, not for keeping
    // as its cost.
    if (sum > limit) {
      return sum;
    }
  }
  return sum;
}

// What a source flatter than the picture around the target costs: without
// it the search prefers flat sources (they differ least from a blend), and
// the made band comes out smoother than the picture.
std::int32_t flatness_penalty(const Level& level, int tx, int ty, int sx, int sy) {
  const std::int64_t lack = std::int64_t{level.expected_texture[static_cast<std::size_t>(tx)]} -
                            level.texture[static_cast<std::size_t>(sy - level.m) * level.n + sx];
  const std::int64_t weight = lack > 0 ? kContentFill.flatness_weight : kContentFill.busy_weight;
  // Scaled by the samples in the frame, to weigh against a distance summed over the same ones.
  // With 147 samples, a source flatter by 32 (two steps) costs 3 * 1024 * 147 / 256 = 1764, and
  // one busier by as much 588.
  const std::int64_t penalty = weight * lack * lack * patch_samples(level, tx, ty) / kContentFill.texture_scale / kContentFill.texture_scale;
  // The cap leaves room in 32 bits for the distance that cost() adds.
  return static_cast<std::int32_t>(std::min<std::int64_t>(penalty, std::int64_t{1} << 29));
}

std::int32_t cost(const Level& level, int tx, int ty, int sx, int sy, std::int32_t limit) {
  const std::int32_t penalty = flatness_penalty(level, tx, ty, sx, sy);
  // The penalty is only a table lookup, so it goes first: a candidate it rules out alone never has
  // its pixels compared.
  if (penalty >= limit) {
    return penalty;
  }
  return penalty + distance(level, tx, ty, sx, sy, limit - penalty);
}

// A candidate outside the bounds is moved to the nearest allowed source, not dropped. A tie leaves
// the current match in place, so `best.d` can only fall.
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

}  // namespace

// Both ends are clamped, so a target beyond the source columns still has somewhere to look: with
// centres allowed from 3 to 96 and a window of 14, tx = 0 gets 3 to 14. std::clamp needs x_min <=
// x_max, which takes at least kPatch source columns.
Bounds source_bounds(const Level& level, int tx) {
  const int x_min = level.source_x_min();
  const int x_max = level.source_x_max();
  return {std::clamp(tx - level.window, x_min, x_max), std::clamp(tx + level.window, x_min, x_max),
          level.source_y_min(), level.source_y_max()};
}

void measure(const Level& level, std::vector<Match>& field) {
  for (int ty = 0; ty < level.target_rows(); ++ty) {
    for (int tx = 0; tx < level.n; ++tx) {
      Match& match = field[static_cast<std::size_t>(ty) * level.n + tx];
      // With no limit to stop at, the distance is summed in full.
      match.d = cost(level, tx, ty, match.x, match.y, std::numeric_limits<std::int32_t>::max());
    }
  }
}

void measure_texture(Level& level) {
  const int n = level.n;
  const int c = level.c;
  const int rows = level.m + level.k;
  const auto gradient_row = [&](int y, std::int32_t* out) {
    for (int x = 0; x < n; ++x) {
      const Sample* p = level.at(x, y);
      // The last column and the last row are compared with themselves and add nothing in that
      // direction.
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
  // Loads one row fewer than a patch has; the loop below adds the seventh as it enters.
  for (int y = first; y < first + kPatch - 1 && y < rows; ++y) {
    gradient_row(y, ring_row(y));
    for (int x = 0; x < n; ++x) {
      column[static_cast<std::size_t>(x)] += ring_row(y)[x];
    }
  }
  for (int y = level.source_y_min(); y <= level.source_y_max(); ++y) {
    const int enter = y + kRadius;
    // The leaving row shares its ring slot with the entering one, seven rows on, so it must be
    // subtracted before gradient_row overwrites it. On the first pass no row leaves yet.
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
      // Over 147 samples, a gradient sum of 1470 is 10 steps a sample and is stored as 160.
      level.texture[static_cast<std::size_t>(y - level.m) * n + x] =
          static_cast<std::int16_t>(sum * kContentFill.texture_scale / samples);
    }
  }
  // Expected: the mean texture of the known patches nearest the edge within
  // texture_reach() columns either side.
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
    // Clamping keeps the columns without source patches, which hold 0, out of the mean. At x = 0
    // with centres from column 3, a reach of 14 averages columns 3 to 14.
    const int lo = std::clamp(x - kContentFill.texture_reach(), level.source_x_min(), level.source_x_max());
    const int hi = std::clamp(x + kContentFill.texture_reach(), level.source_x_min(), level.source_x_max());
    const std::int64_t sum = prefix[static_cast<std::size_t>(hi) + 1] - prefix[static_cast<std::size_t>(lo)];
    const std::int64_t count = std::int64_t{hi - lo + 1} * (y1 - y0 + 1);
    level.expected_texture[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(sum / count);
  }
}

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
      // The neighbours behind the sweep were already improved in it, so a good match can travel
      // the whole side in one pass. Its source moves by the same step: if column 20 matched 40,
      // column 21 tries 41.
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
      // Tries closer and closer to the best match, which may itself move between tries: a radius
      // of 8 gives 8, 4, 2 and 1.
      for (int r = radius; r >= 1; r /= 2) {
        // Two statements fix the order of the draws; as arguments of one call it would be the
        // compiler's choice, and the same seed could give other bands.
        const int sx = best.x + random.between(-r, r);
        const int sy = best.y + random.between(-r, r);
        improve(level, best, tx, ty, sx, sy, b);
      }
    }
  }
}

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
      // A mean of 0 weighs 1, 144 weighs 0.5 and 432 weighs 0.25.
      const float w = 1.0f / (1.0f + mean / kContentFill.blend_scale);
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
        // The patch centred on a pixel covers it with a weight above zero, so there is always
        // something to divide by.
        p[ch] = static_cast<Sample>(std::lround(sum[at * c + ch] / weight[at]));
      }
    }
  }
}

}  // namespace orlavo::bleed::content
