#pragma once
// What a saved file records about its print beside the pixels. It is made
// once, from the print's plan and the source, and carried whole to the
// encoder; each format writes what it can hold of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlavo::bleed {

// The PDF/X conformance a PDF is written to.
enum class PdfX : std::uint8_t {
  none,
  x4,   // PDF/X-4: PDF 1.6, XMP metadata; the picture ICCBased or DeviceCMYK
  x1a,  // PDF/X-1a:2001: PDF 1.3; the picture DeviceCMYK only
};

// The printing condition a CMYK file or a PDF/X is made for, as it records it.
struct PrintCondition {
  std::vector<std::uint8_t> profile = {};  // the CMYK output profile
  std::string identifier = {};             // "FOGRA39", ..., "Custom"
  std::string registry = {};               // "http://www.color.org", or empty
  std::string description = {};            // the profile's description
};

struct PrintRecord {
  // The print's resolution in dots per inch; 0: none known, none recorded.
  std::uint32_t dpi = 0;
  // The trim on the canvas, as the bleed in pixels on each side of it: left
  // and top, and right and bottom where they differ from those (uneven bleed,
  // or a trim that is not the picture's edge).
  std::uint32_t bleed_x = 0;
  std::uint32_t bleed_y = 0;
  std::optional<std::uint32_t> bleed_right = {};
  std::optional<std::uint32_t> bleed_bottom = {};
  // The source's embedded ICC profile, unchanged; empty when it had none.
  std::vector<std::uint8_t> icc_profile = {};
  // JPEG output: quality 1 to 100, and whether the colour is subsampled 4:2:0.
  int jpeg_quality = 75;
  bool jpeg_subsampling = true;
  // Print colour. The rows hold CMYK: four 8-bit samples a pixel (cyan,
  // magenta, yellow, black; 255 full ink) in rows of layout Rgba8, and
  // `icc_profile` is the condition's CMYK profile; TIFF, JPEG and PDF take
  // such rows.
  bool cmyk = false;
  // PDF: the conformance, and the condition its OutputIntent names.
  PdfX pdfx = PdfX::none;
  PrintCondition condition = {};
  // PDF/X: crop marks drawn outside the bleed, in a slug of this many points
  // on every side by which the page grows; 0 for none.
  std::uint32_t slug_points = 0;

  std::uint32_t right() const { return bleed_right.value_or(bleed_x); }
  std::uint32_t bottom() const { return bleed_bottom.value_or(bleed_y); }
};

}  // namespace orlavo::bleed
