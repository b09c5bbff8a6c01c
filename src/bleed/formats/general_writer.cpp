#include "bleed/formats/general_writer.hpp"

#include <fmt/core.h>

#include "bleed/write/atomic_file.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/image/icc_profile.hpp"
#include "bleed/image/rgb8_conversion.hpp"

namespace orlavo::bleed {

namespace {

Failure rows_never_came() { return image_failure("The image to encode was not finished"); }

}  // namespace

Result<void> write_image_by_extension(std::string_view destination, RasterImage image, EncodeOptions options) {
  // Converting reads every row: an image still being made is waited for first.
  const bool ready_as_is = image.layout() == PixelLayout::Gray8 || image.layout() == PixelLayout::Rgb8;
  if (options.rows_ready != nullptr && !ready_as_is) {
    if (!options.rows_ready->wait_for_all()) {
      return std::unexpected(rows_never_came());
    }
    options.rows_ready = nullptr;
  }
  auto pixels = to_gray8_or_rgb8(std::move(image));
  // Declared after the pixels, so it waits before they go.
  const HoldWhileMade hold(options.rows_ready);
  if (!pixels) {
    return std::unexpected(pixels.error());
  }
  const auto extension = path_extension(destination);
  if (!extension || extension->empty()) {  // "out" and "out." alike
    return std::unexpected(image_failure("The image format could not be determined"));
  }
  const auto format = format_from_extension(*extension);
  if (!format) {
    return std::unexpected(
        image_failure(fmt::format("The file extension {} was not recognized as an image format", *extension)));
  }

  const FormatRow& row = format_row(*format);
  if (row.needs_resolution && options.dpi == 0) {
    return std::unexpected(image_failure(fmt::format(
        "The image format {} needs the print's resolution (dpi) for its page size; this image has none", row.name)));
  }

  auto file = AtomicFile::create(destination);
  if (!file) {
    return std::unexpected(image_failure(os_error_text(file.error())));
  }
  if (row.encode == nullptr) {
    return std::unexpected(image_failure(fmt::format("The image format {} is not supported", row.name)));
  }
  if (options.rows_ready != nullptr && !row.encodes_rows_as_ready) {
    if (!options.rows_ready->wait_for_all()) {
      return std::unexpected(rows_never_came());
    }
    options.rows_ready = nullptr;
  }
  options.extension = *extension;
  options.icc_profile = icc_profile_for(options.icc_profile, pixels->layout());
  const auto encoded = row.encode(*pixels, options);
  if (!encoded) {
    return std::unexpected(encoded.error());
  }
  if (auto written = file->write(encoded->bytes()); !written) {
    return std::unexpected(image_failure(os_error_text(written.error())));
  }
  if (auto committed = file->commit(); !committed) {
    return std::unexpected(image_failure(os_error_text(committed.error())));
  }
  return {};
}

}  // namespace orlavo::bleed
