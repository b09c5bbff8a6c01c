#include "bleed/compose/bleed_job.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "base/log.hpp"

#include "bleed/formats/format_table.hpp"
#include "bleed/resample/resample.hpp"
#include "bleed/write/byte_sink.hpp"

namespace orlavo::bleed {

namespace {

// What the file records about the print: its bleed on each side of the trim,
// and the output's options.
void record_print(PreparedImage& prepared, const BleedJob& job, std::uint32_t width, std::uint32_t height) {
  prepared.jpeg_quality = job.jpeg_quality;
  prepared.jpeg_subsampling = job.jpeg_subsampling;
  const BleedLayout& layout = job.layout;
  if (!job.trim && !layout.right_bleed && !layout.bottom_bleed) {
    return;
  }
  const std::uint32_t shown_width = layout.shown_width != 0 ? layout.shown_width : job.image_width;
  const std::uint32_t shown_height = layout.shown_height != 0 ? layout.shown_height : job.image_height;
  const Rect trim = job.trim.value_or(Rect{layout.horizontal_bleed, layout.vertical_bleed, shown_width, shown_height});
  prepared.bleed_x = trim.x;
  prepared.bleed_y = trim.y;
  prepared.bleed_right = width - trim.x - trim.width;
  prepared.bleed_bottom = height - trim.y - trim.height;
}

}  // namespace

Result<PreparedImage> build_bleed_image(BleedJob job) {
  auto image = exact_resize_rows(*job.source, job.image_width, job.image_height);
  if (!image) {
    return std::unexpected(image.error());
  }
  if (job.after_resize) {
    job.after_resize(image->width(), image->height());
  }
  auto canvas = compose_bleed(*image, job.layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  const std::uint32_t width = canvas->width();
  const std::uint32_t height = canvas->height();
  PreparedImage prepared{.image = std::move(*canvas),
                         .dpi = job.dpi,
                         .bleed_x = job.layout.horizontal_bleed,
                         .bleed_y = job.layout.vertical_bleed,
                         .icc_profile = std::move(job.icc_profile)};
  record_print(prepared, job, width, height);
  return prepared;
}

namespace {

// What an exception on the save path is answered with.
Failure not_enough_memory() { return general_failure("Not enough memory"); }
Failure failure_of(const std::exception& thrown) {
  if (dynamic_cast<const std::bad_alloc*>(&thrown) != nullptr) {
    return not_enough_memory();
  }
  return general_failure(thrown.what());
}

// The work's answer, or the failure of what it threw.
template <class Work>
Result<SaveResult> guarded(const Work& work) {
  try {
    return work();
  } catch (const std::exception& thrown) {
    return std::unexpected(failure_of(thrown));
  }
}

Failure save_cancelled() { return general_failure(kSaveCancelled); }

// The answer of a save whose stop may have been requested: once it was, any
// failure on the way is the cancel (the file was abandoned).
Result<SaveResult> answer(Result<SaveResult> saved, const std::stop_token& stop) {
  if (!saved && stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  return saved;
}

// Rows done told to the job's on_rows, from whichever thread: in steps of
// about 1 % of the total and the last row, each count above the one before.
class ProgressTeller {
 public:
  ProgressTeller(const BleedJob::SaveProgress& progress, std::uint32_t total)
      : told_(progress.on_rows), total_(total), step_(std::max<std::uint32_t>(1, total / 100)),
        next_(std::min(step_, total)) {}

  void rows(std::uint32_t done) {
    if (!told_ || total_ == 0 || done < next_.load(std::memory_order_relaxed)) {
      return;
    }
    const std::lock_guard lock(mutex_);
    done = std::min(done, total_);
    if (done < next_.load(std::memory_order_relaxed)) {
      return;
    }
    next_.store(done == total_ ? std::uint64_t{total_} + 1 : std::min(std::uint64_t{done} + step_, std::uint64_t{total_}),
                std::memory_order_relaxed);
    told_(done, total_);
  }

 private:
  const std::function<void(std::uint32_t, std::uint32_t)>& told_;
  std::uint32_t total_;
  std::uint32_t step_;
  std::atomic<std::uint64_t> next_;
  std::mutex mutex_;
};

// Canvas rows held at once when the encoder reads them as they are made: room
// for a PNG row group (about 64 KiB of rows, and the row above it) and for
// the two threads to run apart a little.
std::uint32_t ring_rows(std::size_t row_bytes, std::uint32_t canvas_height) {
  const std::size_t group = std::max<std::size_t>(1, 65535 / (row_bytes + 1));
  return static_cast<std::uint32_t>(std::min<std::size_t>(canvas_height, std::max<std::size_t>(128, 3 * group + 2)));
}

// The canvas of a plain print: the stretched bleed, even on both sides, the
// whole picture shown, the cut at its edge and the marks drawn. Other fills
// and geometries compose the whole canvas.
bool plain_print(const BleedJob& job) {
  const BleedLayout& l = job.layout;
  return l.fill.mode == FillMode::Stretch && !l.right_bleed && !l.bottom_bleed && l.cut_x == 0 && l.cut_y == 0 &&
         (l.shown_width == 0 || l.shown_width == job.image_width) &&
         (l.shown_height == 0 || l.shown_height == job.image_height) && !l.trim && l.marks && !job.trim;
}

bool streams_into_ring(const BleedJob& job, const SaveTarget& target, PixelLayout layout) {
  return plain_print(job) && !target.resolution_png && target.format->encodes_rows_as_ready &&
         (layout == PixelLayout::Gray8 || layout == PixelLayout::Rgb8) && job.image_width > 0 && job.image_height > 0;
}

// The canvas composed a picture row at a time into a ring of canvas rows
// while the saver encodes them into the file on a second thread; the ring's
// rows are reused once the encoder released them.
Result<SaveResult> save_through_ring(BleedJob& job, const SaveTarget& target) {
  RowSource& source = *job.source;
  const BleedLayout& bleed = job.layout;
  const std::uint64_t canvas_width = job.image_width + 2 * std::uint64_t{bleed.horizontal_bleed};
  const std::uint64_t canvas_height64 = job.image_height + 2 * std::uint64_t{bleed.vertical_bleed};
  if (canvas_width > 0xFFFFFFFFu || canvas_height64 > 0xFFFFFFFFu) {
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(general_failure(kCanvasTooLarge));
  }
  const auto canvas_height = static_cast<std::uint32_t>(canvas_height64);
  const PixelLayout layout = source.layout();
  const std::size_t row_bytes = canvas_width * bytes_per_pixel(layout);
  auto ring = RasterImage::create(static_cast<std::uint32_t>(canvas_width), ring_rows(row_bytes, canvas_height), layout);
  if (!ring) {
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(ring.error());
  }
  const std::uint32_t slots = ring->height();
  const std::stop_token& stop = job.progress.stop;
  ProgressTeller progress(job.progress, canvas_height);
  RowsReady ready(canvas_height);
  ready.on_release([&](std::uint32_t encoded) { progress.rows(encoded); });
  const ImageRows rows(*ring, canvas_height, ready);
  const PrintFacts facts{.dpi = job.dpi,
                         .bleed_x = bleed.horizontal_bleed,
                         .bleed_y = bleed.vertical_bleed,
                         .icc_profile = job.icc_profile,
                         .jpeg_quality = job.jpeg_quality,
                         .jpeg_subsampling = job.jpeg_subsampling,
                         .stop = stop};

  std::optional<Result<SaveResult>> saved;
  std::jthread saver;
  try {
    saver = std::jthread([&] { saved = guarded([&] { return save_image_rows(target, rows, facts); }); });
  } catch (const std::system_error&) {
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(not_enough_memory());
  }
  // Whatever is thrown here, the saver is told the rows will not come before it is waited for.
  try {

  // Each canvas row goes into its slot once the encoder is done with the row
  // that was there; the last row is published only once the source has been
  // read to its end and found whole.
  std::uint32_t next_row = 0;
  bool abandoned = false;
  const auto put_canvas_rows = [&](const std::uint8_t* picture_row, std::uint32_t end) {
    for (; next_row < end && !abandoned; ++next_row) {
      if (stop.stop_requested()) {
        abandoned = true;  // the resize stops at its next row
        break;
      }
      if (next_row >= slots && !ready.wait_released(next_row + 1 - slots)) {
        abandoned = true;  // the saver failed: the source is still read to its end
        break;
      }
      compose_canvas_row(ring->row(next_row % slots), next_row, picture_row, job.image_width, job.image_height,
                         layout, bleed);
      ready.publish(std::min(next_row + 1, canvas_height - 1));
    }
  };
  const std::uint32_t vb = bleed.vertical_bleed;
  const std::uint32_t last_picture_row = job.image_height - 1;
  auto resized = resize_rows_each(source, job.image_width, job.image_height,
                                  [&](const std::uint8_t* picture_row, std::uint32_t y) {
                                    // The top bleed and this row; after the last, the bottom bleed.
                                    put_canvas_rows(picture_row, y == last_picture_row ? canvas_height : vb + y + 1);
                                  }, stop);
  if (!resized || stop.stop_requested()) {
    ready.fail();
    saver.join();
    return answer(std::unexpected(resized ? save_cancelled() : resized.error()), stop);
  }
  if (job.after_resize) {
    job.after_resize(job.image_width, job.image_height);
  }
  log_info(kEngineLogTarget,
           fmt::format("Final image size is {}x{}. bh={} bv={}", canvas_width, canvas_height,
                       2 * std::uint64_t{bleed.horizontal_bleed}, 2 * std::uint64_t{bleed.vertical_bleed}));
  } catch (const std::exception& thrown) {
    ready.fail();
    saver.join();
    return std::unexpected(failure_of(thrown));
  }
  ready.publish(canvas_height);
  saver.join();
  return answer(std::move(*saved), stop);
}

}  // namespace

Result<SaveResult> save_bleed_image(BleedJob job, std::string_view source_path, const SaveTarget& target) {
  RowSource& source = *job.source;
  const std::stop_token stop = job.progress.stop;
  if (stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  if (auto refused = resolution_refusal(target, job.dpi)) {
    // A source that cannot be decoded fails with its own text first.
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(*refused);
  }
  if (streams_into_ring(job, target, source.layout())) {
    return save_through_ring(job, target);
  }
  auto canvas = BleedCanvas::create(job.image_width, job.image_height, source.layout(), job.layout);
  if (!canvas) {
    // A source that cannot be decoded fails with its own text first.
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(canvas.error());
  }
  const std::uint32_t canvas_height = canvas->height();
  if (FillPlan::needs_picture(job.layout.fill)) {
    // A picture cut from a larger image is read here at the size shown, uncut.
    const BleedLayout& l = job.layout;
    const std::uint32_t shown_width = l.shown_width != 0 ? l.shown_width : job.image_width;
    const std::uint32_t shown_height = l.shown_height != 0 ? l.shown_height : job.image_height;
    auto plan = prepare_fill_from_source(l.fill, std::string(source_path), canvas->width(), canvas_height,
                                         {l.horizontal_bleed, l.vertical_bleed, l.horizontal_bleed + shown_width,
                                          l.vertical_bleed + shown_height});
    if (!plan) {
      return std::unexpected(plan.error());
    }
    if (stop.stop_requested()) {
      return std::unexpected(save_cancelled());
    }
    canvas->use_fill(std::move(*plan));
  }
  ProgressTeller progress(job.progress, canvas_height);
  auto ready = std::make_shared<RowsReady>(canvas_height);
  // The saver holds the canvas from the start and keeps it until every row is
  // composed or composing failed (save_prepared_image waits for that).
  PreparedImage prepared{.image = canvas->take_while_composing(),
                         .dpi = job.dpi,
                         .bleed_x = job.layout.horizontal_bleed,
                         .bleed_y = job.layout.vertical_bleed,
                         .icc_profile = std::move(job.icc_profile),
                         .rows_ready = ready};
  record_print(prepared, job, prepared.image.width(), canvas_height);
  BleedCanvas& composer = *canvas;

  std::optional<Result<SaveResult>> saved;
  const auto save = [&] { saved = guarded([&] { return save_prepared_image(target, std::move(prepared), stop); }); };
  std::jthread saver;
  try {
    saver = std::jthread(save);
  } catch (const std::system_error&) {
    // No second thread: the rows are all there before saving starts.
  }
  // Whatever is thrown here, the saver is told the rows will not come before it is waited for.
  try {

  // The last rows are published only once the source has been read to its end
  // and found whole, so the saver never finishes a file the source fails.
  auto image = exact_resize_rows(source, job.image_width, job.image_height,
                                 [&](const RasterImage& resized, std::uint32_t rows) {
                                   const std::uint32_t finished = composer.compose_rows(resized, rows);
                                   ready->publish(std::min(finished, canvas_height - 1));
                                   progress.rows(std::min(finished, canvas_height - 1));
                                 }, stop);
  if (!image || stop.stop_requested()) {
    ready->fail();
    if (saver.joinable()) {
      saver.join();
    }
    return answer(std::unexpected(image ? save_cancelled() : image.error()), stop);
  }
  if (job.after_resize) {
    job.after_resize(image->width(), image->height());
  }
  composer.log_size();
  } catch (const std::exception& thrown) {
    ready->fail();
    if (saver.joinable()) {
      saver.join();
    }
    return std::unexpected(failure_of(thrown));
  }
  ready->publish(canvas_height);
  progress.rows(canvas_height);
  if (saver.joinable()) {
    saver.join();
  } else {
    save();
  }
  return answer(std::move(*saved), stop);
}

}  // namespace orlavo::bleed
