/*
 * Opens a source as rows, using the most direct reader that its format row offers. Both functions
 * start with open_source. A row decoder takes over the file by move; without one the image is
 * decoded whole and wrapped by rows_of.
 */
#include "bleed/formats/source_rows.hpp"

#include "bleed/formats/format_table.hpp"
#include "bleed/formats/load_source.hpp"

namespace orlavo::bleed {

Result<std::unique_ptr<RowSource>> open_source_rows(const std::string& path, const DecodeLimits& limits) {
  auto source = open_source(path, limits);
  if (!source) {
    return std::unexpected(source.error());
  }
  const FormatRow& row = *source->format;
  if (row.decode_rows != nullptr) {
    return row.decode_rows(std::move(source->file));
  }
  auto image = row.decode(source->file);
  if (!image) {
    return std::unexpected(image.error());
  }
  return rows_of(std::move(*image));
}

Result<ReducedRows> open_reduced_source_rows(const std::string& path, const ReducedSize& wanted,
                                             const DecodeLimits& limits) {
  auto source = open_source(path, limits);
  if (!source) {
    return std::unexpected(source.error());
  }
  const FormatRow& row = *source->format;
  if (row.decode_rows_reduced != nullptr) {
    return row.decode_rows_reduced(std::move(source->file), wanted);
  }
  // Only a starting value: each branch below either assigns `rows` or returns, so this failure
  // never reaches a caller.
  Result<std::unique_ptr<RowSource>> rows = std::unexpected(general_failure(""));
  if (row.decode_rows != nullptr) {
    rows = row.decode_rows(std::move(source->file));
  } else if (auto image = row.decode(source->file); image) {
    rows = rows_of(std::move(*image));
  } else {
    return std::unexpected(image.error());
  }
  if (!rows) {
    return std::unexpected(rows.error());
  }
  // Read before the return, because braces are evaluated left to right and the size would
  // otherwise be asked of a pointer already moved from.
  const std::uint32_t width = (*rows)->width();
  const std::uint32_t height = (*rows)->height();
  return ReducedRows{std::move(*rows), width, height};
}

}  // namespace orlavo::bleed
