/*
 * Turns the matches found for a side into finished rows, working in place on one Level.
 * split_structure comes before the search: it replaces the known rows by what a blur leaves over
 * and sets the blurred rows to make aside, for join_structure to add back at the end. In between,
 * take_best_patches fills the made rows and records where the row at the edge came from, which
 * join_at_edge needs to measure the step there. known_range reads whatever the known rows hold at
 * that moment, so after the split its limits are those of the detail, while Structure carries the
 * picture's own.
 */
#include "bleed/compose/content_finish.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace orlavo::bleed::content {

SampleRange known_range(const Level& level) {
  const std::size_t c = static_cast<std::size_t>(level.c);
  // Each channel starts with its limits the wrong way round, so that the first sample read sets
  // both. With no known pixel they would stay inverted, and std::clamp needs lo <= hi, so the
  // callers that clamp need at least one known row.
  SampleRange range{std::vector<Sample>(c, std::numeric_limits<Sample>::max()),
                    std::vector<Sample>(c, std::numeric_limits<Sample>::min())};
  for (int y = level.m; y < level.m + level.k; ++y) {
    for (int x = 0; x < level.n; ++x) {
      const Sample* p = level.at(x, y);
      for (std::size_t ch = 0; ch < c; ++ch) {
        range.lo[ch] = std::min(range.lo[ch], p[ch]);
        range.hi[ch] = std::max(range.hi[ch], p[ch]);
      }
    }
  }
  return range;
}

// Goes over the targets rather than the pixels: each patch offers its source to the made pixels it
// covers, and a pixel is overwritten whenever a patch with a lower mean cost comes along. The
// ranking rests on the costs stored in `field`, and `from` must already hold n entries.
void take_best_patches(Level& level, const std::vector<Match>& field, std::vector<Match>& from) {
  const int n = level.n;
  const int c = level.c;
  // Per pixel to make: the best mean distance so far, in patch-sample units.
  std::vector<float> best(static_cast<std::size_t>(level.m) * n, std::numeric_limits<float>::max());
  for (int ty = 0; ty < level.target_rows(); ++ty) {
    for (int tx = 0; tx < n; ++tx) {
      const Match& match = field[static_cast<std::size_t>(ty) * n + tx];
      // Patches cut off by the frame cover fewer samples, so the cost is divided by their count
      // before it is compared; the raw sum would favour patches at the ends of the side.
      const float mean = static_cast<float>(match.d) / static_cast<float>(patch_samples(level, tx, ty));
      const int x_lo = std::max(-kRadius, -tx);
      const int x_hi = std::min(kRadius, n - 1 - tx);
      const int y_lo = std::max(-kRadius, -ty);
      // Targets reach kRadius rows into the picture, but only rows before m are written: with a
      // radius of 3 and ty = m + 2, y_hi is -3 and the patch fills pixels of row m - 1 alone.
      const int y_hi = std::min(kRadius, level.m - 1 - ty);
      for (int dy = y_lo; dy <= y_hi; ++dy) {
        for (int dx = x_lo; dx <= x_hi; ++dx) {
          const std::size_t at = static_cast<std::size_t>(ty + dy) * n + (tx + dx);
          // On a tie the earlier target in the scan keeps the pixel.
          if (mean < best[at]) {
            best[at] = mean;
            // A later, better patch replaces this entry together with the pixel, so `from` ends up
            // naming the source that is really there.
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

void join_at_edge(Level& level, const std::vector<Match>& from) {
  const int n = level.n;
  const int c = level.c;
  const int edge = level.m - 1;  // the made row next to the picture
  std::vector<std::int32_t> step(static_cast<std::size_t>(n) * c, 0);
  for (int x = 0; x < n; ++x) {
    const Match& source = from[static_cast<std::size_t>(x)];
    const Sample* picture = level.at(x, level.m);
    // The row after the source is what followed it in the picture, so its difference from row m is
    // the step that would show. A source on the innermost known row has no next row and is
    // compared with that row itself.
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
  const SampleRange range = known_range(level);
  const std::vector<Sample>& lo = range.lo;
  const std::vector<Sample>& hi = range.hi;
  // A band shallower than join_rows() keeps the same slope and is cut off before the correction
  // has faded out.
  const int rows = std::min(level.m, kContentFill.join_rows());
  for (int x = 0; x < n; ++x) {
    const int x0 = std::max(0, x - kContentFill.join_reach());
    const int x1 = std::min(n - 1, x + kContentFill.join_reach());
    for (int ch = 0; ch < c; ++ch) {
      // Two prefix entries give the window's sum whatever its width. With a reach of 3 the mean
      // covers 7 columns, but 4 at the ends of the side, where the divisor shrinks with the
      // window.
      const std::int64_t sum = prefix[(static_cast<std::size_t>(x1) + 1) * c + ch] - prefix[static_cast<std::size_t>(x0) * c + ch];
      const std::int64_t mean = sum / (x1 - x0 + 1);
      // With 14 join rows, a mean of 28 adds 28 to the row at the edge, 26 to the next and 2 to
      // the fourteenth.
      for (int r = 0; r < rows; ++r) {
        // Full at the picture, nothing join_rows() rows out.
        const std::int64_t add = mean * (kContentFill.join_rows() - r) / kContentFill.join_rows();
        Sample* p = level.at(x, edge - r) + ch;
        *p = static_cast<Sample>(std::clamp<std::int64_t>(*p + add, lo[static_cast<std::size_t>(ch)],
                                                          hi[static_cast<std::size_t>(ch)]));
      }
    }
  }
}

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
      const int x0 = std::max(0, x - kContentFill.shade_reach());
      const int x1 = std::min(n - 1, x + kContentFill.shade_reach());
      for (int ch = 0; ch < c; ++ch) {
        out[static_cast<std::size_t>(x) * c + ch] = static_cast<std::int32_t>(
            (prefix[(static_cast<std::size_t>(x1) + 1) * c + ch] - prefix[static_cast<std::size_t>(x0) * c + ch]) /
            (x1 - x0 + 1));
      }
    }
  };
  const SampleRange range = known_range(level);
  const std::vector<Sample>& lo = range.lo;
  const std::vector<Sample>& hi = range.hi;
  std::vector<std::int32_t> edge;
  // The goal is the one outermost known row, averaged along the side but not across rows. Once is
  // enough, since no known row changes here.
  smoothed_row(level.m, edge);
  // The made rows smoothed along the side, then across shade_rows() rows either
  // side, so that lines along the side (a mortar course) keep their shading.
  // Each row is smoothed before it is changed and kept while rows within
  // shade_rows() of it are worked on.
  constexpr int kShadeWindow = 2 * kContentFill.shade_rows() + 1;
  std::vector<std::vector<std::int32_t>> rows(static_cast<std::size_t>(kShadeWindow));
  const auto smoothed = [&](int y) -> const std::vector<std::int32_t>& {
    // Seven neighbouring rows get seven different slots, so rows y - 3 to y + 3 are held together;
    // row y + 4 later takes the slot of row y - 3, which is no longer needed by then.
    return rows[static_cast<std::size_t>(y % kShadeWindow)];
  };
  int smoothed_to = 0;  // rows [0, smoothed_to) are smoothed
  std::vector<std::int64_t> made(static_cast<std::size_t>(n) * c);
  for (int y = 0; y < level.m; ++y) {
    const int y0 = std::max(0, y - kContentFill.shade_rows());
    const int y1 = std::min(level.m - 1, y + kContentFill.shade_rows());
    // Runs three rows ahead of the row being changed, so corrections already made do not feed back
    // into the averages of later rows.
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
    // The share comes to (y + 1) / m. With m = 10, an edge average of 500 and a made average of
    // 440, row 9 gets 60, row 4 gets 30 and row 0 gets 6.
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

// A blur in two passes, along the side and then across it. The made rows of `level` are not
// touched: their structure goes to `out.made`. The range has to be taken first, because the
// picture's own values are gone from the level afterwards.
Structure split_structure(Level& level) {
  const int n = level.n;
  const int c = level.c;
  const int m = level.m;
  const int k = level.k;
  Structure out;
  out.range = known_range(level);
  std::array<std::int32_t, kContentFill.structure_reach() + 1> weight{};
  std::int32_t total = 0;
  for (int i = 0; i <= kContentFill.structure_reach(); ++i) {
    // The weights follow exp(-i * i / 32) in units of 1/4096: 4096 at the centre, 2484 four pixels
    // away.
    weight[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
        std::lround(kContentFill.structure_one * std::exp(-0.5 * i * i / double{kContentFill.structure_sigma * kContentFill.structure_sigma})));
    // Weights off the centre are used on both sides. Dividing by this sum of the rounded weights
    // makes a flat area come out at exactly its own value.
    total += i == 0 ? weight[0] : 2 * weight[static_cast<std::size_t>(i)];
  }
  // Along the side first (the ends of the side repeated), for the known rows;
  // each row as it is first needed, kept while rows within structure_reach() of
  // it are worked on (the known rows are replaced by their detail in order,
  // after the rows below them were blurred).
  constexpr int kWindow = 2 * kContentFill.structure_reach() + 1;
  const std::size_t row_samples = static_cast<std::size_t>(n) * c;
  std::vector<Sample, Unset<Sample>> along(static_cast<std::size_t>(kWindow) * row_samples);
  std::vector<std::int32_t> padded((static_cast<std::size_t>(n) + 2 * kContentFill.structure_reach()) * c);
  int along_to = 0;  // known rows [0, along_to) blurred along
  const auto along_row = [&](int y) {
    for (; along_to <= y; ++along_to) {
      const Sample* in = level.at(0, m + along_to);
      // Twelve repeated pixels at each end let the loop below read t pixels either way without
      // checking for the ends.
      for (int x = -kContentFill.structure_reach(); x < n + kContentFill.structure_reach(); ++x) {
        const Sample* p = in + static_cast<std::size_t>(std::clamp(x, 0, n - 1)) * c;
        for (int ch = 0; ch < c; ++ch) {
          padded[static_cast<std::size_t>(x + kContentFill.structure_reach()) * c + ch] = p[ch];
        }
      }
      Sample* out_row = along.data() + static_cast<std::size_t>(along_to % kWindow) * row_samples;
      const std::int32_t* centre = padded.data() + static_cast<std::size_t>(kContentFill.structure_reach()) * c;
      for (std::size_t i = 0; i < row_samples; ++i) {
        std::int32_t sum = weight[0] * centre[i];
        for (int t = 1; t <= kContentFill.structure_reach(); ++t) {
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
    for (int j = -kContentFill.structure_reach(); j <= kContentFill.structure_reach(); ++j) {
      // A row before m counts as known row 0: with m = 40, rows 0 to 28 blur that row alone and
      // come out identical, and the next known row first enters at row 29.
      const int row = std::clamp(y + j, m, m + k - 1) - m;
      const std::int32_t w = weight[static_cast<std::size_t>(std::abs(j))];
      // Asking for rows in rising order keeps the ring valid: blurring row y + 12 overwrites the
      // slot of row y - 13, which neither this call nor a later one reads.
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
  // The order matters: across(y) has blurred the picture as far as row y + 12 before row y is
  // overwritten, and takes the rows already replaced from the ring.
  for (int y = m; y < m + k; ++y) {
    across(y);
    Sample* p = level.at(0, y);
    for (std::size_t i = 0; i < row_samples; ++i) {
      // Signed from here on: a sample darker than its surroundings becomes negative.
      p[i] = static_cast<Sample>(p[i] - sum[i]);
    }
  }
  return out;
}

// The structure must come from a level of the same n, m and c, since its rows are addressed with
// them. Detail copied from elsewhere can overshoot on this structure: 980 plus 60 is held at 1000
// where that is the channel's highest value.
void join_structure(Level& level, const Structure& structure) {
  const int c = level.c;
  const std::size_t row_samples = static_cast<std::size_t>(level.n) * c;
  for (int y = 0; y < level.m; ++y) {
    Sample* p = level.at(0, y);
    for (std::size_t i = 0; i < row_samples; ++i) {
      const std::size_t ch = i % static_cast<std::size_t>(c);
      const Sample base = structure.made[static_cast<std::size_t>(y) * row_samples + i];
      p[i] = std::clamp<Sample>(static_cast<Sample>(p[i] + base), structure.range.lo[ch], structure.range.hi[ch]);
    }
  }
}

}  // namespace orlavo::bleed::content
