/*
 * Opens a source file and pairs it with its row of the format table, and on request decodes the
 * whole image through that row.
 */
#include "bleed/formats/load_source.hpp"

#include <fmt/core.h>

#include "bleed/formats/format_table.hpp"
#include "bleed/formats/source_policy.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

Result<OpenedSource> open_source(const std::string& path, const DecodeLimits& limits) {
  // Worked out before the file is opened but judged only afterwards, so a missing "a.xyz" is
  // reported as a file that cannot be opened, not as an unknown format.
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
  // Follows the decoder check, so a PCX source is reported as not supported whatever --formats
  // allows.
  if (!source_format_allowed(*format)) {
    return std::unexpected(image_failure(
        fmt::format("The image format {} is not among the formats allowed to be read (--formats)", row.name)));
  }
  return OpenedSource{std::move(*file), &row};
}

Result<RasterImage> load_source(const std::string& path, const DecodeLimits& limits) {
  auto source = open_source(path, limits);
  if (!source) {
    return std::unexpected(source.error());
  }
  return source->format->decode(source->file);
}

}  // namespace orlavo::bleed
