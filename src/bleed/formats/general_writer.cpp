#include "bleed/formats/general_writer.hpp"

#include <fmt/core.h>

#include "bleed/write/atomic_file.hpp"
#include "bleed/write/encoders.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/image/rgb8_conversion.hpp"

namespace orlavo::bleed {

namespace {

// .pam asks for the PAM header; .pbm, .pgm and .ppm get P5 or P6 by the pixels.
bool is_pam(std::string_view extension) {
  constexpr std::string_view kPam = "pam";
  if (extension.size() != kPam.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kPam.size(); ++i) {
    if ((extension[i] | 0x20) != kPam[i]) {
      return false;
    }
  }
  return true;
}

Result<ByteBuffer> encode(ImageFormat format, std::string_view extension, const RasterImage& image) {
  switch (format) {
    case ImageFormat::Png: return encode_png_image(image);
    case ImageFormat::Jpeg: return encode_jpeg(image);
    case ImageFormat::WebP: return encode_webp(image);
    case ImageFormat::Tiff: return encode_tiff(image);
    case ImageFormat::Bmp: return encode_bmp(image);
    case ImageFormat::Tga: return encode_tga(image);
    case ImageFormat::Hdr: return encode_hdr(image);
    case ImageFormat::Qoi: return encode_qoi(image);
    case ImageFormat::Pnm: return encode_pnm(image, is_pam(extension));
    case ImageFormat::Farbfeld: return encode_farbfeld(image);
    // No encoder for these: GIF needs a palette, and the others have no
    // writer among our libraries.
    case ImageFormat::Gif:
    case ImageFormat::Ico:
    case ImageFormat::Dds:
    case ImageFormat::OpenExr:
    case ImageFormat::Avif:
    case ImageFormat::Pcx: break;
  }
  return std::unexpected(image_failure(fmt::format("The image format {} is not supported", format_name(format))));
}

}  // namespace

Result<void> write_image_by_extension(std::string_view destination, RasterImage image) {
  auto pixels = to_gray8_or_rgb8(std::move(image));
  if (!pixels) {
    return std::unexpected(pixels.error());
  }
  const auto extension = path_extension(destination);
  if (!extension || extension->empty()) {  // "out" and "out." alike
    return std::unexpected(image_failure("The image format could not be determined"));
  }
  const auto format = format_from_extension(*extension);
  if (!format) {
    return std::unexpected(
        image_failure(fmt::format("The file extension {} was not recognized as an image format", *extension)));
  }

  auto file = AtomicFile::create(destination);
  if (!file) {
    return std::unexpected(image_failure(os_error_text(file.error())));
  }
  const auto encoded = encode(*format, *extension, *pixels);
  if (!encoded) {
    return std::unexpected(encoded.error());
  }
  if (auto written = file->write(encoded->bytes()); !written) {
    return std::unexpected(image_failure(os_error_text(written.error())));
  }
  if (auto committed = file->commit(); !committed) {
    return std::unexpected(image_failure(os_error_text(committed.error())));
  }
  return {};
}

}  // namespace orlavo::bleed
