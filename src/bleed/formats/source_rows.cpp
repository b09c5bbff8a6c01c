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

}  // namespace orlavo::bleed
