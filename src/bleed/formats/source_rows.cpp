#include "bleed/formats/source_rows.hpp"

#include <fmt/core.h>

#include "bleed/formats/format_table.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

Result<std::unique_ptr<RowSource>> open_source_rows(const std::string& path, const DecodeLimits& limits) {
  const auto format = format_from_path(path);
  auto file = SourceFile::open(path, limits);
  if (!file) {
    return std::unexpected(file.error());
  }
  if (!format) {
    return std::unexpected(image_failure("The image format could not be determined"));
  }
  const FormatRow& row = format_row(*format);
  if (row.decode == nullptr) {
    return std::unexpected(image_failure(fmt::format("The image format {} is not supported", row.name)));
  }
  if (row.decode_rows != nullptr) {
    return row.decode_rows(std::move(*file));
  }
  auto image = row.decode(*file);
  if (!image) {
    return std::unexpected(image.error());
  }
  return rows_of(std::move(*image));
}

}  // namespace orlavo::bleed
