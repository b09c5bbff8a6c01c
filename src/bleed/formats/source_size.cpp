#include "bleed/formats/source_size.hpp"

#include <fmt/core.h>

#include "bleed/formats/format_table.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

Result<HeaderSize> read_source_size(const std::string& path, const DecodeLimits& limits) {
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
  if (row.read_size != nullptr) {
    return row.read_size(*file);
  }
  auto image = row.decode(*file);
  if (!image) {
    return std::unexpected(image.error());
  }
  return HeaderSize{image->width(), image->height(), image->bytes().size()};
}

}  // namespace orlavo::bleed
