/*
 * Turns a PNG into a RasterImage, or reports just its dimensions, by driving a PngReader. Each
 * entry point builds its own reader and calls read_header before anything else. The decoding path
 * then allocates the image, reads the pixels into it and attaches the ICC profile, while the size
 * queries stop at the header.
 */
#include "bleed/read/decoders.hpp"
#include "bleed/read/png_row_reader.hpp"

namespace orlavo::bleed {

namespace {

Result<RasterImage> decode(PngReader& reader, const DecodeLimits& limits) {
  const auto header = reader.read_header();
  if (!header) {
    return std::unexpected(header.error());
  }
  // The image takes its size and layout from the header because read_pixels fails when libpng's
  // rows don't match them.
  auto image = allocate_source_image(limits, header->size.width, header->size.height, header->layout);
  if (!image) {
    return image;
  }
  if (auto done = reader.read_pixels(*image); !done) {
    return std::unexpected(done.error());
  }
  image->set_icc_profile(reader.icc_profile());
  return image;
}

}  // namespace

Result<RasterImage> decode_png(SourceFile& file) {
  PngReader reader(file);
  return decode(reader, file.limits());
}

Result<RasterImage> decode_png_bytes(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  PngReader reader(bytes);
  return decode(reader, limits);
}

Result<ImageSize> read_png_size(SourceFile& file) {
  PngReader reader(file);
  const auto header = reader.read_header();
  if (!header) {
    return std::unexpected(header.error());
  }
  return header->size;
}

Result<HeaderSize> read_png_header_size(SourceFile& file) {
  PngReader reader(file);
  const auto header = reader.read_header();
  if (!header) {
    return std::unexpected(header.error());
  }
  return exact_header_size(file, header->size.width, header->size.height, header->layout);
}

}  // namespace orlavo::bleed
