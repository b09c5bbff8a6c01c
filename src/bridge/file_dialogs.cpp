/*
 * Builds the dialogs' filter lists by walking the format table with a predicate: a decoder for
 * opening, an encoder for saving, and for print colour also the ability to carry it. The save note
 * and the proposed extension are chosen from the same colour request, PDF/X taking precedence over
 * CMYK.
 */
#include "bridge/file_dialogs.hpp"

#include "bleed/formats/format_table.hpp"

namespace orlavo::bridge {

namespace {

template <typename Keeps>
std::vector<FileFilter> filters_of(std::string_view all_name, Keeps keeps) {
  std::vector<FileFilter> filters{FileFilter{all_name, {}}};
  for (const bleed::FormatRow& row : bleed::image_formats()) {
    if (!keeps(row)) {
      continue;
    }
    FileFilter own{row.label, bleed::format_extensions(row)};
    // The extensions are copied into the leading combined filter before own is moved away. With no
    // row kept, that filter remains alone with no extensions.
    filters.front().extensions.insert(filters.front().extensions.end(), own.extensions.begin(), own.extensions.end());
    filters.push_back(std::move(own));
  }
  return filters;
}

}  // namespace

std::vector<FileFilter> open_image_filters() {
  return filters_of("Images", [](const bleed::FormatRow& row) { return row.decode != nullptr; });
}

std::vector<FileFilter> save_image_filters() {
  return filters_of("Save To", [](const bleed::FormatRow& row) { return row.encode != nullptr; });
}

std::vector<FileFilter> save_image_filters(const bleed::ColourRequest& colour) {
  auto filters = filters_of("Save To", [&](const bleed::FormatRow& row) {
    return row.encode != nullptr && bleed::format_carries(row.format, colour);
  });
  // PDF/X is tested first, so a PDF/X-4 request that also has cmyk set is still noted "PDF/X-4".
  const std::string_view note = colour.pdfx == bleed::PdfX::x4    ? "PDF/X-4"
                                : colour.pdfx == bleed::PdfX::x1a ? "PDF/X-1a, CMYK"
                                : colour.cmyk                     ? "CMYK"
                                                                  : "";
  for (FileFilter& filter : filters) {
    filter.note = note;
  }
  return filters;
}

std::string_view proposed_save_extension(const bleed::ColourRequest& colour) {
  if (colour.pdfx != bleed::PdfX::none) {
    return "pdf";
  }
  return colour.cmyk ? "tif" : "png";
}

}  // namespace orlavo::bridge
