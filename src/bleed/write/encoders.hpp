#pragma once
// One encoder per output format of the general writer. Each takes an image of
// layout Gray8 or Rgb8 with what the file should record beside the pixels; a
// refusal is kind img with the encoder's own text. All but WebP read the
// image's rows as they are finished (ImageRows, possibly a ring of rows) and
// write the file into a sink as they go; WebP needs the image whole and
// returns the whole file (write_whole_image puts it in the same shape).

#include "bleed/image/byte_buffer.hpp"
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/image_rows.hpp"
#include "bleed/image/print_record.hpp"
#include "bleed/codec/byte_sink.hpp"

namespace orlavo::bleed {

// What an output records beside its pixels (the print's record, whole), and
// how it was named.
struct EncodeOptions : PrintRecord {
  // The destination's extension as written (".pam" asks PNM for the PAM header).
  std::string_view extension = {};
  // The document's title where the format has one: the source's file name.
  std::string_view title = {};
  // The file's writer gives up (save_cancelled()) once this is requested.
  std::stop_token stop = {};
  // Threads an encoder may compress with at once (0: usable_cores()); the
  // file's bytes are the same for any number.
  unsigned threads = 0;
};

// An encoder of the format table: the rows in, the file's bytes out into the sink.
using Encoder = Result<void> (*)(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);

// The encoders that read rows as they are finished, releasing each once used.
Result<void> write_png_image(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
Result<void> write_jpeg(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
Result<void> write_pdf(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);

// An encoder of whole images as an Encoder: it waits for every row (the rows
// must not be a ring) and writes the file it returns.
template <Result<ByteBuffer> (*encode)(const RasterImage&, const EncodeOptions&)>
Result<void> write_whole_image(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  const RasterImage* image = rows.whole();
  if (image == nullptr) {
    return std::unexpected(image_failure("The image to encode was not finished"));
  }
  auto file = encode(*image, options);
  if (!file) {
    return std::unexpected(file.error());
  }
  return sink.write(file->bytes());
}

// 8-bit gray or RGB PNG with a filter chosen per row; the only ancillary
// chunks are pHYs (options.dpi as write_png_with_resolution's pixels per
// metre) and iCCP.
Result<ByteBuffer> encode_png_image(const RasterImage& image, const EncodeOptions& options);
// Quality options.jpeg_quality (75 unless asked); RGB with 4:2:0 chroma subsampling (or none), gray as one component; the
// JFIF density in dots per inch and the profile in APP2 ICC_PROFILE segments.
Result<ByteBuffer> encode_jpeg(const RasterImage& image, const EncodeOptions& options);
// Lossless; at most 16383 pixels wide and high. A resolution (an EXIF chunk)
// or a profile (ICCP) makes it the extended format.
Result<ByteBuffer> encode_webp(const RasterImage& image, const EncodeOptions& options);

// The encoders below write a few rows at a time as they are finished and
// release them; those that seek write into memory first when the sink cannot.
// Uncompressed strips, gray or RGB; XResolution, YResolution and
// ResolutionUnit inch, and the ICC profile tag.
Result<void> write_tiff(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
// 24-bit BMP (gray repeated into RGB), with its pixels per metre; each row
// written at its place in the bottom-up file.
Result<void> write_bmp(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
// Run-length coded TGA, gray or RGB; at most 65535 pixels wide and high. The
// file is bottom up: the coded rows are kept until the last one is coded.
Result<void> write_tga(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
// Radiance RGBE: the 8-bit sRGB samples turned into linear light.
Result<void> write_hdr(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
// QOI with 3 channels (gray repeated into RGB), sRGB colour space; fewer than
// 400 million pixels.
Result<void> write_qoi(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
// Binary netpbm: P5 for gray, P6 for RGB, or for the extension pam P7 (PAM), maxval 255.
Result<void> write_pnm(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
// farbfeld: 16-bit RGBA, each 8-bit sample times 257, opaque alpha.
Result<void> write_farbfeld(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink);
// One PDF page of the image's size at options.dpi (refused when 0): MediaBox
// and BleedBox the whole image, TrimBox inset by the bleed; the pixels drawn
// once over the page, Flate with PNG predictors, ICCBased when a profile of
// the image's kind (RGB or gray) is given; title, producer and creation date
// in the document information. CMYK rows (options.cmyk) are DeviceCMYK. A
// PDF/X (options.pdfx) adds the OutputIntent with the condition's profile,
// Title, ModDate, Trapped and the GTS keys in the Info, a trailer ID, XMP
// metadata for PDF/X-4, and with options.slug_points the crop marks in a slug
// around the BleedBox; PDF/X-1a refuses rows that are not CMYK, PDF/X-4 RGB or
// gray rows without their profile.
Result<ByteBuffer> encode_pdf(const RasterImage& image, const EncodeOptions& options);

// Sheets: several prints on each page. Every image is stored once and drawn
// wherever a page places it; lengths are pixels at `dpi`, y running down.
struct PdfRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PdfDrawing {
  std::size_t image = 0;    // into PdfSheets::images
  PdfRect place;            // the image, turned, covers this rectangle ...
  std::uint8_t quarter_turns = 0;  // ... turned this many quarters clockwise
  PdfRect clip;             // only this part of it is drawn
};
struct PdfSheetPage {
  std::vector<PdfDrawing> drawings;
  std::vector<PdfRect> registration;  // filled in every ink at 100 % (cut marks)
  std::vector<PdfRect> black;         // filled in black ink alone (cutter marks)
};
struct PdfSheets {
  std::uint32_t dpi = 0;
  std::uint32_t width = 0;   // every page: MediaBox = TrimBox = the sheet (and BleedBox, for a PDF/X)
  std::uint32_t height = 0;
  std::vector<const RasterImage*> images;  // Gray8 or Rgb8; with `cmyk`, CMYK in Rgba8
  // Each image's ICC profile (none, or as many as the images): ICCBased when
  // it describes the image's kind (gray or RGB), the device's own otherwise.
  std::vector<std::span<const std::uint8_t>> icc_profiles;
  std::vector<PdfSheetPage> pages;
  std::string_view title = {};
  // Print colour: every image is CMYK (four 8-bit samples a pixel, 255 full
  // ink, in layout Rgba8), drawn as DeviceCMYK.
  bool cmyk = false;
  // A PDF/X: its conformance, and the condition its OutputIntent names.
  PdfX pdfx = PdfX::none;
  PrintCondition condition = {};
};
// A PDF of one page a sheet, with a trailer ID made from its content. A
// PDF/X adds what a single print's has (the OutputIntent with the
// condition's profile, the Info keys, XMP for PDF/X-4, PDF 1.3 or 1.6) and
// the BleedBox. Kind img for an image of another layout, a drawing of an
// image that is not listed, no page, a PDF/X-1a of images that are not
// CMYK, a PDF/X-4 of RGB or gray images without their profiles, a PDF/X
// without its condition's profile.
Result<void> write_pdf_sheets(const PdfSheets& sheets, ByteSink& sink);

}  // namespace orlavo::bleed
