#pragma once
// One decoder per source format. Each reads its header, asks
// allocate_source_image() for the pixel buffer (which applies the decoded-size
// limit before anything is allocated), then decodes. Every decoder failure is
// kind img with the decoder's own text.

#include <cstdint>
#include <optional>
#include <memory>
#include <span>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/read/source_file.hpp"
#include "bleed/read/vector_rows.hpp"

namespace orlavo::bleed {

// The source limits, each refusal kind img with a text that names the limit,
// the size found and the option that raises it:
// - "Pixel limit exceeded: ..." when width × height is above max_pixels;
// - "Memory limit exceeded: ..." when reading the source would hold more than
//   max_source_bytes (`held_bytes`; nothing when that overflows 64 bits).
Failure source_memory_failure(const DecodeLimits& limits, std::optional<std::uint64_t> held_bytes);

// How those refusals say to raise each limit, after "raise it ": orlavo-batch's
// options ("with --max-pixels", "with --max-source-memory") unless the program
// names its own (the window its settings). Set once at start-up; both texts
// must live as long as the process (string literals).
struct LimitAdvice {
  const char* pixels = "with --max-pixels";
  const char* memory = "with --max-source-memory";
};
void set_limit_advice(const LimitAdvice& advice);
Result<void> check_source_pixels(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height);
Result<void> check_source_held(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                               std::optional<std::uint64_t> held_bytes);
// For a source decoded whole: its samples are what reading it holds.
Result<void> check_source_size(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                               PixelLayout layout);

// The limits checked (check_source_size), then the image made.
Result<RasterImage> allocate_source_image(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                                          PixelLayout layout);

// Sizes from a file's header alone, each reader beside its format's decoder.
// Image sizes from a file's header alone, for planning work before any pixel
// is decoded: the size the format's decoder will give (turned upright, as the
// JPEG and TIFF decoders turn a source by the orientation it records), and the
// bytes its decoded samples will take (exact where the header tells the
// decoder's layout, otherwise the most the decoder can make of it).
//
// Each reader fails as its decoder would on a header it cannot read (kind img
// with the library's own text where the decoder passes that on); a file that
// passes here may still fail to decode further on.
struct HeaderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t sample_bytes = 0;  // what the decoded samples take
  // The bleed the picture already carries on each side, in inches (a PDF
  // page whose BleedBox reaches beyond its TrimBox); 0: none.
  double bleed_inches = 0;
  // A drawing's own size in print (a PDF page's trim), in inches; 0: the
  // source has none.
  double print_width_inches = 0;
  double print_height_inches = 0;
};

// For the header readers: the size of a layout the header names exactly, held
// to the pixel limit (the memory limit is applied by the reading, which knows
// whether it holds the picture or bands of it).
Result<HeaderSize> exact_header_size(const SourceFile& file, std::uint32_t width, std::uint32_t height,
                                     PixelLayout layout);
// Up to `size` bytes from the current position; fewer only at the end of the
// file. A failure to read is kind img.
Result<std::vector<std::uint8_t>> read_header_bytes(SourceFile& file, std::size_t size);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Result<RasterImage> decode_png(SourceFile& file);
Result<RasterImage> decode_png_bytes(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
// Signature and chunks up to the pixel data only; no size limit applied.
Result<ImageSize> read_png_size(SourceFile& file);
Result<HeaderSize> read_png_header_size(SourceFile& file);

Result<RasterImage> decode_jpeg(SourceFile& file);
// Reads the file through its first scan header only: 64 KiB, more when the
// metadata before the scan is larger.
Result<HeaderSize> read_jpeg_header_size(SourceFile& file);
Result<RasterImage> decode_webp(SourceFile& file);
Result<HeaderSize> read_webp_header_size(SourceFile& file);
Result<RasterImage> decode_gif(SourceFile& file);
Result<RasterImage> decode_tiff(SourceFile& file);
// Reads the first directory's tags, wherever in the file it is, and nothing else.
Result<HeaderSize> read_tiff_header_size(SourceFile& file);
Result<RasterImage> decode_openexr(SourceFile& file);
Result<RasterImage> decode_qoi(SourceFile& file);
Result<HeaderSize> read_qoi_header_size(SourceFile& file);
Result<RasterImage> decode_bmp(SourceFile& file);
Result<RasterImage> decode_tga(SourceFile& file);
Result<RasterImage> decode_hdr(SourceFile& file);
Result<RasterImage> decode_pnm(SourceFile& file);
Result<RasterImage> decode_farbfeld(SourceFile& file);
Result<HeaderSize> read_farbfeld_header_size(SourceFile& file);
Result<RasterImage> decode_ico(SourceFile& file);
Result<RasterImage> decode_dds(SourceFile& file);
// HEIC and HEIF, and AVIF: the primary image, whole (heif_decoder.cpp).
Result<RasterImage> decode_heif(SourceFile& file);
Result<RasterImage> decode_avif(SourceFile& file);
// The container's boxes only, no pixel decoded.
Result<HeaderSize> read_heif_header_size(SourceFile& file);
Result<HeaderSize> read_avif_header_size(SourceFile& file);

// Drawings (vector_rows.hpp): rendered a band at a time, at the size their
// reader is asked for; whole, at their own size at 300 dpi.
Result<RasterImage> decode_svg(SourceFile& file);
Result<std::unique_ptr<RowSource>> open_svg_rows(SourceFile file);
Result<HeaderSize> read_svg_header_size(SourceFile& file);
Result<RasterImage> decode_pdf(SourceFile& file);
Result<std::unique_ptr<RowSource>> open_pdf_rows(SourceFile file);
Result<HeaderSize> read_pdf_header_size(SourceFile& file);
// The own size in print of each page of a PDF document, in order: its TrimBox
// (else its MediaBox) as the page is turned.
Result<std::vector<PhysicalSize>> read_pdf_page_sizes(SourceFile& file);

}  // namespace orlavo::bleed
