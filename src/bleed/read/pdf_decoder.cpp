// PDF pages through poppler (its Splash renderer, as pdftoppm draws them).
// A document is read by its first page; the page's TrimBox (which poppler
// takes from the CropBox, itself from the MediaBox, where the page has none)
// is its physical size and what is rendered. A page whose BleedBox reaches
// beyond its TrimBox already has its bleed: the BleedBox is rendered, and
// the bleed is the least it reaches beyond on a side.

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <fmt/core.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "bleed/read/decoders.hpp"
#include "bleed/read/vector_rows.hpp"

namespace orlavo::bleed {

namespace {

constexpr double kPointsPerInch = 72;

// poppler writes what it finds wrong in a file to standard error; the
// failure that matters comes back as a value.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Where the trim box lies in the page as rendered (its CropBox, turned by the
// page's /Rotate), in points from the rendered page's top left.
struct TrimPlace {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// What a BleedBox must reach beyond the TrimBox on every side to count as
// bleed, in points: less is rounding in the file.
constexpr double kLeastBleedPoints = 0.01;

// The bleed a page carries: the least its BleedBox reaches beyond its TrimBox
// on a side, in points; 0 when it does not on every side.
double page_bleed(const poppler::page& page) {
  const poppler::rectf trim = page.page_rect(poppler::trim_box);
  const poppler::rectf bleed = page.page_rect(poppler::bleed_box);
  const double least = std::min({trim.x() - bleed.x(), trim.y() - bleed.y(),
                                 (bleed.x() + bleed.width()) - (trim.x() + trim.width()),
                                 (bleed.y() + bleed.height()) - (trim.y() + trim.height())});
  return least > kLeastBleedPoints ? least : 0;
}

TrimPlace trim_place(const poppler::page& page, bool with_bleed) {
  const poppler::rectf crop = page.page_rect(poppler::crop_box);
  const poppler::rectf trim = page.page_rect(with_bleed ? poppler::bleed_box : poppler::trim_box);
  // Unturned, from the top left: PDF's y runs upward.
  const double left = trim.x() - crop.x();
  const double right = (crop.x() + crop.width()) - (trim.x() + trim.width());
  const double top = (crop.y() + crop.height()) - (trim.y() + trim.height());
  const double bottom = trim.y() - crop.y();
  switch (page.orientation()) {
    case poppler::page::landscape: return {bottom, left, trim.height(), trim.width()};  // 90° clockwise
    case poppler::page::upside_down: return {right, bottom, trim.width(), trim.height()};
    case poppler::page::seascape: return {top, right, trim.height(), trim.width()};  // 270°
    default: return {left, top, trim.width(), trim.height()};
  }
}

class PdfRows final : public VectorRows {
 public:
  PdfRows(FileBytes bytes, std::unique_ptr<poppler::document> document, std::unique_ptr<poppler::page> page,
          TrimPlace trim, DrawingSize pixels, const DecodeLimits& limits, double bleed)
      : VectorRows(pixels, limits),
        bleed_inches(bleed),
        bytes_(std::move(bytes)),
        document_(std::move(document)),
        page_(std::move(page)),
        trim_(trim) {
    renderer_.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer_.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer_.set_image_format(poppler::image::format_argb32);
    renderer_.set_paper_color(0xffffffff);
  }

  const poppler::page* page() const { return page_.get(); }
  const poppler::document& document() const { return *document_; }

  const double bleed_inches;  // the bleed the page already has, a side
  PhysicalSize trim_inches;   // the page's own size in print

 protected:
  Result<void> draw_band(std::uint32_t top, std::uint32_t rows, std::uint8_t* pixels, std::size_t stride) override {
    const double x_dpi = width() * kPointsPerInch / trim_.width;
    const double y_dpi = height() * kPointsPerInch / trim_.height;
    const int left = static_cast<int>(std::lround(trim_.left * x_dpi / kPointsPerInch));
    const int trim_top = static_cast<int>(std::lround(trim_.top * y_dpi / kPointsPerInch));
    const poppler::image band = renderer_.render_page(page_.get(), x_dpi, y_dpi, left,
                                                      trim_top + static_cast<int>(top), static_cast<int>(width()),
                                                      static_cast<int>(rows));
    if (!band.is_valid() || band.width() != static_cast<int>(width()) || band.height() != static_cast<int>(rows)) {
      return std::unexpected(image_failure("The PDF page could not be rendered"));
    }
    for (std::uint32_t y = 0; y < rows; ++y) {
      std::memcpy(pixels + y * stride, band.const_data() + std::size_t(y) * band.bytes_per_row(), stride);
    }
    return {};
  }

 private:
  FileBytes bytes_;  // poppler reads the document from these, for as long as it lives
  std::unique_ptr<poppler::document> document_;
  std::unique_ptr<poppler::page> page_;
  TrimPlace trim_;
  poppler::page_renderer renderer_;
};

Result<std::unique_ptr<PdfRows>> open_pdf(SourceFile& file) {
  quiet_poppler();
  const DecodeLimits limits = file.limits();
  auto bytes = file.read_rest();
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (bytes->size() > limits.max_source_bytes || bytes->size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(image_failure("Memory limit exceeded"));
  }
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(bytes->data()), static_cast<int>(bytes->size())));
  if (!document) {
    return std::unexpected(image_failure("The PDF document could not be read"));
  }
  if (document->is_locked()) {
    return std::unexpected(image_failure("The PDF document is protected by a password"));
  }
  if (document->pages() < 1) {
    return std::unexpected(image_failure("The PDF document has no pages"));
  }
  std::unique_ptr<poppler::page> page(document->create_page(0));
  if (!page) {
    return std::unexpected(image_failure("The PDF document's first page could not be read"));
  }
  const double bleed = page_bleed(*page);
  const TrimPlace drawn = trim_place(*page, bleed > 0);
  auto pixels = drawing_pixels({drawn.width / kPointsPerInch, drawn.height / kPointsPerInch}, limits);
  if (!pixels) {
    return std::unexpected(pixels.error());
  }
  auto rows = std::make_unique<PdfRows>(std::move(*bytes), std::move(document), std::move(page), drawn, *pixels,
                                        limits, bleed / kPointsPerInch);
  const TrimPlace trim = bleed > 0 ? trim_place(*rows->page(), false) : drawn;
  rows->trim_inches = {trim.width / kPointsPerInch, trim.height / kPointsPerInch};
  return rows;
}

}  // namespace

Result<std::unique_ptr<RowSource>> open_pdf_rows(SourceFile file) {
  auto rows = open_pdf(file);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return std::unique_ptr<RowSource>(std::move(*rows));
}

Result<RasterImage> decode_pdf(SourceFile& file) {
  auto rows = open_pdf(file);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return draw_whole(**rows, file.limits());
}

Result<std::vector<PhysicalSize>> read_pdf_page_sizes(SourceFile& file) {
  auto rows = open_pdf(file);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  const poppler::document& document = (*rows)->document();
  std::vector<PhysicalSize> sizes;
  sizes.reserve(static_cast<std::size_t>(document.pages()));
  for (int i = 0; i < document.pages(); ++i) {
    const std::unique_ptr<poppler::page> page(document.create_page(i));
    if (!page) {
      return std::unexpected(image_failure(fmt::format("The PDF document's page {} could not be read", i + 1)));
    }
    const TrimPlace trim = trim_place(*page, false);
    sizes.push_back({trim.width / kPointsPerInch, trim.height / kPointsPerInch});
  }
  return sizes;
}

Result<HeaderSize> read_pdf_header_size(SourceFile& file) {
  auto rows = open_pdf(file);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return HeaderSize{.width = (*rows)->width(),
                    .height = (*rows)->height(),
                    .sample_bytes = std::uint64_t{(*rows)->width()} * (*rows)->height() * 3,
                    .bleed_inches = (*rows)->bleed_inches,
                    .print_width_inches = (*rows)->trim_inches.width,
                    .print_height_inches = (*rows)->trim_inches.height};
}

}  // namespace orlavo::bleed
