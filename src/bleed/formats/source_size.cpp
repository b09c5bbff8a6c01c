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
  switch (*format) {
    case ImageFormat::Png: return read_png_header_size(*file);
    case ImageFormat::Jpeg: return read_jpeg_header_size(*file);
    case ImageFormat::WebP: return read_webp_header_size(*file);
    case ImageFormat::Tiff: return read_tiff_header_size(*file);
    case ImageFormat::Qoi: return read_qoi_header_size(*file);
    case ImageFormat::Farbfeld: return read_farbfeld_header_size(*file);
    default: break;
  }
  auto image = row.decode(*file);
  if (!image) {
    return std::unexpected(image.error());
  }
  return HeaderSize{image->width(), image->height(), image->bytes().size()};
}

}  // namespace orlavo::bleed
