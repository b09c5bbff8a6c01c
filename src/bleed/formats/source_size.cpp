/*
 * Measures a source without handing out its pixels, by the format's header reader where the row
 * has one and by a full decode otherwise.
 */
#include "bleed/formats/source_size.hpp"

#include "bleed/formats/format_table.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

Result<HeaderSize> read_source_size(const std::string& path, const DecodeLimits& limits) {
  auto source = open_source(path, limits);
  if (!source) {
    return std::unexpected(source.error());
  }
  const FormatRow& row = *source->format;
  SourceFile& file = source->file;
  if (row.read_size != nullptr) {
    return row.read_size(file);
  }
  // BMP, for one, has no header reader and comes this way; the byte count is then that of the
  // decoded pixels.
  auto image = row.decode(file);
  if (!image) {
    return std::unexpected(image.error());
  }
  return HeaderSize{image->width(), image->height(), image->bytes().size()};
}

}  // namespace orlavo::bleed
