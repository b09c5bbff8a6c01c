#include "bleed/resample/lanczos_resample.hpp"

#include "base/cores.hpp"
#include "base/work_crew.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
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
// A streamed resize makes this many rows at a time on its threads (fewer when
// the rows go into a smaller ring).
constexpr std::uint32_t kStreamBatchRows = 32;
// The streamed resize's threads each have their own lines of floats (and,
// horizontal first, a window of filtered rows): no more threads than fit here.
constexpr std::uint64_t kStreamWorkspaceBytes = std::uint64_t{8} << 20;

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
  ScratchArray<std::uint8_t> ring_whole;   // whether that row was filtered across its whole width
  ScratchArray<const T*> span_source_rows;  // rows offset to a span of columns
  ScratchArray<const float*> span_ring_rows;

  // `own_ring`: horizontal first, with a ring of its own (not one shared by
  // every thread of a streamed resize).
  static std::optional<Workspace> allocate(const Shape& shape, PassOrder order, bool own_ring = true) {
    Workspace w;
    w.source_line = ScratchArray<float>::allocate(row_floats(shape.source_width * shape.channels));
    w.target_line = ScratchArray<float>::allocate(row_floats(shape.target_width * shape.channels));
    w.span_source_rows = ScratchArray<const T*>::allocate(shape.vertical_taps);
    w.span_ring_rows = ScratchArray<const float*>::allocate(shape.vertical_taps);
    bool ok = w.source_line.allocated() && w.target_line.allocated() && w.span_source_rows.allocated() &&
              w.span_ring_rows.allocated();
    if (order == PassOrder::HorizontalFirst && !own_ring) {
      w.ring_rows = ScratchArray<const float*>::allocate(shape.vertical_taps);
      ok = ok && w.ring_rows.allocated();
    } else if (order == PassOrder::HorizontalFirst) {
      w.ring = ScratchArray<float>::allocate(shape.vertical_taps * row_floats(shape.target_width * shape.channels));
      w.ring_rows = ScratchArray<const float*>::allocate(shape.vertical_taps);
      w.ring_holds = ScratchArray<std::uint64_t>::allocate(shape.vertical_taps);
      w.ring_whole = ScratchArray<std::uint8_t>::allocate(shape.vertical_taps);
      ok = ok && w.ring.allocated() && w.ring_rows.allocated() && w.ring_holds.allocated() && w.ring_whole.allocated();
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

// Source rows of a whole image.
template <class T>
struct ImageRowAccess {
  const RasterImage& image;
  const T* operator()(std::uint64_t y) const { return image_row<T>(image, y); }
};

template <class T, class SourceRows = ImageRowAccess<T>>
struct Job {
  SourceRows source;
  RasterImage& target;
  const Shape& shape;
  const AxisWeights& horizontal;
  const AxisWeights& vertical;
  OuterBands bands{};

  // Whether output row y is wanted whole; otherwise only its first and last
  // bands.across pixels.
  bool whole_row(std::uint32_t y) const {
    const std::uint64_t height = vertical_rows();
    return 2 * std::uint64_t{bands.down} >= height || 2 * std::uint64_t{bands.across} >= shape.target_width ||
           y < bands.down || y + std::uint64_t{bands.down} >= height;
  }
  std::uint64_t vertical_rows() const { return shape.target_height; }
  std::size_t right_start() const { return shape.target_width - bands.across; }

  // The horizontal pass over the two bands of columns.
  void horizontal_bands(const float* in, float* out) const {
    const std::size_t taps = horizontal.taps;
    const std::size_t right = right_start();
    horizontal_pass(in, shape.channels, horizontal.first.data(), horizontal.weights.data(), taps, bands.across, out);
    horizontal_pass(in, shape.channels, horizontal.first.data() + right, horizontal.weights.data() + right * taps,
                    taps, bands.across, out + right * shape.channels);
  }
  // The vertical pass over samples [from, from + count) of `rows`.
  template <class R>
  void vertical_span(Workspace<T>& w, const R* const* rows, const float* weights, std::size_t from, std::size_t count,
                     float* out) const {
    const R** shifted = nullptr;
    if constexpr (std::is_same_v<R, T>) {
      shifted = w.span_source_rows.data();
    } else {
      shifted = w.span_ring_rows.data();
    }
    for (std::size_t k = 0; k < vertical.taps; ++k) {
      shifted[k] = rows[k] + from;
    }
    vertical_pass(shifted, weights, vertical.taps, count, out + from);
  }
  void store_bands(const float* line, T* out) const {
    const std::size_t band = std::size_t{bands.across} * shape.channels;
    const std::size_t right = right_start() * shape.channels;
    store_row(line, band, out);
    store_row(line + right, band, out + right);
  }

  // Output rows [y0, y1): each column filtered down into a source-width line,
  // then the line filtered across. Needs no memory beyond two lines.
  void vertical_first(Workspace<T>& w, std::uint32_t y0, std::uint32_t y1) const {
    const std::size_t source_samples = shape.source_width * shape.channels;
    const std::size_t target_samples = shape.target_width * shape.channels;
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint64_t first = vertical.first[y];
      for (std::size_t k = 0; k < vertical.taps; ++k) {
        w.source_rows[k] = source(first + k);
      }
      const float* weights = vertical.weights.data() + std::size_t{y} * vertical.taps;
      T* out = image_row<T>(target, y % target.height());
      if (!whole_row(y)) {
        // Only the source columns the two bands reach.
        const std::size_t left_end =
            std::min<std::size_t>(shape.source_width, horizontal.first[bands.across - 1] + std::size_t{horizontal.taps});
        const std::size_t right_begin = horizontal.first[right_start()];
        vertical_span(w, w.source_rows.data(), weights, 0, left_end * shape.channels, w.source_line.data());
        vertical_span(w, w.source_rows.data(), weights, right_begin * shape.channels,
                      (shape.source_width - right_begin) * shape.channels, w.source_line.data());
        horizontal_bands(w.source_line.data(), w.target_line.data());
        store_bands(w.target_line.data(), out);
        continue;
      }
      vertical_pass(w.source_rows.data(), weights, vertical.taps, source_samples, w.source_line.data());
      horizontal_pass(w.source_line.data(), shape.channels, horizontal.first.data(), horizontal.weights.data(),
                      horizontal.taps, shape.target_width, w.target_line.data());
      store_row(w.target_line.data(), target_samples, out);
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
      const bool whole = whole_row(y);
      for (std::uint64_t r = first; r < first + taps; ++r) {
        float* slot = w.ring.data() + (r % taps) * stride;
        w.ring_rows[r - first] = slot;
        if (w.ring_holds[r % taps] == r && (w.ring_whole[r % taps] != 0 || !whole)) {
          continue;
        }
        const T* row = source(r);
        if constexpr (std::is_same_v<T, float>) {
          std::memcpy(w.source_line.data(), row, source_samples * sizeof(float));
        } else {
          widen_row(row, source_samples, w.source_line.data());
        }
        if (whole) {
          horizontal_pass(w.source_line.data(), shape.channels, horizontal.first.data(), horizontal.weights.data(),
                          horizontal.taps, shape.target_width, slot);
        } else {
          horizontal_bands(w.source_line.data(), slot);
        }
        w.ring_holds[r % taps] = r;
        w.ring_whole[r % taps] = whole ? 1 : 0;
      }
      const float* weights = vertical.weights.data() + std::size_t{y} * taps;
      T* out = image_row<T>(target, y % target.height());
      if (!whole) {
        const std::size_t band = std::size_t{bands.across} * shape.channels;
        vertical_span(w, w.ring_rows.data(), weights, 0, band, w.target_line.data());
        vertical_span(w, w.ring_rows.data(), weights, right_start() * shape.channels, band, w.target_line.data());
        store_bands(w.target_line.data(), out);
        continue;
      }
      vertical_pass(w.ring_rows.data(), weights, taps, target_samples, w.target_line.data());
      store_row(w.target_line.data(), target_samples, out);
    }
  }

  // Horizontal first with the filtered rows shared by every thread: source
  // row r filtered across into `slot`, as horizontal_first filters it.
  void filter_across(Workspace<T>& w, std::uint64_t r, float* slot) const {
    const std::size_t source_samples = shape.source_width * shape.channels;
    const T* row = source(r);
    if constexpr (std::is_same_v<T, float>) {
      std::memcpy(w.source_line.data(), row, source_samples * sizeof(float));
    } else {
      widen_row(row, source_samples, w.source_line.data());
    }
    horizontal_pass(w.source_line.data(), shape.channels, horizontal.first.data(), horizontal.weights.data(),
                    horizontal.taps, shape.target_width, slot);
  }
  // Output row y combined from its window's filtered rows (rows[k]: source
  // row vertical.first[y] + k), as horizontal_first combines it.
  void combine_down(Workspace<T>& w, std::uint32_t y, const float* const* rows) const {
    const std::size_t target_samples = shape.target_width * shape.channels;
    const float* weights = vertical.weights.data() + std::size_t{y} * vertical.taps;
    vertical_pass(rows, weights, vertical.taps, target_samples, w.target_line.data());
    store_row(w.target_line.data(), target_samples, image_row<T>(target, y % target.height()));
  }
};

// Source rows filtered across, shared by the threads of a streamed resize:
// source row r in slot r mod capacity, each filtered once however the
// batches' rows are shared out.
class FilteredRows {
 public:
  static std::optional<FilteredRows> allocate(std::size_t stride, std::uint32_t capacity) {
    FilteredRows rows;
    rows.stride_ = stride;
    rows.data_ = ScratchArray<float>::allocate(stride * capacity);
    rows.holds_ = ScratchArray<std::uint64_t>::allocate(capacity);
    if (!rows.data_.allocated() || !rows.holds_.allocated()) {
      return std::nullopt;
    }
    std::fill_n(rows.holds_.data(), capacity, std::numeric_limits<std::uint64_t>::max());
    rows.capacity_ = capacity;
    return rows;
  }
  float* slot(std::uint64_t r) { return data_.data() + (r % capacity_) * stride_; }
  bool holds(std::uint64_t r) const { return holds_[r % capacity_] == r; }
  void now_holds(std::uint64_t r) { holds_[r % capacity_] = r; }

 private:
  std::size_t stride_ = 0;
  std::uint32_t capacity_ = 0;
  ScratchArray<float> data_;
  ScratchArray<std::uint64_t> holds_;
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
    threads = usable_cores();
    const double worth = std::max(1.0, cost / kMinCostPerThread);
    threads = static_cast<unsigned>(std::min(static_cast<double>(threads), worth));
  }
  return std::max(1u, std::min(threads, rows));
}

// The weights, the pass order and the memory checks of one resize, shared by
// the whole-image and the streaming runs so both compute the same samples.
struct ResizePlan {
  Shape shape;
  AxisWeights horizontal;
  AxisWeights vertical;
  PassOrder order = PassOrder::VerticalFirst;
  std::uint64_t budget = 0;  // bytes left for working memory
  double cost = 0;
};

Result<ResizePlan> plan_resize(std::uint32_t source_width, std::uint32_t source_height, std::size_t channels,
                               std::uint32_t target_width, std::uint32_t target_height,
                               const ResampleOptions& options) {
  const Failure out_of_memory = general_failure(kMemoryLimitExceeded);
  const std::uint64_t horizontal_bound = lanczos_tap_bound(source_width, target_width);
  const std::uint64_t vertical_bound = lanczos_tap_bound(source_height, target_height);
  const std::uint64_t tables = table_bytes(target_width, horizontal_bound) + table_bytes(target_height, vertical_bound);
  if (tables > kMaxImageBytes) {
    return std::unexpected(out_of_memory);
  }
  auto horizontal = lanczos_weights(source_width, target_width);
  auto vertical = lanczos_weights(source_height, target_height);
  if (!horizontal || !vertical) {
    return std::unexpected(out_of_memory);
  }

  ResizePlan plan{.shape = Shape{.channels = channels,
                                 .source_width = source_width,
                                 .source_height = source_height,
                                 .target_width = target_width,
                                 .target_height = target_height,
                                 .horizontal_taps = horizontal->taps,
                                 .vertical_taps = vertical->taps},
                  .horizontal = std::move(*horizontal),
                  .vertical = std::move(*vertical),
                  .budget = kMaxImageBytes - tables};
  const Shape& shape = plan.shape;
  PassOrder order = options.order;
  if (order == PassOrder::Automatic) {
    // The ring of the horizontal-first order grows with the vertical window,
    // which a strong vertical shrink makes large; the other order never needs it.
    const bool ring_fits = shape.workspace_bytes(PassOrder::HorizontalFirst) <= plan.budget;
    order = ring_fits && shape.horizontal_first_cost() < shape.vertical_first_cost() ? PassOrder::HorizontalFirst
                                                                                     : PassOrder::VerticalFirst;
  }
  plan.order = order;
  plan.cost = order == PassOrder::HorizontalFirst ? shape.horizontal_first_cost() : shape.vertical_first_cost();
  if (shape.workspace_bytes(order) > plan.budget) {
    return std::unexpected(out_of_memory);
  }
  return plan;
}

template <class T>
Result<void> resample_samples(const RasterImage& source, RasterImage& target, const ResampleOptions& options) {
  const Failure out_of_memory = general_failure(kMemoryLimitExceeded);
  auto plan = plan_resize(source.width(), source.height(), source.channels(), target.width(), target.height(), options);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  const Shape& shape = plan->shape;
  const PassOrder order = plan->order;
  const std::uint64_t per_thread = shape.workspace_bytes(order);
  const auto threads = static_cast<unsigned>(
      std::min<std::uint64_t>(thread_count(options, plan->cost, target.height()), plan->budget / per_thread));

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

  const Job<T> job{ImageRowAccess<T>{source}, target, shape, plan->horizontal, plan->vertical};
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

// Decoded source rows in reach of the resampler: row r lives in slot r mod
// capacity. A decoding thread fills rows ahead while this thread filters the
// rows it has; each side waits only when the other is behind.
class RowRing {
 public:
  RowRing(std::size_t row_bytes, std::uint32_t capacity, std::uint32_t height)
      : row_bytes_(row_bytes), capacity_(capacity), height_(height) {}

  bool allocate() {
    storage_ = ScratchArray<std::uint8_t>::allocate(row_bytes_ * capacity_);
    return storage_.allocated();
  }
  std::uint8_t* slot(std::uint64_t row) { return storage_.data() + (row % capacity_) * row_bytes_; }

  // Decoding thread: every row of `source`, then its end checked.
  void fill(RowSource& source) {
    constexpr std::uint32_t kBand = 16;
    std::vector<std::uint8_t*> rows;
    rows.reserve(kBand);
    std::uint32_t next = 0;
    while (next < height_) {
      std::uint32_t end = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || next < released_ + capacity_; });
        if (stopped_) {
          return;
        }
        end = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({std::uint64_t{next} + kBand, height_, released_ + capacity_}));
      }
      rows.clear();
      for (std::uint32_t r = next; r < end; ++r) {
        rows.push_back(slot(r));
      }
      if (auto read = source.read_rows(rows); !read) {
        finish_with(read.error());
        return;
      }
      next = end;
      {
        std::lock_guard lock(mutex_);
        produced_ = next;
      }
      changed_.notify_all();
    }
    auto finished = source.finish();
    finish_with(finished ? std::optional<Failure>{} : std::optional<Failure>{finished.error()});
  }

  // Filtering thread: true once rows [0, end) are decoded; false when decoding failed.
  bool wait_for(std::uint64_t end) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return produced_ >= end || failure_.has_value(); });
    return produced_ >= end;
  }
  // Filtering thread: rows below `row` are no longer needed.
  void release_below(std::uint64_t row) {
    {
      std::lock_guard lock(mutex_);
      released_ = std::max(released_, row);
    }
    changed_.notify_all();
  }
  // Filtering thread: stop decoding (a failure of its own).
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }
  // After the decoding thread has ended.
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  void finish_with(std::optional<Failure> failure) {
    {
      std::lock_guard lock(mutex_);
      failure_ = std::move(failure);
      done_ = true;
    }
    changed_.notify_all();
  }

  std::size_t row_bytes_;
  std::uint32_t capacity_;
  std::uint32_t height_;
  ScratchArray<std::uint8_t> storage_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t produced_ = 0;
  std::uint64_t released_ = 0;
  bool stopped_ = false;
  bool done_ = false;
  std::optional<Failure> failure_;
};

template <class T>
struct RingRowAccess {
  RowRing* ring;
  const T* operator()(std::uint64_t y) const { return reinterpret_cast<const T*>(ring->slot(y)); }
};

// Rows the source could not be resized for are still decoded to the end, so a
// damaged file fails as it does when decoded whole, before the resize's own failure.
Failure drain_then(RowSource& source, Failure failure) {
  auto row = ScratchArray<std::uint8_t>::allocate(source.row_bytes());
  if (!row.allocated()) {
    return failure;
  }
  std::uint8_t* rows[] = {row.data()};
  for (std::uint32_t y = 0; y < source.height(); ++y) {
    if (auto read = source.read_rows(rows); !read) {
      return read.error();
    }
  }
  if (auto finished = source.finish(); !finished) {
    return finished.error();
  }
  return failure;
}

// `target` holds the result's rows, height rows in all: row y in target row
// y mod target.height().
template <class T>
Result<void> resample_streamed(RowSource& source, RasterImage& target, std::uint32_t height,
                               const ResampleOptions& options, const BatchFinished& finished, OuterBands bands = {}) {
  const Failure out_of_memory = general_failure(kMemoryLimitExceeded);
  auto plan = plan_resize(source.width(), source.height(), channel_count(source.layout()), target.width(), height,
                          options);
  if (!plan) {
    return std::unexpected(drain_then(source, plan.error()));
  }
  const Shape& shape = plan->shape;
  const AxisWeights& vertical = plan->vertical;
  // Rows are made a batch at a time, the batch's rows shared out among the
  // threads (each row is computed alone, so the samples do not depend on how
  // they are shared); the target ring must hold a whole batch.
  const std::uint32_t batch = std::max<std::uint32_t>(
      1, target.height() < height ? target.height() : std::min<std::uint32_t>(height, kStreamBatchRows));
  // The source rows each batch's window reaches.
  const auto window = [&](std::uint32_t y0) {
    const std::uint32_t y1 = std::min(height, y0 + batch);
    std::uint64_t lo = vertical.first[y0];
    std::uint64_t hi = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      lo = std::min<std::uint64_t>(lo, vertical.first[y]);
      hi = std::max<std::uint64_t>(hi, std::uint64_t{vertical.first[y]} + vertical.taps);
    }
    return std::pair{lo, hi};
  };
  std::uint64_t widest = shape.vertical_taps;
  for (std::uint32_t y = 0; y < height; y += batch) {
    const auto [lo, hi] = window(y);
    widest = std::max(widest, hi - lo);
  }
  // Horizontal first over whole rows: each source row is filtered across once
  // into rows every thread reads, when they fit in kStreamWorkspaceBytes (the
  // threads' own windows would filter the rows they share again and again).
  const std::size_t target_stride = row_floats(shape.target_width * shape.channels);
  const bool whole_rows = 2 * std::uint64_t{bands.down} >= height || 2 * std::uint64_t{bands.across} >= shape.target_width;
  const bool shared = plan->order == PassOrder::HorizontalFirst && whole_rows &&
                      widest * target_stride * sizeof(float) <= kStreamWorkspaceBytes;
  const std::uint64_t line_floats =
      row_floats(shape.source_width * shape.channels) +
      target_stride * (plan->order == PassOrder::HorizontalFirst && !shared ? 1 + shape.vertical_taps : 1);
  const auto by_memory =
      static_cast<unsigned>(std::max<std::uint64_t>(1, kStreamWorkspaceBytes / (line_floats * sizeof(float))));
  const unsigned threads = std::min({thread_count(options, plan->cost, height), batch, by_memory});
  std::vector<Workspace<T>> workspaces;
  for (unsigned k = 0; k < threads; ++k) {
    auto workspace = Workspace<T>::allocate(shape, plan->order, !shared);
    if (!workspace) {
      return std::unexpected(drain_then(source, out_of_memory));
    }
    workspaces.push_back(std::move(*workspace));
  }
  std::optional<FilteredRows> filtered;
  if (shared) {
    filtered = FilteredRows::allocate(target_stride, static_cast<std::uint32_t>(widest));
    if (!filtered) {
      return std::unexpected(drain_then(source, out_of_memory));
    }
  }
  // The source rows a batch reaches, plus room for the decoder to run ahead by a few bands.
  const auto capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(widest + 48, shape.source_height));
  RowRing ring(source.row_bytes(), capacity, source.height());
  if (!ring.allocate()) {
    return std::unexpected(drain_then(source, out_of_memory));
  }

  std::thread decoder;
  try {
    decoder = std::thread([&] { ring.fill(source); });
  } catch (const std::system_error&) {
    return std::unexpected(drain_then(source, out_of_memory));
  }
  // The threads that make the batches' rows, started once for the whole resize.
  std::optional<WorkCrew> own_crew;
  if (options.crew == nullptr && threads > 1) {
    own_crew.emplace(threads);
  }
  WorkCrew* crew = options.crew != nullptr ? options.crew : own_crew ? &*own_crew : nullptr;
  const Job<T, RingRowAccess<T>> job{RingRowAccess<T>{&ring}, target, shape, plan->horizontal, plan->vertical, bands};
  bool complete = true;
  bool stopped = false;
  std::vector<std::uint64_t> unfiltered;
  unfiltered.reserve(widest);
  for (std::uint32_t y0 = 0; y0 < height; y0 += batch) {
    const std::uint32_t y1 = std::min(height, y0 + batch);
    if (options.stop.stop_requested()) {
      complete = false;
      stopped = true;
      break;
    }
    const auto [lo, hi] = window(y0);
    if (!ring.wait_for(hi)) {
      complete = false;
      break;
    }
    const auto make = [&](unsigned stripe, std::uint32_t from, std::uint32_t to) {
      if (plan->order == PassOrder::HorizontalFirst) {
        job.horizontal_first(workspaces[stripe], y0 + from, y0 + to);
      } else {
        job.vertical_first(workspaces[stripe], y0 + from, y0 + to);
      }
    };
    // work(part) for `count` parts, each with a workspace of its own.
    const auto share = [&](unsigned count, const WorkCrew::Part& work) {
      if (count > 1 && crew != nullptr) {
        crew->run(count, work);
      } else {
        for (unsigned part = 0; part < count; ++part) {
          work(part);
        }
      }
    };
    if (shared) {
      // The window's rows not yet filtered, filtered at once; then the batch's rows combined from them.
      FilteredRows& rows = *filtered;
      unfiltered.clear();
      for (std::uint64_t r = lo; r < hi; ++r) {
        if (!rows.holds(r)) {
          unfiltered.push_back(r);
        }
      }
      const auto count = static_cast<std::uint32_t>(unfiltered.size());
      const unsigned filtering = std::min<unsigned>(threads, count);
      share(filtering, [&](unsigned part) {
        for (std::uint32_t k = band_start(count, filtering, part); k < band_start(count, filtering, part + 1); ++k) {
          job.filter_across(workspaces[part], unfiltered[k], rows.slot(unfiltered[k]));
        }
      });
      for (const std::uint64_t r : unfiltered) {
        rows.now_holds(r);
      }
      const unsigned combining = std::min(threads, y1 - y0);
      share(combining, [&](unsigned part) {
        Workspace<T>& w = workspaces[part];
        for (std::uint32_t y = y0 + band_start(y1 - y0, combining, part);
             y < y0 + band_start(y1 - y0, combining, part + 1); ++y) {
          for (std::size_t k = 0; k < vertical.taps; ++k) {
            w.ring_rows[k] = rows.slot(std::uint64_t{vertical.first[y]} + k);
          }
          job.combine_down(w, y, w.ring_rows.data());
        }
      });
    } else {
      share(threads, [&](unsigned stripe) {
        make(stripe, band_start(y1 - y0, threads, stripe), band_start(y1 - y0, threads, stripe + 1));
      });
    }
    ring.release_below(y1 < height ? window(y1).first : source.height());
    if (finished) {
      finished(target, y0, y1);
    }
  }
  if (!complete) {
    ring.stop();
  }
  if (decoder.joinable()) {
    decoder.join();
  }
  if (stopped) {
    return std::unexpected(general_failure(kStoppedOnRequest));
  }
  if (ring.failure()) {
    return std::unexpected(*ring.failure());
  }
  return {};
}

}  // namespace

Result<void> read_rows_ahead(RowSource& source, std::uint32_t batch, const RowsRead& rows, std::stop_token stop) {
  const std::uint32_t height = source.height();
  batch = std::max<std::uint32_t>(1, batch);
  // Room for the decoder to run a few batches ahead.
  constexpr std::uint64_t kBatchesAhead = 4;
  const auto capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(height, batch * kBatchesAhead));
  RowRing ring(source.row_bytes(), std::max<std::uint32_t>(1, capacity), height);
  if (!ring.allocate()) {
    return std::unexpected(drain_then(source, general_failure(kMemoryLimitExceeded)));
  }
  std::thread decoder;
  try {
    decoder = std::thread([&] { ring.fill(source); });
  } catch (const std::system_error&) {
    return std::unexpected(drain_then(source, general_failure(kMemoryLimitExceeded)));
  }
  std::vector<const std::uint8_t*> pointers;
  bool complete = true;
  bool stopped = false;
  for (std::uint32_t y0 = 0; y0 < height; y0 += batch) {
    const std::uint32_t y1 = std::min(height, y0 + batch);
    if (stop.stop_requested()) {
      complete = false;
      stopped = true;
      break;
    }
    if (!ring.wait_for(y1)) {
      complete = false;
      break;
    }
    pointers.clear();
    for (std::uint32_t y = y0; y < y1; ++y) {
      pointers.push_back(ring.slot(y));
    }
    rows(pointers, y0);
    ring.release_below(y1);
  }
  if (!complete) {
    ring.stop();
  }
  decoder.join();
  if (stopped) {
    return std::unexpected(general_failure(kStoppedOnRequest));
  }
  if (ring.failure()) {
    return std::unexpected(*ring.failure());
  }
  return {};
}

namespace {

// Each row of a batch told to `finished` in turn.
BatchFinished row_by_row(const RowsFinished& finished) {
  if (!finished) {
    return {};
  }
  return [&finished](const RasterImage& target, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t y = from; y < to; ++y) {
      finished(target, y + 1);
    }
  };
}

}  // namespace

Result<void> lanczos_resample_rows(RowSource& source, RasterImage& target, ResampleOptions options,
                                   const RowsFinished& rows_finished) {
  const BatchFinished finished = row_by_row(rows_finished);
  if (source.width() == 0 || source.height() == 0 || target.empty() || source.layout() != target.layout()) {
    return std::unexpected(general_failure("Resampling needs two non-empty images of one layout"));
  }
  switch (sample_type(source.layout())) {
    case SampleType::U8: return resample_streamed<std::uint8_t>(source, target, target.height(), options, finished);
    case SampleType::U16: return resample_streamed<std::uint16_t>(source, target, target.height(), options, finished);
    case SampleType::F32: return resample_streamed<float>(source, target, target.height(), options, finished);
  }
  return std::unexpected(general_failure("Unknown pixel layout"));
}

Result<void> lanczos_resample_rows_into(RowSource& source, RasterImage& ring, std::uint32_t height,
                                        const RowsFinished& finished, OuterBands bands, std::stop_token stop) {
  return lanczos_resample_batches_into(source, ring, height, row_by_row(finished), bands,
                                       ResampleOptions{.stop = std::move(stop)});
}

Result<void> lanczos_resample_batches_into(RowSource& source, RasterImage& ring, std::uint32_t height,
                                           const BatchFinished& finished, OuterBands bands,
                                           const ResampleOptions& options) {
  if (source.width() == 0 || source.height() == 0 || ring.empty() || height == 0 ||
      source.layout() != ring.layout()) {
    return std::unexpected(general_failure("Resampling needs two non-empty images of one layout"));
  }
  if (bands.across == 0) {
    // No pixel of the middle rows wanted: keep one each side, simpler than none.
    bands.across = 1;
  }
  switch (sample_type(source.layout())) {
    case SampleType::U8: return resample_streamed<std::uint8_t>(source, ring, height, options, finished, bands);
    case SampleType::U16: return resample_streamed<std::uint16_t>(source, ring, height, options, finished, bands);
    case SampleType::F32: return resample_streamed<float>(source, ring, height, options, finished, bands);
  }
  return std::unexpected(general_failure("Unknown pixel layout"));
}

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
