/*
 * Builds the four bands of bleed around a picture by continuing its texture outward. The left and
 * right bands come first, because the top and bottom ones run over the canvas's whole width and
 * read them as known pixels. Each side is handled in a frame of its own: rows 0 to m - 1 are made,
 * row m - 1 touches the picture, and the rows from m on are known. Such a frame is loaded, split
 * into structure and detail, halved into coarser levels, filled from the coarsest to the finest,
 * joined with its structure again and written to its band.
 */
#include "bleed/compose/content_fill.hpp"

#include "base/cores.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bleed/compose/content_finish.hpp"
#include "bleed/compose/content_level.hpp"
#include "bleed/compose/content_search.hpp"
#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bleed {

namespace {

// The steps of the fill, each in its own file.
using namespace content;  // NOLINT(google-build-using-namespace)

// Where the side's frame lies on the canvas.
enum class Side : std::uint8_t { Left, Right, Top, Bottom };

// The picture is held by reference and must outlive this. The two side pointers stay null until
// those bands exist; just columns outside rect read them, so Left and Right can be made without
// them.
struct Geometry {
  const PictureEdges& picture;
  Rect rect;
  std::uint32_t canvas_width;
  std::uint32_t canvas_height;
  const RasterImage* left = nullptr;   // made before the top and bottom
  const RasterImage* right = nullptr;

  // Canvas position of column `along` at `depth` rows into the picture from
  // its outermost row (negative depths lie outside).
  std::pair<std::int64_t, std::int64_t> position(Side side, int depth, int along) const {
    // With rect.x 10 and width 100, Left maps depth 0 to column 10 and depth -1 to column 9, while
    // Right maps them to 109 and 110. One formula thus serves both known and made pixels.
    switch (side) {
      case Side::Left: return {std::int64_t{rect.x} + depth, std::int64_t{rect.y} + along};
      case Side::Right: return {std::int64_t{rect.x_end()} - 1 - depth, std::int64_t{rect.y} + along};
      case Side::Top: return {along, std::int64_t{rect.y} + depth};
      case Side::Bottom: return {along, std::int64_t{rect.y_end()} - 1 - depth};
    }
    return {0, 0};
  }
  // A pixel of the picture's rows: the picture, or a side made before.
  const std::uint8_t* known(std::int64_t x, std::int64_t y) const {
    // y must be one of the picture's rows, as the subtraction would wrap above rect.y. The left
    // band starts at canvas column 0, so x indexes it directly; the right band starts at
    // rect.x_end().
    const auto row = static_cast<std::uint32_t>(y - rect.y);
    if (x < rect.x) {
      return left->row(row) + static_cast<std::size_t>(x) * left->pixel_bytes();
    }
    if (x >= rect.x_end()) {
      return right->row(row) + static_cast<std::size_t>(x - rect.x_end()) * right->pixel_bytes();
    }
    return picture.pixel(static_cast<std::uint32_t>(x - rect.x), row);
  }
};

// The finest level of one side: `make` rows to make, the known rows read.
Level finest_level(const Geometry& g, Side side, int make, int& level_count) {
  const bool across = side == Side::Left || side == Side::Right;
  const int n = static_cast<int>(across ? g.rect.height : g.canvas_width);
  const int extent = static_cast<int>(across ? g.rect.width : g.rect.height);
  // For Top and Bottom the source range leaves out the columns over the side bands, so it covers
  // the picture's own columns and not pixels that were themselves made.
  const int source0 = across ? 0 : static_cast<int>(g.rect.x);
  const int source1 = across ? n : static_cast<int>(g.rect.x_end());
  const int known = static_cast<int>(content_known_depth(static_cast<std::uint32_t>(make),
                                                          static_cast<std::uint32_t>(extent)));

  // A level is added while the made rows, the known rows and the source columns would all still be
  // large enough at its scale. Source columns count when they lie wholly inside: with range 5 to
  // 100 and scale 4 that is 25 - 2 = 23.
  int levels = 1;
  while (levels < kContentFill.max_levels) {
    const int scale = 1 << levels;
    const bool rows_left = (make + scale - 1) / scale >= kContentFill.coarsest_rows;
    const bool known_left = known / scale >= kPatch + kContentFill.level_margin;
    const bool sources_left = source1 / scale - (source0 + scale - 1) / scale >= kPatch + kContentFill.level_margin;
    if (!(rows_left && known_left && sources_left)) {
      break;
    }
    ++levels;
  }
  const int scale = 1 << (levels - 1);
  Level level;
  level.n = n;
  // Made rows round up and known rows down, so both halve exactly at each level. With three levels
  // the scale is 4: 10 rows to make become 12 and 30 known rows become 28. The two extra made rows
  // are the outermost, and make_side does not copy them.
  level.m = (make + scale - 1) / scale * scale;
  level.k = known / scale * scale;
  level.c = static_cast<int>(channel_count(g.picture.layout()));
  level.source0 = source0;
  level.source1 = source1;
  level.window = std::max(kPatch, kContentFill.window_factor * known);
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

// The passes synthesize makes over `count` levels: the coarsest's, the finer
// ones' between, and the finest's one search.
int pass_count(int count) {
  // Must agree with the calls of pass_done in synthesize, or the share told would not end at 1.
  // One level gives the coarsest passes plus 1; four levels add two rounds of finer passes.
  return kContentFill.coarsest_passes + kContentFill.finer_passes * std::max(0, count - 2) + 1;
}

// Gives up (false) once `stop` is requested, between passes. `passed` is told
// the passes done after each (of pass_count(levels.size())).
bool synthesize(std::vector<Level>& levels, std::uint64_t seed, const std::stop_token& stop,
                const std::function<void(int)>& passed) {
  // One generator serves all levels in a fixed order of draws, which keeps the result repeatable.
  // Adding or moving a draw changes every pixel chosen after it.
  Random random{seed};
  const int count = static_cast<int>(levels.size());
  int passes = 0;
  const auto pass_done = [&] {
    ++passes;
    if (passed) {
      passed(passes);
    }
  };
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
        // With m = 4 and k = 3, rows 3, 2 and 1 copy rows 4, 5 and 6; row 0 would need row 7, so
        // it is held at the last known row, 6.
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
      // Only the made rows are overwritten; the known rows keep this level's own detail. Pixel (5,
      // 3) comes from coarse pixel (2, 1).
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
          // Adding the low bit keeps neighbours coherent: targets 4 and 5 share the coarse match x
          // = 7 and get 14 and 15, still side by side. The clamp keeps a doubled match inside this
          // level's source bounds.
          next[static_cast<std::size_t>(ty) * n + tx] = {std::clamp(2 * from.x + (tx & 1), b.x_lo, b.x_hi),
                                                         std::clamp(2 * from.y + (ty & 1), b.y_lo, b.y_hi), 0};
        }
      }
    }
    field = std::move(next);
    // The whole level can go only now, since its width and row count were still needed to double
    // the matches after its pixels were released.
    if (l + 1 < count) {
      // The coarser level is done with: its memory goes back.
      levels[static_cast<std::size_t>(l + 1)] = Level{};
    }
    measure_texture(level);
    const bool coarsest = l == count - 1;
    // Random starting matches need a reach of at least the full known depth, so the coarsest level
    // gets the widest radius and its own number of passes. Doubled matches start close to good
    // ones, so finer levels look less far. A lone level is coarsest and finest at once: it runs
    // these passes and then the closing step below.
    const int iterations = coarsest ? kContentFill.coarsest_passes : (l == 0 ? 0 : kContentFill.finer_passes);
    const int radius = coarsest ? std::max(level.window, level.k) : (l == 0 ? kPatch
                                                       : std::max(kContentFill.finer_radius_min,
                                                                  level.window / kContentFill.finer_radius_divisor));
    for (int it = 0; it < iterations; ++it) {
      // Giving up leaves the levels half made; make_side then drops them and returns the
      // cancellation instead of a band.
      if (stop.stop_requested()) {
        return false;
      }
      measure(level, field);
      // The flag alternates from pass to pass, and the coarsest level searches twice in a pass,
      // once with each value.
      search(level, field, random, it % 2 == 0, radius);
      if (coarsest) {
        search(level, field, random, it % 2 != 0, radius);
      }
      vote(level, field, sums);
      pass_done();
    }
    if (l == 0) {
      // The order matters here: the patches are taken from the searched matches before the field
      // is freed, and the matches put in `from`, one per column, are what the join at the edge
      // works with. Each buffer is freed after its last use to keep the peak memory down.
      measure(level, field);
      search(level, field, random, true, radius);
      release(level.texture);
      std::vector<Match> from(static_cast<std::size_t>(level.n));
      take_best_patches(level, field, from);
      release(field);
      release(level.expected_texture);
      join_at_edge(level, from);
      carry_shading(level);
      pass_done();
    }
  }
  return true;
}

// A side with nothing to make returns its band at once, and a failed create is passed on as it is.
// Running out of memory becomes a failure value here, because an exception leaving the second
// thread of both() would end the program.
Result<RasterImage> make_side(const Geometry& g, Side side, std::uint32_t band_width, std::uint32_t band_height,
                              int make, const std::stop_token& stop,
                              const std::function<void(double)>& side_done = {}) try {
  auto band = RasterImage::create(band_width, band_height, g.picture.layout());
  if (!band || make == 0) {
    return band;
  }
  int levels = 1;
  std::vector<Level> pyramid_levels;
  pyramid_levels.push_back(finest_level(g, side, make, levels));
  // Split before the halving, so the coarser levels are built from the detail alone; the structure
  // is added back only once the finest level is filled.
  const Structure structure = split_structure(pyramid_levels.front());
  for (int l = 1; l < levels; ++l) {
    pyramid_levels.push_back(downsample(pyramid_levels.back()));
  }
  const int passes = pass_count(levels);
  const auto passed = [&](int done) {
    if (side_done) {
      side_done(static_cast<double>(done) / passes);
    }
  };
  // Each side has its own seed, so its pixels do not depend on which side runs first or on which
  // thread.
  if (!synthesize(pyramid_levels, kContentFill.seed + static_cast<std::uint64_t>(side), stop, passed)) {
    return std::unexpected(save_cancelled());
  }
  join_structure(pyramid_levels.front(), structure);

  const Level& level = pyramid_levels.front();
  const std::size_t pixel_bytes = band->pixel_bytes();
  // d counts outward from the picture, so d = 1 reads level row m - 1. Left and Top bands share
  // the canvas's origin and use canvas positions: with rect.x 10, d = 1 lands in column 9 and d =
  // 10 in column 0. Right and Bottom bands begin at the picture's edge and use d - 1.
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

// The bytes of samples a side's finest level holds.
std::uint64_t side_bytes(std::uint32_t along, std::uint32_t make, std::uint32_t extent, PixelLayout layout) {
  if (make == 0) {
    return 0;
  }
  // Widened to 64 bits before multiplying. The rows are counted before finest_level rounds them to
  // its scale, which is close enough for choosing between one thread and two.
  return (std::uint64_t{make} + content_known_depth(make, extent)) * along * channel_count(layout) * sizeof(Sample);
}

// Runs a and b, on two threads when `threads` allows it and `together` says
// their memory may be held at once.
template <class A, class B>
void both(unsigned threads, bool together, A&& a, B&& b) {
  if (threads >= 2 && together) {
    // The calling thread runs a while the new one runs b, and the join makes both results ready on
    // return. If the thread cannot be started, b has not run, and the plain sequence below does
    // both.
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
  // The extent caps the depth even when it is below the minimum, so known rows never reach past
  // the picture. The product is taken in 64 bits so that a large make cannot wrap.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(extent, std::max<std::uint64_t>(kContentFill.known_depth_min, kContentFill.known_depth_factor * std::uint64_t{make})));
}

bool content_fill_possible(std::uint32_t width, std::uint32_t height) {
  return width > kPatch && height > kPatch;
}

Result<ContentBands> synthesize_content_bands(const PictureEdges& picture, std::uint32_t canvas_width,
                                              std::uint32_t canvas_height, const Rect& rect,
                                              unsigned threads, std::stop_token stop, const FillShare& done) {
  if (threads == 0) {
    // Zero means choose here. Beyond that, both() only tells one thread from two or more.
    threads = std::min(kContentFill.max_threads, usable_cores());
  }
  Geometry g{picture, rect, canvas_width, canvas_height};
  const std::uint32_t h = rect.height;
  // rect must lie inside the canvas, or the unsigned subtractions for the right and bottom would
  // wrap. A canvas 120 wide with rect.x 10 and width 100 leaves 10 columns on the right.
  const std::uint32_t left_width = rect.x;
  const std::uint32_t right_width = canvas_width - rect.x_end();
  const std::uint32_t above = rect.y;
  const std::uint32_t below = canvas_height - rect.y_end();
  // Each side's share of the passes done, weighed by the pixels it makes; told
  // as a whole, each share above the one before.
  const double made[4] = {double(left_width) * h, double(right_width) * h, double(canvas_width) * above,
                          double(canvas_width) * below};
  const double all_made = made[0] + made[1] + made[2] + made[3];
  std::mutex share_mutex;
  double side_share[4] = {};
  double told = 0;
  const auto side_done = [&](int at) {
    return [&, at](double share) {
      if (!done || all_made <= 0) {
        return;
      }
      // Two sides may report at once. The callback runs under the lock, so its calls come one at a
      // time and in rising order; it must not wait for the other side's report.
      const std::lock_guard lock(share_mutex);
      side_share[at] = share;
      double whole = 0;
      for (int i = 0; i < 4; ++i) {
        whole += side_share[i] * made[i] / all_made;
      }
      if (whole > told) {
        told = whole;
        done(std::min(1.0, whole));
      }
    };
  };
  try {
    // A Result must hold something before the lambdas assign it, so each starts as a failure that
    // make_side's answer replaces.
    Result<RasterImage> left = std::unexpected(general_failure("Memory limit exceeded"));
    Result<RasterImage> right = std::unexpected(general_failure("Memory limit exceeded"));
    const PixelLayout layout = picture.layout();
    const bool sides_together = side_bytes(h, left_width, rect.width, layout) +
                                    side_bytes(h, right_width, rect.width, layout) <=
                                kContentFill.together_bytes;
    both(
        threads, sides_together, [&] { left = make_side(g, Side::Left, left_width, h, static_cast<int>(left_width), stop, side_done(0)); },
        [&] { right = make_side(g, Side::Right, right_width, h, static_cast<int>(right_width), stop, side_done(1)); });
    if (!left) {
      return std::unexpected(left.error());
    }
    if (!right) {
      return std::unexpected(right.error());
    }
    // Must come before the top and bottom are made, since known() follows these pointers for
    // columns beside the picture. Both ends only read the side bands, so two threads can share
    // them.
    g.left = &*left;
    g.right = &*right;
    Result<RasterImage> top = std::unexpected(general_failure("Memory limit exceeded"));
    Result<RasterImage> bottom = std::unexpected(general_failure("Memory limit exceeded"));
    const bool ends_together = side_bytes(canvas_width, above, h, layout) +
                                   side_bytes(canvas_width, below, h, layout) <=
                               kContentFill.together_bytes;
    both(
        threads, ends_together, [&] { top = make_side(g, Side::Top, canvas_width, above, static_cast<int>(above), stop, side_done(2)); },
        [&] { bottom = make_side(g, Side::Bottom, canvas_width, below, static_cast<int>(below), stop, side_done(3)); });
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
