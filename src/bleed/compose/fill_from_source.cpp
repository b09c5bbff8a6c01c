/*
 * Reads the source once, resampled row by row, and keeps in a PictureEdges just the outer bands
 * the fill needs. The band depths are planned and their memory allocated before the first row is
 * taken, and prepare_fill then works from the filled bands. Reading and filling report their
 * progress on one scale.
 */
#include "bleed/compose/fill_from_source.hpp"

#include <algorithm>

#include "bleed/formats/source_rows.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

Result<FillPlan> prepare_fill_from_source(const BleedFill& fill, const std::string& source_path,
                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                          const Rect& rect, const PictureCut& cut, std::stop_token stop,
                                          const FillShare& done) {
  // Such a fill returns before the source is opened, so a failing source goes unnoticed here.
  if (!FillPlan::needs_picture(fill)) {
    return FillPlan(fill);
  }
  auto source = open_source_rows(source_path);
  if (!source) {
    return std::unexpected(source.error());
  }
  PictureEdges edges = PictureEdges::plan(fill, canvas_width, canvas_height, rect);
  if (auto made = edges.allocate((*source)->layout()); !made) {
    // Reading the source to its end lets a decoding failure be reported in place of the memory
    // failure.
    if (auto read = discard_all_rows(**source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(made.error());
  }
  // The bands of the cut picture lie within the resampled image's bands
  // widened by what is cut away on the wider side.
  const bool whole = cut.image_width == 0 || cut.image_height == 0;
  const std::uint32_t image_width = whole ? rect.width : cut.image_width;
  const std::uint32_t image_height = whole ? rect.height : cut.image_height;
  // Clamped so that the window ends inside the image: with an image 1200 wide and a rectangle of
  // 1000, a cut.x of 300 becomes 200. The inner min keeps the unsigned subtraction from wrapping.
  const std::uint32_t cut_x = whole ? 0 : std::min(cut.x, image_width - std::min(image_width, rect.width));
  const std::uint32_t cut_y = whole ? 0 : std::min(cut.y, image_height - std::min(image_height, rect.height));
  // One depth serves both sides, so the larger loss counts: 1200 cut to 1000 at x 50 loses 50 on
  // the left and 150 on the right, giving 150.
  const std::uint32_t across_cut = std::max(cut_x, image_width - std::min(image_width, cut_x + rect.width));
  const std::uint32_t down_cut = std::max(cut_y, image_height - std::min(image_height, cut_y + rect.height));
  const OuterBands bands{std::min(image_height, edges.down() + down_cut),
                         std::min(image_width, edges.across() + across_cut)};
  const std::size_t offset = std::size_t{cut_x} * bytes_per_pixel((*source)->layout());
  const double reading = fill.mode == FillMode::Content ? kFillShares.content_reading : 1.0;
  // The reading told in steps of about 1 % of its rows.
  const std::uint32_t step = std::max<std::uint32_t>(1, image_height / 100);
  auto read = resize_bands_each(**source, image_width, image_height, bands,
                                [&](const std::uint8_t* row, std::uint32_t y) {
                                  if (y >= cut_y && y - cut_y < rect.height) {
                                    edges.take_row(row + offset, y - cut_y);
                                  }
                                  // The last row is left out because the whole reading share is
                                  // told after the reading has succeeded.
                                  if (done && (y + 1) % step == 0 && y + 1 < image_height) {
                                    done(reading * (y + 1) / image_height);
                                  }
                                },
                                stop);
  // Checked before the reading's own result, so a stopped reading is reported as cancelled
  // whatever it returned.
  if (stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  if (!read) {
    return std::unexpected(read.error());
  }
  if (stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  if (done) {
    done(reading);
  }
  // Maps the passes' share onto what the reading left: with reading at 0.02, half the passes tell
  // 0.51. It calls done unchecked, so it is handed on only when done is set.
  const FillShare passes = [&](double share) { done(reading + (1 - reading) * share); };
  auto plan = prepare_fill(fill, edges, canvas_width, canvas_height, rect, 0, std::move(stop),
                           done ? passes : FillShare{});
  if (plan && done && reading < 1) {
    done(1.0);
  }
  return plan;
}

}  // namespace orlavo::bleed
