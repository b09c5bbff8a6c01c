#include "bleed/compose/bleed_job.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <exception>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/cores.hpp"
#include "base/log.hpp"
#include "base/work_crew.hpp"

#include "bleed/colour/cmyk_converter.hpp"

#include "bleed/compose/fill_from_source.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/formats/pdf_pages.hpp"
#include "bleed/image/rgb8_conversion.hpp"
#include "bleed/resample/resample.hpp"
#include "bleed/write/byte_sink.hpp"

namespace orlavo::bleed {

namespace {

// What an exception on the save path is answered with.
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

// The answer of a save whose stop may have been requested: once it was, any
// failure on the way is the cancel (the file was abandoned).
Result<SaveResult> answer(Result<SaveResult> saved, const std::stop_token& stop) {
  if (!saved && stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  return saved;
}

// How the save's one bar is shared between preparing a fill from the picture
// and the canvas rows: the preparation comes first, in as many steps as its
// share of the rows asks. Measured on a 14400 × 10800 print from a
// 6000 × 4000 JPEG: the content fill took 44 s of a 44.6 s save; reading the
// picture's outer bands about 0.15 s of 0.54 s.
struct SaveBarShares {
  double content_fill = 0.9;  // of the whole bar, the content fill's preparation
  double edge_fill = 0.3;     // a fill that reads the picture's edges alone (the edge's mean colour)
};
constexpr SaveBarShares kSaveBar{};

// The bar's steps of preparing `fill` for a canvas of `canvas_rows` rows.
std::uint32_t preparation_steps(const BleedFill& fill, std::uint32_t canvas_rows) {
  if (!FillPlan::needs_picture(fill)) {
    return 0;
  }
  const double share = fill.mode == FillMode::Content ? kSaveBar.content_fill : kSaveBar.edge_fill;
  const double steps = std::round(canvas_rows * share / (1 - share));
  return static_cast<std::uint32_t>(std::min<double>(steps, std::numeric_limits<std::uint32_t>::max() - canvas_rows));
}

// The save's steps told to the job's on_rows, from whichever thread: the
// fill's preparation first (its share of `prepared` steps), then the canvas
// rows done after them, in steps of about 1 % of the total and the last,
// each count above the one before.
class ProgressTeller {
 public:
  ProgressTeller(const BleedJob::SaveProgress& progress, std::uint32_t total, std::uint32_t prepared = 0)
      : told_(progress.on_rows), prepared_(prepared), total_(total + prepared),
        step_(std::max<std::uint32_t>(1, total_ / 100)), next_(std::min(step_, total_)) {}

  void rows(std::uint32_t done) { tell(prepared_ + std::min(done, total_ - prepared_)); }
  // The share of the fill's preparation done (0 to 1).
  void preparation(double share) {
    tell(static_cast<std::uint32_t>(std::clamp(share, 0.0, 1.0) * prepared_));
  }

 private:
  void tell(std::uint32_t done) {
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

  const std::function<void(std::uint32_t, std::uint32_t)>& told_;
  std::uint32_t prepared_;
  std::uint32_t total_;
  std::uint32_t step_;
  std::atomic<std::uint64_t> next_;
  std::mutex mutex_;
};

}  // namespace

Result<PreparedImage> build_bleed_image(BleedJob job) {
  const std::stop_token stop = job.progress.stop;
  if (stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  if (job.progress.on_rows) {
    job.progress.on_rows(0, 0);
  }
  // The canvas is composed once the picture is whole (a fill may read all of
  // it): the resampled rows stand for the canvas rows until then, the last
  // row told once the canvas is made.
  const auto size = BleedCanvas::size_of(job.image_width, job.image_height, job.layout);
  const std::uint32_t canvas_height = size ? size->height : 0;
  ProgressTeller progress(job.progress, canvas_height);
  const std::uint32_t image_height = job.image_height;
  const auto resized_rows = [&](const RasterImage&, std::uint32_t rows) {
    if (image_height == 0 || canvas_height == 0) {
      return;
    }
    const auto share = static_cast<std::uint32_t>(std::uint64_t{rows} * canvas_height / image_height);
    progress.rows(std::min(share, canvas_height - 1));
  };
  auto image = exact_resize_rows(*job.source, job.image_width, job.image_height,
                                 job.progress.on_rows ? RowsFinished(resized_rows) : RowsFinished{}, stop);
  if (!image || stop.stop_requested()) {
    return std::unexpected(stop.stop_requested() ? save_cancelled() : image.error());
  }
  if (job.after_resize) {
    job.after_resize(image->width(), image->height());
  }
  auto canvas = compose_bleed(*image, job.layout);
  if (!canvas) {
    return std::unexpected(canvas.error());
  }
  if (stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  progress.rows(canvas_height);
  return PreparedImage{.image = std::move(*canvas), .record = std::move(job.record)};
}

namespace {

// Canvas rows held at once when the encoder reads them as they are made: room
// for a PNG row group (about 64 KiB of rows, and the row above it), for the
// two threads to run apart a little, and for each of the encoder's threads to
// compress its own JPEG segment (128 rows and a batch of 16) or PNG section at
// once, within kParallelRingBytes.
constexpr std::size_t kParallelRingBytes = std::size_t{24} << 20;
constexpr std::size_t kSegmentRows = 128;
std::uint32_t ring_rows(std::size_t row_bytes, std::uint32_t canvas_height) {
  const std::size_t group = std::max<std::size_t>(1, 65535 / (row_bytes + 1));
  const std::size_t parallel = std::min<std::size_t>(kSegmentRows * usable_cores() + 16,
                                                     kParallelRingBytes / std::max<std::size_t>(1, row_bytes));
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(canvas_height, std::max<std::size_t>({128, 3 * group + 2, parallel})));
}

// Whether the save goes through a ring of canvas rows: the file's format
// encodes rows as they are finished, and there is a picture to lay out.
bool streams_into_ring(const BleedJob& job, const SaveTarget& target) {
  const BleedLayout& l = job.layout;
  const std::uint32_t shown_width = l.shown_width != 0 ? l.shown_width : job.image_width;
  const std::uint32_t shown_height = l.shown_height != 0 ? l.shown_height : job.image_height;
  return !target.resolution_png && target.format->encodes_rows_as_ready && job.image_width > 0 &&
         job.image_height > 0 && shown_width > 0 && shown_height > 0;
}

// Canvas rows converted into print colour at once, split between threads.
constexpr std::uint32_t kConvertedRowsAtOnce = 32;
// Canvas rows first to end converted into the file's ring of CMYK rows,
// shared out on the crew. Each of its threads keeps one row of samples laid
// on white (at most 8 bytes a pixel) for the save: memory a small part of the
// canvas rows held. Each row is converted alone: the same bytes on any
// number of threads.
void convert_rows(const CmykConverter& converter, const BleedCanvas& canvas, RasterImage& ring, std::uint32_t first,
                  std::uint32_t end, std::uint32_t width, WorkCrew& crew) {
  const std::uint32_t slots = ring.height();
  const std::uint32_t count = end - first;
  const unsigned parts = std::min(crew.size(), std::max(count, 1u));
  crew.run(parts, [&](unsigned part) {
    for (std::uint32_t y = first + band_start(count, parts, part); y < first + band_start(count, parts, part + 1);
         ++y) {
      converter.convert(canvas.row(y), ring.row(y % slots), width);
    }
  });
}

// The fill laid out as the job asks, worked out from the source first where
// the fill needs the picture.
Result<FillPlan> plan_fill(const BleedJob& job, std::string_view source_path, std::uint32_t canvas_width,
                           std::uint32_t canvas_height, ProgressTeller* progress = nullptr) {
  const BleedLayout& l = job.layout;
  if (!FillPlan::needs_picture(l.fill)) {
    return FillPlan(l.fill);
  }
  // A picture cut from a larger image: its bands are those of the cut.
  const std::uint32_t shown_width = l.shown_width != 0 ? l.shown_width : job.image_width;
  const std::uint32_t shown_height = l.shown_height != 0 ? l.shown_height : job.image_height;
  return prepare_fill_from_source(l.fill, std::string(source_path), canvas_width, canvas_height,
                                  {l.horizontal_bleed, l.vertical_bleed, shown_width, shown_height},
                                  {job.image_width, job.image_height, l.cut_x, l.cut_y}, job.progress.stop,
                                  progress != nullptr ? FillShare([progress, &job](double share) {
                                    // Nothing more is told once the save is being stopped.
                                    if (!job.progress.stop.stop_requested()) {
                                      progress->preparation(share);
                                    }
                                  })
                                                      : FillShare{});
}

// The canvas composed a picture row at a time into a ring of canvas rows
// while the saver encodes them into the file on a second thread. The saver
// reads the ring itself when the canvas is 8-bit gray or RGB; other layouts
// are narrowed a row at a time, as the whole canvas would be, into a ring of
// the file's rows. A ring's rows are reused once the saver released them.
Result<SaveResult> save_through_ring(BleedJob& job, std::string_view source_path, const SaveTarget& target) {
  RowSource& source = *job.source;
  const BleedLayout& bleed = job.layout;
  const std::stop_token& stop = job.progress.stop;
  // Before any row: a source that cannot be decoded fails with its own text first.
  const auto refuse = [&](Failure failure) -> Result<SaveResult> {
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(std::move(failure));
  };
  const auto size = BleedCanvas::size_of(job.image_width, job.image_height, bleed);
  if (!size) {
    return refuse(general_failure(kCanvasTooLarge));
  }
  const std::uint32_t canvas_width = size->width;
  const std::uint32_t canvas_height = size->height;
  ProgressTeller progress(job.progress, canvas_height, preparation_steps(bleed.fill, canvas_height));
  auto fill = plan_fill(job, source_path, canvas_width, canvas_height, &progress);
  if (!fill) {
    return std::unexpected(fill.error());
  }
  if (stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  const PixelLayout layout = source.layout();
  // Print colour: the rows turned into the condition's CMYK (four 8-bit
  // samples in rows of layout Rgba8), or a PDF/X-4 of the picture's own
  // colours recording the profile they are in.
  std::optional<CmykConverter> converter;
  if (job.colour) {
    record_print_colour(job.record, *job.colour);
    if (job.colour->cmyk) {
      auto made = CmykConverter::create(job.record.icc_profile, layout, job.colour->condition, job.colour->intent);
      if (!made) {
        return refuse(made.error());
      }
      converter = std::move(*made);
      job.record.icc_profile = job.colour->condition.profile;
    } else {
      job.record.icc_profile = picture_profile(job.record.icc_profile, layout);
    }
  }
  const PixelLayout file_layout = converter ? PixelLayout::Rgba8 : gray8_or_rgb8_of(layout);
  const bool direct = !converter && file_layout == layout;
  const std::uint32_t encoder_rows = ring_rows(std::size_t{canvas_width} * bytes_per_pixel(file_layout), canvas_height);
  const std::uint32_t fill_rows = BleedCanvas::rows_for_fill(job.image_width, job.image_height, bleed, *fill);
  // Converted rows go over in batches, split between threads: the canvas
  // holds a batch beyond the fill's look-ahead.
  // Picture rows come a batch at a time as well, each batch written into
  // the canvas at once: the canvas holds a batch beyond the rows it must keep.
  const std::uint32_t batch_rows = converter ? kConvertedRowsAtOnce : 1;
  const std::uint64_t composed_rows = kPictureRowsAtOnce;
  const std::uint32_t canvas_rows =
      direct ? static_cast<std::uint32_t>(
                   std::min<std::uint64_t>(canvas_height, std::uint64_t{encoder_rows} + fill_rows + composed_rows - 1))
             : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                   canvas_height, std::uint64_t{fill_rows} + std::max<std::uint64_t>(batch_rows, composed_rows) - 1));
  auto canvas = BleedCanvas::create(job.image_width, job.image_height, layout, bleed, canvas_rows);
  if (!canvas) {
    return refuse(canvas.error());
  }
  canvas->use_fill(std::move(*fill));
  std::optional<RasterImage> narrowed;
  if (!direct) {
    auto made = RasterImage::create(canvas_width, encoder_rows, file_layout);
    if (!made) {
      return refuse(made.error());
    }
    narrowed = std::move(*made);
  }
  const RasterImage& held = direct ? canvas->memory() : *narrowed;
  const std::uint32_t slots = held.height();
  RowsReady ready(canvas_height);
  ready.on_release([&](std::uint32_t encoded) { progress.rows(encoded); });
  const ImageRows rows(held, canvas_height, ready);

  // The threads that make, place and convert the rows, kept for the whole
  // save: one processor fewer than given, which the source's decoding thread
  // has to itself (it is the one part on a single thread; measured, the
  // save is faster so on 2 and on 8 processors).
  WorkCrew crew(std::max(1u, usable_cores() - 1));
  std::optional<Result<SaveResult>> saved;
  std::jthread saver;
  try {
    saver = std::jthread([&] { saved = guarded([&] { return save_image_rows(target, rows, job.record, stop); }); });
  } catch (const std::system_error&) {
    return refuse(not_enough_memory());
  }
  // Whatever is thrown here, the saver is told the rows will not come before it is waited for.
  try {

  // Rows below `end` may go into the saver's ring once it is done with the
  // rows held there before.
  const auto saver_done_before = [&](std::uint32_t end) { return end <= slots || ready.wait_released(end - slots); };
  // The canvas's own ring: the saver's when direct; otherwise its rows are
  // narrowed as soon as they are final, so only the fill's look-ahead is held.
  std::uint32_t handed = 0;  // canvas rows handed to the saver
  // The final rows handed over; the last row only once the source has been
  // read to its end and found whole.
  const auto hand_over = [&](std::uint32_t final_rows, bool all = false) {
    if (converter) {
      // A batch at a time; the rest once the canvas needs its room, or at the last row.
      while (handed < final_rows && (all || final_rows - handed >= batch_rows || final_rows == canvas_height)) {
        const std::uint32_t end = std::min(final_rows, handed + batch_rows);
        if (stop.stop_requested() || !saver_done_before(end)) {
          return false;
        }
        convert_rows(*converter, *canvas, *narrowed, handed, end, canvas_width, crew);
        handed = end;
        ready.publish(std::min(handed, canvas_height - 1));
      }
      return true;
    }
    for (; !direct && handed < final_rows; ++handed) {
      if (stop.stop_requested() || !saver_done_before(handed + 1)) {
        return false;
      }
      row_to_gray8_or_rgb8(canvas->row(handed), narrowed->row(handed % slots), canvas_width, layout);
      ready.publish(std::min(handed + 1, canvas_height - 1));
    }
    handed = final_rows;
    ready.publish(std::min(final_rows, canvas_height - 1));
    return true;
  };
  const BleedCanvas::RoomFor room = [&](std::uint32_t end) {
    if (stop.stop_requested() || !hand_over(canvas->final_rows())) {
      return false;
    }
    if (converter && end > std::uint64_t{handed} + canvas->memory().height() &&
        !hand_over(canvas->final_rows(), true)) {
      return false;
    }
    return direct ? saver_done_before(end) : end <= std::uint64_t{handed} + canvas->memory().height();
  };
  bool abandoned = false;  // the saver failed or a stop came: the source is read no further than it must be
  auto resized = resize_row_batches(
      source, job.image_width, job.image_height,
      [&](std::span<const std::uint8_t* const> picture_rows, std::uint32_t first) {
        if (abandoned) {
          return;
        }
        const auto final_rows = canvas->compose_image_rows(picture_rows, first, room, &crew);
        abandoned = !final_rows || !hand_over(*final_rows);
      },
      &crew, stop);
  if (!resized || stop.stop_requested()) {
    ready.fail();
    saver.join();
    return answer(std::unexpected(resized ? save_cancelled() : resized.error()), stop);
  }
  if (abandoned) {
    // The saver failed (its failure is the answer), or the ring could not take the rows.
    ready.fail();
    saver.join();
    if (!*saved) {
      return std::move(*saved);
    }
    return std::unexpected(general_failure("The image to encode was not finished"));
  }
  if (job.after_resize) {
    job.after_resize(job.image_width, job.image_height);
  }
  canvas->log_size();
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

namespace {

// What a fill worked out from the picture depends on: the file as it is, the
// fill, the canvas and the picture's place and cut on it.
struct RegionFillKey {
  std::string path;
  std::uintmax_t file_size = 0;
  std::filesystem::file_time_type modified{};
  BleedFill fill;
  std::uint32_t canvas_width = 0, canvas_height = 0, image_width = 0, image_height = 0;
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0, cut_x = 0, cut_y = 0, shown_width = 0, shown_height = 0;
  bool operator==(const RegionFillKey&) const = default;
};

std::optional<RegionFillKey> region_fill_key(const BleedJob& job, std::string_view source_path,
                                             BleedCanvas::Size canvas) {
  std::error_code error;
  const std::string path(source_path);
  const auto file_size = std::filesystem::file_size(path, error);
  if (error) {
    return std::nullopt;
  }
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) {
    return std::nullopt;
  }
  const BleedLayout& l = job.layout;
  return RegionFillKey{path, file_size, modified, l.fill, canvas.width, canvas.height, job.image_width,
                       job.image_height, l.horizontal_bleed, l.vertical_bleed, l.right(), l.bottom(), l.cut_x,
                       l.cut_y, l.shown_width, l.shown_height};
}

// The one fill kept (the content fill takes long to work out on a large print).
std::mutex region_fill_mutex;
std::optional<std::pair<RegionFillKey, FillPlan>> region_fill;

std::optional<FillPlan> kept_region_fill(const RegionFillKey& key) {
  const std::lock_guard lock(region_fill_mutex);
  if (region_fill && region_fill->first == key) {
    return region_fill->second;
  }
  return std::nullopt;
}

void keep_region_fill(const RegionFillKey& key, const FillPlan& fill) {
  const std::lock_guard lock(region_fill_mutex);
  region_fill.emplace(key, fill);
}

}  // namespace

Result<PreparedImage> build_bleed_region(BleedJob job, std::string_view source_path, Rect region,
                                         const std::function<bool()>& wanted, std::string_view superseded_text) {
  try {
    const auto size = BleedCanvas::size_of(job.image_width, job.image_height, job.layout);
    if (!size) {
      return std::unexpected(general_failure(kCanvasTooLarge));
    }
    if (region.x >= size->width || region.y >= size->height || region.empty()) {
      return std::unexpected(general_failure("The region asked for is outside the print"));
    }
    region.width = std::min(region.width, size->width - region.x);
    region.height = std::min(region.height, size->height - region.y);
    std::stop_source stopper;
    const auto still_wanted = [&] {
      if (wanted && !wanted()) {
        stopper.request_stop();
      }
      return !stopper.stop_requested();
    };
    const auto superseded = [&]() -> Result<PreparedImage> {
      return std::unexpected(superseded_failure(std::string(superseded_text)));
    };
    job.progress.stop = stopper.get_token();
    // The fill worked out for the last region is the next one's while the
    // file and the print are the same (panning asks for region after region).
    const auto key = region_fill_key(job, source_path, *size);
    std::optional<FillPlan> earlier = key ? kept_region_fill(*key) : std::nullopt;
    Result<FillPlan> fill = earlier ? Result<FillPlan>(std::move(*earlier))
                                    : plan_fill(job, source_path, size->width, size->height);
    if (!fill) {
      return still_wanted() ? Result<PreparedImage>(std::unexpected(fill.error())) : superseded();
    }
    if (key && !earlier && FillPlan::needs_picture(job.layout.fill)) {
      keep_region_fill(*key, *fill);
    }
    if (!still_wanted()) {
      return superseded();
    }
    RowSource& source = *job.source;
    const PixelLayout layout = source.layout();
    const std::uint32_t fill_rows =
        BleedCanvas::rows_for_fill(job.image_width, job.image_height, job.layout, *fill);
    const std::uint32_t ring = std::min(size->height, fill_rows + 1);
    auto canvas = BleedCanvas::create(job.image_width, job.image_height, layout, job.layout, ring);
    if (!canvas) {
      return std::unexpected(canvas.error());
    }
    canvas->use_fill(std::move(*fill));
    auto kept = RasterImage::create(region.width, region.height, layout);
    if (!kept) {
      return std::unexpected(kept.error());
    }
    const std::size_t pixel_bytes = bytes_per_pixel(layout);
    std::uint32_t copied = 0;  // canvas rows looked at (kept when inside the region)
    const auto take_final = [&](std::uint32_t final_rows) {
      for (; copied < final_rows; ++copied) {
        if (copied >= region.y && copied < region.y_end()) {
          std::copy_n(canvas->row(copied) + region.x * pixel_bytes, region.width * pixel_bytes,
                      kept->row(copied - region.y));
        }
      }
      // The region is whole: nothing below it is needed.
      if (copied >= region.y_end()) {
        stopper.request_stop();
      }
    };
    const BleedCanvas::RoomFor room = [&](std::uint32_t end) {
      take_final(canvas->final_rows());
      return still_wanted() && end <= std::uint64_t{copied} + ring;
    };
    auto resized = resize_rows_each(
        source, job.image_width, job.image_height,
        [&](const std::uint8_t* picture_row, std::uint32_t y) {
          if (stopper.stop_requested()) {
            return;
          }
          if (const auto final_rows = canvas->compose_image_row(picture_row, y, room)) {
            take_final(*final_rows);
          }
        },
        stopper.get_token());
    if (copied < region.y_end()) {
      if (!resized && still_wanted()) {
        return std::unexpected(resized.error());
      }
      return superseded();
    }
    return PreparedImage{.image = std::move(*kept), .record = std::move(job.record)};
  } catch (const std::bad_alloc&) {
    return std::unexpected(not_enough_memory());
  }
}

Result<SaveResult> save_bleed_raster(BleedJob job, std::string_view source_path, const SaveTarget& target) {
  RowSource& source = *job.source;
  const std::stop_token stop = job.progress.stop;
  if (stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  // The save has begun: told at once, before a fill is prepared from the
  // picture (which takes a while for the content fill), as none of no rows.
  if (job.progress.on_rows) {
    job.progress.on_rows(0, 0);
  }
  if (auto refused = resolution_refusal(target, job.record.dpi)) {
    // A source that cannot be decoded fails with its own text first.
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(*refused);
  }
  if (streams_into_ring(job, target)) {
    return save_through_ring(job, source_path, target);
  }
  if (job.colour) {
    // Print colour is made only on rows as they stream; an empty picture has none.
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(image_failure("This print cannot be saved in print colour"));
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
  ProgressTeller progress(job.progress, canvas_height, preparation_steps(job.layout.fill, canvas_height));
  if (FillPlan::needs_picture(job.layout.fill)) {
    auto plan = plan_fill(job, source_path, canvas->width(), canvas_height, &progress);
    if (!plan) {
      return std::unexpected(plan.error());
    }
    if (stop.stop_requested()) {
      return std::unexpected(save_cancelled());
    }
    canvas->use_fill(std::move(*plan));
  }
  auto ready = std::make_shared<RowsReady>(canvas_height);
  // The saver holds the canvas from the start and keeps it until every row is
  // composed or composing failed (save_prepared_image waits for that).
  PreparedImage prepared{.image = canvas->take_while_composing(), .record = std::move(job.record), .rows_ready = ready};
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

namespace {

// Where a drawn page lies on the saved page: the picture resampled to the
// image size, cut, at its place inside the bleed.
std::optional<PagePlacement> page_placement(const BleedJob& job) {
  const BleedLayout& l = job.layout;
  const auto size = BleedCanvas::size_of(job.image_width, job.image_height, l);
  if (!size) {
    return std::nullopt;
  }
  const std::uint32_t shown_width = l.shown_width != 0 ? l.shown_width : job.image_width;
  const std::uint32_t shown_height = l.shown_height != 0 ? l.shown_height : job.image_height;
  // Drawn only inside the trim: a page that has its own bleed keeps it (and
  // the crop marks over it) as rendered.
  std::uint32_t x0 = l.horizontal_bleed;
  std::uint32_t y0 = l.vertical_bleed;
  std::uint32_t x1 = x0 + shown_width;
  std::uint32_t y1 = y0 + shown_height;
  if (l.trim) {
    x0 = std::max(x0, l.trim->x);
    y0 = std::max(y0, l.trim->y);
    x1 = std::max(x0, std::min(x1, l.trim->x + l.trim->width));
    y1 = std::max(y0, std::min(y1, l.trim->y + l.trim->height));
  }
  return PagePlacement{
      .page_width = size->width,
      .page_height = size->height,
      .dpi = job.record.dpi,
      .picture = {std::int64_t{l.horizontal_bleed} - l.cut_x, std::int64_t{l.vertical_bleed} - l.cut_y,
                  job.image_width, job.image_height},
      .shown = {x0, y0, x1 - x0, y1 - y0}};
}

}  // namespace

namespace {

// A name in the destination's folder that nothing holds yet, hidden.
std::string draft_name(const SaveTarget& target) {
  static std::atomic<std::uint64_t> counter{0};
  const std::string folder = target.folder.empty() ? std::string(".") : target.folder;
  return fmt::format("{}/.{}.page-{}-{}", folder, target.name.substr(0, 200), ::getpid(), counter.fetch_add(1));
}

// A PDF page saved as PDF: its pixels are saved to a draft beside the
// destination, the page laid over them there, and only the whole draft takes
// the destination's name. A failure on the way (the page cannot be laid, the
// disk fills) leaves the destination as it was.
Result<SaveResult> save_with_page_kept(BleedJob job, std::string_view source_path, const SaveTarget& target,
                                       const PagePlacement& placement) {
  std::error_code error;
  // A link keeps leading where it did: the file it leads to is replaced.
  std::string destination = target.path;
  if (std::filesystem::is_symlink(destination, error)) {
    if (auto resolved = std::filesystem::canonical(destination, error); !error) {
      destination = resolved.string();
    }
  }
  SaveTarget draft = target;
  draft.path = draft_name(target);
  draft.replace = Replace::never;
  auto saved = save_bleed_raster(std::move(job), source_path, draft);
  if (!saved) {
    return saved;
  }
  const auto discard = [&] { std::filesystem::remove(draft.path, error); };
  if (auto laid = lay_source_page_over(std::string(source_path), draft.path, placement); !laid) {
    discard();
    return std::unexpected(laid.error());
  }
  // The permissions of the file it replaces, as every save keeps them.
  if (const auto status = std::filesystem::status(destination, error); !error && std::filesystem::is_regular_file(status)) {
    std::filesystem::permissions(draft.path, status.permissions(), error);
  }
  const int renamed = target.replace == Replace::never
                          ? ::renameat2(AT_FDCWD, draft.path.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE)
                          : ::rename(draft.path.c_str(), destination.c_str());
  if (renamed != 0) {
    const int failed = errno;
    discard();
    return std::unexpected(io_failure(failed));
  }
  return SaveResult{saved->message, target.path};
}

}  // namespace

Result<SaveResult> save_bleed_image(BleedJob job, std::string_view source_path, const SaveTarget& target) {
  // A PDF page saved as PDF: the bleed from its pixels, the page itself as drawn.
  // Not in print colour, whose pixels are all converted.
  const bool page_kept = !job.colour && target.format != nullptr && target.format->format == ImageFormat::Pdf &&
                         format_from_path(source_path) == ImageFormat::Pdf;
  const auto placement = page_kept ? page_placement(job) : std::nullopt;
  // A pipe or a device cannot be read back: it keeps the rendered page.
  std::error_code error;
  const auto status = std::filesystem::status(target.path, error);
  const bool readable_back = !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
  if (!placement || !readable_back) {
    return save_bleed_raster(std::move(job), source_path, target);
  }
  return save_with_page_kept(std::move(job), source_path, target, *placement);
}

}  // namespace orlavo::bleed
