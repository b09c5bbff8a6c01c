#include "bleed/compose/bleed_job.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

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
  return PreparedImage{.image = std::move(*canvas),
                       .dpi = job.dpi,
                       .bleed_x = job.layout.horizontal_bleed,
                       .bleed_y = job.layout.vertical_bleed,
                       .icc_profile = std::move(job.icc_profile)};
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
    const BleedLayout& l = job.layout;
    auto plan = prepare_fill_from_source(l.fill, std::string(source_path), job.image_width + 2 * l.horizontal_bleed,
                                         canvas_height,
                                         {l.horizontal_bleed, l.vertical_bleed, l.horizontal_bleed + job.image_width,
                                          l.vertical_bleed + job.image_height});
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
