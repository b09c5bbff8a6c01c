#pragma once
// PDF documents as documents (qpdf): their pages counted and copied out one
// at a time (the readers read a document's first page), and a PDF source
// saved as PDF keeping its page as drawn: the page of the saved file (its
// picture rendered, with the bleed and the marks around it) gets the
// source's page laid over its picture as a Form XObject, so text and lines
// stay sharp and searchable and only the bleed comes from pixels.

#include <cstdint>
#include <string>

#include "base/failure.hpp"

namespace orlavo::bleed {

// Rectangles in pixels of the saved page, from its top left.
struct PixelRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PagePlacement {
  std::uint32_t page_width = 0;  // the saved page, in pixels
  std::uint32_t page_height = 0;
  std::uint32_t dpi = 0;
  PixelRect picture;  // where the source's page lies (its TrimBox fills it)
  PixelRect shown;    // what of it is drawn over the rendered page: clipped to this
};

// Lays the first page of `source_pdf` over the first page of the PDF at
// `saved_pdf` and writes it back in its place (complete, or the file as it
// was). Kind img with the library's text when either cannot be read or
// written.
Result<void> lay_source_page_over(const std::string& source_pdf, const std::string& saved_pdf,
                                  const PagePlacement& placement);

// How many pages the document at `path` has. Kind img with the library's
// text when it cannot be read.
Result<std::uint32_t> count_pdf_pages(const std::string& path);

// Page `page` (from 1) of the document at `path` as a document of its own at
// `destination`, with its boxes, resources and fonts. Kind img when the
// document cannot be read or written, or has no such page.
Result<void> write_pdf_page(const std::string& path, std::uint32_t page, const std::string& destination);

}  // namespace orlavo::bleed
