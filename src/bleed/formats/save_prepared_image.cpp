/*
 * Settles the order in which a save runs: refusals first, then the target's folder, then any wait
 * or conversion the pixels need, then the encoder. The overload taking paths settles the target
 * and hands over to the one taking a target. A composed image may still be growing on another
 * thread, so that overload either streams its finished rows or waits for the whole. Rows handed in
 * directly go straight to the encoder.
 */
#include "bleed/formats/save_prepared_image.hpp"

#include "bleed/formats/format_table.hpp"
#include "bleed/formats/general_writer.hpp"
#include "bleed/image/rgb8_conversion.hpp"
#include "bleed/write/phys_png_writer.hpp"

namespace orlavo::bleed {

namespace {

Failure rows_never_came() { return image_failure("The image to encode was not finished"); }

}  // namespace

Result<SaveResult> save_prepared_image(std::string_view source_path, std::string_view destination_path,
                                       PreparedImage prepared) {
  // An image still being composed stays where it is until composing is over.
  const HoldWhileMade hold(prepared.rows_ready.get());
  auto target = settle_save_target(source_path, destination_path);
  if (!target) {
    return std::unexpected(target.error());
  }
  return save_prepared_image(*target, std::move(prepared));
}

Result<SaveResult> save_prepared_image(const SaveTarget& target, PreparedImage prepared, std::stop_token stop) {
  const HoldWhileMade hold(prepared.rows_ready.get());
  // Checked before the folder is made, so a refused print leaves no new directory behind.
  if (auto refused = resolution_refusal(target, prepared.record.dpi)) {
    return std::unexpected(*refused);
  }
  if (auto folder = make_target_folder(target); !folder) {
    return std::unexpected(folder.error());
  }
  const RowsReady* made = prepared.rows_ready.get();
  // CMYK rows (four samples in layout Rgba8) are the file's as they are.
  const bool eight_bit = prepared.record.cmyk || prepared.image.layout() == PixelLayout::Gray8 ||
                         prepared.image.layout() == PixelLayout::Rgb8;
  // Three cases need the whole image: the resolution PNG, a conversion to 8 bits, and a format
  // that cannot encode rows as they finish. Gray8 for a streaming format skips the wait; a 16-bit
  // image never does.
  if (made != nullptr && (target.resolution_png || !eight_bit || !target.format->encodes_rows_as_ready)) {
    if (!made->wait_for_all()) {
      return std::unexpected(rows_never_came());
    }
    // Null from here on means every row is there, which selects the plain ImageRows below.
    made = nullptr;
  }
  if (target.resolution_png) {
    if (auto written = write_png_with_resolution(target.path, prepared); !written) {
      return std::unexpected(written.error());
    }
    return SaveResult{"Image saved.", target.path};
  }
  if (!eight_bit) {
    auto converted = to_gray8_or_rgb8(std::move(prepared.image));
    if (!converted) {
      return std::unexpected(converted.error());
    }
    prepared.image = std::move(*converted);
  }
  EncodeOptions options{std::move(prepared.record)};
  options.stop = std::move(stop);
  const Result<void> written =
      made != nullptr ? write_rows_to_target(target, ImageRows(prepared.image, prepared.image.height(), *made), options)
                      : write_rows_to_target(target, ImageRows(prepared.image), options);
  if (!written) {
    return std::unexpected(written.error());
  }
  return SaveResult{"Image saved.", target.path};
}

Result<SaveResult> save_image_rows(const SaveTarget& target, const ImageRows& rows, PrintRecord record,
                                   std::stop_token stop) {
  // Declared before the first refusal, so that every early return abandons the rows and their
  // maker stops waiting.
  ReadingRows reading(rows);
  if (auto refused = resolution_refusal(target, record.dpi)) {
    return std::unexpected(*refused);
  }
  if (auto folder = make_target_folder(target); !folder) {
    return std::unexpected(folder.error());
  }
  EncodeOptions options{std::move(record)};
  options.stop = std::move(stop);
  if (auto written = write_rows_to_target(target, rows, options); !written) {
    return std::unexpected(written.error());
  }
  // Reached only after a complete write; it releases the rows up to the full height and keeps the
  // destructor from abandoning them.
  reading.done();
  return SaveResult{"Image saved.", target.path};
}

}  // namespace orlavo::bleed
