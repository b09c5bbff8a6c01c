#include "bleed/formats/load_source.hpp"

#include <fmt/core.h>

#include "bleed/read/decoders.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

Result<RasterImage> allocate_source_image(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  const auto size = image_byte_size(width, height, layout);
  if (!size || *size > kMaxSourceBytes) {
    return std::unexpected(image_failure(kMemoryLimitExceeded));
  }
  auto image = RasterImage::create(width, height, layout);
  if (!image) {
    return std::unexpected(image_failure(image.error().message));
  }
  return image;
}

Result<RasterImage> load_source(const std::string& path) {
  const auto format = format_from_path(path);
  auto file = SourceFile::open(path);
  if (!file) {
    return std::unexpected(file.error());
  }
  if (!format) {
    return std::unexpected(image_failure("The image format could not be determined"));
  }
  switch (*format) {
    case ImageFormat::Png: return decode_png(*file);
    case ImageFormat::Jpeg: return decode_jpeg(*file);
    case ImageFormat::WebP: return decode_webp(*file);
    case ImageFormat::Gif: return decode_gif(*file);
    case ImageFormat::Tiff: return decode_tiff(*file);
    case ImageFormat::Bmp: return decode_bmp(*file);
    case ImageFormat::Ico: return decode_ico(*file);
    case ImageFormat::Tga: return decode_tga(*file);
    case ImageFormat::Dds: return decode_dds(*file);
    case ImageFormat::Hdr: return decode_hdr(*file);
    case ImageFormat::OpenExr: return decode_openexr(*file);
    case ImageFormat::Pnm: return decode_pnm(*file);
    case ImageFormat::Farbfeld: return decode_farbfeld(*file);
    case ImageFormat::Qoi: return decode_qoi(*file);
    case ImageFormat::Avif:
    case ImageFormat::Pcx: break;
  }
  return std::unexpected(image_failure(fmt::format("The image format {} is not supported", format_name(*format))));
}

}  // namespace orlavo::bleed
