/*
 * Saves pixels to a file whose format is given by the target, by way of an atomic file that is
 * committed as the last step. One function settles a target from a path and converts a finished
 * image; it then hands over to the other, which takes rows that may still be in the making,
 * converts them where needed and runs the format's encoder. Refusals and conversions come before
 * the file is created, so they leave nothing behind.
 */
#include "bleed/formats/general_writer.hpp"

#include <fmt/core.h>

#include "bleed/formats/format_table.hpp"
#include "bleed/image/icc_profile.hpp"
#include "bleed/image/rgb8_conversion.hpp"
#include "bleed/write/atomic_file.hpp"
#include "bleed/write/byte_sink.hpp"

namespace orlavo::bleed {

namespace {

Failure rows_never_came() { return image_failure("The image to encode was not finished"); }

bool is_gray8_or_rgb8(PixelLayout layout) { return layout == PixelLayout::Gray8 || layout == PixelLayout::Rgb8; }

}  // namespace

Result<void> write_rows_to_target(const SaveTarget& target, const ImageRows& rows, EncodeOptions options) {
  ReadingRows reading(rows);
  if (auto refused = resolution_refusal(target, options.dpi)) {
    return std::unexpected(*refused);
  }
  const FormatRow& row = *target.format;
  // Converting and the encoders of whole images read every row: an image
  // still being made is waited for first.
  std::optional<RasterImage> converted;
  // `pixels` may be turned to `whole_rows` below, which is why that is declared outside the
  // branch: it must live until the encoder returns.
  const ImageRows* pixels = &rows;
  std::optional<ImageRows> whole_rows;
  if (options.cmyk && !row.encodes_rows_as_ready) {
    return std::unexpected(image_failure(fmt::format("{} cannot hold CMYK", row.name)));
  }
  // Rgb8 rows for a PNG skip this and are encoded as they arrive; rows in another layout are
  // converted first. A WebP save always comes through here, since its encoder needs the whole
  // image. CMYK rows that passed the check above go on unconverted.
  if (!row.encodes_rows_as_ready || (!options.cmyk && !is_gray8_or_rgb8(rows.layout()))) {
    const RasterImage* whole = rows.whole();
    if (whole == nullptr) {
      return std::unexpected(rows_never_came());
    }
    if (!is_gray8_or_rgb8(whole->layout())) {
      // The rows belong to the caller and are const, while the conversion consumes its image, so
      // it is given a copy.
      auto clone = whole->clone();
      if (!clone) {
        return std::unexpected(clone.error());
      }
      auto eight = to_gray8_or_rgb8(std::move(*clone));
      if (!eight) {
        return std::unexpected(eight.error());
      }
      converted = std::move(*eight);
      whole_rows.emplace(*converted);
    } else {
      whole_rows.emplace(*whole);
    }
    pixels = &*whole_rows;
  }

  auto file = AtomicFile::create(target.path, target.replace);
  if (!file) {
    return std::unexpected(io_failure(file.error()));
  }
  options.extension = target.extension;
  // Asked of `pixels`, after any conversion, because the conversion can change the layout the
  // profile has to fit.
  options.title = target.title;
  // CMYK rows carry the condition's CMYK profile, which is theirs.
  if (!options.cmyk && icc_profile_for(options.icc_profile, pixels->layout()).empty()) {
    options.icc_profile.clear();
  }
  FileSink sink(*file, options.stop);
  if (auto encoded = row.encode(*pixels, options, sink); !encoded) {
    return std::unexpected(encoded.error());
  }
  reading.done();
  // Stopped after the last byte: the destination still stays as it was.
  if (options.stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  if (auto committed = file->commit(); !committed) {
    return std::unexpected(io_failure(committed.error()));
  }
  return {};
}

Result<void> write_image_by_extension(std::string_view destination, RasterImage image, EncodeOptions options) {
  auto target = settle_save_target("", destination);
  if (!target) {
    return std::unexpected(target.error());
  }
  // write_rows_to_target overwrites options.title with the target's, so the caller's title has to
  // be moved into the target first.
  target->title = std::string(options.title);
  // The same question is asked again in write_rows_to_target; asking it here spares converting an
  // image that will be refused.
  if (auto refused = resolution_refusal(*target, options.dpi)) {
    return std::unexpected(*refused);
  }
  auto pixels = to_gray8_or_rgb8(std::move(image));
  if (!pixels) {
    return std::unexpected(pixels.error());
  }
  return write_rows_to_target(*target, ImageRows(*pixels), options);
}

}  // namespace orlavo::bleed
