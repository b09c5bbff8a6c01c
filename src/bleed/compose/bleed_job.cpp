#include "bleed/compose/bleed_job.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include "bleed/resample/resample.hpp"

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
    job.after_resize(*image);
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

Result<SaveResult> save_bleed_image(BleedJob job, std::string_view source_path, std::string_view destination) {
  RowSource& source = *job.source;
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
    canvas->use_fill(std::move(*plan));
  }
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
  const auto save = [&] { saved = save_prepared_image(source_path, destination, std::move(prepared)); };
  std::thread saver;
  try {
    saver = std::thread(save);
  } catch (const std::system_error&) {
    // No second thread: the rows are all there before saving starts.
  }

  // The last rows are published only once the source has been read to its end
  // and found whole, so the saver never finishes a file the source fails.
  auto image = exact_resize_rows(source, job.image_width, job.image_height,
                                 [&](const RasterImage& resized, std::uint32_t rows) {
                                   const std::uint32_t finished = composer.compose_rows(resized, rows);
                                   ready->publish(std::min(finished, canvas_height - 1));
                                 });
  if (!image) {
    ready->fail();
    if (saver.joinable()) {
      saver.join();
    }
    return std::unexpected(image.error());
  }
  if (job.after_resize) {
    job.after_resize(*image);
  }
  composer.log_size();
  ready->publish(canvas_height);
  if (saver.joinable()) {
    saver.join();
  } else {
    save();
  }
  return std::move(*saved);
}

}  // namespace orlavo::bleed
