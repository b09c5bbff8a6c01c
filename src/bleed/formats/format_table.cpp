#include "bleed/formats/format_table.hpp"

#include <array>

#include "base/path_parts.hpp"

#include "bleed/read/decoders.hpp"
#include "bleed/read/jpeg_rows.hpp"
#include "bleed/read/png_rows.hpp"
#include "bleed/read/tiff_rows.hpp"

namespace orlavo::bleed {

namespace {

// GIF has no encoder (it needs a palette); ICO, DDS, OpenEXR, AVIF and PCX
// have no writer among our libraries; AVIF and PCX have no reader either.
// PDF is written only: a page for the print shop, never a source.
constexpr std::array kFormats{
    FormatRow{ImageFormat::Png, "Png", "png apng", decode_png, write_png_image, false, open_png_rows, read_png_header_size, true},
    FormatRow{ImageFormat::Jpeg, "Jpeg", "jpg jpeg jfif", decode_jpeg, write_jpeg, false, open_jpeg_rows, read_jpeg_header_size, true},
    FormatRow{ImageFormat::WebP, "WebP", "webp", decode_webp, write_whole_image<encode_webp>, false, nullptr, read_webp_header_size},
    FormatRow{ImageFormat::Gif, "Gif", "gif", decode_gif, nullptr},
    FormatRow{ImageFormat::Tiff, "Tiff", "tif tiff", decode_tiff, write_whole_image<encode_tiff>, false, open_tiff_rows, read_tiff_header_size},
    FormatRow{ImageFormat::Bmp, "Bmp", "bmp", decode_bmp, write_whole_image<encode_bmp>},
    FormatRow{ImageFormat::Ico, "Ico", "ico", decode_ico, nullptr},
    FormatRow{ImageFormat::Tga, "Tga", "tga", decode_tga, write_whole_image<encode_tga>},
    FormatRow{ImageFormat::Dds, "Dds", "dds", decode_dds, nullptr},
    FormatRow{ImageFormat::Hdr, "Hdr", "hdr", decode_hdr, write_whole_image<encode_hdr>},
    FormatRow{ImageFormat::OpenExr, "OpenExr", "exr", decode_openexr, nullptr},
    FormatRow{ImageFormat::Pnm, "Pnm", "pbm pam ppm pgm pnm", decode_pnm, write_whole_image<encode_pnm>},
    FormatRow{ImageFormat::Farbfeld, "Farbfeld", "ff", decode_farbfeld, write_whole_image<encode_farbfeld>, false, nullptr, read_farbfeld_header_size},
    FormatRow{ImageFormat::Qoi, "Qoi", "qoi", decode_qoi, write_whole_image<encode_qoi>, false, nullptr, read_qoi_header_size},
    FormatRow{ImageFormat::Avif, "Avif", "avif", nullptr, nullptr},
    FormatRow{ImageFormat::Pcx, "Pcx", "pcx", nullptr, nullptr},
    FormatRow{.format = ImageFormat::Pdf, .name = "Pdf", .extensions = "pdf", .decode = nullptr,
              .encode = write_pdf, .needs_resolution = true, .encodes_rows_as_ready = true},
};

bool equals_ignoring_ascii_case(std::string_view lower, std::string_view text) {
  if (lower.size() != text.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) {
      return false;
    }
  }
  return true;
}

bool row_has_extension(const FormatRow& row, std::string_view extension) {
  std::string_view rest = row.extensions;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    if (equals_ignoring_ascii_case(rest.substr(0, space), extension)) {
      return true;
    }
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return false;
}

}  // namespace

std::span<const FormatRow> image_formats() { return kFormats; }

const FormatRow& format_row(ImageFormat format) {
  for (const auto& row : kFormats) {
    if (row.format == format) {
      return row;
    }
  }
  return kFormats.front();  // unreachable: every format has its row
}

std::string_view last_path_component(std::string_view path) { return split_path(path).name; }

std::optional<std::string> path_extension(std::string_view path) {
  const auto extension = split_path(path).extension;
  return extension ? std::optional<std::string>(*extension) : std::nullopt;
}

std::optional<ImageFormat> format_from_extension(std::string_view extension) {
  if (extension.empty()) {
    return std::nullopt;
  }
  for (const auto& row : kFormats) {
    if (row_has_extension(row, extension)) {
      return row.format;
    }
  }
  return std::nullopt;
}

std::optional<ImageFormat> format_from_path(std::string_view path) {
  const auto extension = path_extension(path);
  return extension ? format_from_extension(*extension) : std::nullopt;
}

std::string_view format_name(ImageFormat format) { return format_row(format).name; }

}  // namespace orlavo::bleed
