/*
 * Edits PDF documents with qpdf: lays the first page of one over the first page of another, counts
 * pages, and copies a single page into a document of its own. qpdf reports trouble by throwing, so
 * each operation keeps its work in a try block and turns the exception into a Failure. The overlay
 * is written to a temporary file that takes the saved file's place by a rename; the single page is
 * written straight to its destination.
 */
#include "bleed/formats/pdf_pages.hpp"

#include <fmt/core.h>
// qpdf 11: its own smart pointer is std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>

namespace orlavo::bleed {

namespace {

constexpr double kPointsPerInch = 72;

// A pixel rectangle in the page's points, PDF's y running upward.
QPDFObjectHandle::Rectangle in_points(const PixelRect& rect, const PagePlacement& placement) {
  // At 300 dpi a pixel is 72 / 300 = 0.24 points. The dpi must not be 0, which
  // lay_source_page_over sees to.
  const double scale = kPointsPerInch / placement.dpi;
  const double left = static_cast<double>(rect.x) * scale;
  // Pixel rows count down from the top, so the bottom edge is what remains below the rectangle: on
  // a page 3000 high, y 100 and height 500 leave 2400 pixels, or 576 points at 300 dpi. The 64-bit
  // signed values let a rectangle that hangs below the page go negative instead of wrapping.
  const double bottom = static_cast<double>(static_cast<std::int64_t>(placement.page_height) - rect.y -
                                            static_cast<std::int64_t>(rect.height)) *
                        scale;
  return {left, bottom, left + rect.width * scale, bottom + rect.height * scale};
}

// What a box must reach beyond another on every side to count, in points:
// less is rounding in the file.
constexpr double kLeastBleedPoints = 0.01;

// All four sides must pass: a box 8 points wider on three sides and flush on the fourth does not
// count, nor do two equal boxes.
bool reaches_beyond(const QPDFObjectHandle::Rectangle& outer, const QPDFObjectHandle::Rectangle& inner) {
  return inner.llx - outer.llx > kLeastBleedPoints && inner.lly - outer.lly > kLeastBleedPoints &&
         outer.urx - inner.urx > kLeastBleedPoints && outer.ury - inner.ury > kLeastBleedPoints;
}

QPDFPageObjectHelper first_page(QPDF& pdf, const std::string& path) {
  auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
  if (pages.empty()) {
    // Thrown, not returned, because callers run inside a try block whose catch builds the Failure
    // and removes the temporary file.
    throw std::runtime_error(fmt::format("{} has no page", path));
  }
  return pages.front();
}

}  // namespace

Result<void> lay_source_page_over(const std::string& source_pdf, const std::string& saved_pdf,
                                  const PagePlacement& placement) {
  if (placement.dpi == 0) {
    return std::unexpected(image_failure("The PDF page could not be placed: the print has no resolution"));
  }
  // Beside the saved file, so that it replaces it by a rename.
  const std::filesystem::path saved(saved_pdf);
  // For "out/a.pdf" and process 42 this is "out/.a.pdf.42.page"; the process id keeps two
  // processes that save the same name apart.
  const std::string temporary =
      (saved.parent_path() / fmt::format(".{}.{}.page", saved.filename().string(), getpid())).string();
  try {
    // qpdf fetches a copied stream's data only when it is written, so `source` must stay in scope
    // until writer.write() has run.
    QPDF source;
    source.setSuppressWarnings(true);
    source.processFile(source_pdf.c_str());
    QPDF output;
    output.setSuppressWarnings(true);
    output.processFile(saved_pdf.c_str());

    QPDFPageObjectHelper page = first_page(output, saved_pdf);
    // The form's box is the source page's TrimBox, or its BleedBox where
    // that reaches beyond the trim on every side (the reader renders the
    // same); its /Rotate and /UserUnit come with it.
    QPDFPageObjectHelper source_page = first_page(source, source_pdf);
    QPDFObjectHandle page_form = source_page.getFormXObjectForPage();
    if (reaches_beyond(source_page.getBleedBox().getArrayAsRectangle(),
                       source_page.getTrimBox().getArrayAsRectangle())) {
      // A form is clipped to its /BBox when drawn, so with the trim left there the bleed would be
      // lost. The copy keeps the form from sharing the page's own array.
      page_form.getDict().replaceKey("/BBox", source_page.getBleedBox().shallowCopy());
    }
    // A document can refer only to objects of its own, hence the copy. It must follow the /BBox
    // change, which would not reach a form already copied.
    QPDFObjectHandle form = output.copyForeignObject(page_form);
    QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
    // An absent key comes back as a null object, so both dictionaries are created where the page
    // lacks them; the form needs an /XObject entry to be drawn by name.
    if (!resources.isDictionary()) {
      resources = QPDFObjectHandle::newDictionary();
      page.getObjectHandle().replaceKey("/Resources", resources);
    }
    if (!resources.getKey("/XObject").isDictionary()) {
      resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    }
    // The search for a free name starts at this number: "/Page0", or "/Page1" if that is taken. A
    // fixed name could displace an object the page already draws.
    int suffix = 0;
    const std::string name = resources.getUniqueResourceName("/Page", suffix);
    resources.getKey("/XObject").replaceKey(name, form);

    const auto shown = in_points(placement.shown, placement);
    // The operators take a corner and a size, not two corners: re adds the rectangle, W makes it
    // the clip, and n ends the path without painting it. What the placed page has outside `shown`
    // is cut off.
    const std::string clip = fmt::format("{:.4f} {:.4f} {:.4f} {:.4f} re W n\n", shown.llx, shown.lly,
                                         shown.urx - shown.llx, shown.ury - shown.lly);
    // The form is scaled in proportion to fit the picture's rectangle, up or down, and the
    // inversion cancels the output page's own rotation and unit.
    const std::string place = page.placeFormXObject(form, name, in_points(placement.picture, placement),
                                                    /*invert_transformations=*/true, /*allow_shrink=*/true,
                                                    /*allow_expand=*/true);
    // q and Q keep the clip and the placement from leaking into other content. Appending puts the
    // source page on top of what the page already shows.
    page.addPageContents(QPDFObjectHandle::newStream(&output, "q\n" + clip + place + "\nQ\n"), /*first=*/false);

    QPDFWriter writer(output, temporary.c_str());
    // The rendered picture's stream is copied as it is, not decoded again.
    writer.setDecodeLevel(qpdf_dl_none);
    // Applies to streams that have no filter yet, such as the content just added.
    writer.setCompressStreams(true);
    writer.write();
  } catch (const std::exception& thrown) {
    std::remove(temporary.c_str());
    return std::unexpected(image_failure(fmt::format("The PDF page could not be placed: {}", thrown.what())));
  }
  std::error_code error;
  // Within one folder the rename swaps the files in one step, so the saved name refers to either
  // the old document or the finished new one.
  std::filesystem::rename(temporary, saved, error);
  if (error) {
    std::remove(temporary.c_str());
    return std::unexpected(image_failure(fmt::format("The PDF page could not be placed: {}", error.message())));
  }
  return {};
}

Result<std::uint32_t> count_pdf_pages(const std::string& path) {
  try {
    QPDF document;
    // Only silences the printing of warnings; a document qpdf cannot read still throws.
    document.setSuppressWarnings(true);
    document.processFile(path.c_str());
    return static_cast<std::uint32_t>(QPDFPageDocumentHelper(document).getAllPages().size());
  } catch (const std::exception& thrown) {
    return std::unexpected(image_failure(fmt::format("The PDF document could not be read: {}", thrown.what())));
  }
}

Result<void> write_pdf_page(const std::string& path, std::uint32_t page, const std::string& destination) {
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processFile(path.c_str());
    const auto pages = QPDFPageDocumentHelper(document).getAllPages();
    // Pages count from 1: of three pages, 1 to 3 are accepted and stand at index 0 to 2. Ruling
    // out 0 also keeps page - 1 below from wrapping.
    if (page == 0 || page > pages.size()) {
      return std::unexpected(image_failure(
          fmt::format("The PDF document has {} page{}, no page {}", pages.size(), pages.size() == 1 ? "" : "s", page)));
    }
    QPDF one;
    one.emptyPDF();
    // A page of another document is copied with everything it refers to.
    QPDFPageDocumentHelper(one).addPage(pages[page - 1], /*first=*/false);
    QPDFWriter writer(one, destination.c_str());
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
  } catch (const std::exception& thrown) {
    // A write that failed midway can leave a partial file, which must not pass for a finished
    // page.
    std::remove(destination.c_str());
    return std::unexpected(image_failure(fmt::format("The PDF page could not be copied: {}", thrown.what())));
  }
  return {};
}

}  // namespace orlavo::bleed
