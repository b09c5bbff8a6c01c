/*
 * Writes a prepared image to disk as a PNG that states its print resolution. Signature, IHDR and
 * pHYs go to the file first; the pixels are then compressed whole in memory and written in one
 * piece. The commit comes last, after both writes have succeeded.
 */
#include "bleed/write/phys_png_writer.hpp"

#include <limits>
#include <string>

#include "bleed/write/atomic_file.hpp"
#include "bleed/image/byte_buffer.hpp"
#include "bleed/write/png_encoder.hpp"

namespace orlavo::bleed {

namespace {

constexpr float kInchesPerMetre = 39.37f;

Failure header_failure(const std::string& text) { return general_failure("Failed to write_header. " + text); }
Failure image_data_failure(const std::string& text) { return general_failure("Failed to write_image_data. " + text); }

}  // namespace

std::uint32_t pixels_per_metre(std::uint32_t dpi) {
  // Truncation drops the fraction: 72 dpi give 2834.64, stored as 2834.
  const float value = static_cast<float>(dpi) * kInchesPerMetre;
  // 2^32 as a float; anything from there on saturates.
  if (value >= 4294967296.0f) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  // Casting a float beyond the 32-bit range is undefined, so the check above must come first.
  return static_cast<std::uint32_t>(value);
}

Result<void> write_png_with_resolution(std::string_view destination, const PreparedImage& prepared) {
  const RasterImage& image = prepared.image;
  auto file = AtomicFile::create(destination);
  if (!file) {
    return std::unexpected(io_failure(file.error()));
  }

  const auto header =
      png_header(image.width(), image.height(), PngColorType::Rgba, pixels_per_metre(prepared.record.dpi));
  if (!header) {
    return std::unexpected(header_failure(header.error().message));
  }
  if (auto written = file->write(*header); !written) {
    return std::unexpected(header_failure(os_error_text(written.error())));
  }

  // The encoder compares only the byte count, so another layout with four bytes a pixel would pass
  // there unnoticed.
  if (image.layout() != PixelLayout::Rgba8) {
    return std::unexpected(general_failure("Failed to convert to rgba8."));
  }

  ByteBuffer data;
  const PngPixels pixels{image.bytes(), image.width(), image.height(), PngColorType::Rgba};
  if (auto encoded = append_png_image_data(pixels, data); !encoded) {
    return std::unexpected(image_data_failure(encoded.error().message));
  }
  // The buffer already ends with IEND, so nothing may follow it.
  if (auto written = file->write(data.bytes()); !written) {
    return std::unexpected(image_data_failure(os_error_text(written.error())));
  }
  if (auto committed = file->commit(); !committed) {
    return std::unexpected(image_data_failure(os_error_text(committed.error())));
  }
  return {};
}

}  // namespace orlavo::bleed
