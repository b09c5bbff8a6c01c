/*
 * Decides whether a destination can carry the print colour asked for, and settles the request into
 * the PrintColour a save works from. The format is judged first, which needs no file access, and
 * the output condition is fetched only once the format has passed. The settled choices are later
 * copied into the record kept with the picture.
 */
#include "bleed/compose/print_colour.hpp"

#include <fmt/core.h>

#include "bleed/formats/format_table.hpp"

namespace orlavo::bleed {

void record_print_colour(PrintRecord& record, const PrintColour& colour) {
  const OutputCondition& condition = colour.condition;
  record.cmyk = colour.cmyk;
  record.pdfx = colour.pdfx;
  record.condition = {condition.profile, condition.identifier, condition.registry, condition.description};
}

bool format_carries(ImageFormat format, const ColourRequest& request) {
  // PDF/X is tested before CMYK, so a request with both set is held to PDF and does not pass as a
  // TIFF or JPEG.
  if (request.pdfx != PdfX::none) {
    return format == ImageFormat::Pdf;
  }
  if (request.cmyk) {
    return format == ImageFormat::Tiff || format == ImageFormat::Jpeg || format == ImageFormat::Pdf;
  }
  return true;
}

std::optional<Failure> print_colour_refusal(PdfX pdfx, bool cmyk, const SaveTarget& target) {
  const ImageFormat format = target.format != nullptr ? target.format->format : ImageFormat::Png;
  const std::string_view name = target.format != nullptr ? target.format->name : std::string_view("PNG");
  // A null format is refused for PDF/X and CMYK alike; the PNG chosen for it above only fills in
  // the text.
  if (pdfx != PdfX::none && (target.format == nullptr || !format_carries(format, {.pdfx = pdfx}))) {
    return image_failure(fmt::format("PDF/X is a PDF: a {} file cannot carry it (name the output .pdf)", name));
  }
  if (cmyk && (target.format == nullptr || !format_carries(format, {.cmyk = true}))) {
    return image_failure(fmt::format("A {} file cannot hold CMYK: TIFF, JPEG or PDF can", name));
  }
  return std::nullopt;
}

Result<std::optional<PrintColour>> settle_print_colour(const ColourRequest& request, const SaveTarget& target) {
  if (!request.wanted()) {
    return std::optional<PrintColour>();
  }
  // PDF/X-1a implies CMYK; with that folded in here, cmyk alone tells later steps whether to
  // convert.
  const bool cmyk = request.cmyk || request.pdfx == PdfX::x1a;
  if (auto refused = print_colour_refusal(request.pdfx, cmyk, target)) {
    return std::unexpected(std::move(*refused));
  }
  auto condition = output_condition(request.condition);
  if (!condition) {
    return std::unexpected(condition.error());
  }
  return std::optional<PrintColour>(PrintColour{.condition = std::move(*condition),
                                                .intent = request.intent,
                                                .pdfx = request.pdfx,
                                                .cmyk = cmyk});
}

}  // namespace orlavo::bleed
