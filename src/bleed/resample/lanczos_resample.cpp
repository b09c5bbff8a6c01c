#include "bleed/resample/lanczos_resample.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "bleed/resample/lanczos_weights.hpp"
#include "bleed/resample/resample_kernels.hpp"
#include "bleed/image/scratch_array.hpp"

namespace orlavo::bleed {

namespace {

// Relative costs for choosing the pass order and whether threads pay off, in
// units of one horizontal multiply-add (about 0.4 ns here). The vertical pass
// works on whole vectors of samples, the horizontal pass on one pixel, all its
// channels, per multiply-add; measured on AVX-512, AVX2 and SSE4 the ratio lies
// between 1:4 and 1:12.
constexpr double kVerticalCostPerSampleTap = 0.1;
constexpr double kHorizontalCostPerPixelTap = 1.0;
constexpr double kWidenCostPerSample = 0.05;
// Below this much work per thread (about 0.2 ms), starting a thread costs more
// than it saves.
constexpr double kMinCostPerThread = 500'000.0;

// Floats in a row buffer for `samples` samples: room for the kernels' slack,
// rounded up to a 64-byte multiple so ring rows start on cache lines.
std::size_t row_floats(std::size_t samples) { return (samples + kRowSlack + 15) / 16 * 16; }

struct Shape {
  std::size_t channels;
  std::uint64_t source_width, source_height, target_width, target_height;
  std::uint64_t horizontal_taps, vertical_taps;

  double vertical_first_cost() const {
    return static_cast<double>(target_height) *
           (static_cast<double>(source_width * channels * vertical_taps) * kVerticalCostPerSampleTap +
            static_cast<double>(target_width * horizontal_taps) * kHorizontalCostPerPixelTap);
  }
  double horizontal_first_cost() const {
    return static_cast<double>(source_height) *
               (static_cast<double>(source_width * channels) * kWidenCostPerSample +
                static_cast<double>(target_width * horizontal_taps) * kHorizontalCostPerPixelTap) +
           static_cast<double>(target_height) * static_cast<double>(target_width * channels * vertical_taps) *
               kVerticalCostPerSampleTap;
  }
  // Bytes of working memory one thread needs.
  std::uint64_t workspace_bytes(PassOrder order) const {
    const std::uint64_t source_line = row_floats(source_width * channels);
    const std::uint64_t target_line = row_floats(target_width * channels);
    const std::uint64_t ring = order == PassOrder::HorizontalFirst ? vertical_taps * target_line : 0;
    return (source_line + target_line + ring) * sizeof(float) + vertical_taps * (sizeof(void*) + sizeof(std::uint64_t));
  }
};

std::uint64_t table_bytes(std::uint64_t target_size, std::uint64_t tap_bound) {
  // weights, first indices, and the double buffer used while building them
  return target_size * (tap_bound * sizeof(float) + sizeof(std::uint32_t)) + tap_bound * sizeof(double);
}

template <class T>
struct Workspace {
  ScratchArray<float> source_line;  // a source-width row in float
  ScratchArray<float> target_line;  // a target-width row in float, before narrowing
  ScratchArray<float> ring;         // horizontal first: the filtered source rows in reach
  ScratchArray<const T*> source_rows;
  ScratchArray<const float*> ring_rows;
  ScratchArray<std::uint64_t> ring_holds;  // source row in each ring slot

  static std::optional<Workspace> allocate(const Shape& shape, PassOrder order) {
    Workspace w;
    w.source_line = ScratchArray<float>::allocate(row_floats(shape.source_width * shape.channels));
    w.target_line = ScratchArray<float>::allocate(row_floats(shape.target_width * shape.channels));
    bool ok = w.source_line.allocated() && w.target_line.allocated();
    if (order == PassOrder::HorizontalFirst) {
      w.ring = ScratchArray<float>::allocate(shape.vertical_taps * row_floats(shape.target_width * shape.channels));
      w.ring_rows = ScratchArray<const float*>::allocate(shape.vertical_taps);
      w.ring_holds = ScratchArray<std::uint64_t>::allocate(shape.vertical_taps);
      ok = ok && w.ring.allocated() && w.ring_rows.allocated() && w.ring_holds.allocated();
    } else {
      w.source_rows = ScratchArray<const T*>::allocate(shape.vertical_taps);
      ok = ok && w.source_rows.allocated();
    }
    return ok ? std::optional<Workspace>(std::move(w)) : std::nullopt;
  }
};

template <class T>
const T* image_row(const RasterImage& image, std::uint64_t y) {
  return reinterpret_cast<const T*>(image.row(static_cast<std::uint32_t>(y)));
}

template <class T>
T* image_row(RasterImage& image, std::uint64_t y) {
  return reinterpret_cast<T*>(image.row(static_cast<std::uint32_t>(y)));
}

template <class T>
void store_row(const float* line, std::size_t count, T* out) {
  if constexpr (std::is_same_v<T, float>) {
    std::memcpy(out, line, count * sizeof(float));
  } else {
    narrow_row(line, count, out);
  }
}

template <class T>
struct Job {
  const RasterImage& source;
  RasterImage& target;
  const Shape& shape;
  const AxisWeights& horizontal;
  const AxisWeights& vertical;

  // Output rows [y0, y1): each column filtered down into a source-width line,
  // then the line filtered across. Needs no memory beyond two lines.
  void vertical_first(Workspace<T>& w, std::uint32_t y0, std::uint32_t y1) const {
    const std::size_t source_samples = shape.source_width * shape.channels;
    const std::size_t target_samples = shape.target_width * shape.channels;
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint64_t first = vertical.first[y];
      for (std::size_t k = 0; k < vertical.taps; ++k) {
        w.source_rows[k] = image_row<T>(source, first + k);
      }
      vertical_pass(w.source_rows.data(), vertical.weights.data() + std::size_t{y} * vertical.taps, vertical.taps,
                    source_samples, w.source_line.data());
      horizontal_pass(w.source_line.data(), shape.channels, horizontal.first.data(), horizontal.weights.data(),
                      horizontal.taps, shape.target_width, w.target_line.data());
      store_row(w.target_line.data(), target_samples, image_row<T>(target, y));
    }
  }

  // Output rows [y0, y1): source rows filtered across into a ring holding the
  // vertical window (source row r in slot r mod taps), each output row then
  // combined from the ring. Windows mostly move forward, so each source row is
  // filtered about once; an output centred exactly on a source row has a
  // one-tap window that may sit past the next output's, hence the slot check.
  void horizontal_first(Workspace<T>& w, std::uint32_t y0, std::uint32_t y1) const {
    const std::size_t source_samples = shape.source_width * shape.channels;
    const std::size_t target_samples = shape.target_width * shape.channels;
    const std::size_t stride = row_floats(target_samples);
    const std::size_t taps = vertical.taps;
    std::fill_n(w.ring_holds.data(), taps, std::numeric_limits<std::uint64_t>::max());
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint64_t first = vertical.first[y];
      for (std::uint64_t r = first; r < first + taps; ++r) {
        float* slot = w.ring.data() + (r % taps) * stride;
        w.ring_rows[r - first] = slot;
        if (w.ring_holds[r % taps] == r) {
          continue;
        }
        const T* row = image_row<T>(source, r);
        if constexpr (std::is_same_v<T, float>) {
          std::memcpy(w.source_line.data(), row, source_samples * sizeof(float));
        } else {
          widen_row(row, source_samples, w.source_line.data());
        }
        horizontal_pass(w.source_line.data(), shape.channels, horizontal.first.data(), horizontal.weights.data(),
                        horizontal.taps, shape.target_width, slot);
        w.ring_holds[r % taps] = r;
      }
      vertical_pass(w.ring_rows.data(), vertical.weights.data() + std::size_t{y} * taps, taps, target_samples,
                    w.target_line.data());
      store_row(w.target_line.data(), target_samples, image_row<T>(target, y));
    }
  }
};

// Runs work(stripe, y0, y1) for `stripes` contiguous bands of `rows` rows, one
// per thread; the calling thread takes the first band, and any band whose
// thread cannot be started.
template <class Work>
void run_stripes(unsigned stripes, std::uint32_t rows, const Work& work) {
  const auto bound = [&](unsigned s) { return static_cast<std::uint32_t>(std::uint64_t{rows} * s / stripes); };
  std::vector<std::thread> helpers;
  unsigned started = 1;
  try {
    helpers.reserve(stripes - 1);
    for (; started < stripes; ++started) {
      const unsigned s = started;
      helpers.emplace_back([&work, &bound, s] { work(s, bound(s), bound(s + 1)); });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work(0, bound(0), bound(1));
  for (unsigned s = started; s < stripes; ++s) {
    work(s, bound(s), bound(s + 1));
  }
  for (std::thread& helper : helpers) {
    helper.join();
  }
}

unsigned thread_count(const ResampleOptions& options, double cost, std::uint32_t rows) {
  unsigned threads = options.threads;
  if (threads == 0) {
    threads = std::max(1u, std::thread::hardware_concurrency());
    const double worth = std::max(1.0, cost / kMinCostPerThread);
    threads = static_cast<unsigned>(std::min(static_cast<double>(threads), worth));
  }
  return std::max(1u, std::min(threads, rows));
}

template <class T>
Result<void> resample_samples(const RasterImage& source, RasterImage& target, const ResampleOptions& options) {
  const Failure out_of_memory = general_failure(kMemoryLimitExceeded);
  const std::uint64_t horizontal_bound = lanczos_tap_bound(source.width(), target.width());
  const std::uint64_t vertical_bound = lanczos_tap_bound(source.height(), target.height());
  const std::uint64_t tables =
      table_bytes(target.width(), horizontal_bound) + table_bytes(target.height(), vertical_bound);
  if (tables > kMaxImageBytes) {
    return std::unexpected(out_of_memory);
  }
  auto horizontal = lanczos_weights(source.width(), target.width());
  auto vertical = lanczos_weights(source.height(), target.height());
  if (!horizontal || !vertical) {
    return std::unexpected(out_of_memory);
  }

  const Shape shape{.channels = source.channels(),
                    .source_width = source.width(),
                    .source_height = source.height(),
                    .target_width = target.width(),
                    .target_height = target.height(),
                    .horizontal_taps = horizontal->taps,
                    .vertical_taps = vertical->taps};
  const std::uint64_t budget = kMaxImageBytes - tables;

  PassOrder order = options.order;
  if (order == PassOrder::Automatic) {
    // The ring of the horizontal-first order grows with the vertical window,
    // which a strong vertical shrink makes large; the other order never needs it.
    const bool ring_fits = shape.workspace_bytes(PassOrder::HorizontalFirst) <= budget;
    order = ring_fits && shape.horizontal_first_cost() < shape.vertical_first_cost() ? PassOrder::HorizontalFirst
                                                                                     : PassOrder::VerticalFirst;
  }
  const double cost = order == PassOrder::HorizontalFirst ? shape.horizontal_first_cost() : shape.vertical_first_cost();
  const std::uint64_t per_thread = shape.workspace_bytes(order);
  if (per_thread > budget) {
    return std::unexpected(out_of_memory);
  }
  const auto threads =
      static_cast<unsigned>(std::min<std::uint64_t>(thread_count(options, cost, target.height()), budget / per_thread));

  std::vector<Workspace<T>> workspaces;
  try {
    workspaces.reserve(threads);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory);
  }
  for (unsigned t = 0; t < threads; ++t) {
    auto workspace = Workspace<T>::allocate(shape, order);
    if (!workspace) {
      break;
    }
    workspaces.push_back(std::move(*workspace));
  }
  if (workspaces.empty()) {
    return std::unexpected(out_of_memory);
  }

  const Job<T> job{source, target, shape, *horizontal, *vertical};
  run_stripes(static_cast<unsigned>(workspaces.size()), target.height(),
              [&](unsigned stripe, std::uint32_t y0, std::uint32_t y1) {
                if (order == PassOrder::HorizontalFirst) {
                  job.horizontal_first(workspaces[stripe], y0, y1);
                } else {
                  job.vertical_first(workspaces[stripe], y0, y1);
                }
              });
  return {};
}

}  // namespace

Result<void> lanczos_resample(const RasterImage& source, RasterImage& target, ResampleOptions options) {
  if (source.empty() || target.empty() || source.layout() != target.layout()) {
    return std::unexpected(general_failure("Resampling needs two non-empty images of one layout"));
  }
  switch (sample_type(source.layout())) {
    case SampleType::U8: return resample_samples<std::uint8_t>(source, target, options);
    case SampleType::U16: return resample_samples<std::uint16_t>(source, target, options);
    case SampleType::F32: return resample_samples<float>(source, target, options);
  }
  return std::unexpected(general_failure("Unknown pixel layout"));
}

}  // namespace orlavo::bleed
