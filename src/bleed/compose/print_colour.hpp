#pragma once
// A save in print colour: CMYK pixels through an output condition, and PDF/X.
// The request is settled against the destination before the source is
// opened, so that every refusal (a format that cannot carry it, a printer's
// profile that is not one) comes before anything is read or written.

#include <cstdint>
#include <optional>
#include <string>

#include "base/failure.hpp"
#include "bleed/colour/output_condition.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/formats/save_target.hpp"
#include "bleed/image/print_record.hpp"

namespace orlavo::bleed {

struct ColourRequest {
  PdfX pdfx = PdfX::none;
  // CMYK pixels (TIFF, JPEG or PDF); PDF/X-1a is CMYK whatever this says.
  bool cmyk = false;
  // A shipped condition's key, or the path of a printer's .icc profile.
  std::string condition = "fogra39";
  RenderingIntent intent = RenderingIntent::relative;

  bool wanted() const { return pdfx != PdfX::none || cmyk; }
};

// PDF/X: the slug outside the bleed that holds the crop marks, in points (1/4 in).
inline constexpr std::uint32_t kSlugPoints = 18;

struct PrintColour {
  OutputCondition condition;
  RenderingIntent intent = RenderingIntent::relative;
  PdfX pdfx = PdfX::none;
  bool cmyk = false;  // the picture converted into the condition's CMYK
};

// What a file made in this colour records: CMYK rows or not, the PDF/X, the
// condition (the profile and the pixels' own are the saver's to set).
void record_print_colour(PrintRecord& record, const PrintColour& colour);

// Why a file of the target's format cannot be made in this colour (kind
// img): PDF/X to a file that is not a PDF, CMYK to a format other than TIFF,
// JPEG or PDF; nothing when it can.
std::optional<Failure> print_colour_refusal(PdfX pdfx, bool cmyk, const SaveTarget& target);

// Nothing when no print colour is asked for. Refusals, kind img: PDF/X to a
// file that is not a PDF, CMYK to a format other than TIFF, JPEG or PDF, and
// the condition's own (output_condition).
// Whether a file of `format` can carry the print colour asked: PDF/X only a
// PDF; CMYK (and PDF/X-1a) TIFF, JPEG or PDF; the picture's own colours any.
bool format_carries(ImageFormat format, const ColourRequest& request);

Result<std::optional<PrintColour>> settle_print_colour(const ColourRequest& request, const SaveTarget& target);

}  // namespace orlavo::bleed
